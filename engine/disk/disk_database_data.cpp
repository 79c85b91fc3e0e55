/*
 * Keeps one disk database open for the sessions of this process, and also creates databases and
 * answers questions about closed ones. The page manager and the system files built over it are
 * made together when the database is opened and freed together, the files first, when the last
 * session leaves. Lock guards the shared state and is taken again by nested calls on the same
 * thread, so it must allow that. Access by other processes is settled through the sessions file,
 * the Tables lock byte and the table locks manager.
 */
#include "engine/disk/disk_database_data.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/disk/database_appending.h"
#include "engine/disk/disk_page_manager.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/disk_table_data_factory.h"
#include "engine/disk/free_space_manager.h"
#include "engine/disk/internal_file_disk_store.h"
#include "engine/disk/sessions_file.h"
#include "engine/disk/system_directory.h"
#include "engine/disk/table_list.h"
#include "engine/disk/table_lock_manager.h"
#include "engine/disk/table_locks_file.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/session.h"

namespace qvx {

constexpr int32_t kSystemSessionID = -2;

// The system files and the locks manager of the open file, freed in the
// reverse order of their members.
struct TQVXDiskDatabaseData::OpenFiles {
    // Members are built in the order they are declared, whatever this list says: LocksSource and
    // Sessions take Store, so Store has to stay above them.
    explicit OpenFiles(TQVXDiskPageManager& pm, const TQVXLockParams& lockParams)
        : Store(pm), LocksSource(Store, lockParams), Directory(pm), Sessions(Store), Tables(pm) {}

