// The edit protocol of the local cursor: inserting, editing, posting,
// cancelling and deleting single records with their result codes, and the
// batch update and delete of the cursor's current set.
#include "engine/access/local_cursor.h"

#include <exception>

#include "engine/foundation/exception.h"
#include "engine/storage/cursor_record_buffer.h"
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
        const bool inserted = table.InsertRecord(self);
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
    OpenTableData().DeleteRecords(*this);
    return true;
}

void TQVXLocalCursor::UpdateRecords(const std::vector<std::string>& fieldNames,
                                    std::span<TQVXVariant* const> values) {
    UpdateRecords(fieldNames, values, false);
}

void TQVXLocalCursor::UpdateRecords(const std::vector<std::string>& fieldNames,
                                    std::span<TQVXVariant* const> values, bool skipForeignKeys) {
    OpenTableData().UpdateRecords(*this, fieldNames, values, skipForeignKeys);
}

}  // namespace qvx
