// The disk table's table-level operations: create, delete, empty and rename
// a table, open and close cursors, and schema changes on an open table.
//
// Every change to the table list happens under the exclusive "Tables" lock
// and is committed (session -2, flushed) before that lock is let go, so a
// process reading the list under the shared lock sees a table whole or not at
// all. A table's pages are freed in the unit that removes its entry, so that
// a kill leaves a listed table whole or no page of it behind; a table that a
// new one replaced keeps a marked entry of its own until then.
#include <algorithm>
#include <exception>
#include <string>

#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/quiet_steps.h"
#include "engine/disk/table_list.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/disk/table_locks_file.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/transaction.h"

namespace qvx {

namespace {

// The same text is thrown under several codes, and the code tells which operation refused: 10779
// for create, 10782 for delete, 10785 for empty and 10789 for rename.
constexpr const char* kInUse = "Error - table '%s' is in use";
constexpr const char* kMissing = "Table '%s' does not exist in the database file '%s'";
constexpr const char* kNotExclusive = "Error - table '%s' is not opened in exclusive mode";
constexpr const char* kInTransaction = "Cannot perform this operation inside a transaction";
constexpr const char* kNameTaken =
    "Cannot rename table '%s' to '%s' - table with such name already exists";
constexpr const char* kInvalidSession = "Error - invalid session ID = %d";

// A null cursor or a cursor without a session counts as being outside a transaction, so callers
// may pass what they were given unchecked.
bool InTransaction(const TQVXCursor* cursor) {
    return cursor && cursor->Session && cursor->Session->InTransaction();
}

}  // namespace

// ---------------------------------------------------------------- create

void TQVXDiskTableData::FillNewEntry(TQVXCursor* cursor) {
    // Builds the list entry of a new table in Entry and creates the internal files whose first
    // pages the entry records. CreateTable calls it with the exclusive "Tables" lock held, so no
    // other process changes the list between drawing the TableID here and adding the record there.
    SetTableName(cursor->TableName);
    Entry = TQVXTableListRecord{};
    Entry.TableName = TableName().substr(0, kTableNameMaxLength);
    Entry.TableID = Database.TableList().NextTableID();
    // The mark makes an unfinished copy recognisable in the list. The maker's details travel in
    // the entry because FinishInterruptedSwaps hands the entry to CopyMakerMayLive before it
    // decides to drop a copy.
    if (!cursor->ReplacesTable.empty()) {
        Entry.Role = TQVXTableRole::Copy;
        Entry.MakerAlone = Database.DiskPageManager().Exclusive;
        Entry.MakerSessionID = SessionIDOfCursor(cursor);
    }
    TQVXDiskPageManager& pages = Database.DiskPageManager();
    Entry.MetadataFirstPage = MetadataFile->CreateFile(kStructureSessionID, Entry.TableID);
    Entry.MostUpdatedFirstPage = StateFile->CreateFile(kStructureSessionID, Entry.TableID);
    TQVXTablePFSMapFile mapFile(pages, {});
    // CreateTable later builds the record manager from this page number, so the map file has to
    // exist before CreateRecordManager runs.
    Entry.PFSMapFirstPage = mapFile.CreateFile(Entry.TableID);
    TQVXTableLocksFile locksFile(Database.InternalFileStore(), TQVXLockParams{RetryCount, Delay});
    Entry.LocksFirstPage = locksFile.CreateFile(Database.MaxSessionCount, Entry.TableID);
}

// Works in three stages: the new entry, its pages and the retiring of a table of the same name are
// committed together; then the partners of the foreign keys are made and committed; then the
// replaced table's pages are freed. What a failure has to undo depends on the stage it falls in.
void TQVXDiskTableData::CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                                    const TQVXIndexDefs& indexDefs,
                                    const TQVXConstraintDefs& constraintDefs) {
    // The definitions are checked before a lock is taken or a page written, so a rejected
    // definition leaves nothing to undo.
    if (fieldDefs.GetCount() == 0)
        throw EQVXException(10025, "Error creating table - no fields were specified");
    if (!cursor) throw EQVXException(11506, "Nil pointer occured");
    ValidateFieldDefs(fieldDefs);
    ValidateIndexDefs(indexDefs);
    ValidateConstraintDefs(constraintDefs);
    // A new copy of a restructure or repair is made once what such work of
    // processes that died left is gone.
    const bool copy = !cursor->ReplacesTable.empty();
    // Runs before the locks below are taken, since DropMarkedTable takes the "Tables" lock and the
    // lock of each marked table for itself.
    if (copy) FinishInterruptedSwaps(Database, cursor->Session);
    TQVXLockGuard access(AccessLock, true);
    if (Loaded) throw EQVXException::CreateFmt(10779, kInUse, cursor->TableName);
    SetTableName(cursor->TableName);

    // The entry of a replaced table is retired under a name of its own (its
    // pages are freed afterwards) and the new one comes in, in one commit
    // under the exclusive "Tables" lock.
    LockTables(true, 10616);
    // The handler and the later stages go by these: replacing means an entry of this name was
    // found, oldLocked that its X lock is held, noted that the copy's name was registered. Each is
    // set after its step succeeded, so the handler takes back no step that did not happen.
    TQVXTableListRecord old;
    bool replacing = false;
    bool oldLocked = false;
    bool noted = false;
    try {
        replacing = Database.TableList().FindRecord(cursor->TableName, old);
        if (replacing) {
            // Until FillNewEntry overwrites it, Entry stands for the old table, so that the
            // locking, loading and removal of keys below work on that table through this same
            // object.
            Entry = old;
            LockTableType(kTableLockX, kStructureSessionID, 10783);
            oldLocked = true;
            LoadStructures(kStructureSessionID);
            TQVXTableData::DeleteTable(cursor->Session, true, false);
            // Its partners are gone: it is retired without its keys.
            WriteWithoutForeignKeys();
            // The old table's structures have to go before this object is filled with the new
            // table's managers.
            FreeStructures(kStructureSessionID);
        }
        FillNewEntry(cursor);
        if (copy) {
            // The note outlives a successful CreateTable. It is taken back by ReplaceTable once
            // the copy has the name, by DropTableFiles when the copy is deleted instead, or by the
            // handlers here.
            Database.NoteCopyInMaking(Entry.TableName);
            noted = true;
        }
        CreateSequenceManager();
        CreateFieldManager(fieldDefs);
        CreateIndexManager(indexDefs);
        CreateConstraintManager(constraintDefs);
        CreateAutoIncSequences();
        CreateRecordManager(Entry.PFSMapFirstPage);
        GetRecordLayout(*cursor);
        // Metadata and state are written under the structure session, the one CommitStructure
        // commits below, so they become lasting together with the list entry.
        WriteMetadata(kStructureSessionID);
        StateFile->OpenFile(Entry.MostUpdatedFirstPage, true);
        SaveState(kStructureSessionID);
        if (replacing) {
            std::string retired;
            // The generated name is cut to the list's length before it is looked up, so the name
            // tested is exactly the name stored. Two long names that differ only past the cut
            // would otherwise pass as distinct.
            do {
                retired = MakeUniqueName("DROPPED_").substr(0, kTableNameMaxLength);
            } while (Database.TableList().Exists(retired));
            // Retiring comes before AddRecord, so that the list does not hold two entries under
            // the one name.
            Database.TableList().RetireRecord(old.TableName, retired);
            // The local record follows the list: DropMarkedTable later looks the entry up by this
            // name and gives up unless TableID and role match as well.
            old.TableName = retired;
            old.Role = TQVXTableRole::Replaced;
        }
        Database.TableList().AddRecord(Entry);
        CommitStructure();
    } catch (...) {
        // The table's X lock is released before the "Tables" lock, the reverse of the order in
        // which they were taken. The caller gets the exception that led here.
        Quietly([&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] { FreeStructures(kStructureSessionID); },
                [&] {
                    if (oldLocked) UnlockTableType(kTableLockX, kStructureSessionID, 10784);
                },
                [&] { UnlockTables(true, 10617); },
                [&] {
                    if (noted) Database.ForgetCopyInMaking(Entry.TableName);
                });
        throw;
    }
    // The action partners of the foreign keys are made in the referenced
    // tables once the table is in the list and the "Tables" lock is free:
    // opening a referenced table takes that lock.
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    const bool foreignKeys = constraints && constraints->HasForeignKeys;
    try {
        // The new table is already committed at this point. If the unlock fails, the table stays
        // in the list; just its structures are released and the replaced table's pages freed
        // before the error is passed on.
        UnlockTables(true, 10617);
    } catch (...) {
        Quietly([&] { FreeStructures(kStructureSessionID); });
        if (replacing) FreeReplacedPages(old, cursor->Session);
        throw;
    }
    // The first write of the metadata was committed before the partners existed, so it is written
    // and committed again once CreateForeignKeyActions has run.
    try {
        if (foreignKeys) {
            CreateForeignKeyActions(*cursor);
            WriteMetadata(kStructureSessionID);  // the keys name their partners now
            CommitStructure();
        }
    } catch (...) {
        // The table goes again, entry and pages in one unit.
        Quietly([&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] { FreeStructures(kStructureSessionID); }, [&] { DropCreatedTable(); },
                [&] {
                    if (noted) Database.ForgetCopyInMaking(Entry.TableName);
                });
        // The old table does not come back here: its retiring was committed with the new entry, so
        // its pages are freed although the new table failed.
        if (replacing) FreeReplacedPages(old, cursor->Session);
        throw;
    }
    Quietly([&] { FreeStructures(kStructureSessionID); });
    if (replacing) FreeReplacedPages(old, cursor->Session);
}

