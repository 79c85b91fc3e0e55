/*
 * Stands between a grid's view and a replaceable store of cells: reads go straight to the store,
 * and writes are followed or enclosed by the signals a Qt view needs to stay in step. User edits
 * enter by setData, which applies the rule in flags, stores the text through SetCell and then
 * calls OnCellEdited. Changes by the program use SetCell or Resize and do not call OnCellEdited.
 */
#include "platform/ui/string_grid_model.h"

#include <QtGui/QBrush>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace qvx {

TStringGridModel::TStringGridModel(const QWidget& grid, TGridCells& store, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), store_(&store) {}

void TStringGridModel::SetStore(TGridCells& store) {
    // The pointer changes between begin and end, so that views drop their indexes into the old
    // store and read both counts anew.
    beginResetModel();
    store_ = &store;
    endResetModel();
}

void TStringGridModel::StoreReset() {
    // Nothing happens in between, as the owner has already changed the store; the pair only makes
    // views start over.
    beginResetModel();
    endResetModel();
}

void TStringGridModel::StoreCellsChanged() {
    EveryCellChanged();
}

void TStringGridModel::EveryCellChanged() {
    // An empty store has no first or last cell to name in the signal.
    if (store_->RowCount() > 0 && store_->ColCount() > 0)
        emit dataChanged(index(0, 0), index(store_->RowCount() - 1, store_->ColCount() - 1));
}

void TStringGridModel::SetFixedRows(int rows) {
    // Negative counts become 0, so the comparisons in data and flags need no case for them.
    fixedRows_ = std::max(0, rows);
    EveryCellChanged();
}

void TStringGridModel::SetReadOnlyColumns(int columns) {
    readOnlyColumns_ = std::max(0, columns);
    EveryCellChanged();
}

void TStringGridModel::SetEditing(bool value) {
    editing_ = value;
    EveryCellChanged();
}

void TStringGridModel::Resize(int columns, int rows) {
    columns = std::max(0, columns);
    rows = std::max(0, rows);
    // One reset covers a change of both counts; the row steps below run only when the columns stay
    // the same.
    if (columns != store_->ColCount()) {
        // Columns change while a grid is set up, before its rows are many.
        beginResetModel();
        store_->Resize(columns, rows);
        endResetModel();
        return;
    }
    const int old = store_->RowCount();
    if (rows > old) {
        // Qt wants the new rows announced before they exist, with the last one included: going
        // from 3 rows to 5 names rows 3 and 4.
        beginInsertRows({}, old, rows - 1);
        store_->Resize(columns, rows);
        endInsertRows();
    } else if (rows < old) {
        // A store that keeps a least row count drops fewer rows than asked:
        // the view reads the count again.
        beginResetModel();
        store_->Resize(columns, rows);
        endResetModel();
    }
}

void TStringGridModel::SetCell(int column, int row, const QString& text) {
    store_->SetCell(column, row, text);
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

int TStringGridModel::rowCount(const QModelIndex& parent) const {
    // In a table no cell has children, so a valid parent has no rows; the same holds for columns.
    return parent.isValid() ? 0 : store_->RowCount();
}

int TStringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : store_->ColCount();
}

QVariant TStringGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Display and edit give the same text, so an editor opens with what the cell shows.
            return store_->Cell(index.column(), index.row());
        case Qt::BackgroundRole:
            if (index.row() < fixedRows_) return grid_.palette().button();
            // An empty value leaves the choice to the view's defaults.
            return {};
        case Qt::FontRole:
            if (index.row() < fixedRows_) {
                QFont bold = grid_.font();
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
    }
}

bool TStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Checks the flags here too, so a caller that goes around the view cannot change a title or a
    // read-only cell.
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const QString text = value.toString();
    // Unchanged text counts as accepted, but sends no signal and no OnCellEdited.
    if (text == store_->Cell(index.column(), index.row())) return true;
    SetCell(index.column(), index.row(), text);
    // Called after the store has the text, so the handler reads the new value.
    if (OnCellEdited) OnCellEdited(index.column(), index.row());
    return true;
}

Qt::ItemFlags TStringGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Enabled without selectable: titles are not greyed out, yet cannot be picked.
    if (index.row() < fixedRows_) return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editing_ && index.column() >= readOnlyColumns_) flags |= Qt::ItemIsEditable;
    return flags;
}

}  // namespace qvx
