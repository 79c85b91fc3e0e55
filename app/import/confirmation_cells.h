// The cells of a confirmation grid: its title row (the grid's titles,
// import_grids.h), then the rows of the import's grid, which the window
// keeps and the write reads. The grid shows and edits those rows in place:
// each cell is held once, as the parser wrote it (UTF-8), and turned into a
// QString only while the grid draws or edits it.
//
// One row below the titles is always shown: while the rows are none, an
// empty one, which a cell typed into it adds. The columns are the titles'.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/ui_text_of.h"
#include "platform/ui/grid_cells.h"

namespace qvx::app {

template <size_t N>
class TConfirmationCells : public TGridCells {
  public:
    using TRow = std::array<std::string, N>;

    // REQUIRES: titles and rows outlive the cells.
    TConfirmationCells(const std::array<std::string_view, N>& titles, std::vector<TRow>& rows)
        : titles_(titles), rows_(rows) {}

    int RowCount() const override { return 1 + std::max<int>(1, static_cast<int>(rows_.size())); }
    int ColCount() const override { return static_cast<int>(N); }

    QString Cell(int column, int row) const override {
        if (row == 0) return import_ui::QtText(titles_[static_cast<size_t>(column)]);
        const size_t at = static_cast<size_t>(row) - 1;
        return at < rows_.size() ? import_ui::QtText(rows_[at][static_cast<size_t>(column)]) : QString();
    }

    // The titles stay as they are.
    void SetCell(int column, int row, const QString& text) override {
        if (row == 0) return;
        const size_t at = static_cast<size_t>(row) - 1;
        if (at >= rows_.size()) rows_.resize(at + 1);
        rows_[at][static_cast<size_t>(column)] = import_ui::Utf8Text(text);
    }

    // The rows below the titles, one at least; the columns stay.
    void Resize(int /*columns*/, int rows) override { rows_.resize(static_cast<size_t>(std::max(1, rows - 1))); }

  private:
    const std::array<std::string_view, N>& titles_;
    std::vector<TRow>& rows_;
};

}  // namespace qvx::app
