// The disk table's table-level operations: create, delete, empty and rename
// a table, open and close cursors, and schema changes on an open table.
//
// Every change to the table list happens under the exclusive "Tables" lock
// and is committed (session -2, flushed) before that lock is let go, so a
// process reading the list under the shared lock sees a table whole or not at
// all. A table's pages are freed only once no entry names them.
#include <algorithm>
#include <exception>

#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/table_list.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/disk/table_locks_file.h"
#include "engine/foundation/exception.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/transaction.h"

namespace qvx {

namespace {

constexpr const char* kInUse = "Error - table '%s' is in use";
constexpr const char* kMissing = "Table '%s' does not exist in the database file '%s'";
constexpr const char* kNotExclusive = "Error - table '%s' is not opened in exclusive mode";
constexpr const char* kInTransaction = "Cannot perform this operation inside a transaction";
constexpr const char* kNameTaken =
    "Cannot rename table '%s' to '%s' - table with such name already exists";
constexpr const char* kInvalidSession = "Error - invalid session ID = %d";

bool InTransaction(const TQVXCursor* cursor) {
    return cursor && cursor->Session && cursor->Session->InTransaction();
}

// Runs the clean-up steps after a failure, each on its own, keeping the
// failure that started it.
template <class... Steps>
void Quietly(Steps... steps) noexcept {
    (
        [&] {
            try {
                steps();
            } catch (...) {
            }
        }(),
        ...);
}

// Runs body, then unlock; when body fails, the clean-up steps and unlock run
// quietly in its place and the failure is passed on.
template <class Body, class Unlock, class... Steps>
void ThenUnlock(Body body, Unlock unlock, Steps... cleanUp) {
    try {
        body();
    } catch (...) {
        Quietly(cleanUp..., unlock);
        throw;
    }
    unlock();
}

}  // namespace

// ---------------------------------------------------------------- create

void TQVXDiskTableData::FillNewEntry(TQVXCursor* cursor) {
    SetTableName(cursor->TableName);
    Entry = TQVXTableListRecord{};
    Entry.TableName = TableName().substr(0, kTableNameMaxLength);
    Entry.TableID = Database.TableList().NextTableID();
    TQVXDiskPageManager& pages = Database.DiskPageManager();
    Entry.MetadataFirstPage = MetadataFile->CreateFile(kStructureSessionID, Entry.TableID);
    Entry.MostUpdatedFirstPage = StateFile->CreateFile(kStructureSessionID, Entry.TableID);
    TQVXTablePFSMapFile mapFile(pages, {});
    Entry.PFSMapFirstPage = mapFile.CreateFile(Entry.TableID);
    TQVXTableLocksFile locksFile(Database.InternalFileStore(), TQVXLockParams{RetryCount, Delay});
    Entry.LocksFirstPage = locksFile.CreateFile(Database.MaxSessionCount, Entry.TableID);
}

void TQVXDiskTableData::CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                                    const TQVXIndexDefs& indexDefs,
                                    const TQVXConstraintDefs& constraintDefs) {
    if (fieldDefs.GetCount() == 0)
        throw EQVXException(10025, "Error creating table - no fields were specified");
    if (!cursor) throw EQVXException(11506, "Nil pointer occured");
    ValidateFieldDefs(fieldDefs);
    ValidateIndexDefs(indexDefs);
    ValidateConstraintDefs(constraintDefs);
    TQVXLockGuard access(AccessLock, true);
    if (Loaded) throw EQVXException::CreateFmt(10779, kInUse, cursor->TableName);
    SetTableName(cursor->TableName);

    // The replaced table's entry goes and the new one comes in one commit
    // under the exclusive "Tables" lock; the old pages are freed afterwards.
    LockTables(true, 10616);
    TQVXTableListRecord old;
    bool replacing = false;
    bool oldLocked = false;
    try {
        replacing = Database.TableList().FindRecord(cursor->TableName, old);
        if (replacing) {
            Entry = old;
            LockTableType(kTableLockX, kStructureSessionID, 10783);
            oldLocked = true;
            LoadStructures(kStructureSessionID);
            TQVXTableData::DeleteTable(cursor->Session, true, false);
            FreeStructures(kStructureSessionID);
        }
        FillNewEntry(cursor);
        CreateSequenceManager();
        CreateFieldManager(fieldDefs);
        CreateIndexManager(indexDefs);
        CreateConstraintManager(constraintDefs);
        CreateAutoIncSequences();
        CreateRecordManager(Entry.PFSMapFirstPage);
        GetRecordLayout(*cursor);
        WriteMetadata(kStructureSessionID);
        StateFile->OpenFile(Entry.MostUpdatedFirstPage, true);
        SaveState(kStructureSessionID);
        if (replacing) Database.TableList().DeleteRecord(old.TableName);
        Database.TableList().AddRecord(Entry);
        CommitStructure();
    } catch (...) {
        Quietly([&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] { FreeStructures(kStructureSessionID); },
                [&] {
                    if (oldLocked) UnlockTableType(kTableLockX, kStructureSessionID, 10784);
                },
                [&] { UnlockTables(true, 10617); });
        throw;
    }
    // The action partners of the foreign keys are made in the referenced
    // tables once the table is in the list and the "Tables" lock is free:
    // opening a referenced table takes that lock.
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    const bool foreignKeys = constraints && constraints->HasForeignKeys;
    try {
        UnlockTables(true, 10617);
    } catch (...) {
        Quietly([&] { FreeStructures(kStructureSessionID); });
        throw;
    }
    try {
        if (foreignKeys) {
            CreateForeignKeyActions(*cursor);
            WriteMetadata(kStructureSessionID);  // the keys name their partners now
            CommitStructure();
        }
    } catch (...) {
        // The table goes again: its entry, then its pages.
        Quietly([&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] { FreeStructures(kStructureSessionID); },
                [&] { RemoveCreatedEntry(); }, [&] { FreeCreatedPages(); },
                [&] {
                    if (replacing) FreeReplacedPages(old);
                });
        throw;
    }
    Quietly([&] { FreeStructures(kStructureSessionID); });
    if (replacing) FreeReplacedPages(old);
}

