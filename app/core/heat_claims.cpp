#include "app/core/heat_claims.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "app/core/app_error.h"
#include "platform/os/byte_range_lock.h"
#include "platform/os/companion_file.h"

namespace qvx::app {

namespace {

constexpr std::string_view kHeatClaimsSuffix = "-heats";

// FNV-1a, 64 bits: the same byte for the same key in every copy and build.
void Mix(uint64_t& hash, std::string_view text) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    // A separator no field holds, so that ("1", "23") and ("12", "3") differ.
    hash ^= 0x1F;
    hash *= 0x100000001B3ULL;
}

int64_t ClaimByte(const THeatKey& heat) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    Mix(hash, std::to_string(heat.Games));
    Mix(hash, std::to_string(heat.Championship));
    Mix(hash, std::to_string(heat.Category));
    Mix(hash, heat.Event);
    Mix(hash, std::to_string(heat.Round));
    Mix(hash, std::to_string(heat.HeatGroupNo));
    return static_cast<int64_t>(hash >> 2);
}

}  // namespace

std::string HeatClaimsFileName(const std::string& databaseFile) {
    return databaseFile + std::string(kHeatClaimsSuffix);
}

THeatClaims::THeatClaims(std::string databaseFile)
    : databaseFile_(std::move(databaseFile)), path_(HeatClaimsFileName(databaseFile_)) {}

THeatClaims::~THeatClaims() {
    if (fd_ >= 0) ::close(fd_);
}

int THeatClaims::File() const {
    // A claim is a write lock, which the system grants only through a
    // descriptor open for writing: the file is opened for reading and
    // writing, never read only. Whoever may write the database may write
    // the lock file, which takes the database file's access when made.
    if (fd_ < 0) fd_ = OpenCompanionFile(path_, O_RDWR, databaseFile_, 0600);
    return fd_;
}

bool THeatClaims::Take(const THeatKey& heat) {
    if (Holds(heat)) return true;
    const int fd = File();
    if (fd < 0) RaiseFileError("Cannot open the lock file", path_, errno);
    const int64_t byte = ClaimByte(heat);
    int& claims = locked_[byte];
    // This copy's own lock on the byte is kept, not asked for again (the
    // system would grant it to its holder).
    if (claims == 0 && !SetOfdLock(fd, byte, 1, TOsLockKind::Exclusive)) {
        const int error = errno;
        locked_.erase(byte);
        if (error == EAGAIN || error == EACCES) return false;
        RaiseFileError("Cannot lock the lock file", path_, error);
    }
    ++claims;
    held_.emplace(heat, byte);
    return true;
}

bool THeatClaims::HeldElsewhere(const THeatKey& heat) const {
    if (Holds(heat)) return false;
    const int fd = File();
    return fd >= 0 && OfdLockConflicts(fd, ClaimByte(heat), 1, TOsLockKind::Exclusive);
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
