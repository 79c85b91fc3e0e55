#include "platform/ui/string_grid.h"

#include <QtWidgets/QHeaderView>

namespace qvx {

TStringGrid::TStringGrid(QWidget* parent) : QTableWidget(parent) {
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    horizontalHeader()->setStretchLastSection(true);
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_ && OnCellEdited) OnCellEdited(item->column(), item->row());
    });
}

QTableWidgetItem* TStringGrid::Item(int column, int row) {
    QTableWidgetItem* it = item(row, column);
    if (it == nullptr) {
        // Styled before it joins the table, so that adding a cell announces
        // one change, not one for every cell of its row.
        it = new QTableWidgetItem;
        StyleItem(*it, column, row);
        filling_ = true;
        setItem(row, column, it);
        filling_ = false;
    }
    return it;
}

void TStringGrid::StyleItem(QTableWidgetItem& it, int column, int row) const {
    const bool fixed = row < fixedRows_;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!fixed && editing_ && column >= readOnlyColumns_) flags |= Qt::ItemIsEditable;
    it.setFlags(fixed ? Qt::ItemIsEnabled : flags);
    it.setBackground(fixed ? palette().button() : QBrush());
    QFont font = this->font();
    font.setBold(fixed);
    it.setFont(font);
}

void TStringGrid::StyleRow(int row) {
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem* it = item(row, c);
        if (it == nullptr) continue;
        filling_ = true;
        StyleItem(*it, c, row);
        filling_ = false;
    }
}

void TStringGrid::SetRowCount(int rows) {
    int old = rowCount();
    setRowCount(std::max(0, rows));
    for (int r = old; r < rows; ++r)
        for (int c = 0; c < columnCount(); ++c) Item(c, r);
    LeaveFixedCells();
}

void TStringGrid::LeaveFixedCells() {
    // The current cell starts on the first cell that can be edited.
    if (currentRow() >= fixedRows_ && currentColumn() >= readOnlyColumns_) return;
    if (rowCount() > fixedRows_ && columnCount() > readOnlyColumns_) setCurrentCell(fixedRows_, readOnlyColumns_);
}

void TStringGrid::SetColCount(int columns) {
    int old = columnCount();
    setColumnCount(std::max(0, columns));
    for (int r = 0; r < rowCount(); ++r)
        for (int c = old; c < columns; ++c) Item(c, r);
}

void TStringGrid::SetFixedRows(int rows) {
    fixedRows_ = std::max(0, rows);
    for (int r = 0; r < rowCount(); ++r) StyleRow(r);
    LeaveFixedCells();
}

void TStringGrid::SetReadOnlyColumns(int n) {
    readOnlyColumns_ = std::max(0, n);
    for (int r = 0; r < rowCount(); ++r) StyleRow(r);
    LeaveFixedCells();
}

void TStringGrid::SetEditing(bool value) {
    editing_ = value;
    for (int r = 0; r < rowCount(); ++r) StyleRow(r);
}

QString TStringGrid::Cells(int column, int row) const {
    QTableWidgetItem* it = item(row, column);
    return it != nullptr ? it->text() : QString();
}

void TStringGrid::SetCells(int column, int row, const QString& text) {
    if (column < 0 || row < 0) return;
    if (column >= columnCount()) SetColCount(column + 1);
    if (row >= rowCount()) SetRowCount(row + 1);
    filling_ = true;
    Item(column, row)->setText(text);
    filling_ = false;
}

void TStringGrid::ClearCells() {
    filling_ = true;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem* it = item(r, c)) it->setText(QString());
    filling_ = false;
}

void TStringGrid::SelectRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    setCurrentCell(row, std::max(0, currentColumn()));
    selectRow(row);
    scrollToItem(item(row, 0));
}

void TStringGrid::SetColWidthChars(int column, int chars) {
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
    SetRowCount(1);
}

int TValueListEditor::InsertRow(const QString& key, const QString& value) {
    int row = RowCount();
    SetRowCount(row + 1);
    SetCells(0, row, key);
    SetCells(1, row, value);
    return row - 1;
}

}  // namespace qvx