void TQVXDiskTableData::FreeReplacedPages(const TQVXTableListRecord& old) {
    const TQVXTableListRecord created = Entry;
    UnlockTableType(kTableLockX, kStructureSessionID, 10784);
    Entry = old;
    try {
        FreeTablePages();
    } catch (...) {
        Entry = created;
        throw;
    }
    Entry = created;
}

void TQVXDiskTableData::RemoveCreatedEntry() {
    LockTables(true, 11501);
    ThenUnlock(
        [&] {
            Database.TableList().DeleteRecord(Entry.TableName);
            CommitStructure();
        },
        [&] { UnlockTables(true, 11502); },
        [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); });
}

void TQVXDiskTableData::FreeCreatedPages() {
    // Only when nobody opened the table meanwhile (else its pages stay
    // unused); its entry is gone, so nobody opens it afterwards. The locks
    // file is freed under its own guard, which the table lock would block.
    LockTableType(kTableLockX, kStructureSessionID, 10783);
    UnlockTableType(kTableLockX, kStructureSessionID, 10784);
    FreeTablePages();
}

// ---------------------------------------------------------------- delete

void TQVXDiskTableData::DeleteTable(TQVXBaseSession* session, bool ignoreForeignKeys, bool) {
    TQVXLockGuard access(AccessLock, true);
    if (Loaded) throw EQVXException::CreateFmt(10782, kInUse, TableName());
    LockTables(false, 10616);
    bool exists = false;
    ThenUnlock([&] { exists = Database.TableList().FindRecord(TableName(), Entry); },
               [&] { UnlockTables(false, 10624); });
    if (!exists)
        throw EQVXException::CreateFmt(10780, kMissing, TableName(), Database.DatabaseFileName);
    DropTableFiles(session, ignoreForeignKeys, true);
}