// Gives up the X lock held since CreateTable, then lets DropMarkedTable take its own under the
// retired name, waiting if need be. If that fails, the entry keeps its mark of a replaced table
// and a later FinishInterruptedSwaps tries again.
void TQVXDiskTableData::FreeReplacedPages(const TQVXTableListRecord& old,
                                          TQVXBaseSession* session) noexcept {
    // The X lock was taken under the name the new table has now.
    Quietly([&] { UnlockTableType(kTableLockX, kStructureSessionID, 10784); },
            [&] { DropMarkedTable(Database, session, old, true); });
}

// Undoes a create whose entry was already committed. A rollback of pages no longer reaches that,
// so the table is dropped like a stored one, using the Entry that CreateTable left in place.
void TQVXDiskTableData::DropCreatedTable() {
    // Nobody opened the table meanwhile when its X lock is granted; else its
    // entry and pages stay.
    LockTableType(kTableLockX, kStructureSessionID, 10783);
    ThenUnlock([&] { DropStoredTable(); },
               [&] { UnlockTableType(kTableLockX, kStructureSessionID, 10784); });
}

// ---------------------------------------------------------------- delete

void TQVXDiskTableData::DeleteTable(TQVXBaseSession* session, bool ignoreForeignKeys, bool) {
    // Looks the entry up under the shared "Tables" lock and lets that lock go before
    // DropTableFiles waits for the table's own lock. The entry can be out of date by then, which
    // is why it is checked again there.
    TQVXLockGuard access(AccessLock, true);
    if (Loaded) throw EQVXException::CreateFmt(10782, kInUse, TableName());
    LockTables(false, 10616);
    bool exists = false;
    ThenUnlock([&] { exists = Database.TableList().FindRecord(TableName(), Entry); },
               [&] { UnlockTables(false, 10624); });
    if (!exists)
        throw EQVXException::CreateFmt(10780, kMissing, TableName(), Database.DatabaseFileName);
    DropTableFiles(session, ignoreForeignKeys);
}

