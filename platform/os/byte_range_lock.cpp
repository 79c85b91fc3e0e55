#include "platform/os/byte_range_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace qvx {

namespace {

bool ValidRange(int64_t start, int64_t length) {
    return start >= 0 && length > 0 && length <= std::numeric_limits<int64_t>::max() - start;
}

short SystemType(TOsLockKind kind) {
    switch (kind) {
        case TOsLockKind::Shared:
            return F_RDLCK;
        case TOsLockKind::Exclusive:
            return F_WRLCK;
        default:
            return F_UNLCK;
    }
}

struct flock MakeRequest(int64_t start, int64_t length, TOsLockKind kind) {
    struct flock fl {};
    fl.l_type = SystemType(kind);
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fl.l_pid = 0;  // required by the open-file-description calls
    return fl;
}

}  // namespace

bool SetOfdLock(int fd, int64_t start, int64_t length, TOsLockKind kind) {
    if (!ValidRange(start, length)) {
        errno = EINVAL;
        return false;
    }
    struct flock fl = MakeRequest(start, length, kind);
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool OfdLockConflicts(int fd, int64_t start, int64_t length, TOsLockKind kind) {
    if (!ValidRange(start, length) || kind == TOsLockKind::Unlock) return false;
    struct flock fl = MakeRequest(start, length, kind);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool TByteRangeLocks::OverlapsHeld(int64_t start, int64_t end, bool exclusiveOnly) const {
    return std::any_of(held_.begin(), held_.end(), [&](const THeld& h) {
        return (!exclusiveOnly || h.exclusive) && h.start < end && start < h.end;
    });
}

bool TByteRangeLocks::Lock(int64_t start, int64_t length, bool exclusive) {
    if (!ValidRange(start, length)) return false;
    const int64_t end = start + length;
    std::lock_guard<std::mutex> guard(mutex_);
    // Checked before the system call: the system would convert or merge a lock
    // this description already holds instead of refusing.
    if (OverlapsHeld(start, end, !exclusive)) return false;
    const TOsLockKind kind =
        exclusive && writable_ ? TOsLockKind::Exclusive : TOsLockKind::Shared;
    if (!SetOfdLock(fd_, start, length, kind)) return false;
    held_.push_back({start, end, exclusive});
    return true;
}

bool TByteRangeLocks::Unlock(int64_t start, int64_t length) {
    if (!ValidRange(start, length)) return false;
    const int64_t end = start + length;
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = std::find_if(held_.rbegin(), held_.rend(), [&](const THeld& h) {
        return h.start == start && h.end == end;
    });
    if (found == held_.rend()) return false;
    const THeld released = *found;
    held_.erase(std::next(found).base());
    if (!OverlapsHeld(start, end, false)) {
        // Nothing else covers the range (the usual case): one release.
        if (SetOfdLock(fd_, start, length, TOsLockKind::Unlock)) return true;
        const int saved = errno;
        held_.push_back(released);
        errno = saved;
        return false;
    }

    // The bytes of the released range that no remaining lock covers. Only shared
    // locks can overlap the released one (an exclusive lock overlaps nothing), and
    // the system keeps them as one shared state per byte: those bytes stay locked.
    std::vector<THeld> cover;
    for (const THeld& h : held_)
        if (h.start < end && start < h.end) cover.push_back(h);
    std::sort(cover.begin(), cover.end(),
              [](const THeld& a, const THeld& b) { return a.start < b.start; });
    std::vector<std::pair<int64_t, int64_t>> gaps;
    int64_t from = start;
    for (const THeld& h : cover) {
        if (h.start > from) gaps.emplace_back(from, h.start);
        from = std::max(from, h.end);
    }
    if (from < end) gaps.emplace_back(from, end);

    for (size_t i = 0; i < gaps.size(); ++i) {
        if (SetOfdLock(fd_, gaps[i].first, gaps[i].second - gaps[i].first, TOsLockKind::Unlock))
            continue;
        // The system refused (out of lock records): take back what was already
        // released so that table and system agree, and keep the lock.
        const int saved = errno;
        const TOsLockKind kind = released.exclusive && writable_ ? TOsLockKind::Exclusive
                                                                 : TOsLockKind::Shared;
        for (size_t j = 0; j < i; ++j)
            SetOfdLock(fd_, gaps[j].first, gaps[j].second - gaps[j].first, kind);
        held_.push_back(released);
        errno = saved;
        return false;
    }
    return true;
}

bool TByteRangeLocks::IsLocked(int64_t start, int64_t length) {
    if (!ValidRange(start, length)) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    if (OverlapsHeld(start, start + length, false)) return true;
    return OfdLockConflicts(fd_, start, length, TOsLockKind::Exclusive);
}

bool TByteRangeLocks::IsHeld(int64_t start, int64_t length) const {
    if (!ValidRange(start, length)) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    return OverlapsHeld(start, start + length, false);
}

bool TByteRangeLocks::IsLockedElsewhere(int64_t start, int64_t length) {
    return OfdLockConflicts(fd_, start, length, TOsLockKind::Exclusive);
}

void TByteRangeLocks::ForgetAll() {
    std::lock_guard<std::mutex> guard(mutex_);
    held_.clear();
}

size_t TByteRangeLocks::HeldCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return held_.size();
}

}  // namespace qvx
