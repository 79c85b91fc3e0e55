// BLOB streams, auto-increment values and table locks of the local cursor.
#include <memory>

#include "engine/access/local_blob_stream.h"
#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/storage/database_data.h"
#include "engine/storage/table_data.h"
#include "engine/storage/table_mode_locks.h"

namespace qvx {

namespace {

constexpr const char* kInvalidFieldNo = "Invalid field number - FieldNo = %d, FieldCount = %d";

// This one test decides both which streams exclude each other on a field and which are handed to
// the table for storing when they close, so a new writing mode has to be added here.
bool IsWritableMode(uint8_t mode) {
    return mode == bomWrite || mode == bomReadWrite;
}

// Gives null for a null pointer and for a stream of another class, so callers test the result
// before they use it.
TQVXLocalBLOBStream* AsLocal(IQVXLocalBLOBStream* stream) {
    return dynamic_cast<TQVXLocalBLOBStream*>(stream);
}

// Tells a wrapper that its stream is going.
void ReleaseWrapper(IQVXLocalBLOBStream& stream) noexcept {
    TQVXLocalBLOBStream* local = AsLocal(&stream);
    if (!local || !local->Wrapper) return;
    IQVXBLOBStreamWrapper* wrapper = local->Wrapper;
    // The link is cut before the wrapper is called, so a call that comes back to this stream finds
    // no wrapper and cannot notify it twice.
    local->Wrapper = nullptr;
    wrapper->LocalStreamClosed(stream);
}

const char* ModeName(uint8_t lockType) {
    switch (lockType) {
        case kTableLockS:
            return "S";
        case kTableLockIRW:
            return "IRW";
        default:
            return "RW";
    }
}

}  // namespace

// ---------------------------------------------------------------- BLOB streams

IQVXLocalBLOBStream* TQVXLocalCursor::OpenBLOB(bool isNewRecord, int32_t fieldNo,
                                               uint8_t openMode) {
    const int32_t count = VisibleFieldDefs.GetCount();
    // With three visible fields 0 to 2 pass; with none, every number is refused.
    if (fieldNo < 0 || fieldNo >= count)
        throw EQVXException::CreateFmt(10110, kInvalidFieldNo, fieldNo, count);
    TQVXTableData& table = OpenTableData(10113);
    // Callers count visible fields, while open streams carry the table's own field number. Two
    // visible fields that map to the same table field therefore compete for the same writable
    // stream below.
    const int32_t tableFieldNo = VisibleFieldDefs.GetFieldDef(fieldNo)->TableFieldNo;
    // A field may have many readers but one writer: opening for reading skips this check, and
    // opening for writing is refused only by another writable stream on that field.
    if (IsWritableMode(openMode)) {
        for (const auto& open : BLOBStreams) {
            if (!open) throw EQVXException(10114, kNilPointerMessage);
            if (open->FieldNo() == tableFieldNo && IsWritableMode(open->OpenMode()))
                throw EQVXException::CreateFmt(
                    10115, "BLOB field already opened. FieldNo = %d, FieldName = %s", tableFieldNo,
                    TableFieldDefs.GetFieldDef(tableFieldNo)->Name);
        }
    }
    std::unique_ptr<IQVXLocalBLOBStream> stream =
        table.OpenBLOB(*this, isNewRecord, openMode, tableFieldNo);
    // A null result is not listed, since the loops over BLOBStreams raise on a null entry.
    if (!stream) return nullptr;
    BLOBStreams.push_back(std::move(stream));
    // The list keeps ownership; the caller's pointer is good only until CloseBLOB or CloseAllBLOBs
    // takes the stream out.
    return BLOBStreams.back().get();
}

void TQVXLocalCursor::CloseBLOB(int32_t fieldNo) {
    const int32_t count = VisibleFieldDefs.GetCount();
    if (fieldNo < 0 || fieldNo >= count)
        throw EQVXException::CreateFmt(10118, kInvalidFieldNo, fieldNo, count);
    TQVXTableData& table = OpenTableData(10119);
    const int32_t tableFieldNo = VisibleFieldDefs.GetFieldDef(fieldNo)->TableFieldNo;
    // The index moves on only past a stream that stays, because an erase slides the next one into
    // its place. Closing field 4 in a list of fields 4, 7, 4 erases at 0, steps over 7 and erases
    // at 1, leaving 7.
    for (size_t i = 0; i < BLOBStreams.size();) {
        if (!BLOBStreams[i]) throw EQVXException(10120, kNilPointerMessage);
        if (BLOBStreams[i]->FieldNo() != tableFieldNo) {
            ++i;
            continue;
        }
        // Out of the list first: the stream goes whatever storing answers.
        std::unique_ptr<IQVXLocalBLOBStream> stream = std::move(BLOBStreams[i]);
        BLOBStreams.erase(BLOBStreams.begin() + static_cast<std::ptrdiff_t>(i));
        ReleaseWrapper(*stream);
        // Read-only streams have nothing to store and are simply destroyed at the end of the pass.
        // If storing raises, this stream is still destroyed, and later matches stay in the list.
        if (IsWritableMode(stream->OpenMode())) table.CloseBLOB(*this, tableFieldNo, *stream);
    }
}

void TQVXLocalCursor::CloseAllBLOBs(bool onlyWritable) {
    // The whole list is checked before anything is closed, so a null entry raises with every
    // stream still open.
    for (const auto& open : BLOBStreams)
        if (!open) throw EQVXException(10121, kNilPointerMessage);
    for (size_t i = 0; i < BLOBStreams.size();) {
        if (onlyWritable && !IsWritableMode(BLOBStreams[i]->OpenMode())) {
            ++i;
            continue;
        }
        std::unique_ptr<IQVXLocalBLOBStream> stream = std::move(BLOBStreams[i]);
        BLOBStreams.erase(BLOBStreams.begin() + static_cast<std::ptrdiff_t>(i));
        // A stream a dataset wraps is closed as the dataset closes it: what
        // was written is stored. Any other stream goes without storing.
        TQVXLocalBLOBStream* local = AsLocal(stream.get());
        // Must be read before ReleaseWrapper, which clears Wrapper; read afterwards it would be
        // false for every stream and nothing would be stored.
        const bool wrapped = local && local->Wrapper;
        ReleaseWrapper(*stream);
        // TableData is tested rather than opened, so closing streams never opens a table. The
        // stream's FieldNo is already the table's number and needs no mapping.
        if (wrapped && IsWritableMode(stream->OpenMode()) && TableData)
            TableData->CloseBLOB(*this, stream->FieldNo(), *stream);
    }
}

// ---------------------------------------------------------------- auto-increment values

int64_t TQVXLocalCursor::GetLastAutoIncValue(int32_t fieldNo) {
    return OpenTableData().GetLastAutoIncValue(fieldNo, Session);
}

void TQVXLocalCursor::SetLastAutoIncValue(int32_t fieldNo, int64_t value) {
    OpenTableData().SetLastAutoIncValue(fieldNo, *this, value);
}

// ---------------------------------------------------------------- table locks

bool TQVXLocalCursor::LockTable() {
    OpenTableData().LockTable(SessionID());
    return true;
}

bool TQVXLocalCursor::UnlockTable() {
    OpenTableData().UnlockTable(SessionID());
    return true;
}

namespace {

// The table's locks by mode when the cursor must take them itself: a table
// that has them, outside a transaction (a transaction holds its own).
IQVXTableModeLocks* ModeLocksToTake(TQVXLocalCursor& cursor) {
    if (cursor.SessionInTransaction()) return nullptr;
    // A cursor without a table object also gives null here, as the cast passes a null pointer
    // through.
    return dynamic_cast<IQVXTableModeLocks*>(cursor.TableData);
}

// Takes (lock) or releases a lock by mode; a refusal raises errorCode.
void ChangeLockInMode(TQVXLocalCursor& cursor, uint8_t lockType, int32_t errorCode, bool lock) {
    IQVXTableModeLocks* locks = ModeLocksToTake(cursor);
    // Nothing to take counts as success: the caller gets no error and no lock.
    if (!locks) return;
    const int32_t sessionID = cursor.SessionID();
    if (lock ? locks->LockTableInMode(lockType, sessionID)
             : locks->UnlockTableInMode(lockType, sessionID))
        return;
    throw EQVXException::CreateFmt(
        errorCode,
        lock ? "Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d"
             : "Error - cannot unlock table in '%s' mode, table name = '%s', SessionID = %d",
        ModeName(lockType), cursor.TableName, sessionID);
}

// True inside a transaction, the table's answer for a table with locks by
// mode, false for any other table.
bool TryInMode(TQVXLocalCursor& cursor, uint8_t lockType, bool lock) {
    // Tested before the table is looked at, so inside a transaction the answer is true even for a
    // table without locks by mode.
    if (cursor.SessionInTransaction()) return true;
    auto* locks = dynamic_cast<IQVXTableModeLocks*>(cursor.TableData);
    if (!locks) return false;
    return lock ? locks->LockTableInMode(lockType, cursor.SessionID())
                : locks->UnlockTableInMode(lockType, cursor.SessionID());
}

}  // namespace

void TQVXLocalCursor::LockTableInSMode(int32_t errorCode) {
    ChangeLockInMode(*this, kTableLockS, errorCode, true);
}

// Inside a transaction this does nothing, so a lock taken before the transaction began is not
// released by a call made during it.
void TQVXLocalCursor::UnlockTableInSMode(int32_t errorCode) {
    ChangeLockInMode(*this, kTableLockS, errorCode, false);
}

void TQVXLocalCursor::LockTableInIRWMode(int32_t errorCode) {
    ChangeLockInMode(*this, kTableLockIRW, errorCode, true);
}

void TQVXLocalCursor::UnlockTableInIRWMode(int32_t errorCode) {
    ChangeLockInMode(*this, kTableLockIRW, errorCode, false);
}

void TQVXLocalCursor::LockTableInRWMode(int32_t errorCode) {
    ChangeLockInMode(*this, kTableLockRW, errorCode, true);
}

void TQVXLocalCursor::UnlockTableInRWMode(int32_t errorCode) {
    ChangeLockInMode(*this, kTableLockRW, errorCode, false);
}

// False may mean a refusal or a table without locks by mode; LockTableInSMode raises for the first
// and returns quietly for the second.
bool TQVXLocalCursor::TryLockTableInSMode() {
    return TryInMode(*this, kTableLockS, true);
}

bool TQVXLocalCursor::TryUnlockTableInSMode() {
    return TryInMode(*this, kTableLockS, false);
}

bool TQVXLocalCursor::TryLockTableInIRWMode() {
    return TryInMode(*this, kTableLockIRW, true);
}

bool TQVXLocalCursor::TryUnlockTableInIRWMode() {
    return TryInMode(*this, kTableLockIRW, false);
}

bool TQVXLocalCursor::TryLockTableInRWMode() {
    return TryInMode(*this, kTableLockRW, true);
}

bool TQVXLocalCursor::TryUnlockTableInRWMode() {
    return TryInMode(*this, kTableLockRW, false);
}

}  // namespace qvx
