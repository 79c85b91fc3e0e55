// One disk database file as the sessions of this process see it. The object is
// shared by every session of the process that uses the file and is listed in
// the engine's database list (made by NewDiskDatabase, freed by its own
// ReleaseIfUnused once no session is left).
//
// The file is open exactly while a session is connected: the first
// ConnectSession opens it with the page manager, the system directory, the
// active-sessions file, the table list and the table locks manager, and the
// last DisconnectSession closes it again. Questions about a file that is not
// open here (version, page count, encryption, password, appended database)
// are answered through a temporary page manager.
//
// SessionIDs: with the file opened exclusively the smallest positive number
// no connected session uses (1, 2, ...; no byte locks); otherwise the first
// slot of the active-sessions file this process can lock (0 ... Max - 1),
// given back when the session disconnects or its connection is refused.
//
// Threads: connecting, disconnecting, opening and closing run under the
// object's write lock. The password and encryption settings are wiped when
// the file is closed, after a refused open or a creation, and when the object
// is destroyed: a closed object keeps no secret.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/disk/database_header.h"
#include "engine/disk/lock_retry.h"
#include "engine/disk/table_list_record.h"
#include "engine/foundation/encryption.h"
#include "engine/storage/database_data.h"

namespace qvx {

class TQVXDiskInternalFileStore;
class TQVXDiskPageManager;
class TQVXTableListFile;
class TQVXTableLocksManager;

// The most sessions one process may connect to one database.
constexpr int32_t kMaxDatabaseConnections = 1000000;

class TQVXDiskDatabaseData : public TQVXDatabaseData {
  public:
    // No page manager, system files or locks manager; not listed.
    TQVXDiskDatabaseData();
    // Closes a file still open without reporting failures, wipes the secrets
    // and leaves the engine's list. Never fails.
    ~TQVXDiskDatabaseData() override;

    // The session's file names, the four options, its encryption settings and
    // its lock parameters.
    void TakeSessionSettings(const TQVXBaseSession& session);

    // ---- Virtual operations of the database contract ----

    // Opens the file for the first session, gives the session its SessionID
    // and the file's settings, and registers it. 10843 / 11334 when the
    // connection limit is exceeded; a slot taken for a refused connection is
    // given back, and a file this call opened is closed, before the error.
    // A call that opened the file for writing then finishes what processes
    // that died in a restructure or repair left (FinishInterruptedSwaps).
    void ConnectSession(TQVXBaseSession& session) override;
    // Unregisters the session and gives back its slot; closes the file after
    // the last session.
    void DisconnectSession(TQVXBaseSession& session) override;
    // Frees the object (made with new) when no session is connected; 10499
    // while the file is still open.
    void ReleaseIfUnused() override;
    // Under the shared "Tables" lock byte (10612 / 10613, 10614 / 10615).
    void GetTableNames(std::vector<std::string>& names) override;
    bool TableExists(std::string_view name) override;
    // Makes a new file with its system files and closes it again.
    void CreateDatabase(TQVXBaseSession& session) override;
    // A disk table object from the registered factory, added to the open tables.
    TQVXTableData* CreateTableData(TQVXCursor& cursor) override;
    void FlushBuffers() override;
    double GetDatabaseVersion(TQVXBaseSession& session) override;
    int32_t GetPageCount(TQVXBaseSession& session) override;
    int32_t GetFreePageCount(TQVXBaseSession& session) override;
    // False, and CheckPassword true, when a file not open here cannot be opened.
    bool IsEncrypted(TQVXBaseSession& session) override;
    bool IsPasswordSet(TQVXBaseSession& session) override;
    bool CheckPassword(TQVXBaseSession& session) override;
    void AppendToExecutable(TQVXBaseSession& session, std::string_view executableFileName,
                            std::string_view outputFileName) override;
    // Refused (11297) for a database that is a file of its own.
    void RemoveFromExecutable(TQVXBaseSession& session) override;
    bool ExecutableContainsDatabase(TQVXBaseSession& session) override;
    void GetSessionLockedTables(int32_t sessionID, std::vector<TQVXLockedTable>& tables) override;
    bool LockTableByName(std::string_view name, int32_t sessionID, TQVXLockedTable& counters,
                         uint8_t lockType) override;
    bool UnlockTableByName(std::string_view name, int32_t sessionID,
                           TQVXLockedTable& counters) override;
    void RemoveSessionLocks(int32_t sessionID) override;

    // ---- Operations of the disk database ----

