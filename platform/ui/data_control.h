// TDataControl: what every data-aware control shares: its field link, the
// owner's events, reading the value of the control's record (the dataset's
// active record, or its row's record inside a control grid), and leaving.
//
// TDataControlWidget<QtBase> puts that onto a Qt widget:
//  - entering a control of a control grid's other row first makes that row's
//    record active;
//  - leaving by Tab (or Backtab) runs LeaveControl first and stays when it
//    refuses; leaving by a click elsewhere runs it after the fact and takes
//    the focus back when it refuses. A window losing activation (a message
//    box, a pop-up) is not leaving;
//  - OnEnter and OnExit follow a real entry and exit only (not a focus taken
//    back after a refusal). Leaving by Tab may show a dialog (a new row
//    added through the control), and on a real display the window system
//    gives the activation back to the window only after the dialog has
//    gone: the focus then moves on while the window is inactive, which
//    sends no focus-out, so the leave's exit is run at once (LeftMeanwhile);
//  - OnKeyDown sees every key first and can swallow it; OnKeyUp follows
//    every key release;
//  - an input that would change the value (ChangesValue) while the dataset is
//    browsing first puts it into edit mode (BeginUserChange), and is dropped
//    when that is refused.
//
// Another user's changes: editing a record reads it again from the database
// (another copy of the program may have changed it since it was shown), and
// every control then shows what was read. A change the user makes in a
// control is therefore applied only after that read, to the value as stored:
// a control never writes a value made from text older than the stored row.
#pragma once

#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>

#include "platform/ui/field_link.h"
#include "platform/ui/text_input.h"

namespace qvx {

class TDataSet;
class TDataSource;
class TField;

class TDataControl {
  public:
    virtual ~TDataControl() = default;

    TFieldDataLink& DataLink() { return link_; }
    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    const std::string& DataField() const { return link_.FieldName(); }
    void SetDataField(const std::string& name) { link_.SetFieldName(name); }
    TField* Field() const { return link_.Field(); }
    bool ReadOnly() const { return link_.ReadOnly; }
    void SetReadOnly(bool value);

    // Shows the value again from the control's record.
    virtual void RefreshFromData() = 0;
    // What leaving does: writes a changed value, resolves typed text; false
    // when the control keeps the focus (the reason has been shown).
    virtual bool LeaveControl() = 0;
    // Drops the control's change not yet written (the record's own pending
    // values are the dataset's): the control shows the record's value again.
    // Outside a control grid the link's reset shows the value again; a
    // control-grid row is not refreshed by its link, so the control is here.
    virtual void DropChange() {
        link_.Reset();
        if (link_.Row != nullptr) RefreshFromData();
    }
    virtual QWidget& Widget() = 0;
    // After a leave that moved the focus on while the control's window was
    // inactive (above): OnExit, which the missing focus-out would have run.
    // Does nothing when the control still has its window's focus, when the
    // window is active (its focus-out runs the exit), or when the focus-out
    // of this leave did run it (an exit that shows a message leaves the
    // window inactive behind it).
    void LeftMeanwhile();
    // A leave by Tab begins (before the focus moves on): what LeftMeanwhile
    // then looks at.
    void LeaveBegins() { exitRan_ = false; }

    // Whether the control shows the dataset's active record (always, outside
    // a control grid).
    bool OnActiveRecord() const { return link_.Row == nullptr || link_.Row->IsActiveRow(); }
    // Runs read with the control's field on the control's record; false when
    // there is no field or no record.
    bool ReadField(const std::function<void(TField& field)>& read) const;
    // The value can be changed here now.
    bool CanEditHere() const { return OnActiveRecord() && link_.CanModify(); }

    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    // Before the control's own handling; set handled to swallow the key.
    std::function<void(QKeyEvent& key, bool& handled)> OnKeyDown;
    std::function<void(QKeyEvent& key)> OnKeyUp;

