// Locks between threads of one process. The re-entrant reader/writer lock knows
// which threads hold it and how often; the single-mutex lock turns both kinds of
// access into one re-entrant mutex. Callers bracket every guarded operation with
// a begin and EndAccess (see TQVXLockGuard).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Native code raised when a reader asks to write while another reader of the
// same lock already waits to upgrade: neither could ever proceed.
constexpr int32_t kLockUpgradeDeadlockError = 11637;

class TQVXReadWriteThreadSync {
  public:
    virtual ~TQVXReadWriteThreadSync() = default;

    // Records the protected object and its class name ("NULL Pointer" for none).
    void SetOwner(const void* owner, std::string_view className);
    const void* Owner() const { return owner_; }
    const std::string& OwnerClassName() const { return ownerClassName_; }

    virtual void BeginRead() = 0;
    virtual void BeginWrite() = 0;
    // Ends the calling thread's most recent begin.
    virtual void EndAccess() = 0;

  private:
    const void* owner_ = nullptr;
    std::string ownerClassName_ = "NULL Pointer";
};

// Re-entrant reader/writer lock. Readers enter whenever no other thread writes;
// a writer enters when the lock is free or when it is the lock's only holder
// (re-entry, or a sole reader upgrading). A thread's reads and writes share one
// count. Waiting has no time limit.
class TQVXReadWriteThreadSyncByCriticalSections : public TQVXReadWriteThreadSync {
  public:
    void BeginRead() override;
    // Raises kLockUpgradeDeadlockError when the calling thread holds the lock for
    // reading and another holder is already waiting to upgrade.
    void BeginWrite() override;
    // Raises 11638 when the calling thread holds no begin on the lock.
    void EndAccess() override;

    // Snapshot of the state, for tests and diagnostics.
    int32_t LockState() const;
    int32_t ReadersWaiting() const;
    int32_t WritersWaiting() const;
    int32_t HolderCount() const;

  private:
    int32_t FindHolder(int32_t threadId) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int32_t readersWaiting_ = 0;
    int32_t writersWaiting_ = 0;
    int32_t lockState_ = 0;  // 0 free, n > 0 read by n threads, -1 written
    std::vector<int32_t> threadIds_;
    std::vector<int64_t> threadLockCounts_;
    int32_t upgradingThread_ = 0;  // a holder waiting in BeginWrite, 0 for none
};

// Both kinds of access through one re-entrant mutex. A thread that holds it
// already enters again by counting, without touching the mutex: the page
// cache re-enters it for every pin and release inside one fetch.
class TQVXReadWriteThreadSyncBySingleCriticalSection : public TQVXReadWriteThreadSync {
  public:
    void BeginRead() override { Enter(); }
    void BeginWrite() override { Enter(); }
    // Requires a begin of the calling thread, as the mutex's unlock would.
    void EndAccess() override {
        if (--depth_ > 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        mutex_.unlock();
    }

  protected:
    // How many begins of the calling thread are not yet ended (0 when
    // another thread holds the lock or none does).
    int64_t DepthOfThisThread() const noexcept {
        return owner_.load(std::memory_order_relaxed) == ThisThread() ? depth_ : 0;
    }

  private:
    // A token that tells threads apart: the address of a variable of the
    // calling thread's own.
    static const void* ThisThread() noexcept {
        thread_local const char token = 0;
        return &token;
    }
    void Enter() {
        const void* self = ThisThread();
        // Only this thread ever stores its own token, so a relaxed read sees
        // it exactly while this thread holds the mutex.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    std::mutex mutex_;
    std::atomic<const void*> owner_{nullptr};
    int64_t depth_ = 0;  // written only by the holder
};

// Begin in the constructor, EndAccess in the destructor.
class TQVXLockGuard {
  public:
    TQVXLockGuard(TQVXReadWriteThreadSync& lock, bool forWrite) : lock_(lock) {
        if (forWrite)
            lock_.BeginWrite();
        else
            lock_.BeginRead();
    }
    ~TQVXLockGuard() { lock_.EndAccess(); }  // cannot fail: the guard holds a begin
    TQVXLockGuard(const TQVXLockGuard&) = delete;
    TQVXLockGuard& operator=(const TQVXLockGuard&) = delete;

  private:
    TQVXReadWriteThreadSync& lock_;
};

}  // namespace qvx
