/*
 * Runs one session's transaction over the tables of a database, from taking over the session's
 * locks to committing or undoing its pages. Construction turns the held locks into entries of
 * LockedTables, puts the session's tables into transaction mode and saves its cursors, in that
 * order. LockTableForWrite makes sure a listed table has an IRW lock, and Commit later asks for RW
 * on just the entries that carry one. Commit and Rollback deal with pages and tables before the
 * locks go, so that other sessions do not see half-done work. Rollback runs all its steps even
 * after a failure and raises the first error.
 */
#include "engine/storage/transaction.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

constexpr std::string_view kLockModeError =
    "Error - cannot lock table in '%s' mode, table name = '%s', SessionID = %d";

// Holds the database's read lock for a scope.
class DatabaseReadScope {
  public:
    explicit DatabaseReadScope(TQVXDatabaseData& database) : database_(database) {
        database_.BeginAccess(false);
    }
    ~DatabaseReadScope() { database_.EndAccess(); }
    // A copy would end the database access a second time.
    DatabaseReadScope(const DatabaseReadScope&) = delete;
    DatabaseReadScope& operator=(const DatabaseReadScope&) = delete;

  private:
    TQVXDatabaseData& database_;
};

// IS and X are left out on purpose: those are the two kinds of lock a transaction can take over.
bool HoldsOtherLocks(const TQVXLockedTable& held) {
    return held.SLocks > 0 || held.IRWLocks > 0 || held.RWLocks > 0 || held.RecordLocked;
}

}  // namespace

TQVXTransaction::TQVXTransaction(TQVXBaseSession& session, TQVXDatabaseData& databaseData)
    : Session(session), SessionID(session.SessionID), DatabaseData(databaseData) {
    std::vector<TQVXLockedTable> held;
    DatabaseData.GetSessionLockedTables(SessionID, held);
    try {
        for (const TQVXLockedTable& entry : held) AddLockedTable(entry);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the locks taken for earlier
        // entries have to be given back here.
        ReleaseLocksQuietly();
        throw;
    }
    StartTables();
    try {
        SaveCursors();
    } catch (...) {
        // Nothing of the transaction may stay behind: the tables leave
        // transaction mode and the cursors drop what was saved of them.
        try {
            RollbackTables();
        } catch (...) {
        }
        try {
            RestoreCursors();
        } catch (...) {
        }
        ReleaseLocksQuietly();
        throw;
    }
}

TQVXTransaction::~TQVXTransaction() = default;

void TQVXTransaction::Free() const {
    if (!Finished) throw EQVXException(10819, "Transaction is not finished");
}

// ---------------------------------------------------------------- locks

TQVXLockedTable* TQVXTransaction::FindLockedTable(const std::string& upperName) {
    // The name must already be in upper case, as the entries are. The returned pointer is good
    // only until LockedTables grows or is cleared.
    for (TQVXLockedTable& entry : LockedTables)
        if (entry.TableName == upperName) return &entry;
    return nullptr;
}

void TQVXTransaction::AddLockedTable(const TQVXLockedTable& held) {
    if (HoldsOtherLocks(held))
        throw EQVXException::CreateFmt(
            10824, "Cannot start transaction due to remaining table locks in table '%s'",
            held.TableName);
    // Only the kind of lock is carried over, not the count: three IS locks become one IS and one
    // IRW, and any X lock becomes one X.
    LockTable(held.TableName, held.XLocks > 0);
}

void TQVXTransaction::LockTable(std::string_view tableName, bool exclusive) {
    const std::string name = AnsiUpperCase(tableName);
    TQVXLockedTable* entry = FindLockedTable(name);
    if (!entry) {
        // The entry is listed before any lock is requested. If IS is granted and IRW refused, the
        // entry keeps ISLocks 1 and the final unlock still covers it.
        LockedTables.emplace_back();
        entry = &LockedTables.back();
        entry->TableName = name;
    }
    if (exclusive) {
        if (!DatabaseData.LockTableByName(name, SessionID, *entry, kTableLockX))
            throw EQVXException::CreateFmt(10827, kLockModeError, "X", name, SessionID);
        return;
    }
    if (!DatabaseData.LockTableByName(name, SessionID, *entry, kTableLockIS))
        throw EQVXException::CreateFmt(10828, kLockModeError, "IS", name, SessionID);
    if (!DatabaseData.LockTableByName(name, SessionID, *entry, kTableLockIRW))
        throw EQVXException::CreateFmt(10829, kLockModeError, "IRW", name, SessionID);
}

