// A restructure's or repair's copy taking the place of the table it was made
// from, and what such work cut short by a killed process leaves behind.
//
// The name changes hands in one unit: the copy's entry takes the name and
// loses its mark, and the replaced table's entry takes the copy's former name
// with the mark of a replaced table, whose pages are freed afterwards in the
// unit that removes that entry. So a kill at any point leaves the table whole
// under its name, old or new; a copy whose maker is gone and a replaced table
// whose pages were not freed yet are both recognisable by their marks, and
// FinishInterruptedSwaps removes them.
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/quiet_steps.h"
#include "engine/disk/table_list.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/schema_constraint_def.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/cursor.h"

namespace qvx {

namespace {

constexpr const char* kReplaceInUse = "Error - table '%s' is in use";
constexpr const char* kReplaceMissing = "Table '%s' does not exist in the database file '%s'";

bool LinkedByForeignKeys(TQVXTableData& table) {
    const TQVXConstraintDefs* constraints = table.GetConstraintDefs();
    return constraints && (constraints->HasForeignKeys || constraints->HasForeignKeyActions);
}

}  // namespace

bool TQVXDiskTableData::ReplaceTable(TQVXCursor* cursor, std::string_view replacedName) {
    if (!cursor) throw EQVXException(11506, "Nil pointer occured");
    TQVXLockGuard access(AccessLock, true);
    if (Loaded) throw EQVXException::CreateFmt(10789, kReplaceInUse, TableName());
    const std::string copyName = TableName();
    TQVXDiskTableData replaced(Database);
    replaced.SetTableName(replacedName);
    bool copyListed = false;
    bool replacedListed = false;
    LockTables(false, 10790);
    ThenUnlock(
        [&] {
            copyListed = Database.TableList().FindRecord(copyName, Entry);
            replacedListed = Database.TableList().FindRecord(replacedName, replaced.Entry) &&
                             replaced.Entry.Role == TQVXTableRole::Table;
        },
        [&] { UnlockTables(false, 10794); });
    if (!copyListed)
        throw EQVXException::CreateFmt(10791, kReplaceMissing, copyName, Database.DatabaseFileName);
    if (!replacedListed)
        throw EQVXException::CreateFmt(10780, kReplaceMissing, std::string(replacedName),
                                       Database.DatabaseFileName);

    replaced.LockTableType(kTableLockX, kStructureSessionID, 10783);
    bool copyLocked = false;
    try {
        LockTableType(kTableLockX, kStructureSessionID, 10792);
        copyLocked = true;
        // Either entry may have changed while its lock was waited for.
        replaced.RequireListedEntry();
        RequireListedEntry();
        LoadStructures(kStructureSessionID);
        replaced.LoadStructures(kStructureSessionID);
        // The other tables' references to the copy take the name first, each
        // table in a unit of its own; the copy's own definitions are written
        // for the swap's unit. Until that unit the other tables' partners
        // carry names only: dropping the copy still finds them by name.
        if (LinkedByForeignKeys(*this)) {
            MetadataJoinsSwap = true;
            RenameReferences(cursor, copyName, replacedName);
            MetadataJoinsSwap = false;
        }
        // The replaced table's references to itself follow its entry to the
        // copy's former name, so that its drop knows them for its own.
        if (LinkedByForeignKeys(replaced)) {
            replaced.TQVXTableData::RenameReferencedTable(nullptr, replacedName, copyName);
            replaced.WriteMetadata(kStructureSessionID);
        }
        FreeStructures(kStructureSessionID);
        replaced.FreeStructures(kStructureSessionID);
        LockTables(true, 11507);
        ThenUnlock(
            [&] {
                Database.TableList().ReplaceRecord(replacedName, copyName);
                CommitStructure();
            },
            [&] { UnlockTables(true, 11508); });
    } catch (...) {
        MetadataJoinsSwap = false;
        Quietly([&] { FreeStructures(kStructureSessionID); },
                [&] { replaced.FreeStructures(kStructureSessionID); },
                [&] { Database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] {
                    if (copyLocked) UnlockTableType(kTableLockX, kStructureSessionID, 10793);
                },
                [&] { replaced.UnlockTableType(kTableLockX, kStructureSessionID, 10784); });
        throw;
    }

    // The copy is the table of that name now: what follows cannot undo that,
    // and a failure in it is left to FinishInterruptedSwaps.
    Quietly([&] { UnlockTableType(kTableLockX, kStructureSessionID, 10793); },
            [&] { replaced.UnlockTableType(kTableLockX, kStructureSessionID, 10784); });
    Database.ForgetCopyInMaking(copyName);
    SetTableName(replacedName);
    Entry.TableName = std::string(replacedName).substr(0, kTableNameMaxLength);
    Entry.Role = TQVXTableRole::Table;
    TQVXTableListRecord retired = replaced.Entry;
    retired.TableName = copyName.substr(0, kTableNameMaxLength);
    retired.Role = TQVXTableRole::Replaced;
    Quietly([&] { DropMarkedTable(Database, cursor->Session, retired, true); });
    return true;
}

bool TQVXDiskTableData::DropMarkedTable(TQVXDiskDatabaseData& database, TQVXBaseSession* session,
                                        const TQVXTableListRecord& entry, bool wait) {
    std::lock_guard<std::mutex> serial(database.MarkedTablesMutex());
    TQVXDiskTableData table(database);
    table.SetTableName(entry.TableName);
    table.Entry = entry;
    if (!database.TableLocksManager().LockTable(entry, entry.TableName, nullptr, kTableLockX,
                                                kStructureSessionID, wait))
        return false;
    try {
        TQVXTableListRecord listed;
        if (!table.FindListedEntry(entry.TableName, listed) || listed.TableID != entry.TableID ||
            listed.Role != entry.Role) {
            table.UnlockTableType(kTableLockX, kStructureSessionID, 10784);
            return false;
        }
        table.Entry = listed;
        table.LoadStructures(kStructureSessionID);
        if (LinkedByForeignKeys(table)) {
            // A partner whose table cannot be had stays; the pages go all the
            // same. Once the partners are gone the table forgets its keys, so
            // that a drop run again never takes a partner of the same name
            // made since for another table.
            Quietly([&] { table.TQVXTableData::DeleteTable(session, true, false); });
            table.WriteWithoutForeignKeys();
            table.CommitStructure();
        }
        table.FreeStructures(kStructureSessionID);
        table.DropStoredTable();
    } catch (...) {
        Quietly([&] { table.FreeStructures(kStructureSessionID); },
                [&] { database.DiskPageManager().RollbackPages(kStructureSessionID); },
                [&] { table.UnlockTableType(kTableLockX, kStructureSessionID, 10784); });
        throw;
    }
    table.UnlockTableType(kTableLockX, kStructureSessionID, 10784);
    return true;
}

void TQVXDiskTableData::WriteWithoutForeignKeys() {
    TQVXConstraintDefs* constraints = GetConstraintDefs();
    if (!constraints) return;
    bool removed = false;
    for (int32_t i = constraints->GetCount() - 1; i >= 0; --i) {
        const auto type = constraints->GetConstraintDef(i)->ConstraintType;
        if (type != kConstraintForeignKey && type != kConstraintForeignKeyAction) continue;
        constraints->Delete(i);
        removed = true;
    }
    constraints->HasForeignKeys = false;
    constraints->HasForeignKeyActions = false;
    if (!removed) return;
    ConstraintManager->NoConstraints = constraints->GetCount() == 0;
    WriteMetadata(kStructureSessionID);
}

void FinishInterruptedSwaps(TQVXDiskDatabaseData& database, TQVXBaseSession* session) noexcept {
    std::vector<TQVXTableListRecord> marked;
    try {
        marked = database.MarkedEntries();
    } catch (...) {
        return;
    }
    for (const TQVXTableListRecord& entry : marked) {
        Quietly([&] {
            if (entry.Role == TQVXTableRole::Replaced ||
                (entry.Role == TQVXTableRole::Copy && !database.CopyMakerMayLive(entry)))
                TQVXDiskTableData::DropMarkedTable(database, session, entry, false);
        });
    }
}

}  // namespace qvx
