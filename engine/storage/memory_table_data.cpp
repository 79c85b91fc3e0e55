// The in-memory table: the table slots with their locks and commits, and the
// record insert, delete and update of the cursor.
#include "engine/storage/memory_table_data.h"

#include <cstring>
#include <exception>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/btree_key_path.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/index_key_undo.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory_database_data.h"
#include "engine/storage/session.h"

namespace qvx {

namespace {

// Commits the undo's page changes; a failure there cannot outrank the error
// that started the undo.
void CommitAfterUndo(TQVXPageManager& pages, int32_t sessionID) {
    // Callers run this inside a catch block and then use a bare throw, so an exception leaving
    // here would replace the one they mean to pass on.
    try {
        pages.CommitPages(sessionID);
    } catch (...) {
    }
}

}  // namespace

// A step of zero or less falls back to kDefaultAllocBy, so allocBy 0 gives 1000. The page store
// exists from here on, but the record store does not: CreateRecordManager makes it, which is why
// the record methods test RecordManager before they use it.
TQVXMemoryTableData::TQVXMemoryTableData(TQVXDatabaseData* databaseData, int32_t allocBy)
    : TQVXTableData(databaseData),
      AllocBy(allocBy > 0 ? allocBy : kDefaultAllocBy),
      PageManager(std::make_unique<TQVXMemoryPageManager>()) {
    IsInMemory = true;
    IsTemporary = false;
}

TQVXMemoryTableData::~TQVXMemoryTableData() {
    // The flag is set when PrepareFree starts, not when it succeeds, so a run that already
    // reported an error to the owner is not repeated here.
    if (!FreedPrepared) {
        try {
            PrepareFree();
        } catch (...) {
            // What could not be emptied is released with the blocks below.
        }
    }
    // The index objects point into the page store: they go before it does.
    IndexManager.reset();
    RecordManager.reset();
}

// Runs four steps in order and lets each one run even when an earlier one failed. The first error
// is kept and rethrown at the end; later ones are dropped. Records go first and the page store is
// closed last, because clearing the records and deleting the indexes both still work on its pages.
void TQVXMemoryTableData::PrepareFree() {
    FreedPrepared = true;
    std::exception_ptr first;
    auto attempt = [&](auto step) {
        try {
            step();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    attempt([&] { ClearAllRecords(); });
    attempt([&] {
        if (IndexManager) IndexManager->DeleteAllIndexes(kNoSessionID);
    });
    attempt([&] { SequenceManager.reset(); });
    // One step, because the order inside it matters: the index objects refer to the page store, so
    // they are destroyed before it is committed and closed.
    attempt([&] {
        IndexManager.reset();
        PageManager->CommitPages(kNoSessionID);
        PageManager->Close();
    });
    if (first) std::rethrow_exception(first);
}

// Lists the field numbers whose BLOB is not null and is marked as in memory. Callers must ask
// before ClearBLOBMarkers, which takes away the very marks tested here. A null buffer or a table
// without BLOB fields gives an empty list.
std::vector<int32_t> TQVXMemoryTableData::EditBLOBFields(const uint8_t* recordBuffer) const {
    std::vector<int32_t> fieldNos;
    if (!HasBLOBFields || !recordBuffer) return fieldNos;
    const TQVXFieldDefs& fields = *GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQVXFieldDef& field = *fields.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.BaseFieldType) && !IsFieldNull(recordBuffer, i) &&
            IsBLOBInMemory(recordBuffer, field))
            fieldNos.push_back(i);
    }
    return fieldNos;
}

// The lock comes back by value and lasts as long as the caller's local variable. An empty one owns
// nothing, so callers hold the result without testing it. The methods here take it before
// CursorSection and AccessLock; taking it after them in one place would let two threads each wait
// for the lock the other holds. The mutex is recursive, so a thread that has it can take it again.
std::unique_lock<std::recursive_mutex> TQVXMemoryTableData::LockForeignKeys(bool always) {
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    const bool linked =
        constraints && (constraints->HasForeignKeys || constraints->HasForeignKeyActions);
    if (!always && !linked) return {};
    // The lock lives in the memory database object. A table with no database, or with one of
    // another kind, has nothing to lock and gets the empty result.
    auto* database = dynamic_cast<TQVXMemoryDatabaseData*>(DatabaseData());
    if (!database) return {};
    return std::unique_lock<std::recursive_mutex>(database->ForeignKeyLock);
}

