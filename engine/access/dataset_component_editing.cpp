// TQVXDataSet: edit, insert, post, cancel and delete through the cursor, with
// the database component's record events; the batch update and delete.
#include <cstring>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/dataset_component.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/stored_values.h"

namespace qvx {

namespace {

constexpr const char* kDataSetNotOpened = "Dataset is not opened";
constexpr const char* kNotEditing = "Dataset is not in insert or edit mode";
constexpr const char* kDataSetReadOnly = "Dataset is in read only mode";
constexpr const char* kEditError = "Error editing record: ";
constexpr const char* kDeleteError = "Error deleting record: ";
constexpr const char* kRecordNotShownMessage =
    "the record shown is no longer stored as shown (deleted, or changed since it was read). TableName = '";
// The disk table's refusals of an edit's record lock and of its table probe.
constexpr int32_t kRecordLockRefused = 10583;
constexpr int32_t kTableProbeRefused = 10552;

// Runs the operation; whatever it raises but an abort becomes the
// framework's dataset error: the prefix, then the error's text.
template <class F>
void AsDatabaseError(const char* prefix, F operation) {
    try {
        operation();
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        DatabaseError(std::string(prefix) + e.what());
    }
}

// Runs the cleanup when the scope ends, however it ends.
template <class F>
class TFinally {
  public:
    explicit TFinally(F f) : f_(std::move(f)) {}
    ~TFinally() { f_(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

  private:
    F f_;
};

const char* BoolText(bool value) {
    return value ? "-1" : "0";
}

// After a failed edit or delete of the record the cursor stands on: whether
// that record is no longer stored (another session deleted it since it was
// read). The store is asked only then, as a listed record is read (a read of
// a freed slot fails in whichever way the page makes it fail); when it
// cannot answer, the failure stays the one reported.
bool RecordGone(TQVXLocalCursor& cursor) {
    try {
        return !cursor.RecordExists();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string TQVXDataSet::EventTableName() const {
    return cursor_ != nullptr ? cursor_->TableName : std::string("Unknown table");
}

bool TQVXDataSet::HasInsertHandler() const {
    return database_ != nullptr && (database_->BeforeInsertRecord || database_->AfterInsertRecord);
}

bool TQVXDataSet::HasUpdateHandler() const {
    return database_ != nullptr && (database_->BeforeUpdateRecord || database_->AfterUpdateRecord);
}

bool TQVXDataSet::HasDeleteHandler() const {
    return database_ != nullptr && (database_->BeforeDeleteRecord || database_->AfterDeleteRecord);
}

void TQVXDataSet::FireBeforeInsert() {
    if (database_ == nullptr || !database_->BeforeInsertRecord) return;
    bool abort = false;
    database_->DoBeforeInsertRecord(EventSender, EventTableName(), NewValues, abort);
    if (abort) RaiseBlockedByDatabaseEvent(TQVXBlockedChange::InsertRecord, this);
}

void TQVXDataSet::FireAfterInsert() {
    if (database_ == nullptr || !database_->AfterInsertRecord) return;
    if (ValuesModified) CaptureFieldValues(NewValues);
    database_->DoAfterInsertRecord(EventSender, EventTableName(), NewValues);
}

// ---------------------------------------------------------------- edit, insert, cancel

void TQVXDataSet::BeginEditOfShownRecord(TQVXLocalCursor& cursor, TRecordBuffer active, const char* prefix,
                                         bool compared) {
    // The edit reads the record again from the table: its stored values tell
    // whether it is still the record shown.
    if (compared) shownRecord_.assign(active, active + cursor.RecordIDOffset);
    cursor.CurrentRecordBuffer = active;
    try {
        cursor.BeginEdit();
    } catch (const EQVXException& e) {
        // The record lock, or the table probe before it, held by another session.
        if (e.NativeError == kRecordLockRefused || e.NativeError == kTableProbeRefused)
            throw ERecordBusyError(prefix + std::string(e.what()));
        if (RecordGone(cursor)) throw ERecordDeletedError(prefix + std::string(e.what()));
        DatabaseError(prefix + std::string(e.what()));
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        DatabaseError(prefix + std::string(e.what()));
    }
    if (cursor.ErrorCode != kCursorNoError || !compared) return;
    // Not the record shown, or a BLOB value it read is no longer the one
    // stored: the edit ends, and the dataset shows what it showed.
    const auto endEdit = [&] {
        cursor.CancelEdit(false);
        std::memcpy(active, shownRecord_.data(), shownRecord_.size());
    };
    bool same = SameStoredValues(cursor.TableFieldDefs, shownRecord_.data(), active);
    try {
        if (same) same = shownBLOBs_.StillStored(cursor, active, active + BookmarkOffset());
    } catch (const std::exception& e) {
        endEdit();
        DatabaseError(prefix + std::string(e.what()));
    }
    if (same) return;
    endEdit();
    throw ERecordDeletedError(prefix + std::string(kRecordNotShownMessage) + cursor.TableName + "'");
}

void TQVXDataSet::InternalEdit() {
    if (readOnly_) return;
    TQVXLocalCursor& cursor = CheckCursor(10065);
    TRecordBuffer active = ActiveBuffer();
    if (active == nullptr) throw EQVXException(10067, kNilPointerMessage);
    BeginEditOfShownRecord(cursor, active, kEditError, RefusesChangedRecord);
    if (cursor.ErrorCode == kCursorEditNotSupported)
        DatabaseError("Cannot update record in temporary mode");
    if (cursor.ErrorCode != kCursorNoError) return;
    FreeOldRecord();
    if (oldRecordBlock_ == nullptr || oldRecordBlockSize_ != cursor.RecordBufferSize) {
        ReleaseOldRecordBlock();
        oldRecordBlock_ = MemoryManager().GetMemAs<uint8_t>(cursor.RecordBufferSize);
        oldRecordBlockSize_ = cursor.RecordBufferSize;
    }
    oldRecord_ = oldRecordBlock_;
    std::memcpy(oldRecord_, active, static_cast<size_t>(GetRecordSize()));
    if (HasUpdateHandler()) CaptureFieldValues(OldValues);
}

void TQVXDataSet::CheckShownRecord(TQVXLocalCursor& cursor, const char* prefix) {
    BeginEditOfShownRecord(cursor, ActiveBuffer(), prefix, true);
    if (cursor.ErrorCode != kCursorNoError) return;
    // The edit ends as it began; the record shown is the one read again,
    // whose stored values are those shown.
    cursor.CancelEdit(false);
}

bool TQVXDataSet::ShownRecordStored() {
    if (!Active() || State() != dsBrowse || IsEmpty() || ActiveBuffer() == nullptr) return false;
    TQVXLocalCursor& cursor = CheckCursor(10065);
    // The cursor on the record shown, as an edit of it begins.
    UpdateCursorPos();
    try {
        CheckShownRecord(cursor, kEditError);
    } catch (const ERecordDeletedError&) {
        return false;
    }
    return true;
}

void TQVXDataSet::InternalInsert() {
    if (!readOnly_ && cursor_ != nullptr) cursor_->BeginInsert();
}

void TQVXDataSet::InternalCancel() {
    if (State() == dsEdit && HasUpdateHandler()) ClearFieldValues(OldValues);
    TQVXLocalCursor& cursor = CheckCursor(10066);
    FreeOldRecord();
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.CancelEdit(State() == dsInsert);
}

// ---------------------------------------------------------------- post

void TQVXDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (!Active()) throw EQVXException(10029, kDataSetNotOpened);
    if (State() != dsInsert && State() != dsEdit) throw EQVXException(10030, kNotEditing);
    if (readOnly_) throw EQVXException(10032, kDataSetReadOnly);
    TQVXLocalCursor& cursor = CheckCursor(10048);
    const bool isInsert = State() == dsInsert;
    // What this dataset stores is what it shows from then on.
    if (!isInsert) shownBLOBs_.Forget(ActiveBuffer() + BookmarkOffset());
    const bool handler = isInsert ? HasInsertHandler() : HasUpdateHandler();
    // The values when the edit began stay while the record is still being
    // edited, so that a post tried again reports them again; Cancel or a
    // post that went through lets go of them.
    bool posted = false;
    TFinally clear([&] {
        if (!handler) return;
        ClearFieldValues(NewValues);
        if (!isInsert && posted) ClearFieldValues(OldValues);
    });
    cursor.CurrentRecordBuffer = ActiveBuffer();
    if (!isInsert) cursor.OldRecordBuffer = oldRecord_;
    if (handler) CaptureFieldValues(NewValues);
    if (isInsert) {
        FireBeforeInsert();
    } else if (database_ != nullptr && database_->BeforeUpdateRecord) {
        bool abort = false;
        database_->DoBeforeUpdateRecord(EventSender, EventTableName(), OldValues, NewValues, abort);
        if (abort) RaiseBlockedByDatabaseEvent(TQVXBlockedChange::UpdateRecord, this);
    }
    AsDatabaseError(isInsert ? "Error inserting record: " : "Error updating record: ",
                    [&] { cursor.PostRecord(isInsert); });
    if (!isInsert && cursor.ErrorCode == kCursorNoError) FreeOldRecord();
    if (cursor.ErrorCode != kCursorNoError) DatabaseError(cursor.ErrorMessage);
    posted = true;
    JustPosted = true;
    if (isInsert) {
        FireAfterInsert();
    } else if (database_ != nullptr && database_->AfterUpdateRecord) {
        if (ValuesModified) CaptureFieldValues(NewValues);
        database_->DoAfterUpdateRecord(EventSender, EventTableName(), OldValues, NewValues);
    }
}

void TQVXDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
    if (!Active()) throw EQVXException(10075, kDataSetNotOpened);
    if (State() != dsInsert) throw EQVXException(10076, kNotEditing);
    if (readOnly_) throw EQVXException(10077, kDataSetReadOnly);
    TQVXLocalCursor& cursor = CheckCursor(10078);
    const bool handler = HasInsertHandler();
    TFinally clear([&] {
        if (handler) ClearFieldValues(NewValues);
    });
    cursor.CurrentRecordBuffer = buffer;
    if (handler) CaptureFieldValues(NewValues);
    FireBeforeInsert();
    cursor.PostRecord(true);
    if (cursor.ErrorCode == kCursorInsertFailed)
        DatabaseErrorFmt("Error adding record, table name = %s, InMemory = %s, Temporary = %s",
                         nullptr, cursor.TableName, std::string(BoolText(cursor.InMemory)),
                         std::string(BoolText(cursor.Temporary)));
    // Any other refusal (a constraint) is a failure too, never a success.
    if (cursor.ErrorCode != kCursorNoError) DatabaseError(cursor.ErrorMessage);
    JustPosted = true;
    FireAfterInsert();
}

// ---------------------------------------------------------------- record images

void TQVXDataSet::InitRecordImage(std::vector<uint8_t>& image) {
    const TQVXLocalCursor& cursor = CheckCursor(10054);
    image.assign(static_cast<size_t>(cursor.RecordBufferSize), 0);
    InitRecord(image.data());
}

void TQVXDataSet::InitRecordImage(std::vector<uint8_t>& image, TNewRecordImage& blank) {
    if (blank.Alike) {
        image = blank.Image;
        return;
    }
    InitRecordImage(image);
    if (blank.Checked) return;
    blank.Checked = true;
    const TQVXLocalCursor& cursor = CheckCursor(10054);
    for (int32_t i = 0; i < cursor.TableFieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& def = *cursor.TableFieldDefs.GetFieldDef(i);
        if (IsBLOBBaseFieldType(def.BaseFieldType) ||
            IsAutoIncAdvancedFieldType(def.AdvancedFieldType))
            return;
    }
    blank.Alike = true;
    blank.Image = image;
}

void TQVXDataSet::WriteImageField(TField* field, const void* value, uint8_t* image) {
    CheckCursor(10051);
    if (value == nullptr || !WriteDirectField(field, value, image))
        SetDataFieldData(field, value, image);
}

void TQVXDataSet::WriteImageValue(const TQVXVariant& value, int32_t fieldIndex, uint8_t* image) {
    if (value.IsNull()) {
        WriteImageField(Fields()[fieldIndex], nullptr, image);
        return;
    }
    CheckCursor(10316).SetFieldValue(value, fieldIndex, image, false);
}

void TQVXDataSet::InsertRecordImage(uint8_t* image) {
    TNewRecordImage blank;
    InsertRecordImage(image, blank);
}

void TQVXDataSet::InsertRecordImage(uint8_t* image, TNewRecordImage& blank) {
    if (!Active()) throw EQVXException(10029, kDataSetNotOpened);
    if (readOnly_) throw EQVXException(10032, kDataSetReadOnly);
    TQVXLocalCursor& cursor = CheckCursor(10048);
    // Post's required-field check, on the image, in the fields' order.
    if (!blank.RequiredListed) {
        blank.Required.clear();
        for (int i = 0; i < Fields().Count(); ++i) {
            TField* field = Fields()[i];
            if (field->Required && !field->ReadOnly && field->FieldKind() == fkData)
                blank.Required.push_back(field);
        }
        blank.RequiredListed = true;
    }
    for (TField* field : blank.Required) {
        if (!cursor.GetFieldData(field->FieldNo() - 1, nullptr, image))
            DatabaseErrorFmt("Field '%s' must have a value", nullptr, field->DisplayName());
    }
    uint8_t* const current = cursor.CurrentRecordBuffer;
    TFinally restore([&] { cursor.CurrentRecordBuffer = current; });
    cursor.CurrentRecordBuffer = image;
    AsDatabaseError("Error inserting record: ", [&] { cursor.PostRecord(true); });
    if (cursor.ErrorCode != kCursorNoError) DatabaseError(cursor.ErrorMessage);
}

// ---------------------------------------------------------------- delete

void TQVXDataSet::InternalDelete() {
    if (!Active()) throw EQVXException(10068, kDataSetNotOpened);
    if (readOnly_) throw EQVXException(10069, kDataSetReadOnly);
    TQVXLocalCursor& cursor = CheckCursor(10070);
    if (ActiveBuffer() == nullptr) throw EQVXException(10071, kNilPointerMessage);
    if (State() == dsEdit) Cancel();
    // A record is deleted by its place: a place that holds another record
    // now, or the record changed since it was read, is refused as an edit is
    // (RefusesChangedRecord); the edit's lock goes before the delete takes it.
    if (RefusesChangedRecord) CheckShownRecord(cursor, kDeleteError);
    const bool handler = HasDeleteHandler();
    TFinally clear([&] {
        if (handler) ClearFieldValues(OldValues);
    });
    if (handler) CaptureFieldValues(OldValues);
    if (database_ != nullptr && database_->BeforeDeleteRecord) {
        bool abort = false;
        database_->DoBeforeDeleteRecord(EventSender, EventTableName(), OldValues, abort);
        if (abort) RaiseBlockedByDatabaseEvent(TQVXBlockedChange::DeleteRecord, this);
    }
    shownBLOBs_.Forget(ActiveBuffer() + BookmarkOffset());
    cursor.CurrentRecordBuffer = ActiveBuffer();
    AsDatabaseError(kDeleteError, [&] { cursor.DeleteRecord(); });
    if (cursor.ErrorCode == kCursorDeleteNotSupported)
        DatabaseError("Cannot delete record in temporary mode");
    if (cursor.ErrorCode != kCursorNoError) {
        if (RecordGone(cursor)) throw ERecordDeletedError(kDeleteError + cursor.ErrorMessage);
        DatabaseError(kDeleteError + cursor.ErrorMessage);
    }
    SkipPositionSync = true;  // the cursor already stands on the neighbouring record
    if (database_ != nullptr && database_->AfterDeleteRecord)
        database_->DoAfterDeleteRecord(EventSender, EventTableName(), OldValues);
}

// ---------------------------------------------------------------- batch operations

void TQVXDataSet::BatchDelete() {
    if (!Active()) throw EQVXException(11304, kDataSetNotOpened);
    if (readOnly_) throw EQVXException(11305, kDataSetReadOnly);
    TQVXLocalCursor& cursor = CheckCursor(11306);
    First();
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.DeleteRecords();
}

void TQVXDataSet::BatchUpdate(const std::vector<std::string>& fieldNames,
                              const std::vector<TQVXVariant*>& values) {
    if (!Active()) throw EQVXException(11463, kDataSetNotOpened);
    if (readOnly_) throw EQVXException(11464, kDataSetReadOnly);
    TQVXLocalCursor& cursor = CheckCursor(11465);
    First();
    cursor.CurrentRecordBuffer = GetActiveRecordBuffer();
    cursor.UpdateRecords(fieldNames, std::span<TQVXVariant* const>(values.data(), values.size()));
}

}  // namespace qvx
