/*
 * Ties a session to the object that stands for its database and routes the session's calls to it.
 * Connecting finds that object in EngineDatabases() or makes one, then registers the session with
 * it; disconnecting ends the transaction, takes the session out and lets the object go if unused.
 * Questions about the file go through AskDatabase, which also works without a connection, while
 * page counts, the version and transactions need one. A non-null DatabaseData is what being
 * connected means, and DatabaseListLock() guards the lookup and creation of objects.
 */
#include "engine/access/local_session.h"

#include <mutex>
#include <utility>

#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/storage/database_data.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/transaction.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// The lock of the engine-wide database list as the sessions use it: held
// around connect, disconnect, creation and the questions of a disconnected
// session. Re-entrant, since a question may run while the same thread connects.
std::recursive_mutex& DatabaseListLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Without the null test, a null argument would match a MEMORY or TEMP object that does not exist.
bool IsEngineWide(const TQVXDatabaseData* database) {
    return database && (database == EngineDatabases().MemoryDatabase() ||
                        database == EngineDatabases().TempDatabase());
}

}  // namespace

TQVXLocalSession::TQVXLocalSession() {
    RetryCount = 1;
    Delay = 0;
}

TQVXLocalSession::~TQVXLocalSession() {
    try {
        SetConnected(false);
    } catch (...) {
        // Destruction never fails; the database keeps what it could not release.
        DatabaseData = nullptr;
    }
}

// ---------------------------------------------------------------- the database object

bool TQVXLocalSession::MatchesDatabaseData(const TQVXDatabaseData& databaseData) const {
    if (DatabaseName == kMemoryDatabaseName)
        return &databaseData == EngineDatabases().MemoryDatabase();
    if (DatabaseName == kTempDatabaseName) return &databaseData == EngineDatabases().TempDatabase();
    // A session of a disk file must not match an engine-wide object, even if that object's name
    // equals its file name.
    if (IsEngineWide(&databaseData)) return false;
    // The names are compared as they stand apart from case: "c:\data\a.db" and "C:\Data\A.DB" are
    // one database, but no path is resolved here.
    return AnsiUpperCase(databaseData.DatabaseName) == AnsiUpperCase(DatabaseFileName);
}

TQVXDatabaseData* TQVXLocalSession::FindOpenDatabaseData() {
    if (DatabaseName == kMemoryDatabaseName) return EngineDatabases().MemoryDatabase();
    if (DatabaseName == kTempDatabaseName) return EngineDatabases().TempDatabase();
    return EngineDatabases().FindDiskDatabase(DatabaseFileName);
}

TQVXDatabaseData& TQVXLocalSession::CreateDiskDatabaseData() {
    // MEMORY and TEMP exist from the engine's start; a session of one of them
    // finds nothing only before that.
    if (DatabaseName == kMemoryDatabaseName || DatabaseName == kTempDatabaseName)
        throw EQVXException(10003, kNilPointerMessage);
    return *EngineDatabases().NewDiskDatabase(*this);
}

TQVXDatabaseData& TQVXLocalSession::GetDatabaseData(bool& made) {
    made = false;
    if (TQVXDatabaseData* open = FindOpenDatabaseData()) return *open;
    made = true;
    return CreateDiskDatabaseData();
}

// The result type follows ask, void included, so GetTableNames can use this as the bool questions
// do.
template <class Ask>
auto TQVXLocalSession::AskDatabase(Ask ask) {
    // Held until ask returns, so no other session can connect to or leave the borrowed object
    // during the question.
    std::lock_guard guard(DatabaseListLock());
    if (DatabaseData) return ask(*DatabaseData);
    bool made = false;
    TQVXDatabaseData& borrowed = GetDatabaseData(made);
    // Gives a database made for the question back, whatever the question answered.
    struct GiveBack {
        TQVXDatabaseData& Database;
        bool Made;
        // Runs after a return and after a throw alike. The empty catch is needed because an
        // exception that leaves a destructor ends the program. An object that was already open is
        // not touched.
        ~GiveBack() {
            if (!Made) return;
            try {
                Database.ReleaseIfUnused();
            } catch (...) {
            }
        }
    } giveBack{borrowed, made};
    return ask(borrowed);
}