// A null cursor and a cursor without a session both count as the engine's own work and give
// kNoSessionID, so callers may pass either.
int32_t TQVXMemoryTableData::SessionIDOf(const TQVXCursor* cursor) const {
    return cursor && cursor->Session ? cursor->Session->SessionID : kNoSessionID;
}

void TQVXMemoryTableData::CommitCursorPages(const TQVXCursor* cursor) {
    PageManager->CommitPages(SessionIDOf(cursor));
}

// ---------------------------------------------------------------- managers and schema

TQVXBaseRecordManager* TQVXMemoryTableData::CreateRecordManager(int32_t) {
    // The old store goes before the new one is built. If building throws, RecordManager is left
    // null, a state the record methods report as an error. The returned pointer does not own the
    // store; the table does.
    RecordManager.reset();
    RecordManager = std::make_unique<TQVXMemoryRecordManager>(this, GetRecordBufferSize(), AllocBy);
    return RecordManager.get();
}

void TQVXMemoryTableData::CreateIndexManager(const TQVXIndexDefs& indexDefs) {
    TQVXTableData::CreateIndexManager(indexDefs);
}

// All three definition checks come before the first manager is created, so a refused definition
// leaves no half-built set of managers. The record store comes after them because it is built with
// the record size from GetRecordBufferSize(). The cursor may be null: the name, the foreign key
// actions and the record layout are then left alone.
void TQVXMemoryTableData::CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                                      const TQVXIndexDefs& indexDefs,
                                      const TQVXConstraintDefs& constraintDefs) {
    if (fieldDefs.GetCount() == 0)
        throw EQVXException(10025, "Error creating table - no fields were specified");
    TQVXLockGuard access(AccessLock, true);
    if (cursor) SetTableName(cursor->TableName);
    ValidateFieldDefs(fieldDefs);
    ValidateIndexDefs(indexDefs);
    ValidateConstraintDefs(constraintDefs);
    CreateSequenceManager();
    CreateFieldManager(fieldDefs);
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateAutoIncSequences();
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    if (cursor && constraints && constraints->HasForeignKeys) CreateForeignKeyActions(*cursor);
    CreateRecordManager(SessionIDOf(cursor));
    if (cursor) GetRecordLayout(*cursor);
}

// The foreign-key lock is a local over a mutex of the database, not of this table, so it can still
// be released after FreeSelf has run.
void TQVXMemoryTableData::DeleteTable(TQVXBaseSession* session, bool dropForeignKeys, bool force) {
    const auto foreignKeys = LockForeignKeys();  // partners in other tables may go
    TQVXTableData::DeleteTable(session, dropForeignKeys, force);
    if (HasIndexes()) {
        const int32_t sessionID = session ? session->SessionID : kNoSessionID;
        IndexManager->DeleteAllIndexes(sessionID);
        PageManager->CommitPages(sessionID);
    }
    // A forced delete can find cursors still open on the table. The object then stays, because
    // those cursors still refer to it, and only the indexes and their pages have gone here.
    if (force && !Cursors.empty()) return;
    FreeSelf();
}

// Refuses before anything changes when other tables have delete actions on this one, since
// ClearAllRecords drops rows without running those actions. ClearAllRecords takes AccessLock a
// second time on the same thread, so that lock has to stay re-entrant.
void TQVXMemoryTableData::EmptyTable(TQVXCursor* cursor) {
    TQVXLockGuard access(AccessLock, true);
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    if (constraints && constraints->HasDeleteActions())
        throw EQVXException::CreateFmt(11494,
                                       "Cannot empty table '%s' - foreign key(s) with delete "
                                       "action referencing this table exists",
                                       TableName());
    TQVXTableData::EmptyTable(cursor);
    ClearAllRecords();
    if (cursor) CommitCursorPages(cursor);
}

