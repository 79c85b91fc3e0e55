/*
 * Keeps the process's raw session pointers in the order they were added, with the default session
 * and a table of used automatic numbers beside them. Lookups, changes and counting take lock_ for
 * their own step only, so a pointer handed out stays usable only while nobody deletes that
 * session. GetSession builds on FindSession, and the destructor empties the list through CloseAll.
 */
#include "engine/access/session_list.h"

#include <algorithm>

#include "engine/access/component_names.h"
#include "engine/access/session_component.h"
#include "engine/foundation/exception.h"

namespace qvx {

TQVXSessionList::~TQVXSessionList() {
    CloseAll();
}

void TQVXSessionList::AddSession(TQVXSession* session) {
    std::lock_guard guard(lock_);
    if (sessions_.empty()) {
        default_ = session;
        session->isDefault_ = true;
    }
    sessions_.push_back(session);
}

void TQVXSessionList::RemoveSession(TQVXSession* session) {
    std::lock_guard guard(lock_);
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it != sessions_.end()) sessions_.erase(it);
    // The default role is not passed on. With A (default) and B listed, removing A leaves no
    // default, and an empty name then finds nullptr even though B is still there.
    if (default_ == session) default_ = nullptr;
}

void TQVXSessionList::CloseAll() {
    for (;;) {
        TQVXSession* last = nullptr;
        {
            std::lock_guard guard(lock_);
            if (sessions_.empty()) return;
            last = sessions_.back();
        }
        // The session leaves the list (and its owner) in its destructor.
        delete last;
        // Guarantees that the loop moves on even if the destructor left the entry in place. Only
        // the pointer's value is compared, and an entry already gone is ignored.
        RemoveSession(last);
    }
}

int32_t TQVXSessionList::Count() {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(sessions_.size());
}

TQVXSession* TQVXSessionList::Sessions(int32_t index) {
    std::lock_guard guard(lock_);
    if (index < 0 || index >= static_cast<int32_t>(sessions_.size())) return nullptr;
    return sessions_[static_cast<size_t>(index)];
}

TQVXSession* TQVXSessionList::FindSession(const std::string& name) {
    std::lock_guard guard(lock_);
    if (name.empty()) return default_;
    for (TQVXSession* session : sessions_)
        if (SameName(session->SessionName(), name)) return session;
    return nullptr;
}

TQVXSession& TQVXSessionList::GetSession(const std::string& name) {
    TQVXSession* session = FindSession(name);
    if (!session) throw EQVXException::CreateFmt(20002, "Invalid session name '%s'", name);
    return *session;
}

TQVXSession* TQVXSessionList::DefaultSession() {
    std::lock_guard guard(lock_);
    return default_;
}

int32_t TQVXSessionList::TakeAutoSessionNumber() {
    std::lock_guard guard(lock_);
    const auto free = std::find(autoNumbers_.begin(), autoNumbers_.end(), false);
    // Taken before push_back, which may invalidate the iterator. With {true, false, true} the
    // result is 1; with three used entries it is 3 and the table grows to four.
    const auto number = static_cast<int32_t>(free - autoNumbers_.begin());
    if (free == autoNumbers_.end())
        autoNumbers_.push_back(true);
    else
        *free = true;
    return number;
}

void TQVXSessionList::ReleaseAutoSessionNumber(int32_t number) {
    std::lock_guard guard(lock_);
    if (number >= 0 && number < static_cast<int32_t>(autoNumbers_.size()))
        autoNumbers_[static_cast<size_t>(number)] = false;
}

}  // namespace qvx