void TQVXTransaction::LockTableForWrite(std::string_view tableName) {
    // Every write of a transaction asks again: the name given last time
    // answers without being upper-cased again while its table stays held.
    if (tableName == LastWriteName.Given) {
        // The remembered name is not enough by itself, since the entry may be gone or without IRW
        // by now; the lock count decides.
        const TQVXLockedTable* held = FindLockedTable(LastWriteName.Upper);
        if (held && held->IRWLocks > 0) return;
    }
    const std::string name = AnsiUpperCase(tableName);
    TQVXLockedTable* entry = FindLockedTable(name);
    if (!entry) throw EQVXException::CreateFmt(10830, "Error - table '%s' is not opened", name);
    // A shared table has had its IRW since LockTable and skips this block. An exclusive one enters
    // it at its first write, which raises the count from 0 to 1 and makes all the session's tables
    // active, not just this one.
    if (entry->IRWLocks == 0) {
        if (!DatabaseData.LockTableByName(name, SessionID, *entry, kTableLockIRW))
            throw EQVXException::CreateFmt(10831, kLockModeError, "IRW", name, SessionID);
        SetActiveOnTables();
    }
    // Reached only when the lock is held, so a refused name is not remembered and the next write
    // asks again.
    LastWriteName = {std::string(tableName), name};
}

// An entry without IRW was not written and needs no RW. The first refusal ends the loop; RW locks
// granted before it stay counted in their entries, and the rollback that follows releases them.
bool TQVXTransaction::LockModifiedTables() {
    for (TQVXLockedTable& entry : LockedTables) {
        if (entry.IRWLocks <= 0) continue;
        if (!DatabaseData.LockTableByName(entry.TableName, SessionID, entry, kTableLockRW))
            return false;
    }
    return true;
}

void TQVXTransaction::UnlockTables() {
    // Every entry is released even when one fails, so that a refused unlock
    // does not keep the other tables locked; the first failure is raised.
    std::string failedTable;
    bool failed = false;
    for (TQVXLockedTable& entry : LockedTables) {
        bool unlocked = false;
        try {
            // An exception from the lock manager counts the same as a refusal.
            unlocked = DatabaseData.UnlockTableByName(entry.TableName, SessionID, entry);
        } catch (...) {
        }
        if (!unlocked && !failed) {
            failed = true;
            failedTable = entry.TableName;
        }
    }
    // The list is emptied even when an unlock failed, so no later call tries that table again.
    LockedTables.clear();
    if (failed)
        throw EQVXException::CreateFmt(10825,
                                       "Cannot unlock table '%s' in transaction, SessionID = %d",
                                       failedTable, SessionID);
}

// For places where another error is already on its way or the commit is done. The second clear
// matters if UnlockTables throws before reaching its own, for instance while copying the failed
// name.
void TQVXTransaction::ReleaseLocksQuietly() noexcept {
    try {
        UnlockTables();
    } catch (...) {
    }
    LockedTables.clear();
}

// ---------------------------------------------------------------- tables

bool TQVXTransaction::IsSessionCursorOn(TQVXTableData& table) {
    // The list is searched while its section is held, because cursors can be entered or removed
    // meanwhile. Cursors without a session are passed over.
    TQVXLockGuard section(table.CursorSection, false);
    return std::any_of(table.Cursors.begin(), table.Cursors.end(), [&](const TQVXCursor* cursor) {
        return cursor && cursor->Session && cursor->Session->SessionID == SessionID;
    });
}

// A table belongs to the transaction if the session has a cursor on it, if it was started at the
// beginning, or if it has a lock entry. The last two find tables whose cursors have since closed.
// The read lock ends on return, so callers work on the tables outside it.
std::vector<TQVXTableData*> TQVXTransaction::SessionTables() {
    std::vector<TQVXTableData*> tables;
    DatabaseReadScope scope(DatabaseData);
    for (TQVXTableData* table : DatabaseData.TableDataListLocked()) {
        if (!table) continue;
        bool known = IsSessionCursorOn(*table);
        const uint32_t hash = table->TableNameHash();
        for (size_t i = 0; !known && i < startedTables_.size(); ++i)
            known = table->HasName(startedTables_[i], GetNameHash(startedTables_[i]));
        for (size_t i = 0; !known && i < LockedTables.size(); ++i)
            known = hash == GetNameHash(LockedTables[i].TableName) &&
                    table->HasName(LockedTables[i].TableName, hash);
        if (known) tables.push_back(table);
    }
    return tables;
}

void TQVXTransaction::StartTables() {
    for (TQVXTableData* table : SessionTables()) {
        // The name is recorded before the start is tried, so the table is also ended when its
        // start failed or its cursors have closed by then. Start errors are dropped and do not
        // stop the other tables.
        startedTables_.push_back(AnsiUpperCase(table->TableName()));
        try {
            table->StartTransaction(SessionID);
        } catch (...) {
        }
    }
}

void TQVXTransaction::SetActiveOnTables() {
    for (TQVXTableData* table : SessionTables()) {
        try {
            table->SetActiveTransaction(SessionID);
        } catch (...) {
        }
    }
}