// The name test and the rename run under the same foreign-key lock when the table is linked. A
// table without a database skips the test, as there are no other names to clash with.
void TQVXMemoryTableData::RenameTable(TQVXCursor* cursor, std::string_view newName) {
    const auto foreignKeys = LockForeignKeys();  // partners in other tables follow
    if (DatabaseData() && DatabaseData()->TableExists(newName))
        throw EQVXException::CreateFmt(
            11491, "Cannot rename table '%s' to '%s' - table with such name already exists",
            TableName(), newName);
    TQVXTableData::RenameTable(cursor, newName);
}

// The lock is asked for with always set because the key that would mark the table as linked is not
// among its constraints yet; the plain form would return an empty lock for a first foreign key.
void TQVXMemoryTableData::AddForeignKey(TQVXCursor& cursor,
                                        const TQVXConstraintDefForeignKey& foreignKey) {
    // The table takes part from now on, and the existing rows are checked
    // against the referenced table.
    const auto foreignKeys = LockForeignKeys(true);
    TQVXTableData::AddForeignKey(cursor, foreignKey);
}

void TQVXMemoryTableData::DropConstraint(TQVXCursor* cursor, std::string_view name, bool force,
                                         bool partnerDropped) {
    // Three locks in a fixed order: foreign keys, CursorSection, AccessLock. AddIndex, DeleteIndex
    // and DeleteAllIndexes take the last two in the same order, and a new method that needs both
    // must do so too.
    const auto foreignKeys = LockForeignKeys();
    // Dropping a primary key deletes its index, which takes the cursor
    // section: that must come before AccessLock.
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::DropConstraint(cursor, name, force, partnerDropped);
    CommitCursorPages(cursor);
}

// ---------------------------------------------------------------- cursors and indexes

void TQVXMemoryTableData::OpenCursor(TQVXCursor& cursor) {
    // The opener's spelling of the name; written only when it differs, as
    // other sessions read the name while they look the table up.
    if (TableName() != cursor.TableName) SetTableName(cursor.TableName);
    TQVXLockGuard section(CursorSection, true);
    TQVXTableData::OpenCursor(cursor);
}

void TQVXMemoryTableData::CloseCursor(TQVXCursor& cursor) {
    TQVXLockGuard section(CursorSection, true);
    TQVXTableData::CloseCursor(cursor);
}

void TQVXMemoryTableData::AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor) {
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::AddIndex(indexDef, cursor);
    CommitCursorPages(&cursor);
}

void TQVXMemoryTableData::DeleteIndex(int32_t indexID, TQVXCursor* cursor) {
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::DeleteIndex(indexID, cursor);
}

void TQVXMemoryTableData::EmptyIndex(int32_t indexID, int32_t sessionID) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::EmptyIndex(indexID, sessionID);
}

void TQVXMemoryTableData::DeleteAllIndexes(TQVXCursor* cursor) {
    // Deleting an index takes the cursor section, which must come first.
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::DeleteAllIndexes(cursor);
}

void TQVXMemoryTableData::EmptyAllIndexes(int32_t sessionID) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::EmptyAllIndexes(sessionID);
}

// ---------------------------------------------------------------- record IDs and reads

int64_t TQVXMemoryTableData::EncodeRecordID(const TQVXRecordID& recordID) {
    // The slot number in PageNo identifies a record by itself. PageItemNo is 0 for records of this
    // store, so nothing is lost by leaving it out.
    return static_cast<int64_t>(recordID.PageNo);
}

void TQVXMemoryTableData::DecodeRecordID(TQVXRecordID& recordID, int64_t value) {
    // Keeps the low 32 bits and reads them as signed, which undoes the sign extension of
    // EncodeRecordID. Slot 7 comes back as 7; -1 is encoded as -1, masked to 4294967295 and
    // becomes -1 again.
    recordID.PageNo = static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
    recordID.PageItemNo = 0;
}

