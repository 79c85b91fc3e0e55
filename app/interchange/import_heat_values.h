// The values a heat holds once, which the import takes from the rows of its
// results grid: the date and the wind. The format may read either in its
// result line, so each row of a heat may give one. A row whose cell is empty
// says nothing of the heat's; the first row of the heat whose cell says
// something gives the value to the heat; a later row that says another value
// is refused, naming both and the row that gave the heat's: "Date
// \"13/06/2004\" differs from \"12/06/2004\" of line 1: a heat holds one
// date". Values are compared as the heat stores them: the date as a date
// (12/6/04 is 12/06/2004), the wind as text without the blanks around it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/interchange/import_cell_room.h"
#include "app/interchange/import_grids.h"
#include "platform/data/variant.h"

namespace qvx {
class TDataSet;
}  // namespace qvx

namespace qvx::app {

struct THeatValueKind {
    size_t Column;           // of the results grid
    const char* Field;       // of ResultsMaster
    std::string_view Noun;   // in the refusal
};
inline constexpr std::array<THeatValueKind, 2> kHeatValueKinds = {{
    {kResDate, "DateEvent", "date"},
    {kResWind, "Wind", "wind"},
}};
inline constexpr size_t kHeatDate = 0, kHeatWind = 1;

// What one row says of each value, in kHeatValueKinds' order: the value as
// the heat stores it (the date a date, the wind its engine text without the
// blanks around it), Empty where the row's cell says nothing.
using TRowHeatValues = std::array<Variant, kHeatValueKinds.size()>;

// The values one heat holds, as its rows so far gave them.
class THeatValues {
  public:
    // A new heat: no row gave anything yet.
    void Clear() { given_ = {}; }
    // The first value the row (cells as the grid holds them) says otherwise
    // than the heat holds it: the cell and the reason; nullopt when the row
    // agrees with the heat.
    std::optional<TRefusedCell> Refusal(const TRowHeatValues& says, const std::string* cells) const;
    // Takes from the row (from 1) the values the heat does not hold yet;
    // true when it took any. REQUIRES: no Refusal for the row.
    bool Take(const TRowHeatValues& says, const std::string* cells, size_t row);
    // Writes the values held into the heat's record being inserted or edited.
    void Put(TDataSet& heat) const;

  private:
    struct TGiven {
        Variant Value;      // Empty until a row gives it
        std::string Cell;   // as that row's cell holds it
        size_t Row = 0;
    };
    std::array<TGiven, kHeatValueKinds.size()> given_;
};

}  // namespace qvx::app
