// The steps every engine's insert, delete and update of one record runs, in
// this order: the record, then the keys, then the commit outside a
// transaction, then the cursor's record bitmap.
#include "engine/foundation/memory_manager.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/scoped_record_buffer.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// False for a missing bitmap as well as an invalid one; in both cases the callers have nothing to
// keep in step.
bool BitmapValid(const TQVXCursor& cursor) {
    return cursor.RecordBitmap && cursor.RecordBitmap->IsValid();
}

}  // namespace

// Accepts a null cursor and a cursor without a session; both give kNoSessionID.
int32_t SessionIDOfCursor(const TQVXCursor* cursor) {
    return cursor && cursor->Session ? cursor->Session->SessionID : kNoSessionID;
}

// Inside a transaction the pages stay uncommitted here. A cursor without a session counts as
// outside one and commits under kNoSessionID.
void TQVXTableData::CommitOutsideTransaction(TQVXCursor& cursor) {
    if (cursor.Session && cursor.Session->InTransaction()) return;
    GetPageManager().CommitPages(SessionIDOfCursor(cursor));
}

bool TQVXTableData::InsertCursorRecord(TQVXCursor& cursor) {
    TQVXLockGuard access(AccessLock, true);
    // Taken before InsertRecord is handed the cursor's record ID, because SyncCursorAfterInsert
    // needs the position from before the insert.
    const TQVXCursorPosition saved = cursor.SavePosition();
    const bool stored = RecordManager->InsertRecord(
        cursor.CurrentRecordBuffer, cursor.CurrentRecordID, SessionIDOfCursor(cursor));
    if (!stored) return false;
    cursor.BOF = false;
    cursor.EOF_ = false;
    if (HasIndexes()) IndexManager->InsertKeys(cursor);
    CommitOutsideTransaction(cursor);
    if (BitmapValid(cursor)) SyncCursorAfterInsert(cursor, saved);
    return true;
}

bool TQVXTableData::DeleteCursorRecord(TQVXCursor& cursor) {
    TQVXLockGuard access(AccessLock, true);
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    // Runs first, while the record and its keys still exist for the actions to work from.
    if (constraints && constraints->HasDeleteActions()) ApplyForeignKeyActions(cursor, false);
    FreeRecordBLOBs(cursor.CurrentRecordBuffer);

    TQVXRecordID neighbour;
    // Must precede the deletion: the search steps from the current record, which has to be still
    // in place.
    const uint8_t found = FindDeleteNeighbour(cursor, neighbour);

    // Here the keys go before the record, the reverse of an insert.
    if (HasIndexes()) IndexManager->DeleteKeys(cursor);
    const bool deleted =
        RecordManager->DeleteRecord(cursor.CurrentRecordID, SessionIDOfCursor(cursor));
    if (!deleted) return false;
    if (BitmapValid(cursor)) cursor.RecordBitmap->DeleteRecord(cursor.CurrentRecordID);
    // With records A, B and C, deleting B moves the cursor to C and deleting C moves it to B.
    // Deleting the only record finds no neighbour, so the cursor ends at BOF.
    if (found == kNavigationOK && GetRecordCount(cursor, false) > 0) {
        cursor.CurrentRecordID = neighbour;
        cursor.BOF = false;
        cursor.EOF_ = false;
    } else {
        cursor.BOF = true;
        cursor.EOF_ = false;
    }
    CommitOutsideTransaction(cursor);
    return true;
}

uint8_t TQVXTableData::FindDeleteNeighbour(TQVXCursor& cursor, TQVXRecordID& neighbour) {
    const TQVXCursorPosition saved = cursor.SavePosition();
    uint8_t* const savedBuffer = cursor.CurrentRecordBuffer;
    TScopedRecordBuffer scratch(GetRecordBufferSize());
    // Puts buffer and position back on every exit, exceptions included. It is declared after
    // scratch and so destroyed before it: the cursor never keeps a pointer to the released buffer.
    struct Restore {
        TQVXCursor& cursor;
        const TQVXCursorPosition& position;
        uint8_t* buffer;
        ~Restore() {
            cursor.CurrentRecordBuffer = buffer;
            cursor.RestorePosition(position);
        }
    } restore{cursor, saved, savedBuffer};
    cursor.CurrentRecordBuffer = scratch.Buffer;
    uint8_t found = GetRecord(cursor, kGetNext);
    if (found != kNavigationOK) {
        // The failed step forward may have moved the cursor, so the step back starts again from
        // the saved position.
        cursor.RestorePosition(saved);
        found = GetRecord(cursor, kGetPrior);
    }
    // Copied before Restore resets the cursor; it is meaningful only when the result is
    // kNavigationOK.
    neighbour = cursor.CurrentRecordID;
    return found;
}

bool TQVXTableData::UpdateCursorRecord(TQVXCursor& cursor) {
    TQVXLockGuard access(AccessLock, true);
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    if (constraints && constraints->HasUpdateActions()) ApplyForeignKeyActions(cursor, true);
    // The keys are updated before the stored record is overwritten.
    if (HasIndexes()) IndexManager->UpdateKeys(cursor);
    const bool updated = RecordManager->UpdateRecord(
        cursor.CurrentRecordBuffer, cursor.CurrentRecordID, SessionIDOfCursor(cursor));
    if (!updated) return false;
    CommitOutsideTransaction(cursor);
    if (BitmapValid(cursor)) SyncCursorAfterUpdate(cursor);
    return true;
}

}  // namespace qvx