// ---------------------------------------------------------------- connection

bool TQVXLocalSession::GetConnected() {
    return DatabaseData != nullptr;
}

void TQVXLocalSession::SetConnected(bool value) {
    // Setting the value it already has does nothing, so the destructor can call this on a session
    // that never connected.
    if (GetConnected() == value) return;
    std::lock_guard guard(DatabaseListLock());
    if (value)
        Connect();
    else
        Disconnect();
}

void TQVXLocalSession::Connect() {
    Transaction.reset();
    bool made = false;
    TQVXDatabaseData& database = GetDatabaseData(made);
    // Attached before ConnectSession runs, so code called from there already sees the session as
    // connected; the handler below takes this back on failure.
    DatabaseData = &database;
    try {
        database.ConnectSession(*this);
    } catch (...) {
        DatabaseData = nullptr;
        SessionID = -1;
        try {
            database.ReleaseIfUnused();
        } catch (...) {
        }
        // Rethrows the error of the connect itself: an error from the release has been dropped by
        // the inner catch, and the outer one is current again.
        throw;
    }
}

void TQVXLocalSession::Disconnect() {
    if (!DatabaseData) return;
    // The transaction was given this session and its database when it was made, so it is ended
    // first, while the two are still joined.
    AbandonTransaction();
    TQVXDatabaseData& database = *DatabaseData;
    // The session counts as gone whatever the database answers; the database
    // still needs its SessionID to give the session's slot back.
    DatabaseData = nullptr;
    // Holds the first error so that the remaining steps still run. If DisconnectSession and
    // ReleaseIfUnused both throw, the caller gets the one from DisconnectSession.
    std::exception_ptr failure;
    try {
        database.DisconnectSession(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    SessionID = -1;
    try {
        database.ReleaseIfUnused();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

void TQVXLocalSession::AbandonTransaction() noexcept {
    if (!Transaction) return;
    try {
        // A transaction that has already ended is only freed, not rolled back a second time.
        if (!Transaction->Finished) Transaction->Rollback();
    } catch (...) {
        // A disconnect rolls back without an error.
    }
    Transaction.reset();
}

// The message is the same for each caller; the code tells them apart, such as 10813 from
// StartTransaction and 10815 from Commit.
void TQVXLocalSession::RaiseNotConnected(int32_t code) const {
    throw EQVXException(code, kNilPointerMessage);
}

void TQVXLocalSession::CreateDatabase() {
    // One hold of the lock covers both the check and the creation, so no other session can open
    // the same file in between.
    std::lock_guard guard(DatabaseListLock());
    if (FindOpenDatabaseData())
        throw EQVXException(20092, "Cannot create database. Database is already open");
    TQVXDatabaseData& database = CreateDiskDatabaseData();
    try {
        database.CreateDatabase(*this);
    } catch (...) {
        // The creation's own error is the one reported.
        try {
            database.ReleaseIfUnused();
        } catch (...) {
        }
        throw;
    }
    // DatabaseData is not set by this method, so creating a database does not connect the session;
    // the object is let go unless something else uses it.
    database.ReleaseIfUnused();
}

// ---------------------------------------------------------------- questions

void TQVXLocalSession::FlushBuffers() {
    if (!DatabaseData) RaiseNotConnected(11235);
    DatabaseData->FlushBuffers();
}

double TQVXLocalSession::GetDatabaseVersion() {
    if (!DatabaseData) RaiseNotConnected(10003);
    return DatabaseData->GetDatabaseVersion(*this);
}

int32_t TQVXLocalSession::GetPageCount() {
    if (!DatabaseData) RaiseNotConnected(10003);
    return DatabaseData->GetPageCount(*this);
}

int32_t TQVXLocalSession::GetFreePageCount() {
    if (!DatabaseData) RaiseNotConnected(10003);
    return DatabaseData->GetFreePageCount(*this);
}

bool TQVXLocalSession::IsEncrypted() {
    return AskDatabase([&](TQVXDatabaseData& database) { return database.IsEncrypted(*this); });
}

bool TQVXLocalSession::IsPasswordSet() {
    return AskDatabase([&](TQVXDatabaseData& database) { return database.IsPasswordSet(*this); });
}

bool TQVXLocalSession::CheckPassword() {
    return AskDatabase(
        [&](TQVXDatabaseData& database) { return database.CheckPassword(*this); });
}

bool TQVXLocalSession::DatabaseExists() {
    if (CheckOpenDatabaseOnly) {
        // FindOpenDatabaseData reads the shared list and so needs the lock; the file test further
        // down does not touch the list.
        std::lock_guard guard(DatabaseListLock());
        return FindOpenDatabaseData() != nullptr;
    }
    return FileExistsAnsiOrWide(DatabaseFileName, DatabaseFileNameUnicode);
}

void TQVXLocalSession::GetTableNames(std::vector<std::string>& names) {
    AskDatabase([&](TQVXDatabaseData& database) { database.GetTableNames(names); });
}

bool TQVXLocalSession::TableExists(std::string_view name) {
    return AskDatabase([&](TQVXDatabaseData& database) { return database.TableExists(name); });
}

void TQVXLocalSession::AppendToExecutable(std::string_view executableFileName,
                                          std::string_view outputFileName) {
    AskDatabase([&](TQVXDatabaseData& database) {
        database.AppendToExecutable(*this, executableFileName, outputFileName);
    });
}

void TQVXLocalSession::RemoveFromExecutable() {
    AskDatabase([&](TQVXDatabaseData& database) { database.RemoveFromExecutable(*this); });
}

bool TQVXLocalSession::ExecutableContainsDatabase() {
    return AskDatabase(
        [&](TQVXDatabaseData& database) { return database.ExecutableContainsDatabase(*this); });
}

// ---------------------------------------------------------------- transaction

bool TQVXLocalSession::InTransaction() {
    return Transaction != nullptr;
}

TQVXTransaction* TQVXLocalSession::ActiveTransaction() {
    return Transaction.get();
}

void TQVXLocalSession::StartTransaction() {
    // Keeps the connection from being closed by another thread between the checks and the making
    // of the transaction.
    std::lock_guard guard(DatabaseListLock());
    if (!DatabaseData) RaiseNotConnected(10813);
    if (Transaction)
        throw EQVXException::CreateFmt(10814, "Transaction already started in database '%s'",
                                       DatabaseName);
    if (IsEngineWide(DatabaseData))
        throw EQVXException(10831,
                            "Cannot start transaction. Only disk databases are allowed for this");
    // If the constructor throws, Transaction stays null and the session still counts as outside a
    // transaction.
    Transaction = std::make_unique<TQVXTransaction>(*this, *DatabaseData);
}

void TQVXLocalSession::Commit(bool flush) {
    if (!DatabaseData) RaiseNotConnected(10815);
    if (!Transaction)
        throw EQVXException::CreateFmt(10816, "Transaction is not started in database '%s'",
                                       DatabaseName);
    // When a failed commit leaves the transaction open, InTransaction() stays true and a following
    // Rollback() is accepted instead of being refused with 10818.
    try {
        Transaction->Commit(flush);
    } catch (...) {
        // A commit that ended in a rollback leaves no transaction behind; one
        // that failed before its end stays open for the caller's rollback.
        if (Transaction->Finished) Transaction.reset();
        throw;
    }
    Transaction.reset();
}

void TQVXLocalSession::Rollback() {
    if (!DatabaseData) RaiseNotConnected(10817);
    if (!Transaction)
        throw EQVXException::CreateFmt(10818, "Transaction is not started in database '%s'",
                                       DatabaseName);
    // The transaction is over once its rollback ran, also when it reports an error.
    try {
        // Unlike in Commit, Finished is not looked at here: the transaction is freed on either
        // path, so a failed rollback cannot be repeated.
        Transaction->Rollback();
    } catch (...) {
        Transaction.reset();
        throw;
    }
    Transaction.reset();
}

void TQVXLocalSession::RemoveSessionLocks() {
    // Does nothing on a disconnected session, whose SessionID is -1, instead of raising as the
    // transaction calls do.
    if (DatabaseData) DatabaseData->RemoveSessionLocks(SessionID);
}

void TQVXLocalSession::ClearPageCache() {
    if (DatabaseData) DatabaseData->ClearPageCache();
}

}  // namespace qvx
