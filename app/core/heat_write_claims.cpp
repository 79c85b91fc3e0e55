#include "app/core/heat_write_claims.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/core/app_error.h"
#include "app/core/heat_claims.h"
#include "app/core/heat_claims_file.h"
#include "platform/os/byte_range_lock.h"
#include "platform/os/clock.h"
#include "platform/os/file_io.h"
#include "platform/os/little_endian.h"

namespace qvx::app {

THeatWriteClaims::THeatWriteClaims(std::string databaseFile)
    : databaseFile_(std::move(databaseFile)), path_(HeatClaimsFileName(databaseFile_)) {}

THeatWriteClaims::~THeatWriteClaims() {
    if (fd_ < 0) return;
    if (listing_) {
        // Emptied while the lock is held: a copy that sees the lock reads
        // this write's list or nothing, never a list of no write. Should the
        // truncation fail, the list is read by nobody once the lock is gone.
        (void)FileTruncate(fd_, 0);
        (void)SetOfdLock(fd_, kWriteListByte, 1, TOsLockKind::Unlock);
    }
    ::close(fd_);
}

bool THeatWriteClaims::TryStart() {
    if (listing_) return true;
    if (fd_ < 0) fd_ = OpenHeatClaimsFile(databaseFile_);
    if (fd_ < 0) RaiseFileError("Cannot open the lock file", path_, errno);
    if (!SetOfdLock(fd_, kWriteListByte, 1, TOsLockKind::Exclusive)) {
        const int error = errno;
        if (error != EAGAIN && error != EACCES) RaiseFileError("Cannot lock the lock file", path_, error);
        return false;
    }
    listing_ = true;
    // What a write that was killed listed is nobody's. The truncation moves
    // the progress mark too.
    if (!FileTruncate(fd_, 0)) RaiseFileError("Cannot write the lock file", path_, errno);
    markedAtMs_ = QueryPerformanceCounter() / 1'000'000;
    return true;
}

void THeatWriteClaims::ShowProgress() {
    if (!listing_) return;
    const int64_t now = QueryPerformanceCounter() / 1'000'000;
    if (now - markedAtMs_ < kWriteProgressMs) return;
    markedAtMs_ = now;
    // A mark the system does not move only makes a waiting copy give up
    // sooner, in words.
    (void)MarkWriteProgress(fd_);
}

bool THeatWriteClaims::Take(const THeatKey& heat) {
    if (!listing_ && !locked_ && !TryStart()) locked_ = std::make_unique<THeatClaims>(databaseFile_);
    if (locked_) return locked_->Take(heat);
    const int64_t byte = HeatClaimByte(heat);
    if (listed_.contains(byte)) return true;
    uint8_t entry[kWriteListEntry];
    le::PutI64(entry, byte);
    if (!FileWriteAt(fd_, entry, kWriteListEntry, listEnd_))
        RaiseFileError("Cannot write the lock file", path_, errno);
    // Listed first, then the heat's own claim looked for: a copy taking the
    // heat locks its byte first, then reads the list (heat_claims_file.h).
    if (OfdLockConflicts(fd_, byte, 1, TOsLockKind::Exclusive)) {
        // Another copy holds the heat; the entry goes again, so that the
        // list holds the write's heats alone.
        (void)FileTruncate(fd_, listEnd_);
        return false;
    }
    listEnd_ += kWriteListEntry;
    listed_.insert(byte);
    return true;
}

}  // namespace qvx::app
