/*
 * Joins a component to a named session, opens or borrows a local session for its database, and
 * passes table and transaction calls on to it. The single pointer localSession_ decides whether
 * the component is connected; it refers either to ownedSession_ or to a session owned by another
 * component, and sharedSession_ tells which. MakeSession turns the settings into an unconnected
 * session, used for connecting and also for one-off questions and file creation. A disconnect runs
 * in a fixed order: linked datasets, then borrowing components, then the local session itself,
 * because the earlier ones still point at the later.
 */
#include "engine/access/database_component.h"

#include <algorithm>
#include <utility>

#include "engine/access/component_names.h"
#include "engine/access/database_settings_session.h"
#include "engine/access/dataset_link.h"
#include "engine/access/engine_start.h"
#include "engine/access/local_session.h"
#include "engine/access/session_component.h"
#include "engine/access/session_list.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "platform/data/db_error.h"

namespace qvx {

namespace {

// Serves two cases: a change that needs a disconnected component (CheckInactive) and a name
// already held by another component (CheckDatabaseName).
constexpr const char* kOpenDatabase = "Cannot perform this operation on an open database";
constexpr const char* kDatabaseNotOpened = "Database is not opened";

// Leaves the session lock on every way out of the connect.
class SessionLockHold {
  public:
    explicit SessionLockHold(TQVXSession& session) : session_(&session) { session.LockSession(); }
    ~SessionLockHold() { Release(); }
    // The exchange empties the pointer before unlocking, so an early Release followed by the
    // destructor unlocks just once.
    void Release() {
        if (session_) std::exchange(session_, nullptr)->UnlockSession();
    }