// The remaining tables are still asked after one fails, and the first error is raised at the end.
// On success the list goes back to Commit, so the page store's counter reaches these same tables.
std::vector<TQVXTableData*> TQVXTransaction::CommitTables() {
    std::exception_ptr firstError;
    std::vector<TQVXTableData*> tables = SessionTables();
    for (TQVXTableData* table : tables) {
        try {
            table->CommitTransaction(SessionID);
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    if (firstError) std::rethrow_exception(firstError);
    return tables;
}

// A table that fails to roll back does not stop the others, and its cached key paths are cleared
// too.
void TQVXTransaction::RollbackTables() {
    std::exception_ptr firstError;
    for (TQVXTableData* table : SessionTables()) {
        try {
            table->RollbackTransaction(SessionID);
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
        // Key paths the session cached may lead through pages that were just
        // dropped. The cache is the index's, shared by every session: other
        // sessions' searches add to it under the table's access lock.
        if (table->IndexManager) {
            TQVXLockGuard access(table->AccessLock, true);
            table->IndexManager->ClearSessionCache(SessionID);
        }
    }
    if (firstError) std::rethrow_exception(firstError);
}

// ---------------------------------------------------------------- cursors

void TQVXTransaction::SaveCursors() {
    // The first cursor that cannot be saved ends the walk; the constructor then undoes what was
    // kept.
    IQVXLocalCursorServices& cursors = LocalCursorServices();
    DatabaseReadScope scope(DatabaseData);
    for (TQVXTableData* table : DatabaseData.TableDataListLocked()) {
        if (!table) continue;
        TQVXLockGuard section(table->CursorSection, false);
        for (TQVXCursor* cursor : table->Cursors)
            if (cursor && cursor->Session && cursor->Session->SessionID == SessionID)
                cursors.SaveState(*cursor);
    }
}

void TQVXTransaction::RestoreCursors() {
    IQVXLocalCursorServices& cursors = LocalCursorServices();
    DatabaseReadScope scope(DatabaseData);
    for (TQVXTableData* table : DatabaseData.TableDataListLocked()) {
        if (!table) continue;
        TQVXLockGuard section(table->CursorSection, false);
        for (TQVXCursor* cursor : table->Cursors)
            if (cursor && cursor->Session && cursor->Session->SessionID == SessionID)
                cursors.RestoreState(*cursor);
    }
}

// ---------------------------------------------------------------- end

void TQVXTransaction::Commit(bool flush) {
    // The RW locks come first because nothing has been written yet, so a refusal can still be
    // answered with a complete rollback.
    if (!LockModifiedTables()) {
        // The commit is reported as refused whatever the rollback met.
        try {
            Rollback();
        } catch (...) {
        }
        throw EQVXException(10826,
                            "Commit operation failed - rollback called. Some of modified tables "
                            "are locked by other sessions");
    }
    std::vector<TQVXTableData*> committed;
    try {
        committed = CommitTables();
    } catch (...) {
        // A table could not write its kept state; nothing has reached the
        // file yet, so the whole transaction is undone and the table's error
        // reported.
        const std::exception_ptr error = std::current_exception();
        try {
            Rollback();
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
    if (DatabaseData.PageManager) {
        // A flushed commit is ordered on the device as well as flushed after.
        const std::optional<int32_t> counter =
            DatabaseData.PageManager->CommitPages(SessionID, flush);
        // Without a counter from the page store the tables are not told anything further.
        if (counter)
            for (TQVXTableData* table : committed) table->TransactionCommitted(SessionID, *counter);
        // The flush has to come before the locks are released, or another session could read
        // changes that are not yet in the file.
        if (flush) DatabaseData.PageManager->FlushBuffers();
    }
    // From here on the commit stands, so a failing unlock is not reported.
    Finished = true;
    ReleaseLocksQuietly();
}

// Each step runs in its own try block. If a table fails and an unlock is refused afterwards, the
// caller gets the table's error.
void TQVXTransaction::Rollback() {
    std::exception_ptr firstError;
    try {
        // Pages go first: the tables' step then clears the cached key paths that may lead through
        // the pages dropped here.
        if (DatabaseData.PageManager) DatabaseData.PageManager->RollbackPages(SessionID);
    } catch (...) {
        firstError = std::current_exception();
    }
    try {
        RollbackTables();
    } catch (...) {
        if (!firstError) firstError = std::current_exception();
    }
    try {
        RestoreCursors();
    } catch (...) {
        if (!firstError) firstError = std::current_exception();
    }
    // Set before unlocking, so that Free accepts the transaction even when a table could not be
    // unlocked.
    Finished = true;
    try {
        UnlockTables();
    } catch (...) {
        if (!firstError) firstError = std::current_exception();
    }
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace qvx
