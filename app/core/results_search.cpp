/*
 * Narrows two shared tables for the heat search: ResultsMaster by up to five optional key values,
 * Championship by one games code. The values that a key range can express go into the range, and a
 * record filter is added only when the range alone does not decide. Since the tables are shared, a
 * restriction outlasts the call that set it, so Select starts by clearing the previous one and
 * Closed clears both tables.
 */
#include "app/core/results_search.h"

#include "app/core/data_module.h"
#include "app/core/field_selection.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// The five choices in the order of ResultsMaster's index "key".
TFieldSelection SelectionOf(const THeatSelection& s) {
    // An empty combo stays nullopt, so it is told apart from a chosen 0.
    auto number = [](const std::optional<int32_t>& v) {
        return v ? std::optional<Variant>(Variant(*v)) : std::nullopt;
    };
    return TFieldSelection({{"Games", number(s.Games)},
                            {"Championship", number(s.Championship)},
                            {"Category", number(s.Category)},
                            {"Event", s.Event ? std::optional<Variant>(Variant(*s.Event)) : std::nullopt},
                            {"Round", number(s.Round)}});
}

}  // namespace

void RemoveHeatSelection(TDataMDL& module) {
    TQVXTable& heats = module.ResultsMaster();
    heats.CheckBrowseMode();
    heats.SetFiltered(false);
    heats.SetOnFilterRecord(nullptr);
    heats.CancelRange();
}

std::optional<std::string> TResultsSearch::Select(const THeatSelection& selection) {
    TQVXTable& heats = module_.ResultsMaster();
    RemoveHeatSelection(module_);
    // Relocate names no index, so its FindKey relies on the one set here.
    if (heats.IndexName() != "key") heats.SetIndexName("key");
    const TFieldSelection chosen = SelectionOf(selection);
    // Games and championship alone lead the index, so a range is enough; games with only a round
    // leaves a gap, and the round needs the filter.
    if (!chosen.RangeDecides()) {
        // The lambda holds its own copy of chosen because the filter goes on running after Select
        // has returned.
        heats.SetOnFilterRecord(
            [chosen](TDataSet& dataSet, bool& accept) { accept = chosen.Matches(dataSet); });
        heats.SetFiltered(true);
    }
    chosen.Apply(heats);
    // The empty selection stays on the table until the next Select or Closed.
    if (heats.IsEmpty()) return std::string(kNoRecordsFoundMessage);
    return std::nullopt;
}

bool TResultsSearch::Relocate(const THeatKey& key) {
    return module_.ResultsMaster().FindKey(key.Values());
}

void TResultsSearch::Closed() {
    if (module_.ResultsMaster().Active()) RemoveHeatSelection(module_);
    ReleaseChampionships(module_);
}

void RestrictChampionships(TDataMDL& module, int32_t games) {
    TQVXTable& championships = module.Championship();
    championships.CheckBrowseMode();
    if (championships.IndexName() != "Key_games") championships.SetIndexName("Key_games");
    championships.SetRange({Variant(games)}, {Variant(games)});
}

void ReleaseChampionships(TDataMDL& module) {
    TQVXTable& championships = module.Championship();
    if (!championships.Active()) return;
    championships.CheckBrowseMode();
    // Only the range goes; the table stays on the index Key_games.
    championships.CancelRange();
}

}  // namespace qvx::app
