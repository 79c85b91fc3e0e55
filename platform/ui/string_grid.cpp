/*
 * A table view that turns calls by column and row into changes of its model, which writes them to
 * the current store and tells the view. The view keeps no cell text itself. After changes to rows,
 * titles or read-only columns, and after each model reset, LeaveFixedCells moves the current cell
 * off the cells that cannot be edited. The value list is the same grid with one title row and one
 * read-only column, so its indexes are one less than the grid's rows.
 */
#include "platform/ui/string_grid.h"

#include <QtWidgets/QHeaderView>

#include <algorithm>

namespace qvx {

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), model_(*this, own_) {
    setModel(&model_);
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    // Rows of one height: the view places a row without asking its cells.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    horizontalHeader()->setStretchLastSection(true);
    // The wrapper looks at the grid's OnCellEdited when an edit happens, so a handler may be set
    // or replaced at any time.
    model_.OnCellEdited = [this](int column, int row) {
        if (OnCellEdited) OnCellEdited(column, row);
    };
    // Connected after setModel, so the view's own reset, which drops the current cell, has run
    // before a new one is chosen.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { LeaveFixedCells(); });
}

void TStringGrid::SetStore(TGridCells* store) {
    model_.SetStore(store != nullptr ? *store : own_);
}

void TStringGrid::SetRowCount(int rows) {
    // Adding rows does not reset the model, hence the call below; SetColCount needs none, as a
    // changed column count always resets it.
    model_.Resize(ColCount(), rows);
    LeaveFixedCells();
}

void TStringGrid::SetColCount(int columns) {
    model_.Resize(columns, RowCount());
}

// With no current cell the row is -1, below any FixedRows, so a cell is chosen. If all rows are
// titles or all columns read-only, the current cell stays as it is.
void TStringGrid::LeaveFixedCells() {
    // The current cell starts on the first cell that can be edited.
    if (currentRow() >= FixedRows() && currentColumn() >= model_.ReadOnlyColumns()) return;
    if (RowCount() > FixedRows() && ColCount() > model_.ReadOnlyColumns())
        setCurrentCell(FixedRows(), model_.ReadOnlyColumns());
}

void TStringGrid::SetFixedRows(int rows) {
    model_.SetFixedRows(rows);
    LeaveFixedCells();
}

void TStringGrid::SetReadOnlyColumns(int n) {
    model_.SetReadOnlyColumns(n);
    LeaveFixedCells();
}

QString TStringGrid::Cells(int column, int row) const {
    if (column < 0 || row < 0 || column >= ColCount() || row >= RowCount()) return {};
    return model_.Store().Cell(column, row);
}

void TStringGrid::SetCells(int column, int row, const QString& text) {
    if (column < 0 || row < 0) return;
    // The grid grows to hold the cell: column 3, row 5 in a grid of 2 by 2 makes it 4 columns by 6
    // rows. Negative positions are ignored.
    if (column >= ColCount()) SetColCount(column + 1);
    if (row >= RowCount()) SetRowCount(row + 1);
    // A store of fixed size keeps its counts.
    if (column >= ColCount() || row >= RowCount()) return;
    model_.SetCell(column, row, text);
}

void TStringGrid::ClearCells() {
    // Writes to the store directly and announces once at the end, instead of once for each cell.
    TGridCells& store = model_.Store();
    for (int r = 0; r < store.RowCount(); ++r)
        for (int c = 0; c < store.ColCount(); ++c) store.SetCell(c, r, QString());
    model_.StoreCellsChanged();
}

// Takes the row first, unlike Cells and SelectCell, which take the column first.
void TStringGrid::setCurrentCell(int row, int column) {
    setCurrentIndex(model_.index(row, column));
}

void TStringGrid::SelectRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    // Keeps the current column, or takes the first when no cell is current (-1).
    setCurrentCell(row, std::max(0, currentColumn()));
    selectRow(row);
    scrollTo(model_.index(row, 0));
}

void TStringGrid::SelectCell(int column, int row) {
    const QModelIndex cell = model_.index(row, column);
    if (!cell.isValid()) return;
    setCurrentIndex(cell);
    scrollTo(cell);
}

void TStringGrid::SetColWidthChars(int column, int chars) {
    // Counts in widths of the digit 0 plus 12 pixels: 10 characters at 7 pixels each give 82.
    setColumnWidth(column, chars * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 12);
}

// ---- The value list -------------------------------------------------------------------------------

TValueListEditor::TValueListEditor(QWidget* parent) : TStringGrid(parent) {
    SetColCount(2);
    SetRowCount(1);
    SetFixedRows(1);
    SetReadOnlyColumns(1);
    horizontalHeader()->setStretchLastSection(true);
}

void TValueListEditor::SetTitles(const QString& keyCaption, const QString& valueCaption) {
    SetCells(0, 0, keyCaption);
    SetCells(1, 0, valueCaption);
}

void TValueListEditor::Clear() {
    // The title row stays; only the pairs below it go.
    SetRowCount(1);
}

int TValueListEditor::InsertRow(const QString& key, const QString& value) {
    // The old count is the new row's place in the grid. In an empty list it is 1, just below the
    // titles, and the index returned is 0.
    int row = RowCount();
    SetRowCount(row + 1);
    SetCells(0, row, key);
    SetCells(1, row, value);
    return row - 1;
}

}  // namespace qvx
