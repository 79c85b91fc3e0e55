/*
 * Keeps a control's field pointer and its unwritten-change flag in step with the dataset, and
 * passes the dataset's notifications on as callbacks. A change marked by the control lasts until
 * UpdateData hands it over, or until Reset, a record change or a different field drops it.
 */
#include "platform/ui/field_link.h"

#include "platform/data/dataset.h"
#include "platform/ui/dialogs.h"

namespace qvx {

void StartControlEdit(const std::function<void()>& startEdit) {
    try {
        startEdit();
    } catch (const ERecordBusyError&) {
        MessageDlg(QString::fromLatin1(kRecordBusyMessage), TMsgKind::Warning, TMsgButtons::Ok);
        Abort();
    } catch (const ERecordDeletedError&) {
        MessageDlg(ErrorText(std::current_exception()), TMsgKind::Warning, TMsgButtons::Ok);
        Abort();
    }
}

void TFieldDataLink::SetFieldName(const std::string& name) {
    if (name == fieldName_) return;
    fieldName_ = name;
    Bind();
}

void TFieldDataLink::Bind() {
    TField* field = nullptr;
    if (Active() && !fieldName_.empty()) field = &DataSet()->FieldByName(fieldName_);
    // A pending change belongs to the field it was typed for: rebinding to the same field object
    // keeps it.
    if (field != field_) modified_ = false;
    field_ = field;
    Fire(OnActiveChange);
    if (Row == nullptr) Fire(OnDataChange);
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly && field_ != nullptr && field_->CanModify();
}

bool TFieldDataLink::Edit() {
    // The qualified call reaches the base class; a plain Edit() would call this method again
    // without end.
    if (CanModify()) StartControlEdit([this] { TDataLink::Edit(); });
    return Editing() && CanModify();
}

void TFieldDataLink::Reset() {
    modified_ = false;
    if (Row == nullptr) Fire(OnDataChange);
}

void TFieldDataLink::ActiveChanged() {
    Bind();
}

void TFieldDataLink::LayoutChanged() {
    // The dataset's fields may have been made anew.
    Bind();
}

void TFieldDataLink::EditingChanged() {
    Fire(OnEditingChange);
}

void TFieldDataLink::RecordChanged(TField* field) {
    // A null field stands for the whole record, so it passes this test.
    if (field != nullptr && field != field_) return;
    modified_ = false;
    if (Row == nullptr) Fire(OnDataChange);
}

void TFieldDataLink::UpdateData() {
    if (!modified_) return;
    if (field_ != nullptr) Fire(OnUpdateData);
    // Cleared last: if OnUpdateData throws, the change stays marked and the next UpdateData tries
    // again.
    modified_ = false;
}

void TFieldDataLink::FocusControl(TField* field) {
    if (field != nullptr && field == field_) Fire(OnFocusControl);
}

}  // namespace qvx