// Drops the table in two units. The first commits what the base class does about foreign keys, the
// second frees the pages and removes the entry. A failure in the second does not bring the first
// back, but the table itself stays listed with its pages.
void TQVXDiskTableData::DropTableFiles(TQVXBaseSession* session, bool ignoreForeignKeys) {
    LockTableType(kTableLockX, kStructureSessionID, 10783);
    try {
        // The entry found may have gone or been replaced while the lock was
        // waited for.
        RequireListedEntry();
        LoadStructures(kStructureSessionID);
        TQVXTableData::DeleteTable(session, ignoreForeignKeys, false);
        // DropStoredTable loads the structures afresh, so those used for the foreign keys are
        // released first.
        FreeStructures(kStructureSessionID);
        CommitStructure();
        DropStoredTable();
    } catch (...) {
        Quietly([&] { FreeStructures(kStructureSessionID); },
                [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] { UnlockTableType(kTableLockX, kStructureSessionID, 10784); });
        throw;
    }
    // A copy deleted rather than swapped in is no longer in the making. The note goes after the
    // drop succeeded; when the drop throws, this line is not reached.
    if (Entry.Role == TQVXTableRole::Copy) Database.ForgetCopyInMaking(Entry.TableName);
    UnlockTableType(kTableLockX, kStructureSessionID, 10784);
}

