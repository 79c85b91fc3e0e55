// Byte-range locks on one open file, with the semantics the engine's lock bytes,
// session slots and table-lock slots are written for:
// - no request ever waits: it is granted at once or refused;
// - a lock is shared or exclusive; shared locks on a range stack (each one is
//   released by its own unlock), an exclusive lock overlaps no other lock;
// - the file object is the owner: a range held exclusively through one file
//   object is refused to any other request, through the same object (another
//   thread, another session of this process) as through any other open file of
//   this or another process, and a shared request through the same object over
//   its own exclusive range is refused too;
// - an unlock releases exactly the lock taken with the same start and length,
//   and nothing else this object holds;
// - a test (`IsLocked`) never takes, converts or drops a lock;
// - closing one descriptor of the file never drops the locks of another.
//
// On Linux the system side is open-file-description locks (F_OFD_SETLK, never
// F_OFD_SETLKW): they belong to the open file description, so two file objects
// that opened the file separately conflict even inside one process, and closing
// another descriptor of the same file leaves them alone. The system keeps one
// lock state per byte and description and silently converts or merges a new
// request with what the description holds; the table of held locks kept here is
// what makes a second request through the same object a refusal, stacks shared
// locks, and recomputes the system state of exactly the bytes an unlock frees.
//
// Read-only descriptors. The system grants an exclusive (write) lock only on a
// descriptor open for writing. A file object opened read only therefore places
// its exclusive locks as shared system locks while its own table still holds
// them as exclusive. Inside this process such a lock is exclusive; against other
// open files it refuses every exclusive request, but the shared locks of others
// and the "exclusive" locks of other read-only openers coexist with it. Readers
// change nothing in the file and writers take the lock bytes that guard changes
// (the free-space byte, the "Tables" byte for changes, a locks file's guard)
// exclusively, so what that admits never lets a change meet a reader: at worst
// two read-only processes take the same session slot or both hold a table's
// exclusive lock.
// Tests of a range (`IsLocked`) ask the system which lock a write lock would
// meet (F_OFD_GETLK), which needs no write access, so a read-only opener sees
// every lock of every other opener.
//
// Threads: one object may be used from several threads; its table and the system
// calls that follow it are serialised by the object's own mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace qvx {

enum class TOsLockKind { Unlock, Shared, Exclusive };

// One non-waiting open-file-description lock request on [start, start + length)
// of fd: a shared lock needs a readable, an exclusive one a writable descriptor.
// A refusal or failure answers false with errno set (EAGAIN: another open file
// holds a conflicting lock). length must be > 0 (the system reads 0 as "to the
// end of the file and beyond"); a bad range answers false with EINVAL.
bool SetOfdLock(int fd, int64_t start, int64_t length, TOsLockKind kind);

// True when a lock of another open file description conflicts with a lock of
// this kind on the range; the descriptor's own locks never count. Asks the
// system (F_OFD_GETLK) and takes nothing; a failed query answers false.
bool OfdLockConflicts(int fd, int64_t start, int64_t length, TOsLockKind kind);

// The locks one file object holds on one open file description. The object does
// not own the descriptor; the owner closes the descriptor only after the last
// lock was released or after calling `ForgetAll` (closing drops the system locks).
class TByteRangeLocks {
  public:
    // writable: the descriptor is open for writing (see the read-only rule above).
    TByteRangeLocks(int fd, bool writable) : fd_(fd), writable_(writable) {}
    TByteRangeLocks(const TByteRangeLocks&) = delete;
    TByteRangeLocks& operator=(const TByteRangeLocks&) = delete;

    // Grants the lock or refuses it at once. Refused: a range of length <= 0 or
    // past the largest offset, an exclusive request over any lock this object
    // holds, a shared request over an exclusive lock this object holds, and any
    // conflict with another open file.
    bool Lock(int64_t start, int64_t length, bool exclusive);
    // Releases one lock taken with exactly this start and length (the most recent
    // one when shared locks stack); false when there is none or the system
    // refused the release (the lock then stays in the table).
    bool Unlock(int64_t start, int64_t length);
    // True when an exclusive lock of the range would be refused now: some lock of
    // this object or of any other open file overlaps it. Takes no lock.
    bool IsLocked(int64_t start, int64_t length);
    // The two halves of IsLocked: a lock this object holds overlaps the range
    // (no system call), and a lock of another open file conflicts with an
    // exclusive lock of the range (one query; this object's locks never count).
    bool IsHeld(int64_t start, int64_t length) const;
    bool IsLockedElsewhere(int64_t start, int64_t length);

    // Empties the table without system calls: for an owner about to close the
    // descriptor, which drops the system locks with it.
    void ForgetAll();
    // Number of locks held (a stacked shared lock counts each time).
    size_t HeldCount() const;

  private:
    struct THeld {
        int64_t start;
        int64_t end;  // one past the last byte
        bool exclusive;
    };

    bool OverlapsHeld(int64_t start, int64_t end, bool exclusiveOnly) const;

    int fd_;
    bool writable_;
    mutable std::mutex mutex_;
    std::vector<THeld> held_;  // in the order taken
};

}  // namespace qvx