int32_t TQVXMemoryTableData::CompareRecordIDs(const TQVXRecordID& recordID1,
                                              const TQVXRecordID& recordID2) {
    // Record order is slot order, and PageItemNo takes no part. Comparing instead of subtracting
    // keeps the result right for slot numbers far apart, where a difference could overflow.
    if (recordID1.PageNo == recordID2.PageNo) return 0;
    return recordID1.PageNo > recordID2.PageNo ? 1 : -1;
}

bool TQVXMemoryTableData::SearchRecords(TQVXCursor& cursor, IQVXExpression* expression,
                                        TQVXScanSearchCondition* condition, bool fromEnd,
                                        bool forward, TQVXRecordID* foundRecordID,
                                        TQVXRecordBitmap* bitmap, bool alreadyLocked,
                                        bool stopAtFirstMatch) {
    // With alreadyLocked the caller holds AccessLock for longer than this one search, so it is not
    // taken here. The flag goes on to the base unchanged in both cases.
    if (alreadyLocked)
        return TQVXTableData::SearchRecords(cursor, expression, condition, fromEnd, forward,
                                            foundRecordID, bitmap, alreadyLocked, stopAtFirstMatch);
    TQVXLockGuard access(AccessLock, true);
    return TQVXTableData::SearchRecords(cursor, expression, condition, fromEnd, forward,
                                        foundRecordID, bitmap, alreadyLocked, stopAtFirstMatch);
}

// The lock spans the whole base call, so another session cannot remove or rewrite the record
// between finding it and using it. The short wrappers below do the same for their operations.
bool TQVXMemoryTableData::RecordExists(TQVXCursor& cursor) {
    TQVXLockGuard access(AccessLock, true);
    return TQVXTableData::RecordExists(cursor);
}

uint8_t TQVXMemoryTableData::GetRecord(TQVXCursor& cursor, uint8_t mode) {
    TQVXLockGuard access(AccessLock, true);
    return TQVXTableData::GetRecord(cursor, mode);
}

uint8_t TQVXMemoryTableData::ReadCurrentRecord(TQVXCursor& cursor) {
    TQVXLockGuard access(AccessLock, true);
    return TQVXTableData::ReadCurrentRecord(cursor);
}

void TQVXMemoryTableData::CheckConstraints(TQVXCursor& cursor, int32_t sessionID,
                                           const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                           bool isInsert, const TQVXRecordID& recordID,
                                           bool skipForeignKeys) {
    const auto foreignKeys = LockForeignKeys();
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::CheckConstraints(cursor, sessionID, newBuffer, oldBuffer, isInsert, recordID,
                                    skipForeignKeys);
}

void TQVXMemoryTableData::SetDefaultValues(TQVXCursor& cursor, uint8_t* recordBuffer,
                                           bool withAutoInc) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::SetDefaultValues(cursor, recordBuffer, withAutoInc);
}

// ---------------------------------------------------------------- record changes

bool TQVXMemoryTableData::IsDuplicateKey(int32_t sessionID, int32_t indexID,
                                         const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                         bool isInsert, const TQVXRecordID& recordID) {
    // A duplicate on insert therefore shows up later, as an exception from InsertKeys inside
    // InsertRecord, whose handler takes the stored record out again. Updates are still tested by
    // the base.
    if (isInsert) return false;
    return TQVXTableData::IsDuplicateKey(sessionID, indexID, newBuffer, oldBuffer, isInsert,
                                         recordID);
}