    // Opens the file and its system files with the session's settings; 10498
    // when it is open already. On failure everything opened is freed again.
    void Open(TQVXBaseSession& session);
    // Frees the open tables, the locks manager and the system files, then
    // closes the file. Goes on after a failure and raises the first one.
    void Close();
    bool IsOpen() const { return PageManager != nullptr; }

    // The table's record in the table list (no lock byte; callers hold it
    // when they need it).
    bool FindTableEntry(std::string_view tableName, TQVXTableListRecord& record);
    // The "Tables" lock byte, non-waiting (callers retry with RetryLockWithFlag).
    bool LockTables(bool exclusive);
    bool UnlockTables(bool exclusive);

    // What the disk tables use while the file is open (11335 when it is not).
    // The table list is read and changed under the object's write lock
    // (BeginAccess(true)); the locks manager has a lock of its own, and table
    // lock requests, which may wait, are made without the object's lock.
    TQVXDiskPageManager& DiskPageManager();
    TQVXTableListFile& TableList();
    TQVXTableLocksManager& TableLocksManager();
    TQVXDiskInternalFileStore& InternalFileStore();
    const TQVXLockParams& GetLockParams() const { return LockParams; }

    // ---- Copies of restructures and repairs (TQVXTableRole) ----
    // The copy of that name is being made by this process (noted before its
    // entry is committed, forgotten once it took another table's place or
    // was dropped; all forgotten when the file closes).
    void NoteCopyInMaking(std::string_view name);
    void ForgetCopyInMaking(std::string_view name);
    // Whether the maker of a copy may still be at work on it: this process
    // makes it, or the maker shared the file and its session slot is held by
    // a session of another process. False proves the maker gone: a process
    // that held the file alone has let it go, and a slot free, or one of this
    // process's sessions, is no longer the maker's.
    bool CopyMakerMayLive(const TQVXTableListRecord& copy);
    // The entries of the table list whose role is not that of a table, read
    // under the shared "Tables" lock (10612 / 10613).
    std::vector<TQVXTableListRecord> MarkedEntries();
    // Held while a marked table is dropped, so that two threads of this
    // process (whose X locks of session -2 would not exclude each other)
    // never free the same pages.
    std::mutex& MarkedTablesMutex();

    std::string DatabaseFileName;
    TQVXLockParams LockParams;
    int32_t MaxSessionCount = 0;
    int32_t PageSize = 0;
    int32_t ExtentPageCount = 0;
    int32_t RandomSearchRetryCount = 0;
    TQVXCryptoInfo CryptoInfo;
    // The most sessions of this process on the file; lowered only by tests,
    // which cannot connect a million sessions.
    int32_t ConnectionLimitCap = kMaxDatabaseConnections;

  private:
    struct OpenFiles;

    // The page manager of the open file, or nullptr.
    TQVXDiskPageManager* OpenPageManager() const;
    TQVXDiskPageManager& RequireOpen(std::string_view operation) const;
    // ConnectSession's work under the object's lock; true when it opened the file.
    bool ConnectUnderLock(TQVXBaseSession& session);
    // Whether the session is one of the connected ones.
    bool IsConnected(const TQVXBaseSession& session);
    // Gives the slot back and closes a file this connection opened, keeping
    // the error that refused the connection.
    void UndoConnect(int32_t slot, bool opened) noexcept;
    // Takes the shared "Tables" lock byte with retries, raising lockError.
    void LockTablesShared(int32_t lockError);
    void UnlockTablesShared(int32_t unlockError);
    // Runs read on the table list under the shared "Tables" lock; a failure
    // of read lets the lock go before it is passed on.
    template <class Read>
    void ReadTableList(std::string_view operation, int32_t lockError, int32_t unlockError,
                       Read read);
    // The file's header: this object's when the file is open here (read again
    // under the free-space lock byte with lockedRead), else read through a
    // temporary read-only, shared open without the key check.
    TQVXDatabaseHeader ReadHeaderOf(const TQVXBaseSession& session, bool lockedRead);

    std::unique_ptr<OpenFiles> Files;
    // The name and entry FindTableEntry found last (under Lock); the name is
    // empty when that look-up found nothing.
    std::string LastFoundName;
    TQVXTableListRecord LastFoundEntry;
};

// A disk database object for the session's file (its settings taken), as the
// engine's database list makes it.
TQVXDiskDatabaseData* NewDiskDatabaseData(const TQVXBaseSession& session);

// Registers the disk engine with the engine's database list, so that sessions
// of disk files get TQVXDiskDatabaseData objects. Called once at start-up.
void InstallDiskDatabase();

}  // namespace qvx
