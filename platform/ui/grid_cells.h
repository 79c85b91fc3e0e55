// TGridCells: where a string grid's text cells are kept, addressed as
// (column, row) from 0. A grid only asks its store for the cells it draws or
// edits, so each cell is held once, in the store's own form; a store of the
// caller's (rows the caller already keeps) spares a copy of them.
//
// TOwnGridCells: the store a grid makes for itself, every cell one QString in
// one array by rows (an empty cell holds no text of its own).
#pragma once

#include <QtCore/QString>

#include <vector>

namespace qvx {

class TGridCells {
  public:
    virtual ~TGridCells() = default;

    virtual int RowCount() const = 0;
    virtual int ColCount() const = 0;
    // REQUIRES: the cell is within the counts.
    virtual QString Cell(int column, int row) const = 0;
    // REQUIRES: the cell is within the counts. A store may keep some cells
    // as they are (titles it gives itself).
    virtual void SetCell(int column, int row, const QString& text) = 0;
    // New cells are empty; cells past the new counts are dropped. A store
    // may keep its own column count, or a least row count, whatever is asked.
    virtual void Resize(int columns, int rows) = 0;
};

class TOwnGridCells : public TGridCells {
  public:
    int RowCount() const override { return rows_; }
    int ColCount() const override { return columns_; }
    QString Cell(int column, int row) const override { return cells_[Index(column, row)]; }
    void SetCell(int column, int row, const QString& text) override { cells_[Index(column, row)] = text; }
    void Resize(int columns, int rows) override;

  private:
    size_t Index(int column, int row) const {
        return static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
    }

    int columns_ = 0;
    int rows_ = 0;
    std::vector<QString> cells_;
};

}  // namespace qvx