// Stores the record first and enters its keys second, as the keys need the slot the store has
// chosen. The result is false when the store refuses the record; a failing key undoes everything
// and rethrows.
bool TQVXMemoryTableData::InsertRecord(TQVXCursor*& cursorRef) {
    TQVXLockGuard access(AccessLock, true);
    if (!RecordManager) throw EQVXException(10010, kNilPointerMessage);
    TQVXCursor& cursor = *cursorRef;
    if (!cursor.CurrentRecordBuffer) throw EQVXException(10018, kNilPointerMessage);
    // The BLOB blocks of the buffer pass to the stored record. When the record
    // cannot be stored they stay the edit's, for the cancel to free.
    const std::vector<int32_t> editBLOBs = EditBLOBFields(cursor.CurrentRecordBuffer);
    // The marks go before the buffer is copied into the store, so the stored record does not carry
    // the marks of an edit in progress.
    ClearBLOBMarkers(false, cursor);
    // Taken before the store changes CurrentRecordID. The failure path goes back to this position,
    // and the bitmap update after a successful insert needs to know it as well.
    const TQVXCursorPosition saved = cursor.SavePosition();
    const bool stored =
        RecordManager->InsertRecord(cursor.CurrentRecordBuffer, cursor.CurrentRecordID, -1);
    cursor.CurrentRecordID.PageItemNo = 0;
    // No key has been entered yet, so putting the marks back on the listed fields is all there is
    // to undo.
    if (!stored) {
        const TQVXFieldDefs& fields = *GetFieldDefs();
        for (int32_t fieldNo : editBLOBs)
            SetBLOBInMemory(true, cursor.CurrentRecordBuffer, *fields.GetFieldDef(fieldNo));
        return false;
    }
    cursor.BOF = false;
    cursor.EOF_ = false;
    // The keys go in before the cursor's record bitmap is brought up to date:
    // placing the new record in an ordered bitmap navigates the index from the
    // record's own key, which must be there to be found.
    if (HasIndexes()) {
        try {
            IndexManager->InsertKeys(cursor);
        } catch (...) {
            // Not stored after all: the keys entered so far and the record go,
            // and the BLOB blocks stay the edit's.
            RemoveRecordKeys(*IndexManager, SessionIDOf(&cursor), cursor);
            RecordManager->DeleteRecord(cursor.CurrentRecordID, -1);
            const TQVXFieldDefs& fields = *GetFieldDefs();
            for (int32_t fieldNo : editBLOBs)
                SetBLOBInMemory(true, cursor.CurrentRecordBuffer, *fields.GetFieldDef(fieldNo));
            // Comes after both removals, because they find the new record through CurrentRecordID.
            // Restoring the position earlier would aim them at the record the cursor stood on
            // before the insert.
            cursor.RestorePosition(saved);
            CommitAfterUndo(*PageManager, SessionIDOf(&cursor));
            throw;
        }
        CommitCursorPages(&cursor);
    }
    // A bitmap marked invalid is not patched: its contents no longer count, and it has to be
    // filled again before use.
    if (cursor.RecordBitmap && cursor.RecordBitmap->IsValid()) SyncCursorAfterInsert(cursor, saved);
    return true;
}

