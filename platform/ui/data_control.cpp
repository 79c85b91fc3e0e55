/*
 * Carries a data control between showing its field and changing it. Link events refresh the
 * control from the record, while the user's input first puts the dataset into edit mode and a
 * later write or leave passes the change to the field. Edits and writes run through RunGuarded and
 * report refusal as false, which callers use to drop input or keep the focus. The free functions
 * find the focused control of a window and sort focus reasons.
 */
#include "platform/ui/data_control.h"

#include <QtWidgets/QApplication>

#include "platform/data/dataset.h"
#include "platform/ui/ui_guard.h"

namespace qvx {

TDataControl::TDataControl() {
    link_.OnDataChange = [this] { RefreshFromData(); };
    link_.OnActiveChange = [this] { RefreshFromData(); };
    link_.OnEditingChange = [this] { RefreshFromData(); };
    // A field asks for its control (a post refused for it): in a control
    // grid only the active record's row answers, every row's control being
    // bound to the field.
    link_.OnFocusControl = [this] {
        if (OnActiveRecord()) Widget().setFocus(Qt::OtherFocusReason);
    };
}

void TDataControl::LeftMeanwhile() {
    QWidget& widget = Widget();
    if (exitRan_ || widget.isActiveWindow() || widget.window()->focusWidget() == &widget) return;
    RunExit();
}

void TDataControl::RunExit() {
    // Set before the handler runs, so LeftMeanwhile counts the exit even when OnExit is empty.
    exitRan_ = true;
    if (OnExit) OnExit();
}

void TDataControl::SetReadOnly(bool value) {
    link_.ReadOnly = value;
    RefreshFromData();
}

bool TDataControl::ReadField(const std::function<void(TField& field)>& read) const {
    TField* field = link_.Field();
    if (field == nullptr || !link_.Active()) return false;
    if (link_.Row != nullptr && !link_.Row->IsActiveRow()) return link_.Row->ReadRow([&] { read(*field); });
    read(*field);
    return true;
}

bool TDataControl::WriteChange() {
    if (!link_.Modified()) return true;
    return RunGuarded(DataSource(), [&] { link_.UpdateRecord(); });
}

// Also true when the control cannot be edited here: the input then goes on to the widget without
// an edit. The caret is taken before Edit, whose editing event refreshes the control.
bool TDataControl::BeginUserChange() {
    if (link_.Editing() || !CanEditHere()) return true;
    const TCaret caret = Caret();
    bool editing = false;
    RunGuarded(DataSource(), [&] { editing = link_.Edit(); });
    if (!editing) {
        RefreshFromData();
        return false;
    }
    SetCaret(caret);
    return true;
}

// Null and text are compared as a pair, so a null that became an empty string counts as changed.
// If "10" was shown and the edit reads "12", the typed change goes, though the dataset stays in
// edit mode.
bool TDataControl::AdoptLateChange() {
    // Before the edit the record holds what the control showed: nothing is
    // written into a browsing record.
    auto value = [this] {
        std::string text;
        bool null = true;
        ReadField([&](TField& field) {
            null = field.IsNull();
            text = field.AsString();
        });
        return std::make_pair(null, text);
    };
    const auto shown = value();
    bool editing = false;
    RunGuarded(DataSource(), [&] { editing = link_.Edit(); });
    if (editing && value() == shown) return true;
    // The change would carry older text, and goes: the stored value shows.
    RefreshFromData();
    QApplication::beep();
    return false;
}

bool TDataControl::HandleEscapeAndEnter(QKeyEvent& key, bool enterWrites) {
    switch (key.key()) {
        case Qt::Key_Escape:
            if (!link_.Modified()) return false;
            DropChange();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The result is not used: Enter reaches the owner even after a refused write.
            if (enterWrites) WriteChange();
            return false;
        default:
            return false;
    }
}

bool WriteFocusedControl(QWidget& window) {
    auto* control = dynamic_cast<TDataControl*>(window.focusWidget());
    return control == nullptr || control->LeaveControl();
}

TDataControl* FocusedControlOf(const QWidget& window, const TDataSet& dataset) {
    // The application's focus, unlike the window's remembered focus widget used by
    // WriteFocusedControl, is null while no window of the program has the keyboard.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != window.window()) return nullptr;
    auto* control = dynamic_cast<TDataControl*>(focus);
    if (control == nullptr || !control->DataLink().Active() ||
        control->DataLink().DataSet() != &dataset)
        return nullptr;
    return control;
}

bool IsLeavingReason(Qt::FocusReason reason) {
    switch (reason) {
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            return false;
        default:
            return true;
    }
}

}  // namespace qvx
