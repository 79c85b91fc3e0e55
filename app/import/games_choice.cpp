/*
 * Makes the two combos over the data module's shared tables and narrows the second by the first.
 * The range is set on the shared table itself, so it outlasts the combo's exit until something
 * cancels or replaces it.
 */
#include "app/import/games_choice.h"

#include <charconv>
#include <string>

#include "app/core/data_module.h"
#include "engine/access/table_component.h"
#include "platform/ui/lookup_combo.h"

namespace qvx::app {

namespace {

std::optional<int32_t> ChoiceCodeOf(const std::string& value) {
    int32_t code = 0;
    const char* end = value.data() + value.size();
    // The whole text must be a number: "12" gives 12, while "12a" stops at the "a" and an empty
    // text never gets parsed, so both give nullopt.
    if (value.empty() || std::from_chars(value.data(), end, code).ptr != end) return std::nullopt;
    return code;
}

TDBLookupComboPlus* MakeChoiceCombo(TDataSource& source, const char* listField, QWidget* parent) {
    auto* combo = new TDBLookupComboPlus(parent);
    combo->SetListSource(&source);
    combo->SetKeyField("Code");
    combo->SetListField(listField);
    return combo;
}

}  // namespace

TGamesChoice::TGamesChoice(TDataMDL& module, QWidget* parent)
    : module_(module),
      games_(MakeChoiceCombo(module.Source("Games"), "Game", parent)),
      championship_(MakeChoiceCombo(module.Source("Championship"), "Title", parent)) {
    games_->OnExit = [this] { GamesLeft(); };
}

std::optional<int32_t> TGamesChoice::GamesCode() const { return ChoiceCodeOf(games_->Value()); }

std::optional<int32_t> TGamesChoice::ChampionshipCode() const { return ChoiceCodeOf(championship_->Value()); }

void TGamesChoice::GamesLeft() {
    const std::optional<int32_t> games = GamesCode();
    // With no games chosen the range set earlier stays as it is.
    if (!games) return;
    TQVXTable& championship = module_.Championship();
    if (!championship.Active()) return;
    // The range compares against the current index's key, so Key_games must be in place first.
    if (championship.IndexName() != "Key_games") championship.SetIndexName("Key_games");
    championship.SetRange({Variant(*games)}, {Variant(*games)});
    championship_->Refresh();
}

void TGamesChoice::Clear() {
    games_->SetValue("");
    championship_->SetValue("");
}

}  // namespace qvx::app