// Compares the TableID as well as the name, because a name can pass to another table. If the entry
// was found with TableID 7 and the name belongs to TableID 8 once the lock is granted, the call
// throws 10780 instead of letting the caller drop or swap the wrong table. Callers hold the
// table's X lock by then.
void TQVXDiskTableData::RequireListedEntry() {
    TQVXTableListRecord listed;
    if (!FindListedEntry(Entry.TableName, listed) || listed.TableID != Entry.TableID)
        throw EQVXException::CreateFmt(10780, kMissing, Entry.TableName, Database.DatabaseFileName);
    // The rest of the entry is taken over too, so later steps use the role and first pages as they
    // are listed now.
    Entry = listed;
}

// Frees the pages and removes the entry in one unit of the structure session. The caller holds the
// table's X lock, has a current Entry and has released any loaded structures. Nothing is committed
// before the entry is removed, so a failure at an earlier step can be rolled back whole.
void TQVXDiskTableData::DropStoredTable() {
    try {
        // Indexes, page maps and records are reached through the loaded structures, so they are
        // freed first, and the metadata that describes them goes after them.
        LoadStructures(kStructureSessionID);
        if (HasIndexes()) IndexManager->DeleteAllIndexes(kStructureSessionID);
        ReadPageMaps(kStructureSessionID);
        RecordManager->EmptyRecords(kStructureSessionID);
        TQVXTablePFSMapFile(Database.DiskPageManager(), {})
            .DeleteFile(kStructureSessionID, Entry.PFSMapFirstPage);
        FreeStructures(kStructureSessionID);
        MetadataFile->DeleteFile(kStructureSessionID, Entry.MetadataFirstPage);
        StateFile->DeleteFile(kStructureSessionID, Entry.MostUpdatedFirstPage);
        // Its guard is held by the X lock: the chain is read without it.
        TQVXTableLocksFile locksFile(Database.InternalFileStore(),
                                     TQVXLockParams{RetryCount, Delay});
        locksFile.OpenFileHeld(Entry.LocksFirstPage);
        locksFile.DeleteFile();
        // The exclusive "Tables" lock is taken after the pages have been dealt with, so other
        // processes are kept from the list just for the check, the removal and the commit.
        LockTables(true, 10785);
        ThenUnlock(
            [&] {
                // Removal goes by name, so the TableID is compared once more under the exclusive
                // lock. A mismatch throws, and the handler rolls back the page changes made above.
                TQVXTableListRecord listed;
                if (!Database.TableList().FindRecord(Entry.TableName, listed) ||
                    listed.TableID != Entry.TableID)
                    throw EQVXException::CreateFmt(10780, kMissing, Entry.TableName,
                                                   Database.DatabaseFileName);
                Database.TableList().DeleteRecord(Entry.TableName);
                // Committing inside the lock means that no reader of the list sees the entry gone
                // before the freed pages are committed, or the other way round.
                CommitStructure();
            },
            [&] { UnlockTables(true, 10786); });
    } catch (...) {
        // Nothing of it was committed: the table stays whole and listed.
        Quietly([&] { FreeStructures(kStructureSessionID); },
                [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); });
        throw;
    }
}

// ---------------------------------------------------------------- empty