bool TQVXMemoryTableData::DeleteRecord(TQVXCursor& cursor) {
    const auto foreignKeys = LockForeignKeys();
    TQVXLockGuard access(AccessLock, true);
    if (!RecordManager) throw EQVXException(10013, kNilPointerMessage);
    // A record another session deleted meanwhile is not there to delete, and
    // the BLOB handles in the cursor's copy of it may name other records'
    // blocks by now: nothing is freed then.
    TQVXMemoryRecordManager& records = *MemoryRecords();
    if (!records.RecordExists(cursor.CurrentRecordID, -1)) return false;
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    if (constraints && constraints->HasDeleteActions()) ApplyForeignKeyActions(cursor, false);
    // Foreign key actions can reach back into this table and delete this very record, for example
    // through rows that refer to each other. It is therefore looked up again before its slot is
    // touched.
    if (!records.RecordExists(cursor.CurrentRecordID, -1)) return false;
    uint8_t* stored = records.SlotData(cursor.CurrentRecordID.PageNo);
    // The cursor's copy may be older than the stored record. It is refreshed so that the BLOB
    // handles in it are the current ones while the keys are taken out.
    if (HasBLOBFields)
        std::memcpy(cursor.CurrentRecordBuffer, stored, static_cast<size_t>(records.RecordSize));

    TQVXRecordID neighbour;
    // Found while the record and its keys still exist, since afterwards there is no place in the
    // index to navigate from. The result is used only once the delete has succeeded.
    const uint8_t found = FindDeleteNeighbour(cursor, neighbour);

    // Keys come out before any BLOB block is freed or the slot released. Removing keys can fail
    // and be undone; a freed block cannot be brought back.
    if (HasIndexes()) {
        try {
            IndexManager->DeleteKeys(cursor);
        } catch (...) {
            // The record stays, with its blocks and every key.
            RestoreRecordKeys(*IndexManager, SessionIDOf(&cursor), cursor);
            CommitAfterUndo(*PageManager, SessionIDOf(&cursor));
            throw;
        }
    }
    // The stored record owns its blocks; the cursor's copy loses them with it.
    FreeRecordBLOBs(stored);
    if (HasBLOBFields)
        std::memcpy(cursor.CurrentRecordBuffer, stored, static_cast<size_t>(records.RecordSize));
    const TQVXRecordID recordID = cursor.CurrentRecordID;
    if (!RecordManager->DeleteRecord(recordID, -1)) return false;
    if (cursor.RecordBitmap && cursor.RecordBitmap->IsValid())
        cursor.RecordBitmap->DeleteRecord(recordID);
    // With no neighbour, or no record left in the cursor's view, the cursor goes to the beginning
    // of the file. Otherwise only its record ID moves to the neighbour; the buffer is not read
    // again here.
    if (found != kNavigationOK || TQVXTableData::GetRecordCount(cursor, false) == 0) {
        cursor.BOF = true;
        cursor.EOF_ = false;
    } else {
        cursor.BOF = false;
        cursor.EOF_ = false;
        cursor.CurrentRecordID = neighbour;
    }
    if (HasIndexes()) CommitCursorPages(&cursor);
    return true;
}

// Changes the keys first and the stored bytes last. A duplicate key is thus raised while the old
// record is still in place, and the undo can bring the index back in line with it. A false result
// means the record was gone or the store refused the change.
bool TQVXMemoryTableData::UpdateRecord(TQVXCursor& cursor) {
    const auto foreignKeys = LockForeignKeys();
    TQVXLockGuard access(AccessLock, true);
    if (!RecordManager) throw EQVXException(10014, kNilPointerMessage);
    if (!cursor.CurrentRecordBuffer) throw EQVXException(10017, kNilPointerMessage);
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    // A record another session deleted meanwhile is left alone, its keys
    // included; the edit's BLOB blocks stay the edit's, for the cancel to free.
    if (!RecordManager->RecordExists(cursor.CurrentRecordID, -1)) return false;
    if (constraints && constraints->HasUpdateActions()) ApplyForeignKeyActions(cursor, true);
    // While the stored record is unchanged, every key goes back to it.
    auto undoKeys = [&] {
        if (!HasIndexes()) return;
        RestoreUpdatedKeys(*IndexManager, SessionIDOf(&cursor), cursor);
        CommitAfterUndo(*PageManager, SessionIDOf(&cursor));
    };
    bool updated = false;
    try {
        if (HasIndexes()) IndexManager->UpdateKeys(cursor);
        updated =
            RecordManager->UpdateRecord(cursor.CurrentRecordBuffer, cursor.CurrentRecordID, -1);
    } catch (...) {
        undoKeys();
        throw;
    }
    if (!updated) {
        undoKeys();
        return false;
    }
    // Reached only once the store has taken the record. On the failure paths above the marks stay
    // set, so the new BLOB blocks remain the edit's.
    ClearBLOBMarkers(false, cursor);
    if (HasIndexes()) CommitCursorPages(&cursor);
    if (cursor.RecordBitmap && cursor.RecordBitmap->IsValid()) SyncCursorAfterUpdate(cursor);
    return true;
}

