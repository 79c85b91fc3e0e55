/*
 * Implements the re-entrant reader/writer lock as plain bookkeeping under one mutex, which is held
 * only while the state is examined or changed, not during the guarded work. Each holding thread
 * has one place in threadIds_ and the same place in threadLockCounts_, and lockState_ sums up who
 * is inside. The begin calls wait on changed_ until the state admits them, and EndAccess wakes
 * them when a thread leaves altogether.
 */
#include "engine/foundation/rw_lock.h"

#include <algorithm>

#include "engine/foundation/exception.h"
#include "platform/os/clock.h"

namespace qvx {

namespace {
// Asked on every lock and unlock: the system call is made once per thread.
int32_t CallingThreadId() {
    thread_local const int32_t id = static_cast<int32_t>(GetCurrentThreadId());
    return id;
}
}  // namespace

void TQVXReadWriteThreadSync::SetOwner(const void* owner, std::string_view className) {
    owner_ = owner;
    ownerClassName_ = owner ? std::string(className) : std::string("NULL Pointer");
}

// The position returned is valid for both parallel vectors, and only while the caller keeps mutex_
// locked.
int32_t TQVXReadWriteThreadSyncByCriticalSections::FindHolder(int32_t threadId) const {
    auto it = std::find(threadIds_.begin(), threadIds_.end(), threadId);
    return it == threadIds_.end() ? -1 : static_cast<int32_t>(it - threadIds_.begin());
}

void TQVXReadWriteThreadSyncByCriticalSections::BeginRead() {
    const int32_t id = CallingThreadId();
    std::unique_lock guard(mutex_);
    int32_t holder = lockState_ != 0 ? FindHolder(id) : -1;
    // Only a thread that holds nothing waits here; a writer that also reads would otherwise wait
    // for itself. Waiting writers do not hold back new readers.
    if (holder < 0 && lockState_ < 0) {
        ++readersWaiting_;
        changed_.wait(guard, [&] { return lockState_ >= 0; });
        --readersWaiting_;
    }
    if (holder >= 0) {
        ++threadLockCounts_[holder];
    } else {
        threadIds_.push_back(id);
        threadLockCounts_.push_back(1);
        ++lockState_;
    }
}

void TQVXReadWriteThreadSyncByCriticalSections::BeginWrite() {
    const int32_t id = CallingThreadId();
    std::unique_lock guard(mutex_);
    // Suppose threads 7 and 9 read and 7 asks to write: it waits while threadIds_ is {7, 9} and
    // enters once 9 has left.
    auto mayEnter = [&] {
        return lockState_ == 0 || (threadIds_.size() == 1 && threadIds_[0] == id);
    };
    if (!mayEnter()) {
        if (FindHolder(id) >= 0) {
            // A reader asking to write waits for the other readers to leave; if
            // another reader already waits for the same, both would wait forever.
            if (upgradingThread_ != 0) {
                throw EQVXException::CreateFmt(
                    kLockUpgradeDeadlockError,
                    "Cannot upgrade read lock to write lock of %s: thread %d already waits "
                    "to upgrade its read lock, thread %d would deadlock",
                    OwnerClassName(), upgradingThread_, id);
            }
            upgradingThread_ = id;
        }
        ++writersWaiting_;
        changed_.wait(guard, mayEnter);
        --writersWaiting_;
        if (upgradingThread_ == id) upgradingThread_ = 0;
    }
    // An upgraded reader stays a writer until its last begin is ended: after one read and one
    // write begin its count is 2, and the first EndAccess leaves the state at -1.
    lockState_ = -1;
    int32_t holder = FindHolder(id);
    if (holder >= 0) {
        ++threadLockCounts_[holder];
    } else {
        threadIds_.push_back(id);
        threadLockCounts_.push_back(1);
    }
}

void TQVXReadWriteThreadSyncByCriticalSections::EndAccess() {
    const int32_t id = CallingThreadId();
    std::lock_guard guard(mutex_);
    const int32_t holder = FindHolder(id);
    // The message carries the thread id as ItemNo and the number of holding threads as ItemCount.
    if (holder < 0) {
        throw EQVXException::CreateFmt(11638, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       id, static_cast<int32_t>(threadIds_.size()));
    }
    if (--threadLockCounts_[holder] > 0) return;
    threadIds_.erase(threadIds_.begin() + holder);
    threadLockCounts_.erase(threadLockCounts_.begin() + holder);
    // A positive state loses one reader; a written lock had this thread as its sole holder and
    // becomes free. Readers and writers wait on the same condition variable, so all are woken and
    // each tests its own condition again.
    if (lockState_ > 0)
        --lockState_;
    else
        lockState_ = 0;
    // Waiters count themselves under the mutex before they wait.
    if (readersWaiting_ > 0 || writersWaiting_ > 0) changed_.notify_all();
}

// This and the getters below lock separately, so values from two calls may belong to different
// moments.
int32_t TQVXReadWriteThreadSyncByCriticalSections::LockState() const {
    std::lock_guard guard(mutex_);
    return lockState_;
}

int32_t TQVXReadWriteThreadSyncByCriticalSections::ReadersWaiting() const {
    std::lock_guard guard(mutex_);
    return readersWaiting_;
}

int32_t TQVXReadWriteThreadSyncByCriticalSections::WritersWaiting() const {
    std::lock_guard guard(mutex_);
    return writersWaiting_;
}

int32_t TQVXReadWriteThreadSyncByCriticalSections::HolderCount() const {
    std::lock_guard guard(mutex_);
    return static_cast<int32_t>(threadIds_.size());
}

}  // namespace qvx
