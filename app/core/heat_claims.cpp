#include "app/core/heat_claims.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/core/app_error.h"
#include "platform/os/byte_range_lock.h"

namespace qvx::app {

THeatClaims::THeatClaims(std::string databaseFile)
    : databaseFile_(std::move(databaseFile)), path_(HeatClaimsFileName(databaseFile_)) {}

THeatClaims::~THeatClaims() {
    if (fd_ >= 0) ::close(fd_);
}

int THeatClaims::File() const {
    // Whoever may write the database may write the lock file, which takes
    // the database file's access when made.
    if (fd_ < 0) fd_ = OpenHeatClaimsFile(databaseFile_);
    return fd_;
}

bool THeatClaims::Take(const THeatKey& heat) {
    if (Holds(heat)) return true;
    const int fd = File();
    if (fd < 0) RaiseFileError("Cannot open the lock file", path_, errno);
    const int64_t byte = HeatClaimByte(heat);
    int& claims = locked_[byte];
    // This copy's own lock on the byte is kept, not asked for again (the
    // system would grant it to its holder).
    if (claims == 0) {
        if (!SetOfdLock(fd, byte, 1, TOsLockKind::Exclusive)) {
            const int error = errno;
            locked_.erase(byte);
            if (error == EAGAIN || error == EACCES) return false;
            RaiseFileError("Cannot lock the lock file", path_, error);
        }
        // The list is read only once the lock is held: a write lists a heat
        // before it tests the heat's byte (heat_claims_file.h).
        if (ListedByWriteElsewhere(fd, byte)) {
            (void)SetOfdLock(fd, byte, 1, TOsLockKind::Unlock);
            locked_.erase(byte);
            return false;
        }
    }
    ++claims;
    held_.emplace(heat, byte);
    return true;
}

bool THeatClaims::HeldElsewhere(const THeatKey& heat) const {
    if (Holds(heat)) return false;
    const int fd = File();
    if (fd < 0) return false;
    const int64_t byte = HeatClaimByte(heat);
    return OfdLockConflicts(fd, byte, 1, TOsLockKind::Exclusive) || ListedByWriteElsewhere(fd, byte);
}

void THeatClaims::Release(int64_t byte) {
    const auto claims = locked_.find(byte);
    if (claims == locked_.end() || --claims->second > 0) return;
    locked_.erase(claims);
    // A release the system refuses ends with the file's closing.
    (void)SetOfdLock(fd_, byte, 1, TOsLockKind::Unlock);
}

void THeatClaims::KeepOnly(const std::set<THeatKey>& keep) {
    for (auto claim = held_.begin(); claim != held_.end();) {
        if (keep.contains(claim->first)) {
            ++claim;
            continue;
        }
        Release(claim->second);
        claim = held_.erase(claim);
    }
}

}  // namespace qvx::app