// Empties the table in one step when it can and otherwise deletes through the base class. Whatever
// the path, and even when nothing was selected, the cursor ends at the beginning of the file with
// its bitmap invalid.
void TQVXMemoryTableData::DeleteRecords(TQVXCursor& cursor) {
    const auto foreignKeys = LockForeignKeys();
    TQVXLockGuard access(AccessLock, true);
    if (!RecordManager) throw EQVXException(11312, kNilPointerMessage);
    const int64_t total = RecordManager->RecordCount;
    FrozenRecordCount = total;
    // A restricted cursor counts what it sees; only an unrestricted one sees
    // the whole table, and only then may the table be emptied in one step.
    const bool restricted = cursor.HasRestrictions();
    // A stale bitmap would give a stale count, so it is filled again first. For a table of 1000
    // records and a filter that lets 40 through, selected becomes 40; without a filter it is 1000.
    if (restricted && cursor.RecordBitmap && !cursor.RecordBitmap->IsValid())
        FillRecordBitmap(cursor);
    const int64_t selected =
        restricted && cursor.RecordBitmap ? cursor.RecordBitmap->GetRecordCount() : total;
    if (selected > 0) {
        if (selected > total)
            throw EQVXException::CreateFmt(11311, "Invalid record count = %d. Limit is %d",
                                           selected, total);
        const TQVXConstraintDefs* constraints = GetConstraintDefs();
        const bool deleteActions = constraints && constraints->HasDeleteActions();
        // The short way runs no foreign key actions and spares no row, so it needs both
        // conditions. With either one missing the base class does the work, keeping the rows
        // outside the restriction or letting the delete actions run.
        if (!restricted && !deleteActions) {
            ClearAllRecords();
            EmptyAllIndexes(SessionIDOf(&cursor));
        } else {
            try {
                TQVXTableData::DeleteRecords(cursor);
            } catch (...) {
                // The records deleted before the failure stay deleted; the
                // pages of their keys are the table's now.
                if (cursor.RecordBitmap) cursor.RecordBitmap->SetValid(false);
                CommitAfterUndo(*PageManager, SessionIDOf(&cursor));
                throw;
            }
        }
        if (HasIndexes()) CommitCursorPages(&cursor);
    }
    // The records the bitmap listed are gone.
    if (cursor.RecordBitmap) cursor.RecordBitmap->SetValid(false);
    cursor.BOF = true;
    cursor.EOF_ = false;
}

void TQVXMemoryTableData::UpdateRecords(TQVXCursor& cursor,
                                        const std::vector<std::string>& fieldNames,
                                        std::span<TQVXVariant* const> values,
                                        bool skipForeignKeys) {
    const auto foreignKeys = LockForeignKeys();
    TQVXLockGuard access(AccessLock, true);
    if (!RecordManager) throw EQVXException(11450, kNilPointerMessage);
    try {
        TQVXTableData::UpdateRecords(cursor, fieldNames, values, skipForeignKeys);
    } catch (...) {
        // Nothing is rolled back here: page changes still pending from before the failure are
        // committed, and the original error goes on to the caller.
        CommitAfterUndo(*PageManager, SessionIDOf(&cursor));
        throw;
    }
    if (HasIndexes()) CommitCursorPages(&cursor);
}

// Frees the BLOB blocks first and empties the store second, because the handles to those blocks
// exist only in the records. A table whose record store was never created returns at once.
void TQVXMemoryTableData::ClearAllRecords() {
    TQVXLockGuard access(AccessLock, true);
    TQVXMemoryRecordManager* records = MemoryRecords();
    if (!records) return;
    if (HasBLOBFields && !records->IsEmpty()) {
        for (int32_t slot = records->FirstSlot; slot <= records->LastSlot; ++slot) {
            // A free slot can still hold the bytes of a deleted record, whose blocks DeleteRecord
            // has already freed. With FirstSlot 2, LastSlot 5 and slot 3 free, the records in
            // slots 2, 4 and 5 are handled.
            if (records->IsSlotFree(slot)) continue;
            uint8_t* record = records->SlotData(slot);
            FreeRecordBLOBs(record);
        }
    }
    records->EmptyRecords(kNoSessionID);
    PageManager->CommitPages(kNoSessionID);
}