void TQVXDiskTableData::DropTableFiles(TQVXBaseSession* session, bool ignoreForeignKeys,
                                       bool takeTablesLock) {
    LockTableType(kTableLockX, kStructureSessionID, 10783);
    try {
        LoadStructures(kStructureSessionID);
        TQVXTableData::DeleteTable(session, ignoreForeignKeys, false);
        FreeStructures(kStructureSessionID);
        CommitStructure();
        if (takeTablesLock) {
            LockTables(true, 10785);
            ThenUnlock(
                [&] {
                    Database.TableList().DeleteRecord(TableName());
                    CommitStructure();
                },
                [&] { UnlockTables(true, 10786); },
                [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); });
        }
    } catch (...) {
        Quietly([&] { FreeStructures(kStructureSessionID); },
                [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] { UnlockTableType(kTableLockX, kStructureSessionID, 10784); });
        throw;
    }
    UnlockTableType(kTableLockX, kStructureSessionID, 10784);
    FreeTablePages();
}

void TQVXDiskTableData::FreeTablePages() {
    try {
        LoadStructures(kStructureSessionID);
        if (HasIndexes()) IndexManager->DeleteAllIndexes(kStructureSessionID);
        ReadPageMaps(kStructureSessionID);
        RecordManager->EmptyRecords(kStructureSessionID);
        TQVXTablePFSMapFile(Database.DiskPageManager(), {})
            .DeleteFile(kStructureSessionID, Entry.PFSMapFirstPage);
        FreeStructures(kStructureSessionID);
        MetadataFile->DeleteFile(kStructureSessionID, Entry.MetadataFirstPage);
        StateFile->DeleteFile(kStructureSessionID, Entry.MostUpdatedFirstPage);
        TQVXTableLocksFile locksFile(Database.InternalFileStore(),
                                     TQVXLockParams{RetryCount, Delay});
        if (locksFile.OpenFile(Entry.LocksFirstPage)) locksFile.DeleteFile();
    } catch (...) {
        // What was freed so far is committed; no entry names these pages.
        Quietly([&] { FreeStructures(kStructureSessionID); }, [&] { CommitStructure(); });
        throw;
    }
    CommitStructure();
}

// ---------------------------------------------------------------- empty

void TQVXDiskTableData::EmptyTable(TQVXCursor* cursor) {
    if (!cursor) throw EQVXException(11506, "Nil pointer occured");
    if (Loaded) throw EQVXException::CreateFmt(10785, kInUse, TableName());
    if (InTransaction(cursor)) throw EQVXException(10836, kInTransaction);
    OpenCursor(*cursor);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    bool writeLocked = false;
    try {
        const TQVXConstraintDefs* constraints = GetConstraintDefs();
        if (constraints && constraints->HasDeleteActions())
            throw EQVXException::CreateFmt(11493,
                                           "Cannot empty table '%s' - foreign key(s) with delete "
                                           "action referencing this table exists",
                                           TableName());
        // Nobody reads or writes the table while it is emptied.
        LockTableType(kTableLockRW, sessionID, 11720);
        writeLocked = true;
        TQVXLockGuard access(AccessLock, true);
        try {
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
        if (cursor->RecordBitmap) cursor->RecordBitmap->SetValid(false);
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
    if (!cursor) throw EQVXException(11506, "Nil pointer occured");
    TQVXLockGuard access(AccessLock, true);
    if (Loaded) throw EQVXException::CreateFmt(10789, kInUse, TableName());
    const std::string oldName = TableName();
    const int32_t sessionID = SessionIDOfCursor(cursor);
    Exclusive = true;
    struct ResetExclusive {
        bool& Flag;
        ~ResetExclusive() { Flag = false; }
    } resetExclusive{Exclusive};

    LockTables(false, 10790);
    bool exists = false;
    bool taken = false;
    ThenUnlock(
        [&] {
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
                if (sessionID != kStructureSessionID) CommitFlushed(sessionID);
                CommitStructure();
            },
            [&] { UnlockTables(true, 11508); },
            [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); });
    } catch (...) {
        Quietly([&] { FreeStructures(kStructureSessionID); },
                [&] { Database.DiskPageManager().RollbackPages(sessionID); },
                [&] {
                    SetTableName(oldName);
                    UnlockTableType(kTableLockX, kStructureSessionID, 10793);
                });
        throw;
    }
    SetTableName(oldName);
    UnlockTableType(kTableLockX, kStructureSessionID, 10793);
    SetTableName(newName);
    Entry.TableName = std::string(newName).substr(0, kTableNameMaxLength);
}

