// TFieldDataLink: a data-aware control's link to one field of its data
// source's dataset. It finds the field when the dataset opens (or its fields
// change), tells the control when the value to show changed, when editing
// starts or ends, and when the dataset wants the control's pending value
// written (on leaving the control, on Enter, on Post); it remembers whether
// the control holds a change not yet written (Modified).
//
// TRowContext: a control inside a control grid's row shows that row's record
// rather than the dataset's active one; the grid drives what such a control
// shows and makes the row's record active when the control is entered.
#pragma once

#include <functional>
#include <string>

#include "platform/data/data_source.h"

namespace qvx {

class TField;

class TRowContext {
  public:
    virtual ~TRowContext() = default;
    // Whether the row shows the dataset's active record.
    virtual bool IsActiveRow() const = 0;
    // Runs read with the fields reading the row's record; false (read not
    // run) when the row shows no record.
    virtual bool ReadRow(const std::function<void()>& read) const = 0;
    // Makes the row's record the active one; false when the row has none or
    // the move was refused (the error has been shown).
    virtual bool ActivateRow() = 0;
};

// Runs startEdit, which puts a dataset into edit mode for a control (a typed
// character, a toggle, a chosen picture). A record that another user is
// changing refuses with kRecordBusyMessage (dialogs.h) in place of the engine's text;
// a record no longer stored (ERecordDeletedError) with the error's own text
// (the words its dataset's owner put in, having read the dataset again). The
// refusal goes on as a silent abort: the control's guard shows nothing more
// and the control shows the stored value again. Other errors pass unchanged.
void StartControlEdit(const std::function<void()>& startEdit);

class TFieldDataLink : public TDataLink {
  public:
    const std::string& FieldName() const { return fieldName_; }
    // Binds at once when the link is active: "Field '%s' not found" for a
    // name the dataset has no field of.
    void SetFieldName(const std::string& name);
    TField* Field() const { return field_; }
    // Not read-only (link or field) and the dataset can be modified.
    bool CanModify() const;
    // Puts the dataset into edit mode when the field can be modified; whether
    // the control may now change the value. A record being changed by another
    // user, or no longer stored, is refused as StartControlEdit says (EAbort
    // after the message).
    bool Edit();
    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }
    // Shows the record's value again, dropping the control's change.
    void Reset();

    std::function<void()> OnDataChange;     // the value (or the record) to show changed
    std::function<void()> OnEditingChange;  // editing started or ended
    std::function<void()> OnUpdateData;     // write the control's value into the field
    std::function<void()> OnActiveChange;   // the dataset opened or closed, or the field changed
    std::function<void()> OnFocusControl;   // the dataset asks for this field's control

    // Set by a control grid for the controls of its rows; they show their
    // row's record, and the grid (not this link) tells them when to refresh.
    TRowContext* Row = nullptr;

  protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;
    void FocusControl(TField* field) override;

  private:
    void Bind();
    void Fire(const std::function<void()>& f) {
        if (f) f();
    }

    std::string fieldName_;
    TField* field_ = nullptr;
    bool modified_ = false;
};

}  // namespace qvx