void TQVXDiskTableData::EmptyTable(TQVXCursor* cursor) {
    // Opens the table through the caller's cursor, clears records and indexes under a read-write
    // lock, commits, and closes the cursor again. The table must be closed when it is called, and
    // the cursor is closed again on failure too.
    if (!cursor) throw EQVXException(11506, "Nil pointer occured");
    if (Loaded) throw EQVXException::CreateFmt(10785, kInUse, TableName());
    if (InTransaction(cursor)) throw EQVXException(10836, kInTransaction);
    OpenCursor(*cursor);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    bool writeLocked = false;
    try {
        // The constraint definitions are at hand only once OpenCursor has loaded the table, so
        // this check cannot be made with the earlier ones.
        const TQVXConstraintDefs* constraints = GetConstraintDefs();
        if (constraints && constraints->HasDeleteActions())
            throw EQVXException::CreateFmt(11493,
                                           "Cannot empty table '%s' - foreign key(s) with delete "
                                           "action referencing this table exists",
                                           TableName());
        // Nobody reads or writes the table while it is emptied.
        LockTableType(kTableLockRW, sessionID, 11720);
        writeLocked = true;
        // This guard ends with the try block, before CloseCursor runs. CloseCursor takes
        // CursorSection and then AccessLock, and holding AccessLock already would turn that order
        // round.
        TQVXLockGuard access(AccessLock, true);
        try {
            // The page maps are read before the records are emptied and written back afterwards,
            // so the commit covers the records, indexes, state and maps together.
            ReadPageMaps(sessionID);
            RecordManager->EmptyRecords(sessionID);
            if (HasIndexes()) IndexManager->EmptyAllIndexes(sessionID);
            SaveState(sessionID);
            WritePageMaps(sessionID);
            CommitFlushed(sessionID);
        } catch (...) {
            UndoFailedWrite(sessionID);
            throw;
        }
        // The bitmap was built for records that are gone now, so it is marked as no longer valid.
        if (cursor->RecordBitmap) cursor->RecordBitmap->SetValid(false);
        // Cleared before the unlock, so that an unlock that throws is not tried a second time by
        // the handler.
        writeLocked = false;
        UnlockTableType(kTableLockRW, sessionID, 11721);
    } catch (...) {
        Quietly(
            [&] {
                if (writeLocked) UnlockTableType(kTableLockRW, sessionID, 11721);
            },
            [&] { CloseCursor(*cursor); });
        throw;
    }
    CloseCursor(*cursor);
}

// ---------------------------------------------------------------- rename

void TQVXDiskTableData::RenameTable(TQVXCursor* cursor, std::string_view newName) {
    // Checks the names under the shared "Tables" lock, rewrites the table's metadata under its X
    // lock, then renames the entry under the exclusive "Tables" lock. The new name is tested twice
    // because it can be taken while the X lock is waited for.
    if (!cursor) throw EQVXException(11506, "Nil pointer occured");
    TQVXLockGuard access(AccessLock, true);
    if (Loaded) throw EQVXException::CreateFmt(10789, kInUse, TableName());
    const std::string oldName = TableName();
    const int32_t sessionID = SessionIDOfCursor(cursor);
    Exclusive = true;
    // Exclusive is raised without an open cursor, so this guard lowers it on every way out,
    // exceptions included.
    struct ResetExclusive {
        bool& Flag;
        ~ResetExclusive() { Flag = false; }
    } resetExclusive{Exclusive};

    LockTables(false, 10790);
    bool exists = false;
    bool taken = false;
    ThenUnlock(
        [&] {
            // A taken name is reported ahead of a missing table. Renaming a listed table to its
            // own name therefore ends in 11490, as that name exists.
            taken = Database.TableList().Exists(newName);
            if (!taken) exists = Database.TableList().FindRecord(oldName, Entry);
        },
        [&] { UnlockTables(false, 10794); });
    if (taken) throw EQVXException::CreateFmt(11490, kNameTaken, oldName, newName);
    if (!exists)
        throw EQVXException::CreateFmt(10791, kMissing, oldName, Database.DatabaseFileName);

    LockTableType(kTableLockX, kStructureSessionID, 10792);
    try {
        LoadStructures(kStructureSessionID);
        TQVXTableData::RenameTable(cursor, newName);
        SaveMetadata(sessionID);
        FreeStructures(kStructureSessionID);
        LockTables(true, 11507);
        ThenUnlock(
            [&] {
                // Another process may have taken the name since it was looked up.
                if (Database.TableList().Exists(newName))
                    throw EQVXException::CreateFmt(11490, kNameTaken, oldName, newName);
                Database.TableList().RenameRecord(oldName, newName);
                // The cursor's session and the structure session can both have changes here. When
                // they are the same session, CommitStructure alone does the work.
                if (sessionID != kStructureSessionID) CommitFlushed(sessionID);
                CommitStructure();
            },
            [&] { UnlockTables(true, 11508); },
            [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); });
    } catch (...) {
        Quietly([&] { FreeStructures(kStructureSessionID); },
                [&] { Database.DiskPageManager().RollbackPages(sessionID); },
                [&] {
                    // The lock was taken under the old name, and the base class may have changed
                    // the name by now, so it is set back before unlocking.
                    SetTableName(oldName);
                    UnlockTableType(kTableLockX, kStructureSessionID, 10793);
                });
        throw;
    }
    // The name goes back to the old one for the unlock, which has to match the lock taken above,
    // and is set to the new one afterwards.
    SetTableName(oldName);
    UnlockTableType(kTableLockX, kStructureSessionID, 10793);
    SetTableName(newName);
    Entry.TableName = std::string(newName).substr(0, kTableNameMaxLength);
}

