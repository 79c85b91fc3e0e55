// The room the results tables give the grid cells that the import's write
// stores as text. A cell longer than its field would be cut when stored, so
// the write's pre-check (import_write.h) refuses it instead and names it.
// The room of a cell is the size of the field it is stored in (the smallest
// of them when it goes to several), in characters; lengths are counted in
// characters (code points) too.
//
// The cells that count:
//  - results grid: "Wind" (the heat's), "Mark" and "Comments"; for an
//    individual event also "Last" and "First" (a new athlete's names, kept in
//    the name help tables as well), each against its own field;
//  - relay grid: each member's "Last" and "First", and the team's "Country"
//    (a new country's name).
// The names' display strings ("Last, First") are not cells: they are made
// from the names and cut to their room as everywhere (app/core's
// athlete_names.h), so names within their fields are always taken.
// Other cells are whole numbers, look-up keys or texts that are not stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/interchange/import_grids.h"

namespace qvx::app {

// A cell the write refuses, and why.
struct TRefusedCell {
    // The grid column to show the user.
    size_t Column = 0;
    // The reason in words; for a long cell "<name> \"<text>\" is longer than
    // <room> characters", the text as MessageValue (interchange_text.h) gives it.
    std::string Reason;
};

// The first cell of the row (in column order) that is longer than its room.
std::optional<TRefusedCell> LongResultsCell(const TResultsGridRow& row, bool individualEvent);
std::optional<TRefusedCell> LongRelayCell(const TRelayGridRow& row);

}  // namespace qvx::app
