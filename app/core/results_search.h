// "Edit/Search Results": selects on the shared ResultsMaster the heats whose
// key fields match the five combos, field by field: a chosen games,
// championship, category, event or round matches its code, an empty one any
// value (field_selection.h). (Bounds on the whole key, in the index's order,
// would let an empty games with a chosen category list other categories'
// heats, and no text is higher than every event code.) The chosen fields that
// lead the index "key" become a range, the others a record filter.
//
// The selection stays while View Results and Results move through it and is
// removed, with the championship list's restriction, when the window closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/heat_key.h"

namespace qvx::app {

class TDataMDL;

inline constexpr std::string_view kNoRecordsFoundMessage = "No Records Found!";

// The five combos' values; nullopt for an empty combo.
struct THeatSelection {
    std::optional<int32_t> Games, Championship, Category;
    std::optional<std::string> Event;
    std::optional<int32_t> Round;
};

class TResultsSearch {
  public:
    explicit TResultsSearch(TDataMDL& module) : module_(module) {}

    // OK: selects the matching heats and stands on the first; returns
    // "No Records Found!" when there is none.
    std::optional<std::string> Select(const THeatSelection& selection);
    // After View Results returned OK: stands on the heat of the key again;
    // false when it is no longer stored.
    bool Relocate(const THeatKey& key);
    // The window closes: the selection is removed from ResultsMaster and the
    // championship list shows every championship again.
    void Closed();

  private:
    TDataMDL& module_;
};

// Removes the selection from ResultsMaster (its range and filter): every
// heat is there again, ResultsMaster still standing on the heat it was on.
// The Results window does so when a heat it stored no longer matches the
// selection (its key was corrected), so that it goes on with that heat.
void RemoveHeatSelection(TDataMDL& module);

// Leaving a games combo with a games chosen: the shared Championship lists
// only that games' championships (index "Key_games"). ReleaseChampionships
// undoes it.
void RestrictChampionships(TDataMDL& module, int32_t games);
void ReleaseChampionships(TDataMDL& module);

}  // namespace qvx::app
