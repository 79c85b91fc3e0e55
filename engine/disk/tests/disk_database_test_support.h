// Pieces shared by the disk database tests and their helper program.
#pragma once

#include <string>

#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/table_list.h"
#include "engine/disk/table_locks_file.h"
#include "engine/foundation/exception.h"

namespace qvx::testing {

// Enters a table in the open database's list with a locks file of its own, as
// the disk tables do when they create one (no data files); its TableID.
inline int32_t AddListedTable(TQVXDiskDatabaseData& database, const std::string& name) {
    if (!database.LockTables(true)) throw EQVXException(1, "Tables byte busy");
    try {
        TQVXTableListFile& list = database.TableList();
        TQVXTableListRecord record;
        record.TableName = name;
        record.TableID = list.NextTableID();
        TQVXTableLocksFile locks(database.InternalFileStore(), database.GetLockParams());
        record.LocksFirstPage = locks.CreateFile(database.MaxSessionCount, record.TableID);
        list.AddRecord(record);
        database.DiskPageManager().CommitPages(-2);
        database.UnlockTables(true);
        return record.TableID;
    } catch (...) {
        database.DiskPageManager().RollbackPages(-2);
        database.UnlockTables(true);
        throw;
    }
}

}  // namespace qvx::testing
