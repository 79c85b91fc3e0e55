// TStringGrid: a grid of text cells addressed as Cells(column, row), rows
// from 0. The first FixedRows rows hold titles: shown as headings and not
// editable. Every other cell can be edited when Editing is set, except in the
// first ReadOnlyColumns columns. The row
// count and column count can be changed at any time (new cells are empty);
// SelectRow makes a row current and visible.
//
// TValueListEditor: two columns, a fixed key column and an editable value
// column, under one title row (KeyCaption, ValueCaption).
#pragma once

#include <QtWidgets/QTableWidget>

#include <functional>

namespace qvx {

class TStringGrid : public QTableWidget {
  public:
    explicit TStringGrid(QWidget* parent = nullptr);

    int RowCount() const { return rowCount(); }
    void SetRowCount(int rows);
    int ColCount() const { return columnCount(); }
    void SetColCount(int columns);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int rows);
    void SetEditing(bool value);
    // The first n columns are never editable (a value list's keys).
    void SetReadOnlyColumns(int n);

    QString Cells(int column, int row) const;
    void SetCells(int column, int row, const QString& text);
    // Empties every cell (the sizes stay).
    void ClearCells();
    // The current row (-1 when none) and choosing it.
    int Row() const { return currentRow(); }
    void SelectRow(int row);
    // Width of a column in characters.
    void SetColWidthChars(int column, int chars);

    // A cell the user changed.
    std::function<void(int column, int row)> OnCellEdited;

  private:
    QTableWidgetItem* Item(int column, int row);
    void StyleItem(QTableWidgetItem& item, int column, int row) const;
    void StyleRow(int row);
    void LeaveFixedCells();

    int fixedRows_ = 0;
    int readOnlyColumns_ = 0;
    bool editing_ = true;
    bool filling_ = false;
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