// ---------------------------------------------------------------- cursors

void TQVXDiskTableData::OpenCursor(TQVXCursor& cursor) {
    // The first cursor finds the entry, locks the table and loads its structures; later cursors
    // share what is loaded and take just their own table lock. CloseCursor is the counterpart that
    // gives both back.
    const int32_t sessionID = SessionIDOfCursor(&cursor);
    // Negative IDs are refused because they do not belong to an open session; the structure
    // session, for one, is -2.
    if (sessionID < 0) throw EQVXException::CreateFmt(10669, kInvalidSession, sessionID);
    // CursorSection is taken before AccessLock, as in CloseCursor, CommitIndexChange and
    // DropConstraint. Taking them the other way round in one place could deadlock two threads.
    TQVXLockGuard section(CursorSection, true);
    const bool firstOpen = !Loaded;
    // An exclusive cursor takes an X lock and other cursors an IS lock. The same choice has to be
    // made when the lock is released.
    const uint8_t lockType = cursor.Exclusive ? kTableLockX : kTableLockIS;
    bool locked = false;
    try {
        {
            TQVXLockGuard access(AccessLock, true);
            // Found under the shared "Tables" lock, which no list change can
            // pass, and locked at once under it too, the entry is current.
            bool verified = false;
            if (firstOpen) {
                bool found = false;
                LockTables(false, 10796);
                ThenUnlock(
                    [&] {
                        // A replaced table waiting for its pages to be freed
                        // is no table to open.
                        found = Database.TableList().FindRecord(cursor.TableName, Entry) &&
                                Entry.Role != TQVXTableRole::Replaced;
                        if (!found) return;
                        Exclusive = cursor.Exclusive;
                        SetTableName(cursor.TableName);
                        // The last argument asks not to wait, so the "Tables" lock is not held
                        // while another user keeps the table busy. If the lock is not to be had at
                        // once, both flags stay false: the lock is then waited for further down,
                        // without the "Tables" lock, and the entry is checked again.
                        verified = locked = Database.TableLocksManager().LockTable(
                            Entry, TableName(), nullptr, lockType, sessionID, false);
                    },
                    [&] { UnlockTables(false, 10798); });
                // Thrown after the "Tables" lock has been released; a replaced table is reported
                // as missing in the same way.
                if (!found)
                    throw EQVXException::CreateFmt(10797, kMissing, cursor.TableName,
                                                   Database.DatabaseFileName);
            } else if (Exclusive) {
                throw EQVXException::CreateFmt(
                    10810, "Error - table '%s' is already opened in exclusive mode", TableName());
            }
            if (!locked) {
                LockTableType(lockType, sessionID, cursor.Exclusive ? 10799 : 10800);
                locked = true;
            }
            if (firstOpen && !verified) {
                // The entry may have been replaced or dropped while the lock
                // was waited for: only a table still listed under its TableID
                // is opened.
                TQVXTableListRecord current;
                // If a table with TableID 9 was found and a copy with TableID 12 took its name
                // during the wait, the IDs differ and the open fails, rather than loading the
                // structures from the pages of the table that was replaced.
                if (!FindListedEntry(cursor.TableName, current) ||
                    current.TableID != Entry.TableID)
                    throw EQVXException::CreateFmt(10797, kMissing, cursor.TableName,
                                                   Database.DatabaseFileName);
            }
            if (TQVXTransaction* transaction = TransactionOf(cursor))
                transaction->LockTable(TableName(), cursor.Exclusive);
            if (firstOpen) {
                TransactionLevel = 0;
                ActiveTransactionSessionID = -1;
                // A transaction reads its own view when it starts below.
                LoadStructures(sessionID, !cursor.Exclusive && !InTransaction(&cursor));
                DefinitionsKeepable = !cursor.Exclusive;
            }
            // Applies to later cursors too: an exclusive one ends the keeping of definitions that
            // a shared first cursor allowed.
            if (cursor.Exclusive) DefinitionsKeepable = false;
        }
        // AccessLock has been released by now, while CursorSection still keeps other opens and
        // closes of this table out.
        if (firstOpen && InTransaction(&cursor)) StartTransaction(sessionID);
        TQVXTableData::OpenCursor(cursor);
    } catch (...) {
        Quietly(
            [&] {
                // Structures are released only if this call loaded them and no cursor is
                // registered, since a registered cursor would still be using them.
                if (firstOpen && Cursors.empty()) {
                    TQVXLockGuard access(AccessLock, true);
                    TransactionLevel = 0;
                    ActiveTransactionSessionID = -1;
                    FreeStructures(sessionID);
                    Exclusive = false;
                }
            },
            [&] {
                // Released last, after the structures, and only if the lock was obtained.
                if (locked) UnlockTableType(lockType, sessionID, cursor.Exclusive ? 10802 : 10803);
            });
        throw;
    }
}

