// The edit protocol of the local cursor: inserting, editing, posting,
// cancelling and deleting single records with their result codes, and the
// batch update and delete of the cursor's current set.
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "engine/access/local_cursor.h"
#include "engine/access/local_cursor_batch_undo.h"
#include "engine/foundation/exception.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/index_contract.h"
#include "engine/storage/table_data.h"
#include "platform/os/format.h"

namespace qvx {

namespace {

// The text a failure carries into ErrorMessage.
std::string MessageOf(const std::exception& failure) {
    return failure.what();
}

const char* FlagText(bool value) {
    return value ? "-1" : "0";
}

// The engine's error for a record that is gone (the disk record manager's
// message for a deleted record), given when the record an edit starts on is
// no longer stored.
constexpr int32_t kRecordGoneError = 10525;
constexpr const char* kRecordGoneMessage =
    "Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d";

}  // namespace

void TQVXLocalCursor::BeginInsert() {}

void TQVXLocalCursor::BeginEdit() {
    ErrorCode = kCursorNoError;
    TQVXTableData& table = OpenTableData();
    if (table.IsTemporaryTable()) {
        ErrorCode = kCursorEditNotSupported;
        return;
    }
    table.BeginEdit(*this);
    if (const uint8_t* image = std::exchange(StoredEditImage, nullptr)) {
        if (CurrentRecordBuffer)
            std::memcpy(CurrentRecordBuffer, image, static_cast<size_t>(RecordIDOffset));
        return;
    }
    ReadEditedRecord(table);
}

void TQVXLocalCursor::ReadEditedRecord(TQVXTableData& table) {
    if (!CurrentRecordBuffer) return;
    // Read into a scratch buffer first, so that a failed read leaves the
    // caller's image as it was; the edit lock goes with the failure.
    EditScratch.assign(static_cast<size_t>(RecordBufferSize), 0);
    uint8_t* callers = CurrentRecordBuffer;
    uint8_t result = kCursorRecordNotFound;
    try {
        CurrentRecordBuffer = EditScratch.data();
        result = table.ReadCurrentRecord(*this);
    } catch (...) {
        CurrentRecordBuffer = callers;
        AbandonEdit(table);
        throw;
    }
    CurrentRecordBuffer = callers;
    if (result != kCursorRecordFound) {
        AbandonEdit(table);
        throw EQVXException::CreateFmt(kRecordGoneError, kRecordGoneMessage, TableName,
                                       CurrentRecordID.PageNo,
                                       static_cast<int32_t>(CurrentRecordID.PageItemNo));
    }
    std::memcpy(callers, EditScratch.data(), static_cast<size_t>(RecordIDOffset));
}

void TQVXLocalCursor::AbandonEdit(TQVXTableData& table) noexcept {
    try {
        table.CancelEdit(*this, false);
    } catch (...) {
        // The failure that ends the edit is the one the caller hears of.
    }
}

void TQVXLocalCursor::CancelEdit(bool isInsert) {
    ErrorCode = kCursorNoError;
    TQVXTableData& table = OpenTableData();
    if (table.IsTemporaryTable()) {
        ErrorCode = kCursorCancelNotSupported;
        return;
    }
    if (!BLOBStreams.empty()) CloseAllBLOBs(true);
    table.CancelEdit(*this, isInsert);
}

void TQVXLocalCursor::PostRecord(bool isInsert) {
    ErrorMessage.clear();
    TQVXTableData& table = OpenTableData();
    if (!CurrentRecordBuffer) throw EQVXException(10003, "Nil pointer occured");
    // An insert's check and write, with no BLOB stream to close between
    // them, are a run of one insert: the table may take once what each
    // would take again.
    if (!isInsert || !BLOBStreams.empty() || !table.BeginInsertRun(*this)) {
        PostChecked(table, isInsert);
        return;
    }
    try {
        PostChecked(table, true);
    } catch (...) {
        table.EndInsertRun(*this);
        throw;
    }
    table.EndInsertRun(*this);
}

void TQVXLocalCursor::PostChecked(TQVXTableData& table, bool isInsert) {
    try {
        table.CheckConstraints(*this, SessionID(), CurrentRecordBuffer, OldRecordBuffer, isInsert,
                               CurrentRecordID, false);
    } catch (const std::exception& failure) {
        SetError(kCursorConstraintCheckFailed, MessageOf(failure));
        return;
    }
    if (!BLOBStreams.empty()) CloseAllBLOBs(true);
    if (isInsert) {
        TQVXCursor* self = this;
        bool inserted = false;
        try {
            inserted = table.InsertRecord(self);
        } catch (const EQVXException& failure) {
            // Unique indexes refuse a duplicate inside the insert itself; to the
            // caller it is the same constraint failure the check reports.
            if (!IsDuplicateKeyError(failure)) throw;
            SetError(kCursorConstraintCheckFailed, MessageOf(failure));
            return;
        }
        if (inserted)
            ErrorCode = kCursorNoError;
        else
            SetError(kCursorInsertFailed,
                     Format(kCursorInsertFailedMessage, TableName, std::string(FlagText(InMemory)),
                            std::string(FlagText(Temporary))));
        WriteRecordID(CurrentRecordBuffer + RecordIDOffset, CurrentRecordID);
        CurrentRecordBuffer[RecordIDOffset + kRecordIDSize] = kBookmarkFlagInserted;
        return;
    }
    CurrentRecordID = ReadRecordID(CurrentRecordBuffer + RecordIDOffset);
    ErrorCode = kCursorNoError;
    try {
        if (!table.UpdateRecord(*this))
            SetError(kCursorUpdateFailed, std::string(kCursorUpdateFailedPrefix));
    } catch (const std::exception& failure) {
        SetError(kCursorUpdateFailed, std::string(kCursorUpdateFailedPrefix) + MessageOf(failure));
    }
}

void TQVXLocalCursor::DeleteRecord() {
    ErrorMessage.clear();
    TQVXTableData& table = OpenTableData();
    if (table.IsTemporaryTable()) {
        ErrorCode = kCursorDeleteNotSupported;
        return;
    }
    if (!CurrentRecordBuffer) throw EQVXException(10003, "Nil pointer occured");
    CurrentRecordID = ReadRecordID(CurrentRecordBuffer + RecordIDOffset);
    ErrorCode = kCursorNoError;
    try {
        if (!table.DeleteRecord(*this)) ErrorCode = kCursorDeleteFailed;
    } catch (const std::exception& failure) {
        SetError(kCursorDeleteFailed, MessageOf(failure));
    }
}

bool TQVXLocalCursor::DeleteRecords() {
    TQVXTableData& table = OpenTableData();
    try {
        table.DeleteRecords(*this);
    } catch (...) {
        // Records already deleted stay deleted; the cursor's set and position
        // no longer name them.
        ResetRecordBitmap();
        SetToBegin();
        throw;
    }
    return true;
}

void TQVXLocalCursor::UpdateRecords(const std::vector<std::string>& fieldNames,
                                    std::span<TQVXVariant* const> values) {
    UpdateRecords(fieldNames, values, false);
}

bool TQVXLocalCursor::DeferIndexKeys() {
    return OpenTableData().DeferIndexKeys(*this);
}

void TQVXLocalCursor::BuildDeferredIndexKeys() {
    OpenTableData().BuildDeferredIndexKeys(*this);
}

bool TQVXLocalCursor::BeginInsertRun() {
    return OpenTableData().BeginInsertRun(*this);
}

void TQVXLocalCursor::EndInsertRun() {
    if (TableData != nullptr) TableData->EndInsertRun(*this);
}

void TQVXLocalCursor::UpdateRecords(const std::vector<std::string>& fieldNames,
                                    std::span<TQVXVariant* const> values, bool skipForeignKeys) {
    TQVXTableData& table = OpenTableData();
    if (SessionInTransaction() || table.IsTemporaryTable()) {
        table.UpdateRecords(*this, fieldNames, values, skipForeignKeys);
        return;
    }
    // The walk writes into the caller's buffer and moves the cursor; a failed
    // update gives both back with the table.
    const TQVXCursorPosition position = SavePosition();
    std::vector<uint8_t> buffer;
    if (CurrentRecordBuffer)
        buffer.assign(CurrentRecordBuffer, CurrentRecordBuffer + RecordBufferSize);
    TQVXBatchUpdateUndo undo(*this);
    try {
        table.UpdateRecords(*this, fieldNames, values, skipForeignKeys);
    } catch (...) {
        undo.Restore(CurrentRecordID);
        RestorePosition(position);
        if (CurrentRecordBuffer && !buffer.empty())
            std::memcpy(CurrentRecordBuffer, buffer.data(), buffer.size());
        throw;
    }
}

void TQVXLocalCursor::KeepRecordLockBetweenEdits(bool keep) {
    OpenTableData().KeepRecordLockBetweenEdits(*this, keep);
}

}  // namespace qvx
