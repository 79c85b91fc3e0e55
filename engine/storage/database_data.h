// The engine-side object of one open database: the sessions connected to it,
// the table objects open in it, its object-ID sequence and its page manager.
// It is the abstract base of the three storage kinds: the disk database (one
// object per database file, shared by the sessions of the process), the
// in-memory database "MEMORY" and the temporary database "TEMP". Sessions
// reach a database only through the virtual operations below; most answer
// with harmless defaults here and are real only for disk databases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/record_id.h"
#include "engine/foundation/rw_lock.h"
#include "engine/foundation/schema_sequence_def.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_data.h"

namespace qvx {

class TQVXBaseSession;
class TQVXCursor;

// Table lock types of LockTableByName and UnlockTableByName.
constexpr uint8_t kTableLockIS = 0;
constexpr uint8_t kTableLockS = 1;
constexpr uint8_t kTableLockIRW = 2;
constexpr uint8_t kTableLockRW = 3;
constexpr uint8_t kTableLockX = 5;

// One table a session holds locks on, with the locks counted by type; a
// transaction keeps one per table it locked, and the disk database reports
// the session's locked tables in this form.
struct TQVXLockedTable {
    std::string TableName;  // at most 255 characters; upper-cased by the transaction
    int32_t TableID = 0;    // set by the disk engine; 0 in a transaction's own entries
    int32_t XLocks = 0;
    int32_t ISLocks = 0;
    int32_t SLocks = 0;
    int32_t IRWLocks = 0;
    int32_t RWLocks = 0;
    bool RecordLocked = false;  // an edit lock on a record of the table
    TQVXRecordID LockedRecordID;
};

class TQVXDatabaseData {
  public:
    // The lock (owned by this object), empty lists and the object-ID sequence
    // (Cardinal, 0 to 4294967295, last value 0, step 1, cycled); no page manager.
    TQVXDatabaseData();
    // Frees every open table object and leaves the engine's list of databases.
    // Never fails.
    virtual ~TQVXDatabaseData();
    TQVXDatabaseData(const TQVXDatabaseData&) = delete;
    TQVXDatabaseData& operator=(const TQVXDatabaseData&) = delete;

    // ---- Virtual operations, in slot order ----

    // Base: AddSession / RemoveSession.
    virtual void ConnectSession(TQVXBaseSession& session);
    virtual void DisconnectSession(TQVXBaseSession& session);
    // Base: nothing (the disk database frees itself when no session is left).
    virtual void ReleaseIfUnused() {}
    // Appends the name of every open table object, under the read lock.
    virtual void GetTableNames(std::vector<std::string>& names);
    // False for an empty name (without taking the lock); else whether an open
    // table object carries the name, under the read lock.
    virtual bool TableExists(std::string_view name);
    virtual void CreateDatabase(TQVXBaseSession& session) {}
    // Creates the table object for the cursor's table name and adds it
    // (AddTableData). GetTableData calls it with the write lock held.
    virtual TQVXTableData* CreateTableData(TQVXCursor& cursor) = 0;
    // The open table object of the cursor's table name, or nullptr, under the read lock.
    virtual TQVXTableData* FindTableData(TQVXCursor& cursor);
    // FindTableData, else CreateTableData, as one step under the write lock, so
    // that two sessions opening a table at once share one table object.
    virtual TQVXTableData* GetTableData(TQVXCursor& cursor);
    virtual void FlushBuffers() {}
    virtual double GetDatabaseVersion(TQVXBaseSession& session) { return 0.0; }
    virtual int32_t GetPageCount(TQVXBaseSession& session) { return 0; }
    virtual int32_t GetFreePageCount(TQVXBaseSession& session) { return 0; }
    virtual bool IsEncrypted(TQVXBaseSession& session) { return false; }
    virtual bool IsPasswordSet(TQVXBaseSession& session) { return true; }
    // Whether the session's encryption settings open the database (disk
    // databases; they also hand the file's algorithm and mode to the session).
    virtual bool CheckPassword(TQVXBaseSession& session) { return true; }
    // Writes a copy of the executable with the database file appended (disk databases).
    virtual void AppendToExecutable(TQVXBaseSession& session, std::string_view executableFileName,
                                    std::string_view outputFileName) {}
    virtual void RemoveFromExecutable(TQVXBaseSession& session) {}
    virtual bool ExecutableContainsDatabase(TQVXBaseSession& session) { return false; }
    // Appends one entry per table the session holds a lock on (disk databases).
    virtual void GetSessionLockedTables(int32_t sessionID, std::vector<TQVXLockedTable>& tables) {}
    // Takes one table lock of the type for the session and counts it in the
    // entry's counters (disk databases); true here.
    virtual bool LockTableByName(std::string_view name, int32_t sessionID,
                                 TQVXLockedTable& counters, uint8_t lockType) {
        return true;
    }
    // Releases the session's locks counted in the entry (disk databases); true here.
    virtual bool UnlockTableByName(std::string_view name, int32_t sessionID,
                                   TQVXLockedTable& counters) {
        return true;
    }
    virtual void RemoveSessionLocks(int32_t sessionID) {}

    // ---- Operations of the base ----

    // Enter and leave the lock (re-entrant for the holding thread).
    void BeginAccess(bool forWrite);
    void EndAccess();

    // The smallest positive number no connected session has as its SessionID.
    int32_t GetFreeSessionID();
    // Frees every open table object under the write lock; a table whose
    // PrepareFree raises is freed all the same.
    void FreeAllTableData();
    void AddTableData(TQVXTableData* tableData);  // takes ownership
    // Forgets the table object (does not free it).
    void RemoveTableData(TQVXTableData* tableData);
    void AddSession(TQVXBaseSession* session);
    void RemoveSession(TQVXBaseSession* session);
    int32_t GetSessionCount();
    // Next value of the object-ID sequence (1, 2, 3, ...). A value past the
    // 32-bit signed range is a range error, and the sequence stays where it was.
    int32_t GetNextObjectID();
    // Empties the page manager's shared clean-page list, when there is one.
    void ClearPageCache();

    // The open table object carrying the name, or nullptr, under the read lock.
    TQVXTableData* FindTableDataByName(std::string_view name);

    // The lists, for callers that hold the lock (BeginAccess) while they read them.
    const std::vector<TQVXTableData*>& TableDataListLocked() const { return tableDataList_; }
    const std::vector<TQVXBaseSession*>& SessionsLocked() const { return sessions_; }

    // "MEMORY", "TEMP", or the file name of a disk database.
    std::string DatabaseName;
    std::u16string DatabaseFileNameUnicode;
    std::unique_ptr<TQVXSequenceDef> ObjectIDSequence;
    // The disk database's page store; nullptr here and for MEMORY and TEMP,
    // whose tables own their page stores.
    std::unique_ptr<TQVXPageManager> PageManager;

  protected:
    TQVXReadWriteThreadSyncByCriticalSections Lock;

  private:
    friend class TQVXTableData;
    // Called by a table object's destructor: removes it without taking the
    // lock when the database frees it (it holds the lock then).
    void DetachTableData(TQVXTableData* tableData);
    TQVXTableData* FindTableDataUnlocked(std::string_view name) const;

    std::vector<TQVXBaseSession*> sessions_;     // not owned
    std::vector<TQVXTableData*> tableDataList_;  // owned; an element may be nil
};

}  // namespace qvx
