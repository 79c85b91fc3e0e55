#include "app/core/results_search.h"

#include <vector>

#include "app/core/data_module.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// The selection's fields in the order of ResultsMaster's index "key".
struct Chosen {
    const char* Field;
    std::optional<Variant> Value;
};

std::vector<Chosen> InKeyOrder(const THeatSelection& s) {
    auto number = [](const std::optional<int32_t>& v) {
        return v ? std::optional<Variant>(Variant(*v)) : std::nullopt;
    };
    return {{"Games", number(s.Games)},
            {"Championship", number(s.Championship)},
            {"Category", number(s.Category)},
            {"Event", s.Event ? std::optional<Variant>(Variant(*s.Event)) : std::nullopt},
            {"Round", number(s.Round)}};
}

bool Matches(const TField& field, const Variant& value) {
    if (field.IsNull()) return false;
    if (value.IsText()) return field.AsString() == value.AsString();
    return field.AsInteger() == value.AsInteger();
}

void RemoveSelection(TQVXTable& heats) {
    heats.CheckBrowseMode();
    heats.SetFiltered(false);
    heats.SetOnFilterRecord(nullptr);
    heats.CancelRange();
}

}  // namespace

std::optional<std::string> TResultsSearch::Select(const THeatSelection& selection) {
    TQVXTable& heats = module_.ResultsMaster();
    RemoveSelection(heats);
    if (heats.IndexName() != "key") heats.SetIndexName("key");
    const std::vector<Chosen> chosen = InKeyOrder(selection);
    std::vector<Variant> leading;
    size_t i = 0;
    for (; i < chosen.size() && chosen[i].Value; ++i) leading.push_back(*chosen[i].Value);
    std::vector<Chosen> rest;
    for (; i < chosen.size(); ++i)
        if (chosen[i].Value) rest.push_back(chosen[i]);
    if (!rest.empty()) {
        heats.SetOnFilterRecord([rest](TDataSet& dataSet, bool& accept) {
            accept = true;
            for (const Chosen& c : rest)
                if (!Matches(dataSet.FieldByName(c.Field), *c.Value)) accept = false;
        });
        heats.SetFiltered(true);
    }
    if (!leading.empty()) heats.SetRange(leading, leading);
    heats.First();
    if (heats.IsEmpty()) return std::string(kNoRecordsFoundMessage);
    return std::nullopt;
}

bool TResultsSearch::Relocate(const THeatKey& key) {
    return module_.ResultsMaster().FindKey(key.Values());
}

void TResultsSearch::Closed() {
    TQVXTable& heats = module_.ResultsMaster();
    if (heats.Active()) RemoveSelection(heats);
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
    championships.CancelRange();
}

}  // namespace qvx::app
