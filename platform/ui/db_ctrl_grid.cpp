/*
 * Shows a window of dataset records in row panels that share one data link. Build makes the panels
 * and installs the grid as event filter on their focusable controls; link notifications then
 * repaint them through RefreshRows or RefreshRow. To read its own record, a panel briefly points
 * the shared link at its index and puts it back. Keys and the wheel first ask the focused control
 * to let go, then go through MoveRecord. While moving_ is set, refreshes leave the focus alone,
 * because the mover places it.
 */
#include "platform/ui/db_ctrl_grid.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

#include "platform/data/dataset.h"
#include "platform/ui/data_control.h"
#include "platform/ui/ui_guard.h"

namespace qvx {

// ---- A row ---------------------------------------------------------------------------------------

TDBCtrlGridRow::TDBCtrlGridRow(TDBCtrlGrid& grid, int index) : QFrame(&grid), grid_(grid), index_(index) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
}

bool TDBCtrlGridRow::IsActiveRow() const {
    return index_ == grid_.ActiveRow();
}

// Points the link at this panel's record for the length of the callback. For panel 3 while record
// 1 is active, the link goes to 3, read runs, and it returns to 1. The result is false, with read
// not called, when the panel has no record, as for panel 0 over an empty dataset.
bool TDBCtrlGridRow::ReadRow(const std::function<void()>& read) const {
    TDataLink& link = grid_.link_;
    if (!link.Active() || index_ >= link.RecordCount()) return false;
    int active = link.ActiveRecord();
    link.SetActiveRecord(index_);
    try {
        read();
    } catch (...) {
        // The link is shared by all panels, so an exception must not leave it on this row:
        // ActiveRow and later moves would count from the wrong record.
        link.SetActiveRecord(active);
        throw;
    }
    link.SetActiveRecord(active);
    return true;
}

bool TDBCtrlGridRow::ActivateRow() {
    return grid_.ActivateRow(index_);
}

// ---- The grid ------------------------------------------------------------------------------------

TDBCtrlGrid::TDBCtrlGrid(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TDBCtrlGrid::~TDBCtrlGrid() {
    // Detached while rows_ still exists. Link notifications run RefreshRows, and rows_ is declared
    // after link_, so it would be destroyed before the link.
    link_.SetDataSource(nullptr);
}

void TDBCtrlGrid::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    RefreshRows();
}

int TDBCtrlGrid::ActiveRow() const {
    return link_.Active() ? link_.ActiveRecord() : -1;
}

void TDBCtrlGrid::Build(int rowCount, const TRowFactory& factory) {
    // A second call or a count below 1 does nothing, so the panels and the link's buffer count
    // stay in step.
    if (!rows_.empty() || rowCount < 1) return;
    link_.SetBufferCount(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        auto* row = new TDBCtrlGridRow(*this, i);
        rows_.push_back(row);
        layout()->addWidget(row);
        factory(*row, i);
        // The row's focusable controls, in the focus chain's order.
        for (QWidget* w = row->nextInFocusChain(); w != row && row->isAncestorOf(w); w = w->nextInFocusChain()) {
            if (!(w->focusPolicy() & Qt::TabFocus)) continue;
            row->controls_.push_back(w);
            w->installEventFilter(this);
            // Gives the control its row context, so that it reads through this panel's ReadRow and
            // not simply from the active record.
            if (auto* control = dynamic_cast<TDataControl*>(w)) control->DataLink().Row = row;
        }
    }
    static_cast<QVBoxLayout*>(layout())->addStretch(1);
    RefreshRows();
}

void TDBCtrlGrid::RefreshRows() {
    // Disabling panels and refreshing controls can set off further notifications; a nested call
    // returns here, leaving the outer pass to finish.
    if (refreshing_) return;
    refreshing_ = true;
    // Where the focus is before a panel it stands in may be disabled (which
    // takes the focus away).
    const QWidget* focused = window()->focusWidget();
    const int column = focused != nullptr ? Locate(focused).second : -1;
    for (int i = 0; i < RowCount(); ++i) RefreshRow(i);
    refreshing_ = false;
    // A column of -1 means the focus was outside the rows, and then it is not pulled into the
    // grid.
    if (column >= 0) KeepFocusOnActiveRecord(column);
}