  private:
    TQVXSession* session_;
};

// A null owner fails the cast too and so gets the default session.
TQVXSession& SessionForOwner(TComponent* owner) {
    if (auto* session = dynamic_cast<TQVXSession*>(owner)) return *session;
    TQVXSession* defaultSession = Sessions().DefaultSession();
    if (!defaultSession) throw EQVXException(20007, "Database Engine is not initialized");
    return *defaultSession;
}

}  // namespace

// ---------------------------------------------------------------- life

TQVXDatabase::TQVXDatabase(TComponent* owner) : TComponent(owner) {
    TQVXSession& session = SessionForOwner(owner);
    session_ = &session;
    sessionName_ = session.SessionName();
    databaseName_ = MakeUniqueName(kDatabaseNamePrefix);
    session.AddDatabase(this);
    if (owner && owner->InState(csDesigning)) DesignTimeMode = true;
}

// An error must not leave a destructor, so a failed disconnect goes to HandleException and the
// component still leaves its session afterwards.
TQVXDatabase::~TQVXDatabase() {
    Destroying();
    try {
        DoDisconnect();
    } catch (...) {
        HandleException(this);
    }
    if (session_) std::exchange(session_, nullptr)->RemoveDatabase(this);
}

// ---------------------------------------------------------------- connection

void TQVXDatabase::SetConnected(bool value) {
    // The other properties may not have been read yet, so the wish is kept and Loaded acts on it.
    if (InState(csLoading)) {
        streamedConnected_ = value;
        return;
    }
    // Setting the current value again does nothing and adds no use: SetConnected(true) twice gives
    // a UseCount of 1, while SetConnected(true) followed by DoConnect gives 2.
    if (value == Connected()) return;
    if (value)
        DoConnect();
    else
        DoDisconnect();
}

// The first call does the work, and later calls while connected just add a use. Any error before
// the count leaves UseCount as it was.
void TQVXDatabase::DoConnect() {
    if (!localSession_) {
        // Fired before the name check and the session lookup, so a handler can still set
        // DatabaseName or SessionName for this connect.
        if (BeforeConnect) BeforeConnect(this);
        CheckDatabaseNameSet();
        SetSessionLink(true);
        // A borrowed session is already set up by its owner, so this component's ReadOnly,
        // Exclusive, PageCacheSize and editors are not applied to it.
        TQVXLocalSession* shared =
            HandleShared ? session_->FindSharedSession(databaseName_) : nullptr;
        if (shared) {
            localSession_ = shared;
            sharedSession_ = true;
        } else {
            SessionLockHold lock(*session_);
            try {
                CreateSession();
            } catch (...) {
                // Reported below as the component's own error.
            }
            if (!localSession_) RaiseDatabaseError("Database open error");
            // From here on a failure frees the session before it passes on,
            // so that the component never looks connected after an error.
            try {
                // These three are not filled in by MakeSession and must be set before SetConnected
                // opens the file.
                if (LocalDatabase) {
                    localSession_->ReadOnly = readOnly_;
                    localSession_->Exclusive = Exclusive;
                    localSession_->PageCacheSize = PageCacheSize;
                }
                localSession_->SetConnected(true);
                readOnly_ = localSession_->ReadOnly;
                if (!LocalDatabase) Exclusive = localSession_->Exclusive;
                ReadBackSessionSettings(*localSession_, options_, cryptoParams_);
                // Still inside the try: if a receiver of the notice raises, the new session is
                // freed and the connect fails.
                session_->Notify(TQVXSessionNotice::Connected, this);
            } catch (...) {
                try {
                    FreeSession();
                } catch (...) {
                    // The connect's own error is the one to report.
                }
                throw;
            }
        }
        // The session lock has been released by now, and this use is not counted yet: on a first
        // connect the handler sees a UseCount of 0.
        if (AfterConnect) AfterConnect(this);
    }
    ++useCount_;
}

// One call ends the connection for all users: a UseCount of 3 goes to 0, not to 2. If a dataset
// raises while closing, the error passes on before the local session is touched and the component
// stays connected.
void TQVXDatabase::DoDisconnect() {
    if (!localSession_) return;
    if (BeforeDisconnect) BeforeDisconnect(this);
    if (session_) session_->Notify(TQVXSessionNotice::Disconnecting, this);
    CloseDataSets();
    // Must come before FreeSession, since borrowers hold plain pointers to the session that is
    // about to be destroyed.
    DisconnectSharers();
    useCount_ = 0;
    if (std::exchange(sharedSession_, false))
        localSession_ = nullptr;  // the component that made it keeps it
    else
        FreeSession();
    if (AfterDisconnect) AfterDisconnect(this);
}

// A borrower returns at once, so the DoDisconnect called for each borrower below does not spread
// any further.
void TQVXDatabase::DisconnectSharers() {
    if (sharedSession_ || !session_) return;
    // A copy, because the handlers run by each DoDisconnect may change the session's own list
    // during the loop.
    const std::vector<TQVXDatabase*> databases = session_->Databases();
    for (TQVXDatabase* other : databases)
        if (other != this && other->sharedSession_ && other->localSession_ == localSession_)
            other->DoDisconnect();
}

void TQVXDatabase::Loaded() {
    TComponent::Loaded();
    // A streamed connect that fails raises here like any other.
    if (streamedConnected_)
        DoConnect();
    else
        SetSessionLink(false);
}

// Leaves the component unchanged, so DatabaseExists and CreateDatabase can use a session of their
// own while Connected() stays false. Both file names are passed on; setting either one clears the
// other.
std::unique_ptr<TQVXLocalSession> TQVXDatabase::MakeSession() const {
    if (!LocalDatabase) return nullptr;
    auto session = std::make_unique<TQVXLocalSession>();
    session->DatabaseName = databaseName_;
    session->DatabaseFileName = databaseFileName_;
    session->DatabaseFileNameUnicode = databaseFileNameUnicode_;
    FillSessionSettings(lockParams_, options_, cryptoParams_, *session);
    return session;
}

void TQVXDatabase::CreateSession() {
    // Cleared first, because assigning ownedSession_ destroys the session it held before. For a
    // component that is not local both pointers end up null, which DoConnect reports as an open
    // error.
    localSession_ = nullptr;
    sharedSession_ = false;
    ownedSession_ = MakeSession();
    localSession_ = ownedSession_.get();
}

void TQVXDatabase::FreeSession() {
    // Cleared before the disconnect, so Connected() is already false if that raises.
    localSession_ = nullptr;
    // Freed also when the disconnect raises; the session's destructor then
    // releases what it can.
    std::unique_ptr<TQVXLocalSession> session = std::move(ownedSession_);
    if (session && session->GetConnected()) session->SetConnected(false);
}

// ---------------------------------------------------------------- names and options

void TQVXDatabase::SetDatabaseName(const std::string& value) {
    // An exact comparison: a change of letter case alone counts as a new name and goes through the
    // checks.
    if (value == databaseName_) return;
    if (!InState(csLoading)) {
        CheckInactive();
        CheckDatabaseName(value);
    }
    databaseName_ = value;
}

void TQVXDatabase::SetDatabaseFileName(const std::string& value) {
    // Disconnects before either name changes, so an error here leaves the old names in place.
    if (!InState(csLoading) && value != databaseFileName_) SetConnected(false);
    databaseFileName_ = value;
    databaseFileNameUnicode_.clear();
}

void TQVXDatabase::SetDatabaseFileNameUnicode(const std::u16string& value) {
    if (!InState(csLoading) && value != databaseFileNameUnicode_) SetConnected(false);
    databaseFileNameUnicode_ = value;
    databaseFileName_.clear();
}

void TQVXDatabase::SetSessionName(const std::string& value) {
    if (InState(csLoading)) {
        sessionName_ = value;
        return;
    }
    // Comes before the comparison, so outside the designer even an unchanged name is refused while
    // connected.
    CheckInactive();
    if (value == sessionName_) return;
    // An unknown name is stored as well. The component then stays in its old session until
    // DoConnect looks the name up and raises.
    sessionName_ = value;
    if (!InState(csDestroying)) SetSessionLink(false);
}

void TQVXDatabase::SetKeepConnection(bool value) {
    keepConnection_ = value;
    // A component opened through SetConnected(true) has one use and therefore stays connected.
    if (!value && useCount_ == 0) SetConnected(false);
}

double TQVXDatabase::FormatVersion() {
    return localSession_ ? localSession_->GetDatabaseVersion() : kEngineVersion;
}

void TQVXDatabase::SetSessionLink(bool activate) {
    TQVXSessionList& list = Sessions();
    TQVXSession* session =
        activate ? &list.GetSession(sessionName_) : list.FindSession(sessionName_);
    if (session && session != session_) {
        // Leaves the old session before joining the new one, so it is not listed in both.
        if (session_) session_->RemoveDatabase(this);
        session_ = session;
        session->AddDatabase(this);
        try {
            // Needs session_ to be the new session already, as the name is looked up there. After
            // a clash the component stays in the new session without a name.
            CheckDatabaseName(databaseName_);
        } catch (...) {
            databaseName_.clear();
            throw;
        }
    }
    if (activate && session) session->SetActive(true);
}

// ---------------------------------------------------------------- checks

void TQVXDatabase::CheckActive() const {
    if (!Connected()) RaiseDatabaseError(kDatabaseNotOpened);
}

// When this returns, the component is disconnected, and callers rely on that before they change
// names or create the file.
void TQVXDatabase::CheckInactive() {
    if (!Connected()) return;
    if (InState(csDesigning))
        DoDisconnect();
    else
        RaiseDatabaseError(kOpenDatabase);
}

void TQVXDatabase::CheckDatabaseNameSet() const {
    if (databaseName_.empty() && !IsTemporary) RaiseDatabaseError("Database name missing");
}

void TQVXDatabase::CheckDatabaseName(const std::string& name) {
    // An empty name never clashes, so several components may be unnamed at once.
    if (name.empty() || !session_) return;
    TQVXDatabase* other = session_->FindDatabase(name);
    if (!other || other == this || (other->HandleShared && HandleShared)) return;
    // Deleting the component runs its destructor, which takes it out of the session and so frees
    // the name. A temporary one with a UseCount of 1 is kept, and the error is raised.
    if (other->IsTemporary && other->useCount_ == 0)
        delete other;
    else
        RaiseDatabaseError(kOpenDatabase);
}

void TQVXDatabase::RaiseDatabaseError(std::string_view message) const {
    DatabaseError(message);
}

// ---------------------------------------------------------------- database operations

bool TQVXDatabase::TableExists(const std::string& tableName) {
    if (tableName.empty()) return false;
    // Remembered so that the component ends as it began. A connect made just for the question is a
    // full one, with its connect and disconnect events.
    const bool wasConnected = Connected();
    if (!wasConnected) {
        try {
            SetConnected(true);
        } catch (...) {
            return false;
        }
    }
    bool exists = false;
    try {
        exists = localSession_->TableExists(tableName);
    } catch (...) {
        if (!wasConnected) SetConnected(false);
        throw;
    }
    if (!wasConnected) SetConnected(false);
    return exists;
}

void TQVXDatabase::GetTableNames(std::vector<std::string>& names) {
    CheckActive();
    localSession_->GetTableNames(names);
}

// Asks through a throwaway session, so no connect events fire and UseCount does not change.
bool TQVXDatabase::DatabaseExists() {
    if (Connected()) return true;
    // A component that is not local has nothing to ask and never connects.
    const std::unique_ptr<TQVXLocalSession> session = MakeSession();
    return session && session->DatabaseExists();
}

void TQVXDatabase::CreateDatabase() {
    CheckInactive();
    CheckDatabaseNameSet();
    // The session lives just for this call; the component is still disconnected after the file has
    // been created.
    const std::unique_ptr<TQVXLocalSession> session = MakeSession();
    if (!session) RaiseDatabaseError("Database open error");
    session->CreateDatabase();
}

bool TQVXDatabase::InTransaction() {
    // CheckActive also guards the pointer: localSession_ is null while disconnected.
    CheckActive();
    return localSession_->InTransaction();
}

// The transaction belongs to the local session, so components that share one share its
// transaction: one may start it and another commit it.
void TQVXDatabase::StartTransaction() {
    CheckActive();
    localSession_->StartTransaction();
}

void TQVXDatabase::Commit(bool flush) {
    CheckActive();
    localSession_->Commit(flush);
}

void TQVXDatabase::Rollback() {
    CheckActive();
    localSession_->Rollback();
}

// ---------------------------------------------------------------- datasets

void TQVXDatabase::AddDataSet(TQVXDataSetLink* dataSet) {
    // A dataset that is already linked keeps its place and is not added twice. The list does not
    // own its datasets.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TQVXDatabase::RemoveDataSet(TQVXDataSetLink* dataSet) {
    const auto it = std::find(dataSets_.begin(), dataSets_.end(), dataSet);
    // An unlinked dataset is ignored, so CloseDataSets can call this even after the dataset has
    // removed itself.
    if (it != dataSets_.end()) dataSets_.erase(it);
}

void TQVXDatabase::CloseDataSets() {
    while (!dataSets_.empty()) {
        // Read afresh on each pass, because Disconnect may alter the list, which would invalidate
        // an iterator.
        TQVXDataSetLink* dataSet = dataSets_.back();
        dataSet->Disconnect();
        // A dataset that did not leave is taken off, so that the loop ends.
        RemoveDataSet(dataSet);
    }
}

// ---------------------------------------------------------------- events

void TQVXDatabase::DoBeforeInsertRecord(TQVXDataSet* dataSet, const std::string& tableName,
                                        const TQVXArrayOfTQVXVariant& fieldValues, bool& abort) {
    // Without a handler a leftover true from the caller would block the insert, so the flag is
    // reset first.
    abort = false;
    if (BeforeInsertRecord) BeforeInsertRecord(dataSet, tableName, fieldValues, abort);
}

// Has no abort flag: the After handlers can react to a change but not veto it.
void TQVXDatabase::DoAfterInsertRecord(TQVXDataSet* dataSet, const std::string& tableName,
                                       const TQVXArrayOfTQVXVariant& fieldValues) {
    if (AfterInsertRecord) AfterInsertRecord(dataSet, tableName, fieldValues);
}

void TQVXDatabase::DoBeforeUpdateRecord(TQVXDataSet* dataSet, const std::string& tableName,
                                        const TQVXArrayOfTQVXVariant& oldFieldValues,
                                        const TQVXArrayOfTQVXVariant& newFieldValues, bool& abort) {
    // Reset as for an insert; the handler gets the old and the new values to compare before it
    // decides.
    abort = false;
    if (BeforeUpdateRecord)
        BeforeUpdateRecord(dataSet, tableName, oldFieldValues, newFieldValues, abort);
}

void TQVXDatabase::DoAfterUpdateRecord(TQVXDataSet* dataSet, const std::string& tableName,
                                       const TQVXArrayOfTQVXVariant& oldFieldValues,
                                       const TQVXArrayOfTQVXVariant& newFieldValues) {
    if (AfterUpdateRecord) AfterUpdateRecord(dataSet, tableName, oldFieldValues, newFieldValues);
}

void TQVXDatabase::DoBeforeDeleteRecord(TQVXDataSet* dataSet, const std::string& tableName,
                                        const TQVXArrayOfTQVXVariant& fieldValues, bool& abort) {
    abort = false;
    if (BeforeDeleteRecord) BeforeDeleteRecord(dataSet, tableName, fieldValues, abort);
}

void TQVXDatabase::DoAfterDeleteRecord(TQVXDataSet* dataSet, const std::string& tableName,
                                       const TQVXArrayOfTQVXVariant& fieldValues) {
    if (AfterDeleteRecord) AfterDeleteRecord(dataSet, tableName, fieldValues);
}

void TQVXDatabase::DoBeforeExecuteSQL(TQVXQuery* query, bool& abort) {
    // The same rule for SQL: without a handler the statement is not blocked.
    abort = false;
    if (BeforeExecuteSQL) BeforeExecuteSQL(query, abort);
}

void TQVXDatabase::DoAfterExecuteSQL(TQVXQuery* query) {
    if (AfterExecuteSQL) AfterExecuteSQL(query);
}

}  // namespace qvx
