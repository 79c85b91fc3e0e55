// TStringGrid: a grid of text cells addressed as Cells(column, row), rows
// from 0. The first FixedRows rows hold titles: shown as headings and not
// editable. Every other cell can be edited when Editing is set, except in the
// first ReadOnlyColumns columns. The row
// count and column count can be changed at any time (new cells are empty);
// SelectRow makes a row current and visible, SelectCell a cell.
//
// The cells are kept in one store (grid_cells.h) and read as they are drawn
// (string_grid_model.h): the grid's own, or one of the caller's set with
// SetStore, such as rows the caller keeps for its own work, which the grid
// then shows and edits in place without a copy of them.
//
// TValueListEditor: two columns, a fixed key column and an editable value
// column, under one title row (KeyCaption, ValueCaption).
#pragma once

#include <QtWidgets/QTableView>

#include <functional>

#include "platform/ui/grid_cells.h"
#include "platform/ui/string_grid_model.h"

namespace qvx {

class TStringGrid : public QTableView {
  public:
    explicit TStringGrid(QWidget* parent = nullptr);

    int RowCount() const { return model_.rowCount(); }
    void SetRowCount(int rows);
    int ColCount() const { return model_.columnCount(); }
    void SetColCount(int columns);
    int FixedRows() const { return model_.FixedRows(); }
    void SetFixedRows(int rows);
    void SetEditing(bool value) { model_.SetEditing(value); }
    // The first n columns are never editable (a value list's keys).
    void SetReadOnlyColumns(int n);

    QString Cells(int column, int row) const;
    void SetCells(int column, int row, const QString& text);
    // Empties every cell (the sizes stay).
    void ClearCells();
    // The current row (-1 when none) and choosing it.
    int Row() const { return currentRow(); }
    void SelectRow(int row);
    // Makes the cell current and scrolls it into view.
    void SelectCell(int column, int row);
    // Width of a column in characters.
    void SetColWidthChars(int column, int chars);

    // The current cell (-1 when none), and making a cell current.
    int currentRow() const { return currentIndex().row(); }
    int currentColumn() const { return currentIndex().column(); }
    void setCurrentCell(int row, int column);

    // Shows the caller's store, which must outlive the grid or be replaced
    // first; nullptr: the grid's own store again.
    void SetStore(TGridCells* store);
    // The store shown was changed by its owner: its rows replaced (shown
    // again from the first), or its cells changed in place.
    void StoreReset() { model_.StoreReset(); }
    void StoreCellsChanged() { model_.StoreCellsChanged(); }

    // A cell the user changed.
    std::function<void(int column, int row)> OnCellEdited;

  private:
    void LeaveFixedCells();

    TOwnGridCells own_;
    TStringGridModel model_;
};

class TValueListEditor : public TStringGrid {
  public:
    explicit TValueListEditor(QWidget* parent = nullptr);

    void SetTitles(const QString& keyCaption, const QString& valueCaption);
    // Rows without the title row.
    int Count() const { return RowCount() - 1; }
    void Clear();
    // Adds a row at the end; its index (0-based, titles not counted).
    int InsertRow(const QString& key, const QString& value);
    QString Key(int index) const { return Cells(0, index + 1); }
    QString Value(int index) const { return Cells(1, index + 1); }
    void SetValue(int index, const QString& value) { SetCells(1, index + 1, value); }
};

}  // namespace qvx