    TQVXDiskInternalFileStore Store;
    TQVXTableLocksFileSource LocksSource;
    TQVXSystemDirectory Directory;
    TQVXActiveSessionsFile Sessions;
    TQVXTableListFile Tables;
    std::unique_ptr<TQVXTableLocksManager> Locks;
    // Name hashes of the copies this process makes (see NoteCopyInMaking).
    std::mutex CopiesLock;
    // A name noted twice stands here twice, and forgetting it removes one of them. Read and
    // changed under CopiesLock.
    std::vector<uint32_t> CopiesInMaking;
    std::mutex MarkedTables;
};

namespace {

// The clean pages a cache of cacheSize KiB holds; never fewer than the
// engine's base capacity (kPageCacheCapacity).
int32_t CachedPageLimit(int32_t cacheSize, uint16_t pageSize) {
    if (pageSize == 0) return kPageCacheCapacity;
    // Widened before the multiplication: 4194304 KiB times 1024 is 2^32, too large for 32 bits. A
    // cache of 8192 KiB with pages of 4096 bytes gives 2048 pages, raised to the base capacity if
    // that is larger.
    const int64_t pages = static_cast<int64_t>(std::max(cacheSize, 0)) * 1024 / pageSize;
    return static_cast<int32_t>(std::clamp<int64_t>(pages, kPageCacheCapacity, INT32_MAX));
}

// A page manager opened on the session's file only to look at it: read only,
// shared, without the key check.
std::unique_ptr<TQVXDiskPageManager> OpenForQuestions(const TQVXBaseSession& session) {
    auto pm =
        std::make_unique<TQVXDiskPageManager>(TQVXLockParams{session.RetryCount, session.Delay});
    bool readOnly = true;
    pm->OpenDatabaseFile(session.DatabaseFileName, session.DatabaseFileNameUnicode, readOnly, false,
                         true);
    return pm;
}

// The encryption settings as a session and the database hold them after a
// connection or a password check: the file's algorithm and mode with the
// session's key, password and initialisation vector.
void CopyCryptoSettings(const TQVXCryptoInfo& from, TQVXCryptoInfo& to) {
    if (&from == &to) return;
    to.Key = from.Key;
    to.KeySize = from.KeySize;
    std::copy(std::begin(from.InitVector), std::end(from.InitVector), std::begin(to.InitVector));
    to.Password = from.Password;
    to.CryptoAlgorithm = from.CryptoAlgorithm;
    to.CryptoMode = from.CryptoMode;
    to.UseInitVector = from.UseInitVector;
}

// The file decides the cipher, the session only the key. Without a cipher the mode is stored as 0,
// so a leftover mode is not carried along.
void SetFileCipher(TQVXCryptoInfo& info, uint8_t algorithm, uint8_t mode) {
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = algorithm == craNone ? 0 : mode;
}

}  // namespace

TQVXDiskDatabaseData::TQVXDiskDatabaseData() = default;

TQVXDiskDatabaseData::~TQVXDiskDatabaseData() {
    try {
        Close();  // wipes the secrets as well
    } catch (...) {
        // Close reports failures; a destructor cannot.
    }
}

// Takes what the session asks for. Open later replaces the session count, page size and extent
// size with what the file holds, so here they matter for creating a database. Takes no lock
// itself: CreateDatabase holds Lock, and NewDiskDatabaseData calls it on an object nobody else has
// yet.
void TQVXDiskDatabaseData::TakeSessionSettings(const TQVXBaseSession& session) {
    DatabaseFileName = session.DatabaseFileName;
    DatabaseName = session.DatabaseFileName;
    DatabaseFileNameUnicode = session.DatabaseFileNameUnicode;
    MaxSessionCount = session.MaxSessionCount;
    PageSize = session.PageSize;
    ExtentPageCount = session.ExtentPageCount;
    RandomSearchRetryCount = session.RandomSearchRetryCount;
    LockParams = {session.RetryCount, session.Delay};
    CopyCryptoSettings(session.CryptoInfo, CryptoInfo);
}

// ---------------------------------------------------------------- open / close

TQVXDiskPageManager* TQVXDiskDatabaseData::OpenPageManager() const {
    return static_cast<TQVXDiskPageManager*>(PageManager.get());
}

// Also serves as the check for Files: Open sets and Close clears both, so callers that passed here
// may use Files.
TQVXDiskPageManager& TQVXDiskDatabaseData::RequireOpen(std::string_view operation) const {
    if (TQVXDiskPageManager* pm = OpenPageManager()) return *pm;
    throw EQVXException::CreateFmt(11335, "Error - database file %s is not open (%s)",
                                   DatabaseFileName, std::string(operation));
}

// Builds the page manager and the system files in locals and hands them to the members at the end,
// so a failed open leaves the object closed. The order is fixed: the file's header gives the page
// size and the counter, and the directory loaded with that counter gives the first pages of the
// sessions file and the table list.
void TQVXDiskDatabaseData::Open(TQVXBaseSession& session) {
    TQVXLockGuard guard(Lock, true);
    // Refused before anything is taken over: the open file keeps its settings.
    if (PageManager) {
        throw EQVXException::CreateFmt(10498, "Error - database file %s is in use.",
                                       DatabaseFileName);
    }
    LockParams = {session.RetryCount, session.Delay};
    DatabaseFileName = session.DatabaseFileName;
    DatabaseFileNameUnicode = session.DatabaseFileNameUnicode;
    CopyCryptoSettings(session.CryptoInfo, CryptoInfo);
    auto pm = std::make_unique<TQVXDiskPageManager>(LockParams);
    std::unique_ptr<OpenFiles> files;
    try {
        CopyCryptoSettings(CryptoInfo, pm->CryptoInfo);
        pm->OpenDatabaseFile(DatabaseFileName, DatabaseFileNameUnicode, session.ReadOnly,
                             session.Exclusive, false);
        SetFileCipher(CryptoInfo, pm->CryptoInfo.CryptoAlgorithm, pm->CryptoInfo.CryptoMode);
        pm->MaxCachedPages = CachedPageLimit(session.PageCacheSize, pm->Header.PageSize);

        files = std::make_unique<OpenFiles>(*pm, LockParams);
        // The counter the header read of the file's open found dates the
        // directory's pages: none of them is cached yet.
        files->Directory.Load(static_cast<int32_t>(pm->Header.ChangeCounter));
        // A guard that is not granted leaves the sessions file closed; the
        // first Connect then names the closed file.
        files->Sessions.OpenFile(files->Directory.GetFirstPage(kSystemFileActiveSessions));
        files->Tables.OpenFile(files->Directory.GetFirstPage(kSystemFileTableList));
        files->Locks = std::make_unique<TQVXTableLocksManager>(
            files->LocksSource, TQVXTableLocksSettings{LockParams.RetryCount, LockParams.Delay,
                                                       pm->Exclusive, DatabaseFileName});
    } catch (...) {
        // The system files work over the page manager and have to go first.
        files.reset();
        pm.reset();  // closes the file quietly and wipes its secrets
        WipeCryptoInfo(CryptoInfo);
        throw;
    }
    MaxSessionCount = static_cast<int32_t>(files->Sessions.GetSize());
    PageSize = pm->Header.PageSize;
    ExtentPageCount = pm->Header.ExtentPageCount;
    RandomSearchRetryCount = session.RandomSearchRetryCount;
    // Moving a unique_ptr cannot throw, so both members are set or neither is.
    Files = std::move(files);
    PageManager = std::move(pm);
}

// Goes on to the later steps when an earlier one failed, then raises the first failure, so one
// error does not keep the secrets in memory. On a closed object the steps for the file are
// skipped, which the destructor relies on.
void TQVXDiskDatabaseData::Close() {
    TQVXLockGuard guard(Lock, true);
    std::exception_ptr first;
    const auto attempt = [&](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    // Table objects work on the page manager: they go before it.
    attempt([&] { FreeAllTableData(); });
    if (Files) {
        attempt([&] {
            if (Files->Locks) Files->Locks->Close();
        });
        Files.reset();
    }
    // Closed explicitly so a failure is reported; the reset that follows would close quietly.
    if (TQVXDiskPageManager* pm = OpenPageManager()) attempt([&] { pm->Close(); });
    PageManager.reset();
    WipeCryptoInfo(CryptoInfo);
    if (first) std::rethrow_exception(first);
}

// ---------------------------------------------------------------- sessions

bool TQVXDiskDatabaseData::IsConnected(const TQVXBaseSession& session) {
    TQVXLockGuard guard(Lock, false);
    const auto& sessions = SessionsLocked();
    return std::find(sessions.begin(), sessions.end(), &session) != sessions.end();
}

// A slot of -1 means none was taken. The file is closed only if this connection opened it, because
// other sessions may be using one that was open before. Nothing escapes, so the caller can rethrow
// the refusal itself.
void TQVXDiskDatabaseData::UndoConnect(int32_t slot, bool opened) noexcept {
    try {
        if (slot >= 0 && Files) Files->Sessions.Disconnect(slot);
    } catch (...) {
        // The refusal is what the caller reports; a slot that cannot be let
        // go is freed with the file at the latest.
    }
    if (opened) {
        try {
            Close();
        } catch (...) {
        }
    }
}

void TQVXDiskDatabaseData::ConnectSession(TQVXBaseSession& session) {
    // The first connection of this process to a file it may write finishes
    // what restructures and repairs of processes that died left behind.
    if (ConnectUnderLock(session) && !session.ReadOnly) FinishInterruptedSwaps(*this, &session);
}

// Opens the file if needed, picks an ID, fills the session with the file's settings, tests the
// limits and only then adds the session through the base class. A throw along the way puts the old
// ID back, frees the slot and closes a file opened here. The result tells whether this call opened
// the file.
bool TQVXDiskDatabaseData::ConnectUnderLock(TQVXBaseSession& session) {
    TQVXLockGuard guard(Lock, true);
    bool opened = false;
    int32_t slot = -1;
    const int32_t previousID = session.SessionID;
    try {
        if (!PageManager) {
            Open(session);
            opened = true;
        }
        const bool exclusive = OpenPageManager()->Exclusive;
        int32_t sessionID;
        // A file held alone has no sessions of other processes, so the ID is picked within this
        // object and no slot is taken. In a shared file the slot number is the ID, which keeps IDs
        // distinct between processes.
        if (exclusive) {
            sessionID = GetFreeSessionID();
        } else {
            slot = Files->Sessions.Connect();
            sessionID = slot;
        }
        session.SessionID = sessionID;
        const int32_t limit =
            exclusive ? ConnectionLimitCap : std::min(MaxSessionCount, ConnectionLimitCap);
        session.MaxSessionCount = MaxSessionCount;
        session.PageSize = PageSize;
        session.ExtentPageCount = ExtentPageCount;
        CopyCryptoSettings(CryptoInfo, session.CryptoInfo);
        constexpr const char* kTooMany =
            "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d";
        // This session is not counted yet: with a limit of 5, four connected sessions let it in
        // and five do not.
        if (GetSessionCount() >= limit) throw EQVXException::CreateFmt(10843, kTooMany, limit);
        if (sessionID > limit) throw EQVXException::CreateFmt(11334, kTooMany, limit);
        TQVXDatabaseData::ConnectSession(session);
    } catch (...) {
        session.SessionID = previousID;
        UndoConnect(slot, opened);
        throw;
    }
    return opened;
}

// Does nothing for a session that is not connected. A failure to free the slot is kept until the
// file has been closed after the last session; should Close throw as well, its error is the one
// that gets out.
void TQVXDiskDatabaseData::DisconnectSession(TQVXBaseSession& session) {
    TQVXLockGuard guard(Lock, true);
    if (!IsConnected(session)) return;
    TQVXDatabaseData::DisconnectSession(session);
    std::exception_ptr failure;
    TQVXDiskPageManager* pm = OpenPageManager();
    if (pm && !pm->Exclusive && Files) {
        try {
            Files->Sessions.Disconnect(session.SessionID);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (GetSessionCount() == 0) Close();
    if (failure) std::rethrow_exception(failure);
}

// Returns with nothing done while sessions remain, and refuses when none remain but the file is
// open. Otherwise the object frees itself: it must have come from new, and the caller may not
// touch it afterwards.
void TQVXDiskDatabaseData::ReleaseIfUnused() {
    {
        // The guard has to end before the delete, because Lock is a member of the object.
        TQVXLockGuard guard(Lock, false);
        if (GetSessionCount() > 0) return;
        if (PageManager) throw EQVXException(10499, "Error - database file is not closed");
    }
    delete this;
}

// ---------------------------------------------------------------- tables

void TQVXDiskDatabaseData::LockTablesShared(int32_t lockError) {
    TQVXDiskPageManager& pm = RequireOpen("LockTables");
    if (!RetryLockWithFlag(LockParams, 0, [&](uint8_t) { return pm.LockTablesByte(false); })) {
        throw EQVXException::CreateFmt(lockError, "Error locking Tables in database '%s'",
                                       DatabaseFileName);
    }
}

void TQVXDiskDatabaseData::UnlockTablesShared(int32_t unlockError) {
    if (!RequireOpen("UnlockTables").UnlockTablesByte(false)) {
        throw EQVXException::CreateFmt(unlockError, "Error unlocking Tables in database '%s'",
                                       DatabaseFileName);
    }
}

// Runs read between taking and releasing the shared Tables lock byte. When read throws, the result
// of the unlock is ignored so the first error is the one reported; after a good read a failed
// unlock raises unlockError.
template <class Read>
void TQVXDiskDatabaseData::ReadTableList(std::string_view operation, int32_t lockError,
                                         int32_t unlockError, Read read) {
    LockTablesShared(lockError);
    try {
        read(Files->Tables);
    } catch (...) {
        RequireOpen(operation).UnlockTablesByte(false);
        throw;
    }
    UnlockTablesShared(unlockError);
}

void TQVXDiskDatabaseData::GetTableNames(std::vector<std::string>& names) {
    TQVXLockGuard guard(Lock, true);
    ReadTableList("GetTableNames", 10612, 10613,
                  [&](TQVXTableListFile& tables) { tables.GetNames(names); });
}

bool TQVXDiskDatabaseData::TableExists(std::string_view name) {
    TQVXLockGuard guard(Lock, true);
    bool exists = false;
    ReadTableList("TableExists", 10614, 10615,
                  [&](TQVXTableListFile& tables) { exists = tables.Exists(name); });
    return exists;
}

bool TQVXDiskDatabaseData::FindTableEntry(std::string_view tableName, TQVXTableListRecord& record) {
    TQVXLockGuard guard(Lock, true);
    // Cleared first, so a miss or a throw leaves no older entry for LockTableByName to reuse.
    LastFoundName.clear();
    if (!TableList().FindRecord(tableName, record)) return false;
    LastFoundName = tableName;
    LastFoundEntry = record;
    return true;
}

bool TQVXDiskDatabaseData::LockTables(bool exclusive) {
    // Makes a single attempt and returns its outcome, where LockTablesShared tries again as
    // LockParams allows and then raises.
    return RequireOpen("LockTables").LockTablesByte(exclusive);
}

bool TQVXDiskDatabaseData::UnlockTables(bool exclusive) {
    return RequireOpen("UnlockTables").UnlockTablesByte(exclusive);
}

TQVXTableData* TQVXDiskDatabaseData::CreateTableData(TQVXCursor& cursor) {
    std::unique_ptr<TQVXTableData> table = NewDiskTableData(*this, cursor);
    AddTableData(table.get());  // on failure the table is freed here
    return table.release();
}

// ---------------------------------------------------------------- copies

void TQVXDiskDatabaseData::NoteCopyInMaking(std::string_view name) {
    RequireOpen("NoteCopyInMaking");
    std::lock_guard<std::mutex> guard(Files->CopiesLock);
    // The name is cut here and in ForgetCopyInMaking alike, or a long name would be noted under
    // one hash and sought under another.
    Files->CopiesInMaking.push_back(GetNameHash(name.substr(0, kTableNameMaxLength)));
}

void TQVXDiskDatabaseData::ForgetCopyInMaking(std::string_view name) {
    if (!Files) return;
    std::lock_guard<std::mutex> guard(Files->CopiesLock);
    std::vector<uint32_t>& copies = Files->CopiesInMaking;
    const auto it =
        std::find(copies.begin(), copies.end(), GetNameHash(name.substr(0, kTableNameMaxLength)));
    if (it != copies.end()) copies.erase(it);
}

// Answers whether the maker of a marked copy could still be at work, settling the clear cases
// first and asking the sessions file last. Another name with an equal hash among the notes can
// only turn the answer to true.
bool TQVXDiskDatabaseData::CopyMakerMayLive(const TQVXTableListRecord& copy) {
    TQVXDiskPageManager& pm = RequireOpen("CopyMakerMayLive");
    {
        std::lock_guard<std::mutex> guard(Files->CopiesLock);
        const std::vector<uint32_t>& copies = Files->CopiesInMaking;
        if (std::find(copies.begin(), copies.end(), GetNameHash(copy.TableName)) != copies.end())
            return true;
    }
    // A file held alone has no other process that could be the maker, and the notes of this one
    // were searched above.
    if (pm.Exclusive || copy.MakerAlone) return false;
    {
        // A maker ID that belongs to a session of this process, with no note found above, means
        // the copy is not being made any more: with MakerSessionID 3 and an own session 3 the
        // answer is false.
        TQVXLockGuard guard(Lock, false);
        for (const TQVXBaseSession* session : SessionsLocked())
            if (session->SessionID == copy.MakerSessionID) return false;
    }
    // Slot 3 may still be the maker's or have been taken again by a later session; a taken slot
    // answers true in either case.
    return Files->Sessions.IsSlotTaken(copy.MakerSessionID);
}

// The records are copies, and the Tables lock byte is free again on return, so another process may
// have changed the list by the time they are used.
std::vector<TQVXTableListRecord> TQVXDiskDatabaseData::MarkedEntries() {
    TQVXLockGuard guard(Lock, true);
    std::vector<TQVXTableListRecord> marked;
    ReadTableList("MarkedEntries", 10612, 10613,
                  [&](TQVXTableListFile& tables) { marked = tables.MarkedRecords(); });
    return marked;
}

// The mutex lives in Files, so it must not be held or kept across Close.
std::mutex& TQVXDiskDatabaseData::MarkedTablesMutex() {
    RequireOpen("MarkedTablesMutex");
    return Files->MarkedTables;
}

// This accessor and the three after it hand out references to parts of the open file; Close frees
// them, so they must not be kept beyond it.
TQVXDiskPageManager& TQVXDiskDatabaseData::DiskPageManager() {
    return RequireOpen("PageManager");
}

TQVXTableListFile& TQVXDiskDatabaseData::TableList() {
    RequireOpen("TableList");
    return Files->Tables;
}

TQVXTableLocksManager& TQVXDiskDatabaseData::TableLocksManager() {
    RequireOpen("TableLocksManager");
    return *Files->Locks;
}

TQVXDiskInternalFileStore& TQVXDiskDatabaseData::InternalFileStore() {
    RequireOpen("InternalFileStore");
    return Files->Store;
}

// ---------------------------------------------------------------- creation

void TQVXDiskDatabaseData::CreateDatabase(TQVXBaseSession& session) {
    TQVXLockGuard guard(Lock, true);
    if (PageManager) {
        throw EQVXException::CreateFmt(10498, "Error - database file %s is in use.",
                                       DatabaseFileName);
    }
    TakeSessionSettings(session);
    // A local page manager and not the member: the object stays closed, and a connection opens the
    // new database afterwards.
    TQVXDiskPageManager pm(LockParams);
    CopyCryptoSettings(CryptoInfo, pm.CryptoInfo);
    try {
        pm.CreateDatabaseFile(DatabaseFileName, DatabaseFileNameUnicode,
                              static_cast<uint16_t>(PageSize),
                              static_cast<uint16_t>(ExtentPageCount));
        {
            TQVXDiskInternalFileStore store(pm);
            TQVXSystemDirectory directory(pm);
            TQVXActiveSessionsFile sessions(store);
            TQVXTableListFile tables(pm);
            directory.CreateFile();  // page 3, the first after the free-space maps
            // Creating a file yields its first page, and the directory records that page under the
            // file's constant, which is how Open finds it. The save comes after both entries and
            // the commit after the save, or the stored directory would lack them.
            const int32_t sessionsPage = sessions.CreateFile(MaxSessionCount);
            const int32_t tablesPage = tables.CreateFile();
            directory.AddEntry(kSystemFileActiveSessions, sessionsPage);
            directory.AddEntry(kSystemFileTableList, tablesPage);
            directory.Save();
            pm.CommitPages(kSystemSessionID, true);
            pm.FlushBuffers();
        }
    } catch (...) {
        try {
            pm.RollbackPages(kSystemSessionID);
            pm.Close();
        } catch (...) {
        }
        WipeCryptoInfo(CryptoInfo);
        throw;
    }
    // Done before the last Close, so the secrets are gone even if it throws.
    WipeCryptoInfo(CryptoInfo);
    pm.Close();
}

// ---------------------------------------------------------------- questions about the file

void TQVXDiskDatabaseData::FlushBuffers() {
    if (TQVXDiskPageManager* pm = OpenPageManager()) pm->FlushBuffers();
}

// An open file answers from the header in memory, read again first when lockedRead asks for it, as
// GetPageCount does because the count changes while the file is in use. A closed file is opened
// for the question, so its header is fresh and lockedRead makes no difference.
TQVXDatabaseHeader TQVXDiskDatabaseData::ReadHeaderOf(const TQVXBaseSession& session,
                                                      bool lockedRead) {
    TQVXLockGuard guard(Lock, true);
    if (TQVXDiskPageManager* pm = OpenPageManager()) {
        if (lockedRead) pm->ReadHeader(false);
        return pm->Header;
    }
    std::unique_ptr<TQVXDiskPageManager> pm = OpenForQuestions(session);
    TQVXDatabaseHeader header = pm->Header;
    pm->Close();
    return header;
}

double TQVXDiskDatabaseData::GetDatabaseVersion(TQVXBaseSession& session) {
    return ReadHeaderOf(session, false).Version;
}

int32_t TQVXDiskDatabaseData::GetPageCount(TQVXBaseSession& session) {
    return ReadHeaderOf(session, true).PageCount;
}

// Unlike GetPageCount this does not open a closed file; it answers 0.
int32_t TQVXDiskDatabaseData::GetFreePageCount(TQVXBaseSession& session) {
    TQVXLockGuard guard(Lock, true);
    TQVXDiskPageManager* pm = OpenPageManager();
    return pm ? pm->CountFreePages() : 0;
}

// False also stands for a header that could not be read.
bool TQVXDiskDatabaseData::IsEncrypted(TQVXBaseSession& session) {
    try {
        return ReadHeaderOf(session, false).CryptoAlgorithm() != craNone;
    } catch (const EQVXException&) {
        return false;
    }
}

bool TQVXDiskDatabaseData::IsPasswordSet(TQVXBaseSession& session) {
    try {
        return ReadHeaderOf(session, false).PasswordSet();
    } catch (const EQVXException&) {
        return false;
    }
}

// Tests the session's password against the key-check block of the file. True is also the answer
// for a header that cannot be read and for a file without a cipher, so it does not prove that a
// password was tested.
bool TQVXDiskDatabaseData::CheckPassword(TQVXBaseSession& session) {
    TQVXDatabaseHeader header;
    try {
        header = ReadHeaderOf(session, false);
    } catch (const EQVXException&) {
        return true;
    }
    TQVXLockGuard guard(Lock, true);
    // The settings go through CryptoInfo and back: the session ends with its own key and the
    // file's algorithm and mode, which the verification needs. The session's copy is the one
    // verified, as CryptoInfo may be wiped before that.
    CopyCryptoSettings(session.CryptoInfo, CryptoInfo);
    SetFileCipher(CryptoInfo, header.CryptoAlgorithm(), header.CryptoMode());
    CopyCryptoSettings(CryptoInfo, session.CryptoInfo);
    // A closed object keeps no password: the next Open takes the session's.
    if (!PageManager) WipeCryptoInfo(CryptoInfo);
    if (header.CryptoAlgorithm() == craNone) return true;
    return VerifyKeyCheckBlock(header.KeyCheck, session.CryptoInfo);
}

// ---------------------------------------------------------------- appended databases

void TQVXDiskDatabaseData::AppendToExecutable(TQVXBaseSession& session,
                                              std::string_view executableFileName,
                                              std::string_view outputFileName) {
    AppendDatabaseToFile(std::string(executableFileName), std::string(outputFileName),
                         session.DatabaseFileName, session.DatabaseFileNameUnicode);
}

// An open database is cut off through the page manager that holds its file; otherwise a temporary
// one does it and goes with the end of the call.
void TQVXDiskDatabaseData::RemoveFromExecutable(TQVXBaseSession& session) {
    TQVXLockGuard guard(Lock, true);
    if (TQVXDiskPageManager* pm = OpenPageManager()) {
        pm->CutOffDatabase(session.DatabaseFileName, session.DatabaseFileNameUnicode);
        return;
    }
    TQVXDiskPageManager pm(TQVXLockParams{session.RetryCount, session.Delay});
    pm.CutOffDatabase(session.DatabaseFileName, session.DatabaseFileNameUnicode);
}

bool TQVXDiskDatabaseData::ExecutableContainsDatabase(TQVXBaseSession& session) {
    if (!FileExistsAnsiOrWide(session.DatabaseFileName, session.DatabaseFileNameUnicode))
        return false;
    TQVXLockGuard guard(Lock, true);
    // The open page manager has found its database already, so no scan is made.
    if (PageManager) return true;
    TQVXDiskPageManager pm(TQVXLockParams{session.RetryCount, session.Delay});
    return pm.ContainsDatabase(session.DatabaseFileName, session.DatabaseFileNameUnicode);
}

// ---------------------------------------------------------------- table locks

void TQVXDiskDatabaseData::GetSessionLockedTables(int32_t sessionID,
                                                  std::vector<TQVXLockedTable>& tables) {
    if (Files && Files->Locks) Files->Locks->GetSessionLockedTables(sessionID, tables);
}

bool TQVXDiskDatabaseData::LockTableByName(std::string_view name, int32_t sessionID,
                                           TQVXLockedTable& counters, uint8_t lockType) {
    // While the session holds any lock on the table, its list entry cannot
    // change (creating over it, dropping and renaming take X): the entry the
    // last look-up of that name found is the list's still.
    const bool pinned = counters.XLocks > 0 || counters.ISLocks > 0 || counters.SLocks > 0 ||
                        counters.IRWLocks > 0 || counters.RWLocks > 0;
    TQVXTableListRecord record;
    bool known = false;
    if (pinned) {
        TQVXLockGuard guard(Lock, true);
        // One entry is remembered and compared by exact spelling: a session that locks two tables
        // in turn misses each time and pays for a look-up, as does another spelling of the name.
        known = LastFoundName == name;
        if (known) record = LastFoundEntry;
    }
    if (!known && !FindTableEntry(name, record)) return false;
    return TableLocksManager().LockTable(record, name, &counters, lockType, sessionID);
}

bool TQVXDiskDatabaseData::UnlockTableByName(std::string_view name, int32_t sessionID,
                                             TQVXLockedTable& counters) {
    TableLocksManager().UnlockAllTypes(name, sessionID, &counters);
    return true;
}

// Finding no file open is normal here: closing it has already freed the locks manager.
void TQVXDiskDatabaseData::RemoveSessionLocks(int32_t sessionID) {
    if (Files && Files->Locks) Files->Locks->RemoveSessionLocks(sessionID);
}

// ---------------------------------------------------------------- start-up

TQVXDiskDatabaseData* NewDiskDatabaseData(const TQVXBaseSession& session) {
    // No file is touched yet; the first connection opens it. The caller gets the raw pointer, and
    // ReleaseIfUnused can later delete the object.
    auto database = std::make_unique<TQVXDiskDatabaseData>();
    database->TakeSessionSettings(session);
    return database.release();
}

// Has to run before a session needs a disk database from the registry, as this gives the registry
// the factory that makes them.
void InstallDiskDatabase() {
    EngineDatabases().SetDiskDatabaseFactory(
        [](const TQVXBaseSession& session) -> TQVXDatabaseData* {
            return NewDiskDatabaseData(session);
        });
}

}  // namespace qvx
