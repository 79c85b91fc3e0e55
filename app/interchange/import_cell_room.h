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
//    the name help tables as well) and the two as "Last, First" (the
//    athlete's display strings);
//  - relay grid: each member's "Last", "First" and "Last, First", and the
//    team's "Country" (a new country's name).
// Other cells are whole numbers, look-up keys or texts that are not stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/interchange/import_grids.h"

namespace qvx::app {

struct TLongCell {
    // The grid column to show the user (for "Last, First": the "Last" column).
    size_t Column = 0;
    // What is too long: "<name> \"<text>\" is longer than <room> characters".
    std::string Reason;
};

// The first cell of the row (in column order) that is longer than its room.
std::optional<TLongCell> LongResultsCell(const TResultsGridRow& row, bool individualEvent);
std::optional<TLongCell> LongRelayCell(const TRelayGridRow& row);

}  // namespace qvx::app
