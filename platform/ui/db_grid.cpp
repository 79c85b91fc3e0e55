/*
 * Keeps a table view and a dataset on the same record. Dataset moves arrive through the model's
 * callbacks and end in FollowDataSet; the user's moves arrive in currentChanged and go to the
 * model's MoveToRow. The following_ flag separates the two, so that a move coming from the dataset
 * is not sent back to it. Cell editors open through edit, once the model has agreed to edit the
 * record, and close through CloseOpenEditor, with or without writing their text.
 */
#include "platform/ui/db_grid.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>

#include "platform/data/dataset.h"
#include "platform/ui/db_grid_delegate.h"
#include "platform/ui/ui_guard.h"

namespace qvx {

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
    setModel(&model_);
    setItemDelegate(new TDBGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(false);
    // Tab leaves the grid for the next widget and does not walk the cells.
    setTabKeyNavigation(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QChar(0x270E)) + 10);
    horizontalHeader()->setHighlightSections(false);
    model_.OnCurrentRowChanged = [this](int row) { FollowDataSet(row); };
    // A request for pending values commits the editor's text; the end of editing, below, closes
    // the editor without committing.
    model_.OnUpdateData = [this] { CloseOpenEditor(true); };
    model_.OnEditingEnded = [this] { CloseOpenEditor(false); };
    // Rows read anew take the editors' rows with them: an open one closes
    // first, as Qt would otherwise drop it from under its own events.
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { CloseOpenEditor(false); });
    // A reset clears the view's current index, so the widths and the current row are set again
    // afterwards.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        SizeColumns();
        FollowDataSet(model_.CurrentRow());
    });
}

void TDBGrid::SetReadOnly(bool value) {
    model_.SetReadOnly(value);
    setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                          : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
}

void TDBGrid::SetRowSelect(bool value) {
    setSelectionBehavior(value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TDBGrid::SetIndicator(bool value) {
    verticalHeader()->setVisible(value);
}

void TDBGrid::SizeColumns() {
    int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Model widths count characters: 10 characters of 7 pixels give 82 with the margin.
    for (int c = 0; c < model_.columnCount(); ++c) setColumnWidth(c, model_.ColumnWidth(c) * charWidth + 12);
}

void TDBGrid::FollowDataSet(int row) {
    following_ = true;
    if (row < 0) {
        selectionModel()->clearCurrentIndex();
    } else {
        // The column stays, also across a row list read again.
        int column = currentIndex().isValid() ? currentIndex().column() : column_;
        // The column is clamped to those that exist: column 5 in a 3-column model becomes 2.
        QModelIndex index = model_.index(row, std::min(column, std::max(0, model_.columnCount() - 1)));
        setCurrentIndex(index);
        scrollTo(index);
    }
    following_ = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Remembered before the early returns, so moves made by the dataset count too. An invalid
    // index leaves the last column in place for FollowDataSet.
    if (current.isValid()) column_ = current.column();
    // Changes within a row, those made while the model alters its rows, and those made by
    // FollowDataSet must not move the dataset.
    if (following_ || model_.ChangingRows() || !current.isValid() || current.row() == previous.row()) return;
    if (current.row() == model_.CurrentRow()) return;
    // The view has already moved by now, so a refused move is undone by going back to the
    // dataset's row.
    if (!model_.MoveToRow(current.row())) FollowDataSet(model_.CurrentRow());
}

// Repeats the conditions for opening an editor, so that a mere click or a read-only cell does not
// put the record into edit mode. AllEditTriggers is what Qt passes when edit is called from code.
bool TDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // An editor about to open: its record goes into edit mode first.
    const bool opensEditor = index.isValid() && state() != QAbstractItemView::EditingState &&
                             (model_.flags(index) & Qt::ItemIsEditable) &&
                             (trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger));
    if (opensEditor && !model_.BeginEditAt(index.row())) return true;  // refused: the key is used up
    return QTableView::edit(index, trigger, event);
}

QWidget* TDBGrid::OpenEditor() const {
    return state() == QAbstractItemView::EditingState ? indexWidget(currentIndex()) : nullptr;
}

void TDBGrid::CloseOpenEditor(bool write) {
    QWidget* editor = OpenEditor();
    if (editor == nullptr) return;
    // The commit must come first, since closing gives up the editor and its text.
    if (write) commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown) {
        bool handled = false;
        OnKeyDown(*event, handled);
        if (handled) return;
    }
    // While a cell editor is open, Escape does not cancel the whole record. Without one, it
    // cancels a pending edit or insert; in browse state the key goes on to the table view.
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState) {
        TDataSet* ds = model_.DataSource() != nullptr ? model_.DataSource()->DataSet() : nullptr;
        if (ds != nullptr && (ds->State() == dsEdit || ds->State() == dsInsert)) {
            RunGuarded(ds, [ds] { ds->Cancel(); });
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

}  // namespace qvx
