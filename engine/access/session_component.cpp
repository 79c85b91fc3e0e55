/*
 * Switches named sessions on and off, keeps each one's list of database components and lends
 * connected components to datasets. Activation gives a session a manager and points a process-wide
 * slot at it; the default session's manager has a slot of its own, read by EngineSessionManager.
 * StartSession, LockSession and the open and close calls work under one recursive lock, because
 * activating a session can activate the default one inside it. A successful OpenDatabase is paired
 * with CloseDatabase, which lowers the use count and lets go of an unused component.
 */
#include "engine/access/session_component.h"

#include <algorithm>
#include <utility>

#include "engine/access/component_names.h"
#include "engine/access/database_component.h"
#include "engine/access/dataset_link.h"
#include "engine/access/session_list.h"
#include "engine/foundation/exception.h"
#include "platform/data/db_error.h"

namespace qvx {

namespace {

constexpr const char* kActiveSession = "Cannot perform this operation on an active session";

// Never destroyed, like the engine's other objects (engine_start.cpp): a
// StopEngine that runs while the process ends still finds it.
std::unique_ptr<TQVXSessionComponentManager>& EngineManagerSlot() {
    static auto* const manager = new std::unique_ptr<TQVXSessionComponentManager>;
    return *manager;
}

// Points at a manager owned elsewhere, by the engine slot or by a session's privateManager_, so
// StartSession must repoint it whenever it frees one.
TQVXSessionComponentManager*& CurrentManagerSlot() {
    static TQVXSessionComponentManager* current = nullptr;
    return current;
}

// The owner checks run before the component joins its owner.
TComponent* CheckedSessionOwner(TComponent* owner) {
    Sessions();  // 20007 before the engine starts
    return owner;
}

}  // namespace

// Throws until the default session is first activated, and again once that session is deactivated,
// since StartSession then empties the slot.
TQVXSessionComponentManager& EngineSessionManager() {
    if (!EngineManagerSlot()) throw EQVXException(20007, "Database Engine is not initialized");
    return *EngineManagerSlot();
}

TQVXSessionComponentManager* CurrentSessionManager() {
    return CurrentManagerSlot();
}

// ---------------------------------------------------------------- life

TQVXSession::TQVXSession(TComponent* owner) : TComponent(CheckedSessionOwner(owner)) {
    // The check comes before joining: a constructor that throws never runs the destructor, so a
    // session refused after joining would stay in the list as a dangling pointer.
    CheckAutoSessionNames(owner, this, false);
    Sessions().AddSession(this);
}

TQVXSession::~TQVXSession() {
    // Comes before the session leaves the list, because StartSession asks the list for the lock
    // and the default session. Errors stop here, since an exception leaving a destructor ends the
    // program.
    try {
        SetActive(false);
    } catch (...) {
        HandleException(this);
    }
    try {
        TQVXSessionList& list = Sessions();
        if (autoSessionName_) list.ReleaseAutoSessionNumber(autoSessionNumber_);
        list.RemoveSession(this);
    } catch (...) {
        // The engine stopped first: there is no list to leave.
    }
    // Database components still here outlive the session: a session that is
    // not the default one hands them to the default session, disconnected;
    // the default session only lets them go.
    while (!databases_.empty()) {
        TQVXDatabase* database = databases_.back();
        databases_.pop_back();
        database->session_ = nullptr;
        if (isDefault_ || database->InState(csDestroying)) continue;
        try {
            database->DoDisconnect();
            database->sessionName_.clear();
            database->SetSessionLink(false);
        } catch (...) {
            HandleException(this);
        }
    }
}

// ---------------------------------------------------------------- properties

void TQVXSession::SetActive(bool value) {
    if (InState(csLoading)) {
        streamedActive_ = value;
        return;
    }
    // StartSession relies on this test: activating twice would replace a private manager that the
    // current slot may still point at.
    if (value != Active()) StartSession(value);
}

void TQVXSession::Loaded() {
    TComponent::Loaded();
    if (autoSessionName_) SetSessionNames();
    if (streamedActive_) SetActive(true);
}

void TQVXSession::SetSessionName(const std::string& value) {
    if (autoSessionName_ && !updatingAutoName_)
        RaiseDatabaseError("Cannot modify SessionName while AutoSessionName is enabled");
    CheckInactive();
    // An empty name skips the duplicate test, so several sessions may be nameless, but
    // StartSession refuses to activate one unless OnStartup names it.
    if (!value.empty()) {
        const TQVXSession* other = Sessions().FindSession(value);
        if (other && other != this) DatabaseErrorFmt("Duplicate session name '%s'", nullptr, value);
    }
    sessionName_ = value;
}

void TQVXSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_) return;
    TQVXSessionList& list = Sessions();
    if (value) {
        CheckInactive();
        CheckAutoSessionNames(Owner(), this, true);
        {
            std::lock_guard guard(list.SessionLock());
            autoSessionNumber_ = list.TakeAutoSessionNumber();
        }
        try {
            UpdateAutoSessionName();
        } catch (...) {
            // The number must go back here: autoSessionName_ is still false, so the destructor
            // would not return it.
            list.ReleaseAutoSessionNumber(autoSessionNumber_);
            throw;
        }
    } else {
        std::lock_guard guard(list.SessionLock());
        list.ReleaseAutoSessionNumber(autoSessionNumber_);
    }
    autoSessionName_ = value;
}

