// The list of every session of the process, made when the engine starts and
// freed when it stops. It also keeps the numbers handed out for automatic
// session names and the one process-wide session lock that every session's
// LockSession enters.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qvx {

class TQVXSession;

class TQVXSessionList {
  public:
    TQVXSessionList() = default;
    // CloseAll.
    ~TQVXSessionList();
    TQVXSessionList(const TQVXSessionList&) = delete;
    TQVXSessionList& operator=(const TQVXSessionList&) = delete;

    // A session added to an empty list becomes the default session.
    void AddSession(TQVXSession* session);
    void RemoveSession(TQVXSession* session);
    // Frees every session still listed, the last first (sessions owned by a
    // component are taken out of their owner).
    void CloseAll();
    int32_t Count();
    TQVXSession* Sessions(int32_t index);

    // '' gives the default session; otherwise the first session of that name
    // in any letter case, or nullptr.
    TQVXSession* FindSession(const std::string& name);
    // As FindSession; none raises EQVXException 20002 "Invalid session name '%s'".
    TQVXSession& GetSession(const std::string& name);
    TQVXSession* DefaultSession();

    // The lowest number no session uses, now marked as used.
    int32_t TakeAutoSessionNumber();
    void ReleaseAutoSessionNumber(int32_t number);

    // The process-wide session lock.
    std::recursive_mutex& SessionLock() { return sessionLock_; }

  private:
    std::recursive_mutex lock_;
    std::vector<TQVXSession*> sessions_;
    TQVXSession* default_ = nullptr;
    std::vector<bool> autoNumbers_;
    std::recursive_mutex sessionLock_;
};

// The engine's session list; EQVXException 20007 "Database Engine is not
// initialized" before StartEngine and after StopEngine.
TQVXSessionList& Sessions();

}  // namespace qvx