// Takes and releases the shared "Tables" lock itself, so the answer holds for the moment of the
// lookup unless the caller has the table locked. It does not look at the role: callers that care,
// such as DropMarkedTable, compare it themselves.
bool TQVXDiskTableData::FindListedEntry(std::string_view tableName, TQVXTableListRecord& record,
                                        int32_t* checkedAt) {
    LockTables(false, 10796);
    bool found = false;
    ThenUnlock([&] { found = Database.TableList().FindRecord(tableName, record, checkedAt); },
               [&] { UnlockTables(false, 10798); });
    return found;
}

// Goes through all its steps even if one fails, keeps the first exception and throws it at the
// end. That way a failed close still gives up the structures and attempts to release the table
// lock.
void TQVXDiskTableData::CloseCursor(TQVXCursor& cursor) {
    if (!Loaded) return;
    TQVXLockGuard section(CursorSection, true);
    // Closing a cursor that is not registered here does nothing, so a second close cannot release
    // a lock that belongs to another cursor.
    if (std::find(Cursors.begin(), Cursors.end(), &cursor) == Cursors.end()) return;
    const int32_t sessionID = SessionIDOfCursor(&cursor);
    std::exception_ptr failure;
    {
        TQVXLockGuard access(AccessLock, true);
        DropKeptPages();
    }
    try {
        TQVXTableData::CloseCursor(cursor);
    } catch (...) {
        failure = std::current_exception();
    }
    // Asked after the base class has closed the cursor, so an empty list means that this was the
    // last one.
    const bool last = Cursors.empty();
    // Copied before FreeStructures, because it is reported at the very end, when the structures
    // are gone.
    const int32_t readLocks = ReadLockCount;
    if (last) {
        TQVXLockGuard access(AccessLock, true);
        try {
            FreeStructures(sessionID);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        Exclusive = false;
    }
    // The cursor's table lock goes also when closing failed.
    try {
        // Thrown inside the try block so that it ranks behind an earlier failure instead of hiding
        // it.
        if (sessionID < 0) throw EQVXException::CreateFmt(10801, kInvalidSession, sessionID);
        UnlockTableType(cursor.Exclusive ? kTableLockX : kTableLockIS, sessionID,
                        cursor.Exclusive ? 10802 : 10803);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    // Reported only when the rest of the close succeeded. With two read locks left, the last close
    // throws 11246 with the number 2, yet the cursor is already closed and its table lock
    // released.
    if (last && readLocks > 0)
        throw EQVXException::CreateFmt(11246,
                                       "UnlockTable was not called - table is still locked for "
                                       "read (mode s). Number of locks = %d",
                                       readLocks);
}

// ---------------------------------------------------------------- schema changes

void TQVXDiskTableData::RenameField(TQVXCursor* cursor, std::string_view oldName,
                                    std::string_view newName) {
    // Needs the table open in exclusive mode and no transaction. The change is made in memory
    // first, then written and committed; if that fails, the stored metadata is read again so that
    // the definitions in memory lose the new name.
    TQVXLockGuard access(AccessLock, true);
    if (!Loaded || !Exclusive) throw EQVXException::CreateFmt(10804, kNotExclusive, TableName());
    if (InTransaction(cursor)) throw EQVXException(10837, kInTransaction);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    try {
        TQVXTableData::RenameField(cursor, oldName, newName);
        WriteMetadata(sessionID);
        CommitFlushed(sessionID);
    } catch (...) {
        UndoFailedWrite(sessionID);
        Quietly([&] { ReadMetadata(sessionID); });
        throw;
    }
}

// Runs an index change and commits it with the state and metadata as one unit, under both locks.
// If a step fails, the written pages are undone, the definitions are read back from storage, and
// the cursors' index definitions are refreshed to match them.
template <class Change>
void TQVXDiskTableData::CommitIndexChange(int32_t sessionID, Change change) {
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    try {
        change();
        SaveState(sessionID);
        WriteMetadata(sessionID);
        CommitFlushed(sessionID);
    } catch (...) {
        UndoFailedWrite(sessionID);
        Quietly([&] { ReadMetadata(sessionID); }, [&] { RefreshCursorIndexDefs(); });
        throw;
    }
}

// The mode and transaction checks come before CommitIndexChange, so a refused call does not enter
// its undo path.
void TQVXDiskTableData::AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor) {
    if (!cursor.Exclusive) throw EQVXException::CreateFmt(10609, kNotExclusive, TableName());
    if (TransactionLevel > 0) throw EQVXException(10834, kInTransaction);
    const int32_t sessionID = SessionIDOfCursor(&cursor);
    CommitIndexChange(sessionID, [&] { TQVXTableData::AddIndex(indexDef, cursor); });
}

void TQVXDiskTableData::DeleteIndex(int32_t indexID, TQVXCursor* cursor) {
    if (!cursor || !cursor->Exclusive)
        throw EQVXException::CreateFmt(10610, kNotExclusive, TableName());
    if (TransactionLevel > 0) throw EQVXException(10835, kInTransaction);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    CommitIndexChange(sessionID, [&] { TQVXTableData::DeleteIndex(indexID, cursor); });
}

// A null cursor is refused with the same error as one that is not exclusive, so the cursor can be
// used unchecked below.
void TQVXDiskTableData::DeleteAllIndexes(TQVXCursor* cursor) {
    if (!cursor || !cursor->Exclusive)
        throw EQVXException::CreateFmt(10611, kNotExclusive, TableName());
    const int32_t sessionID = SessionIDOfCursor(cursor);
    CommitIndexChange(sessionID, [&] { TQVXTableData::DeleteAllIndexes(cursor); });
}

// The base class changes the definitions in memory, and SaveMetadata makes them lasting in a
// commit of its own.
void TQVXDiskTableData::AddForeignKey(TQVXCursor& cursor,
                                      const TQVXConstraintDefForeignKey& foreignKey) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::AddForeignKey(cursor, foreignKey);
    SaveMetadata(SessionIDOfCursor(&cursor));
}