void TQVXSession::SetName(const std::string& name) {
    TComponent::SetName(name);
    if (autoSessionName_) UpdateAutoSessionName();
}

void TQVXSession::UpdateAutoSessionName() {
    // Opens SetSessionName to the generated name. The old value is put back on both paths, so a
    // failed rename does not leave callers free to set their own.
    const bool wasUpdating = std::exchange(updatingAutoName_, true);
    try {
        // Numbers count from 0 and names from 1: a session named Main with number 0 becomes
        // Main_1.
        SetSessionName(Format("%s_%d", Name(), autoSessionNumber_ + 1));
    } catch (...) {
        updatingAutoName_ = wasUpdating;
        throw;
    }
    updatingAutoName_ = wasUpdating;
    SetSessionNames();
}

void TQVXSession::SetSessionNames() {
    TComponent* owner = Owner();
    if (!owner) return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* component = owner->Components(i);
        if (auto* dataSet = dynamic_cast<TQVXDataSetLink*>(component)) {
            if (!SameName(dataSet->SessionName(), sessionName_))
                dataSet->SetSessionName(sessionName_);
        } else if (auto* database = dynamic_cast<TQVXDatabase*>(component)) {
            if (!SameName(database->SessionName(), sessionName_))
                database->SetSessionName(sessionName_);
        }
    }
}

void TQVXSession::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (!autoSessionName_ || operation != opInsert || component == nullptr) return;
    if (auto* dataSet = dynamic_cast<TQVXDataSetLink*>(component)) {
        dataSet->AssignSessionNameDirectly(sessionName_);
    } else if (auto* database = dynamic_cast<TQVXDatabase*>(component)) {
        // Moved between the two sessions' lists, so that neither keeps a
        // component it no longer holds.
        if (database->session_ == this) return;
        // The old session's hook hears DatabaseRemoved before this session's hook hears
        // DatabaseAdded. The fields are written in between, so the second hook sees the component
        // with its new session and name.
        if (database->session_) database->session_->RemoveDatabase(database);
        database->session_ = this;
        database->sessionName_ = sessionName_;
        AddDatabase(database);
    }
}

// Called with enabling false when a session joins an owner, and true when one switches
// AutoSessionName on. Enabling fails on any other session there, automatic or not. Without an
// owner there is nothing to check.
void TQVXSession::CheckAutoSessionNames(const TComponent* owner, const TQVXSession* self,
                                        bool enabling) {
    if (!owner) return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        const auto* other = dynamic_cast<const TQVXSession*>(owner->Components(i));
        if (!other || other == self) continue;
        if (enabling)
            DatabaseError(
                "Cannot enable AutoSessionName property with more than one session on a form or "
                "data-module");
        if (other->autoSessionName_)
            DatabaseErrorFmt(
                "Cannot add a session to the form or data-module while session '%s' has "
                "AutoSessionName enabled",
                nullptr, other->Name());
    }
}

// ---------------------------------------------------------------- activity

void TQVXSession::StartSession(bool value) {
    TQVXSessionList& list = Sessions();
    std::lock_guard guard(list.SessionLock());
    if (value) {
        // OnStartup comes before the name test, so a handler can still supply the missing name.
        if (OnStartup) OnStartup(this);
        if (sessionName_.empty()) RaiseDatabaseError("Session name missing");
        if (!isDefault_) {
            TQVXSession* defaultSession = list.DefaultSession();
            // This nested activation takes the lock again and makes the default manager current,
            // which is why this session's own manager goes into the slot only afterwards.
            if (defaultSession && !defaultSession->Active()) defaultSession->SetActive(true);
            privateManager_ = std::make_unique<TQVXSessionComponentManager>();
            manager_ = privateManager_.get();
        } else {
            if (!EngineManagerSlot())
                EngineManagerSlot() = std::make_unique<TQVXSessionComponentManager>();
            manager_ = EngineManagerSlot().get();
        }
        CurrentManagerSlot() = manager_;
        return;
    }
    // The components closed below see this session's manager as current, even when another session
    // was current before.
    CurrentManagerSlot() = manager_;
    // A copy, because freeing a component, or code reached by disconnecting one, can change
    // databases_ while the loop runs.
    const std::vector<TQVXDatabase*> databases = databases_;
    for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
        TQVXDatabase* database = *it;
        // A freed component takes others with it only through its owner;
        // check that each is still here.
        if (std::find(databases_.begin(), databases_.end(), database) == databases_.end()) continue;
        if (database->IsTemporary && !database->InState(csDestroying))
            delete database;
        else
            database->DoDisconnect();
    }
    if (isDefault_) {
        EngineManagerSlot().reset();
        CurrentManagerSlot() = nullptr;
    } else {
        privateManager_.reset();
        TQVXSession* defaultSession = list.DefaultSession();
        CurrentManagerSlot() = defaultSession ? defaultSession->manager_ : nullptr;
    }
    // Cleared last, so Active() stays true during the closing and code reached from it cannot
    // rename the session. An exception above likewise leaves the session active.
    manager_ = nullptr;
}

