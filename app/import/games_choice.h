// The games and championship choices of the import and export windows: two
// lookup combos over the data module's shared Games (showing Game) and
// Championship (showing Title) tables, keyed by Code and bound to no field.
// Leaving the games combo with a games chosen ranges the shared Championship
// table on that games (index "Key_games"), so the championship combo lists
// only its editions.
#pragma once

#include <cstdint>
#include <optional>

class QWidget;

namespace qvx {
class TDBLookupComboPlus;
}

namespace qvx::app {

class TDataMDL;

class TGamesChoice {
  public:
    // Makes the two combos (parent: parent) and connects the games combo's exit.
    TGamesChoice(TDataMDL& module, QWidget* parent);

    TDBLookupComboPlus& Games() const { return *games_; }
    TDBLookupComboPlus& Championship() const { return *championship_; }

    // The chosen codes; nullopt when nothing is chosen.
    std::optional<int32_t> GamesCode() const;
    std::optional<int32_t> ChampionshipCode() const;

    // What leaving the games combo does.
    void GamesLeft();
    // Empties both choices.
    void Clear();

  private:
    TDataMDL& module_;
    TDBLookupComboPlus* games_;
    TDBLookupComboPlus* championship_;
};

}  // namespace qvx::app
