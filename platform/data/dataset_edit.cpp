// TDataSet: the edit cycle.
#include "platform/data/dataset.h"

namespace qvx {

namespace {
// Takes the dataset from browsing into editing or inserting and back. Edit, Insert and Append
// first settle a pending edit through CheckBrowseMode, then prepare the record and change the
// state. Post, Cancel and Delete run the descendant's operation, return to dsBrowse and call
// Resync, which reloads the ring from the cursor. Post and AddRecord share FinishPost and differ
// in the operation they hand it.
const char* const kNotEditing = "Dataset not in edit or insert mode";
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            // Links get the chance to deliver pending input before modified_ decides between
            // posting and cancelling.
            UpdateRecord();
            if (modified_)
                Post();
            else
                Cancel();
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(kNotEditing, this);
    DataEvent(deUpdateRecord, 0);
}

// Leaves the flag at bfInserted. Insert and Append may replace it with bfBOF or bfEOF, so they
// must do that after this call.
void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    // Runs before SetState, so an exception that escapes leaves the dataset out of dsEdit.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // The new record is given up: the cursor goes to the place its buffer denotes, and Resync
        // reloads the ring without it.
        UpdateCursorPos();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    // Values set by the new-record handler do not count as changes, so CheckBrowseMode cancels a
    // new record that was not touched afterwards.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Read before the move, while the active buffer still holds the record that the new one will
    // precede.
    TBookmark oldCurrent = GetBookmark();
    // The spare becomes the new record's buffer: with activeRecord_ at 1, a b c and the spare
    // become a, new, b, c.
    MoveBuffer(recordCount_, activeRecord_);
    // Records from the active one on moved up one place; the cursor's place is
    // found again from the new record's bookmark.
    CursorPosChanged();
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    // In an empty ring there is no record to stand before, so the flag sends the cursor to the
    // start. Otherwise the new record borrows the old one's bookmark as its position.
    if (recordCount_ == 0)
        SetBookmarkFlag(buffer, bfBOF);
    else
        SetBookmarkData(buffer, oldCurrent.empty() ? nullptr : oldCurrent.data());
    // In a full ring the count stays, and the last record's buffer becomes the spare.
    if (recordCount_ < bufferCount_) ++recordCount_;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    // The bfEOF flag makes SetCurrentRecord go to the end of the data, and the records before it
    // fill the ring. Each raises activeRecord_, so the new record stays active.
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::FinishPost(const std::function<void()>& operation) {
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    // If an exception escapes, neither SetState nor Resync runs and the edit stays open.
    CheckOperation(operation, OnPostError);
    SetState(dsBrowse);
    Resync({});
    DoAfterPost();
}

void TDataSet::Post() {
    UpdateRecord();
    if (state_ == dsEdit || state_ == dsInsert) FinishPost([this] { InternalPost(); });
}

void TDataSet::InternalPost() {
    CheckRequiredFields();
}

TField* TDataSet::RequiredFieldWithoutValue() const {
    // Read-only fields and kinds other than fkData are passed over; the first match in list order
    // is reported.
    for (TField* f : fields_.list_)
        if (f->Required && !f->ReadOnly && f->FieldKind() == fkData && f->IsNull()) return f;
    return nullptr;
}

void TDataSet::CheckRequiredFields() {
    if (TField* f = RequiredFieldWithoutValue()) {
        f->FocusControl();
        DatabaseErrorFmt("Field '%s' must have a value", nullptr, f->DisplayName());
    }
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Remembered before the state changes: dropping a new record moves to another one, so the
    // scroll events are due as well.
    bool scroll = state_ == dsInsert;
    if (scroll) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync({});
    DoAfterCancel();
    if (scroll) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // A record still being inserted is not stored yet, so deleting it means cancelling it.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(dsBrowse);
    // The deleted record can no longer be fetched, so Resync falls back to the one after it, or to
    // the one before it at the end.
    Resync({});
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
    if (append)
        Append();
    else
        Insert();
    SetFields(values);
    UpdateRecord();
    FinishPost([this, append] { InternalAddRecord(ActiveBuffer(), append); });
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
    AddRecord(values, false);
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
    AddRecord(values, true);
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(kNotEditing, this);
    // Values pair with fields by index, and surplus values are ignored. An empty variant leaves
    // its field as it is.
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < fields_.Count(); ++i) {
        const Variant& v = values[i];
        if (v.IsEmpty()) continue;
        fields_[static_cast<int>(i)]->SetValue(v);
    }
}

void TDataSet::ClearFields() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) DatabaseError(kNotEditing, this);
    DataEvent(deCheckBrowseMode, 0);
    InternalInitRecord(ActiveBuffer());
    if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(deRecordChange, 0);
}

}  // namespace qvx