void TQVXSession::MakeCurrent() {
    if (Active())
        CurrentManagerSlot() = manager_;
    else
        SetActive(true);
}

void TQVXSession::LockSession() {
    if (lockCount_ == 0) {
        std::recursive_mutex& lock = Sessions().SessionLock();
        lock.lock();
        // Counted before MakeCurrent, because activation can run OnStartup, and a LockSession made
        // there must only count.
        ++lockCount_;
        try {
            MakeCurrent();
        } catch (...) {
            --lockCount_;
            lock.unlock();
            throw;
        }
        return;
    }
    ++lockCount_;
}

void TQVXSession::UnlockSession() {
    // A surplus call is ignored, so it cannot release a lock this session did not take. After two
    // LockSession calls the count goes 2, 1, 0, and only the last step unlocks.
    if (lockCount_ <= 0) return;
    if (--lockCount_ == 0) Sessions().SessionLock().unlock();
}

void TQVXSession::CheckInactive() const {
    if (Active()) RaiseDatabaseError(kActiveSession);
}

// ---------------------------------------------------------------- databases

void TQVXSession::AddDatabase(TQVXDatabase* database) {
    // Adding a component twice keeps one entry, yet the hook is told each time.
    if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
        databases_.push_back(database);
    Notify(TQVXSessionNotice::DatabaseAdded, database);
}

void TQVXSession::RemoveDatabase(TQVXDatabase* database) {
    const auto it = std::find(databases_.begin(), databases_.end(), database);
    if (it != databases_.end()) databases_.erase(it);
    Notify(TQVXSessionNotice::DatabaseRemoved, database);
}

TQVXDatabase* TQVXSession::FindDatabase(const std::string& name) const {
    for (TQVXDatabase* database : databases_) {
        if (database->DatabaseName().empty() && !database->IsTemporary) continue;
        if (SameName(database->DatabaseName(), name)) return database;
    }
    return nullptr;
}

TQVXDatabase* TQVXSession::DoFindDatabase(const std::string& name, TComponent* owner) const {
    // A dataset gets its own owner's component first when several share a name. This pass demands
    // HandleShared but the fallback does not, so a component skipped here can still be returned by
    // FindDatabase.
    if (owner)
        for (TQVXDatabase* database : databases_)
            if (database->Owner() == owner && database->HandleShared &&
                SameName(database->DatabaseName(), name))
                return database;
    return FindDatabase(name);
}

TQVXLocalSession* TQVXSession::FindSharedSession(const std::string& name) const {
    for (TQVXDatabase* database : databases_)
        if (database->Connected() && database->HandleShared &&
            SameName(database->DatabaseName(), name))
            return database->LocalSession();
    return nullptr;
}

TQVXDatabase* TQVXSession::OpenDatabase(const std::string& name, TComponent* owner) {
    LockSession();
    struct Unlock {
        TQVXSession& Session;
        ~Unlock() { Session.UnlockSession(); }
    } unlock{*this};
    TQVXDatabase* database = DoFindDatabase(name, owner);
    // Declared after unlock and so destroyed before it: a new component that failed to connect is
    // freed while the lock is still held.
    std::unique_ptr<TQVXDatabase> made;
    if (!database) {
        made = std::make_unique<TQVXDatabase>(this);
        database = made.get();
        database->IsTemporary = true;
        database->SetDatabaseName(name);
        database->SetKeepConnection(KeepConnections);
    }
    try {
        if ((database->LocalDatabase && database->DatabaseFileName().empty()) ||
            database->DatabaseExists()) {
            database->DoConnect();
            // The unique_ptr gives up a new component only after it has connected; for one that
            // was found, made is empty and this does nothing.
            made.release();
            return database;
        }
    } catch (...) {
        // A component that cannot connect counts as none.
    }
    return nullptr;
}

void TQVXSession::CloseDatabase(TQVXDatabase* database) {
    LockSession();
    struct Unlock {
        TQVXSession& Session;
        ~Unlock() { Session.UnlockSession(); }
    } unlock{*this};
    // The count never drops below 0. From 2 uses, the first call leaves 1 and returns; the second
    // reaches 0 and closes unless KeepConnection is set.
    if (database->useCount_ > 0) --database->useCount_;
    if (database->useCount_ != 0 || database->KeepConnection()) return;
    if (database->IsTemporary) {
        if (!database->InState(csDestroying)) delete database;
    } else {
        database->DoDisconnect();
    }
}

void TQVXSession::Notify(TQVXSessionNotice notice, TQVXDatabase* database) {
    if (NotificationHook) NotificationHook(notice, database);
}

void TQVXSession::RaiseDatabaseError(std::string_view message) const {
    DatabaseError(message);
}

}  // namespace qvx
