/*
 * Resizes a cell array stored row by row while keeping the surviving cells at their column and
 * row.
 */
#include "platform/ui/grid_cells.h"

#include <algorithm>
#include <utility>

namespace qvx {

void TOwnGridCells::Resize(int columns, int rows) {
    columns = std::max(0, columns);
    rows = std::max(0, rows);
    // With the same column count no index shifts.
    if (columns == columns_) {
        cells_.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
        rows_ = rows;
        return;
    }
    std::vector<QString> resized(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    for (int r = 0; r < std::min(rows, rows_); ++r)
        for (int c = 0; c < std::min(columns, columns_); ++c)
            resized[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)] =
                std::move(cells_[Index(c, r)]);
    // Index needs the old columns_ until here: from 3 to 4 columns, cell (1, 2) moves from 7 to 9.
    cells_ = std::move(resized);
    columns_ = columns;
    rows_ = rows;
}

}  // namespace qvx