void TDBCtrlGrid::KeepFocusOnActiveRecord(int column) {
    if (moving_) return;
    const int active = ActiveRow();
    if (active < 0) return;
    const QWidget* focused = window()->focusWidget();
    if (focused == nullptr || Locate(focused).first != active) FocusColumn(column);
}

void TDBCtrlGrid::RefreshRow(int index) {
    if (index < 0 || index >= RowCount()) return;
    TDBCtrlGridRow& row = Row(index);
    bool active = index == ActiveRow();
    // A closed dataset gives 0 and disables every panel; an open empty one gives 1. With 3 records
    // and 5 panels, panels 0 to 2 are enabled.
    int records = link_.Active() ? std::max(1, link_.RecordCount()) : 0;
    row.setEnabled(index < records);
    // Starting from the grid's own palette clears the highlight of a row that was active before.
    QPalette palette = this->palette();
    if (active) palette.setColor(QPalette::Window, palette.color(QPalette::Highlight).lighter(185));
    row.setPalette(palette);
    for (QWidget* w : row.Controls())
        if (auto* control = dynamic_cast<TDataControl*>(w)) control->RefreshFromData();
    // Controls that take no focus are shown too.
    for (QWidget* w : row.findChildren<QWidget*>())
        if (!(w->focusPolicy() & Qt::TabFocus))
            if (auto* control = dynamic_cast<TDataControl*>(w)) control->RefreshFromData();
}

bool TDBCtrlGrid::ActivateRow(int index) {
    // With no active link, or with the row already current, there is nothing to move, and the
    // caller is told it may go on.
    if (!link_.Active() || index == link_.ActiveRecord()) return true;
    if (index >= link_.RecordCount()) return false;
    TDataSet* ds = link_.DataSet();
    const QScopedValueRollback<bool> moving(moving_, true);
    return RunGuarded(ds, [&] {
        TBookmark target;
        // The bookmark is taken before CheckBrowseMode, while index still names the record the
        // user chose; a post could put another record in that panel.
        Row(index).ReadRow([&] { target = ds->GetBookmark(); });
        // A pending change is posted (or an untouched insert dropped) first;
        // the ring may change with it, so the row is found again.
        ds->CheckBrowseMode();
        for (int i = 0; i < link_.RecordCount(); ++i) {
            TBookmark b;
            Row(i).ReadRow([&] { b = ds->GetBookmark(); });
            if (!target.empty() && b == target) {
                // The step is relative to the active record: a target found in row 4 while row 1
                // is active gives MoveBy(3).
                ds->MoveBy(i - link_.ActiveRecord());
                return;
            }
        }
        // No row of the link matched the bookmark, so the dataset is asked to find the record
        // itself.
        ds->GotoBookmark(target);
    });
}

std::pair<int, int> TDBCtrlGrid::Locate(const QWidget* control) const {
    for (size_t r = 0; r < rows_.size(); ++r) {
        const auto& controls = rows_[r]->Controls();
        for (size_t c = 0; c < controls.size(); ++c)
            if (controls[c] == control) return {static_cast<int>(r), static_cast<int>(c)};
    }
    return {-1, -1};
}

// Controls that are not data-aware hold no pending value and may be left at once.
bool TDBCtrlGrid::LeaveFocused(QWidget* control) {
    auto* data = dynamic_cast<TDataControl*>(control);
    return data == nullptr || data->LeaveControl();
}

void TDBCtrlGrid::FocusColumn(int column) {
    int active = ActiveRow();
    if (active < 0) return;
    const auto& controls = Row(active).Controls();
    if (column >= 0 && column < static_cast<int>(controls.size())) controls[static_cast<size_t>(column)]->setFocus(Qt::OtherFocusReason);
}