  protected:
    TDataControl();
    // The control's own keys; true when it used the key.
    virtual bool HandleKey(QKeyEvent&) { return false; }
    // After the focus came in (and the row became active).
    virtual void EnteredControl() {}
    // Writes the control's change into the field; false (the error shown)
    // when the field refuses it.
    bool WriteChange();
    // Whether the input (a key, a drop, ...) would change the control's value
    // if it reached the control's own handling.
    virtual bool ChangesValue(const QEvent&) const { return false; }
    // The caret of a text control, carried over while the record is read again.
    virtual TCaret Caret() const { return {}; }
    virtual void SetCaret(const TCaret&) {}
    // Before a change of the user's reaches the control: a browsing dataset
    // goes into edit mode, which reads the record again and shows it in every
    // control, the caret carried over (text_input.h); the change then
    // applies to the stored value.
    // False when the edit was refused (the reason has been shown): the change
    // must be dropped, and the control shows the record's value again.
    bool BeginUserChange();
    // For a change that reached the control while the dataset was browsing
    // (an input ChangesValue did not foresee, such as the context menu's
    // Paste): puts the dataset into edit mode now. True when the change may
    // stand: the record read again holds the value the control showed before
    // the change. False when the edit was refused or the record had changed
    // since it was shown; the change is then dropped: the control shows the
    // stored value again, with a beep.
    bool AdoptLateChange();
    // The editing keys every control shares: Escape drops the control's change
    // (true: the key was used, false: nothing to drop); Enter writes it and
    // goes on to the owner (false), unless enterWrites is off.
    bool HandleEscapeAndEnter(QKeyEvent& key, bool enterWrites = true);

    // OnExit, noted for the leave under way (LeftMeanwhile).
    void RunExit();

    TFieldDataLink link_;
    bool updating_ = false;  // the control is being set from the data
    bool exitRan_ = false;   // since the leave under way began
};

// True for the reasons of a focus change that mean the user left the control.
bool IsLeavingReason(Qt::FocusReason reason);

// Writes the change of window's focused data-aware control, if any (what
// leaving it would do): before a button acts that took no focus, or Enter
// in the control ran the window's default button. False when the control
// refused it (its reason shown, the focus kept).
bool WriteFocusedControl(QWidget& window);

// The data-aware control that has the focus in window, when it stands for a
// record of dataset; nullptr otherwise.
TDataControl* FocusedControlOf(const QWidget& window, const TDataSet& dataset);

template <class QtBase>
class TDataControlWidget : public QtBase, public TDataControl {
  public:
    explicit TDataControlWidget(QWidget* parent) : QtBase(parent) {}
    QWidget& Widget() override { return *this; }

  protected:
    void focusInEvent(QFocusEvent* e) override {
        if (link_.Row != nullptr && !link_.Row->IsActiveRow()) link_.Row->ActivateRow();
        QtBase::focusInEvent(e);
        EnteredControl();
        if (takingFocusBack_) return;
        if (OnEnter && IsLeavingReason(e->reason())) OnEnter();
    }

    void focusOutEvent(QFocusEvent* e) override {
        QtBase::focusOutEvent(e);
        if (!IsLeavingReason(e->reason())) return;
        if (!LeaveControl()) {
            takingFocusBack_ = true;
            this->setFocus(Qt::OtherFocusReason);
            takingFocusBack_ = false;
            return;
        }
        RunExit();
    }

    bool focusNextPrevChild(bool next) override {
        if (this->hasFocus() && !LeaveControl()) return true;
        LeaveBegins();
        const bool moved = QtBase::focusNextPrevChild(next);
        LeftMeanwhile();
        return moved;
    }

    bool event(QEvent* e) override {
        // Keys are looked at in keyPressEvent, after the owner's and the
        // control's own handling; other inputs (a drop, ...) here.
        if (e->type() != QEvent::KeyPress && ChangesValue(*e) && !BeginUserChange()) {
            e->ignore();
            return true;
        }
        return QtBase::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override {
        if (OnKeyDown) {
            bool handled = false;
            OnKeyDown(*e, handled);
            if (handled) {
                e->accept();
                return;
            }
        }
        if (HandleKey(*e) || (ChangesValue(*e) && !BeginUserChange())) {
            e->accept();
            return;
        }
        QtBase::keyPressEvent(e);
    }

    void keyReleaseEvent(QKeyEvent* e) override {
        if (OnKeyUp) OnKeyUp(*e);
        QtBase::keyReleaseEvent(e);
    }

  private:
    bool takingFocusBack_ = false;
};

}  // namespace qvx