// ---------------------------------------------------------------- counts and numbers

void TQVXMemoryTableData::InternalSetRecNo(TQVXCursor& cursor, int64_t recNo) {
    if (!RecordManager) throw EQVXException(10074, kNilPointerMessage);
    // Record numbers start at 1 and the store counts from 0, so record 1 asks for position 0. A
    // result of -1 means there is no such record, and the cursor stays where it is. No lock is
    // taken here; the caller is expected to hold AccessLock.
    const int32_t slot = MemoryRecords()->SlotOfRecNo(recNo - 1);
    if (slot != -1) cursor.CurrentRecordID = TQVXRecordID{slot, 0};
}

int64_t TQVXMemoryTableData::InternalGetRecNo(TQVXCursor& cursor) {
    if (!RecordManager) throw EQVXException(10033, kNilPointerMessage);
    return MemoryRecords()->RecNoOfSlot(cursor.CurrentRecordID.PageNo);
}

// Counts the stored records of the whole table, whatever a cursor's restrictions hide.
int64_t TQVXMemoryTableData::GetTableRecordCount() {
    if (!RecordManager) throw EQVXException(10009, kNilPointerMessage);
    return RecordManager->RecordCount;
}

int64_t TQVXMemoryTableData::GetRecordCount(TQVXCursor& cursor, bool flag) {
    TQVXLockGuard access(AccessLock, true);
    return TQVXTableData::GetRecordCount(cursor, flag);
}

void TQVXMemoryTableData::SetRecNo(TQVXCursor& cursor, int64_t recNo) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::SetRecNo(cursor, recNo);
}

int64_t TQVXMemoryTableData::GetRecNo(TQVXCursor& cursor) {
    TQVXLockGuard access(AccessLock, true);
    return TQVXTableData::GetRecNo(cursor);
}

int64_t TQVXMemoryTableData::GetLastAutoIncValue(int32_t fieldNo, TQVXBaseSession* session) {
    TQVXLockGuard access(AccessLock, true);
    const TQVXFieldDefs* fields = GetFieldDefs();
    // Valid field numbers run from 0 to the count less one: with 5 fields, 4 is the last accepted
    // and 5 raises the error.
    if (!fields || fieldNo < 0 || fieldNo >= fields->GetCount())
        throw EQVXException::CreateFmt(30335, "Field #%d not found", fieldNo);
    if (!session || !SequenceManager) throw EQVXException(30335, kNilPointerMessage);
    return SequenceManager->GetSequenceLastValue(*session,
                                                 fields->GetFieldDef(fieldNo)->SequenceID);
}

void TQVXMemoryTableData::SetLastAutoIncValue(int32_t fieldNo, TQVXCursor&, int64_t value) {
    TQVXLockGuard access(AccessLock, true);
    const TQVXFieldDefs* fields = GetFieldDefs();
    if (!fields || fieldNo < 0 || fieldNo >= fields->GetCount())
        throw EQVXException::CreateFmt(10575, "Field #%d not found", fieldNo);
    // Writes straight into the sequence definition, which belongs to the table and is therefore
    // shared by its sessions.
    SequenceManager->GetSequenceDef(fields->GetFieldDef(fieldNo)->SequenceID).LastValue = value;
}

// Table locks have a section of their own, apart from AccessLock, so a session can lock or unlock
// the table without waiting for another session's record operation to finish.
void TQVXMemoryTableData::LockTable(int32_t sessionID) {
    TQVXLockGuard section(LockSection, true);
    TQVXTableData::LockTable(sessionID);
}

void TQVXMemoryTableData::UnlockTable(int32_t sessionID) {
    TQVXLockGuard section(LockSection, true);
    TQVXTableData::UnlockTable(sessionID);
}

}  // namespace qvx