void TDBCtrlGrid::MoveRecord(int distance, int column) {
    TDataSet* ds = link_.Active() ? link_.DataSet() : nullptr;
    if (ds == nullptr) return;
    const QScopedValueRollback<bool> moving(moving_, true);
    RunGuarded(ds, [&] {
        if (ds->State() == dsInsert && !ds->Modified()) {
            // An untouched new record: Down keeps it, Up drops it and takes
            // the place of the step back.
            if (distance > 0) return;
            ds->Cancel();
            // The cancelled insert uses up one step: Up goes from -1 to 0 and stops, while a Page
            // Up of -4 still has -3 to go.
            if (++distance == 0) return;
        }
        int moved = ds->MoveBy(distance);
        // Only a forward step that got nowhere appends. A Page Down that moves at all stops on the
        // record it reached.
        if (distance > 0 && moved == 0 && AllowInsert && ds->CanModify()) ds->Append();
    });
    // The automatic focus correction was held off during the move, so the focus is set here, on
    // whichever row is active now. Column -1 leaves it where it is.
    FocusColumn(column);
}

// Returns true when the key is used up, which includes a control refusing to be left: the key then
// does nothing further.
bool TDBCtrlGrid::HandleRowKey(QWidget* control, QKeyEvent& key) {
    if (OnKeyDown) {
        bool handled = false;
        OnKeyDown(key, handled);
        if (handled) return true;
    }
    auto [row, column] = Locate(control);
    if (row < 0) return false;
    // Keypad and Shift are ignored here and looked at per key below; Ctrl, Alt or Meta leave the
    // key to the control.
    Qt::KeyboardModifiers mods = key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier) return false;
    const auto& controls = Row(row).Controls();
    int count = static_cast<int>(controls.size());
    switch (key.key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            bool back = key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier);
            if (!LeaveFocused(control)) return true;
            auto* left = dynamic_cast<TDataControl*>(control);
            if (left != nullptr) left->LeaveBegins();
            // The row may have moved under the leave (a post); its panel stays.
            int active = ActiveRow() >= 0 ? ActiveRow() : row;
            const auto& now = Row(active).Controls();
            // Adding count - 1 steps back without going negative. With 3 controls, back from
            // column 0 gives 2, and forward from 2 gives 0. Locate found the control in this row,
            // so count is at least 1.
            int next = (column + (back ? count - 1 : 1)) % count;
            // The active row may by now be another panel with fewer controls, hence the bound
            // check.
            if (next < static_cast<int>(now.size())) now[static_cast<size_t>(next)]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            if (left != nullptr) left->LeftMeanwhile();
            return true;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // Shift with these keys stays with the control, which may use it to extend a
            // selection.
            if (key.modifiers() & Qt::ShiftModifier) return false;
            if (!LeaveFocused(control)) return true;
            // A page is one less than the panel count: 5 panels move by 4. A single panel still
            // moves by 1.
            int page = std::max(1, RowCount() - 1);
            int distance = key.key() == Qt::Key_Up ? -1 : key.key() == Qt::Key_Down ? 1
                         : key.key() == Qt::Key_PageUp ? -page : page;
            MoveRecord(distance, column);
            return true;
        }
        default:
            return false;
    }
}

bool TDBCtrlGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* control = qobject_cast<QWidget*>(watched);
        // Returning true stops the key from reaching the control itself.
        if (control != nullptr && HandleRowKey(control, *static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TDBCtrlGrid::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per wheel notch, positive away from the user. A delta of 240 gives 2 steps
    // and MoveRecord(-2), towards earlier records.
    int steps = event->angleDelta().y() / 120;
    if (steps == 0) return;
    QWidget* focused = focusWidget();
    int column = focused != nullptr ? Locate(focused).second : -1;
    if (focused != nullptr && !LeaveFocused(focused)) return;
    MoveRecord(-steps, column);
}

}  // namespace qvx