// ---------------------------------------------------------------- cursors

void TQVXDiskTableData::OpenCursor(TQVXCursor& cursor) {
    const int32_t sessionID = SessionIDOfCursor(&cursor);
    if (sessionID < 0) throw EQVXException::CreateFmt(10669, kInvalidSession, sessionID);
    TQVXLockGuard section(CursorSection, true);
    const bool firstOpen = !Loaded;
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
                        found = Database.TableList().FindRecord(cursor.TableName, Entry);
                        if (!found) return;
                        Exclusive = cursor.Exclusive;
                        SetTableName(cursor.TableName);
                        verified = locked = Database.TableLocksManager().LockTable(
                            Entry, TableName(), nullptr, lockType, sessionID, false);
                    },
                    [&] { UnlockTables(false, 10798); });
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
            if (cursor.Exclusive) DefinitionsKeepable = false;
        }
        if (firstOpen && InTransaction(&cursor)) StartTransaction(sessionID);
        TQVXTableData::OpenCursor(cursor);
    } catch (...) {
        Quietly(
            [&] {
                if (firstOpen && Cursors.empty()) {
                    TQVXLockGuard access(AccessLock, true);
                    TransactionLevel = 0;
                    ActiveTransactionSessionID = -1;
                    FreeStructures(sessionID);
                    Exclusive = false;
                }
            },
            [&] {
                if (locked) UnlockTableType(lockType, sessionID, cursor.Exclusive ? 10802 : 10803);
            });
        throw;
    }
}

bool TQVXDiskTableData::FindListedEntry(std::string_view tableName, TQVXTableListRecord& record,
                                        int32_t* checkedAt) {
    LockTables(false, 10796);
    bool found = false;
    ThenUnlock([&] { found = Database.TableList().FindRecord(tableName, record, checkedAt); },
               [&] { UnlockTables(false, 10798); });
    return found;
}

void TQVXDiskTableData::CloseCursor(TQVXCursor& cursor) {
    if (!Loaded) return;
    TQVXLockGuard section(CursorSection, true);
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
    const bool last = Cursors.empty();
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
        if (sessionID < 0) throw EQVXException::CreateFmt(10801, kInvalidSession, sessionID);
        UnlockTableType(cursor.Exclusive ? kTableLockX : kTableLockIS, sessionID,
                        cursor.Exclusive ? 10802 : 10803);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    if (last && readLocks > 0)
        throw EQVXException::CreateFmt(11246,
                                       "UnlockTable was not called - table is still locked for "
                                       "read (mode s). Number of locks = %d",
                                       readLocks);
}

// ---------------------------------------------------------------- schema changes

void TQVXDiskTableData::RenameField(TQVXCursor* cursor, std::string_view oldName,
                                    std::string_view newName) {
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

void TQVXDiskTableData::DeleteAllIndexes(TQVXCursor* cursor) {
    if (!cursor || !cursor->Exclusive)
        throw EQVXException::CreateFmt(10611, kNotExclusive, TableName());
    const int32_t sessionID = SessionIDOfCursor(cursor);
    CommitIndexChange(sessionID, [&] { TQVXTableData::DeleteAllIndexes(cursor); });
}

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
    TQVXTableData::DropConstraint(cursor, name, force, partnerDropped);
    SaveState(SessionIDOfCursor(cursor));
    SaveMetadata(SessionIDOfCursor(cursor));
}

void TQVXDiskTableData::RenameReferencedTable(TQVXCursor* cursor, std::string_view oldName,
                                              std::string_view newName) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::RenameReferencedTable(cursor, oldName, newName);
    SaveMetadata(SessionIDOfCursor(cursor));
}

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
