// TQVXSession: a named group of database components. The session "Default"
// is made when the engine starts; a form or data module may hold more. A
// session finds its database components by name, makes temporary ones for
// datasets that name a database nobody placed, and counts their use.
//
// Invariants: Active() is exactly "Manager() is set"; the default session is
// active whenever any session is; LockSession nests per session and holds the
// one process-wide session lock from the first call to the last matching
// UnlockSession. Misuse is reported as the platform's dataset error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/data_source.h"

namespace qvx {

class TQVXDatabase;
class TQVXLocalSession;

// The object a session holds while it is active. The process has one
// current manager: the default session's engine-wide one, or the private one
// of another active session that made itself current.
class TQVXSessionComponentManager {};

// The engine-wide manager (made when the default session first becomes
// active); EQVXException 20007 "Database Engine is not initialized" while
// there is none.
TQVXSessionComponentManager& EngineSessionManager();
// The current manager, nullptr while no session is active.
TQVXSessionComponentManager* CurrentSessionManager();

// What the notification hook is told about a database component.
enum class TQVXSessionNotice : int32_t {
    Connected = 0,
    Disconnecting = 1,
    DatabaseAdded = 2,
    DatabaseRemoved = 3,
};

class TQVXSession : public TComponent {
  public:
    // Refuses a second session on an owner that already holds one with
    // AutoSessionName on; joins the session list (20007 when the engine has
    // not been started). Inactive, KeepConnections on.
    explicit TQVXSession(TComponent* owner);
    // Deactivates (temporary database components are freed, others
    // disconnected), leaves the session list; database components still
    // joined are detached (their Session() becomes nullptr).
    ~TQVXSession() override;

    std::string ClassName() const override { return "TQVXSession"; }

    bool Active() const { return manager_ != nullptr; }
    // While loading, held until Loaded. Activating: OnStartup, then "Session
    // name missing" for an empty name; the default session is activated
    // first. Deactivating frees the temporary database components and
    // disconnects the others, the last first.
    void SetActive(bool value);
    bool AutoSessionName() const { return autoSessionName_; }
    // Switching on: "Cannot perform this operation on an active session"
    // while active, the owner checks of CheckAutoSessionNames, then the lowest
    // free automatic number and the name "<Name>_<number + 1>". Switching off
    // frees the number for others (AutoSessionNumber keeps it).
    void SetAutoSessionName(bool value);
    const std::string& SessionName() const { return sessionName_; }
    // "Cannot modify SessionName while AutoSessionName is enabled",
    // "Cannot perform this operation on an active session",
    // "Duplicate session name '%s'" (another session has it, any letter case).
    void SetSessionName(const std::string& value);
    void SetName(const std::string& name) override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    bool KeepConnections = true;
    TNotifyEvent OnStartup;
    // Told about every database component that connects (0), is about to
    // disconnect (1), joins (2) or leaves (3).
    std::function<void(TQVXSessionNotice notice, TQVXDatabase* database)> NotificationHook;

    // ---- State ----

    const std::vector<TQVXDatabase*>& Databases() const { return databases_; }
    TQVXSessionComponentManager* Manager() const { return manager_; }
    // The session was the first one added to the session list.
    bool IsDefault() const { return isDefault_; }
    // -1 until AutoSessionName is first switched on.
    int32_t AutoSessionNumber() const { return autoSessionNumber_; }
    int32_t LockCount() const { return lockCount_; }

    // ---- Locking ----

    // The first call enters the session lock and makes this session current
    // (an inactive one is activated; an error there leaves the lock and
    // passes on); further calls only count.
    void LockSession();
    void UnlockSession();
    // "Cannot perform this operation on an active session" while active.
    void CheckInactive() const;

    // ---- Database components ----

    void AddDatabase(TQVXDatabase* database);
    void RemoveDatabase(TQVXDatabase* database);
    // The first joined component whose DatabaseName equals name in any letter
    // case (an empty name matches only temporary components); nullptr when none.
    TQVXDatabase* FindDatabase(const std::string& name) const;
    // With an owner, the first component of that owner that shares handles
    // and has the name; else FindDatabase.
    TQVXDatabase* DoFindDatabase(const std::string& name, TComponent* owner) const;
    // The local session of the first connected component that shares handles
    // and has the name; nullptr when none.
    TQVXLocalSession* FindSharedSession(const std::string& name) const;
    // For a dataset: the component of that name, else a new temporary one
    // owned by this session, connected (one more use) when it is local with
    // no file name or its database exists. Nullptr when it cannot be
    // connected (a component made here is freed again).
    TQVXDatabase* OpenDatabase(const std::string& name, TComponent* owner);
    // A dataset gives the component back: one use less; unused and not kept,
    // a temporary component is freed, any other disconnected.
    void CloseDatabase(TQVXDatabase* database);

  private:
    void StartSession(bool value);
    void MakeCurrent();
    void UpdateAutoSessionName();
    // Hands the session's name to the datasets and database components of
    // the owner whose session name differs.
    void SetSessionNames();
    // For every other TQVXSession of owner: when enabling, refuses two
    // sessions with AutoSessionName; always refuses joining an owner whose
    // session has AutoSessionName on.
    static void CheckAutoSessionNames(const TComponent* owner, const TQVXSession* self,
                                      bool enabling);
    void Notify(TQVXSessionNotice notice, TQVXDatabase* database);
    [[noreturn]] void RaiseDatabaseError(std::string_view message) const;

    std::vector<TQVXDatabase*> databases_;
    TQVXSessionComponentManager* manager_ = nullptr;
    std::unique_ptr<TQVXSessionComponentManager> privateManager_;
    bool isDefault_ = false;
    bool autoSessionName_ = false;
    bool streamedActive_ = false;
    bool updatingAutoName_ = false;
    int32_t autoSessionNumber_ = -1;
    int32_t lockCount_ = 0;
    std::string sessionName_;

    friend class TQVXSessionList;
    friend class TQVXDatabase;
};

}  // namespace qvx