void TQVXDiskTableData::DropConstraint(TQVXCursor* cursor, std::string_view name, bool force,
                                       bool partnerDropped) {
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    // A partner already gone counts as dropped: the drop of a replaced table
    // that a killed process began runs again (DropMarkedTable).
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    // The early return is limited to calls from the partner's side. For others, a name that does
    // not exist goes on to the base class.
    if (partnerDropped && constraints && constraints->IndexOfName(name) < 0) return;
    TQVXTableData::DropConstraint(cursor, name, force, partnerDropped);
    // The state is written first because SaveMetadata ends in the commit, which then covers both.
    SaveState(SessionIDOfCursor(cursor));
    SaveMetadata(SessionIDOfCursor(cursor));
}

void TQVXDiskTableData::RenameReferencedTable(TQVXCursor* cursor, std::string_view oldName,
                                              std::string_view newName) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::RenameReferencedTable(cursor, oldName, newName);
    // During ReplaceTable the copy's metadata is written under the structure session and left
    // uncommitted, so that it takes effect in the unit that swaps the entries. Otherwise the
    // change is committed here at once.
    if (MetadataJoinsSwap)
        WriteMetadata(kStructureSessionID);
    else
        SaveMetadata(SessionIDOfCursor(cursor));
}

// Commits the whole session, not just the metadata: whatever the session wrote before the call
// becomes lasting with it. Code that needs a larger unit calls WriteMetadata and commits by
// itself.
void TQVXDiskTableData::SaveMetadata(int32_t sessionID) {
    WriteMetadata(sessionID);
    CommitFlushed(sessionID);
}

void TQVXDiskTableData::LoadFromStream(TQVXCursor&, TStream&) {
    throw EQVXException(11668, "Error - operation is not supported");
}

void TQVXDiskTableData::SaveToStream(TStream&, TCompressionAlgorithm, uint8_t, int32_t, bool) {
    throw EQVXException(11669, "Error - operation is not supported");
}

}  // namespace qvx
