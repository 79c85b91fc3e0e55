/*
 * Turns a mode word into access and sharing flags, opens the file with POSIX calls and moves bytes
 * at a position the stream keeps itself. Each constructor decodes the mode with its own function
 * and hands the flags to Open, which takes the share bytes, checks for conflicts and only then
 * truncates. The share bytes stay held until the destructor closes the descriptors. Read, Write
 * and Seek work on position_ without a lock, so threads sharing one stream must take turns.
 */
#include "engine/foundation/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "platform/os/byte_range_lock.h"
#include "platform/os/checked_arith.h"
#include "platform/text/code_page.h"

namespace qvx {

namespace {

// Sharing is emulated with shared locks on four bytes far past any real data:
// every open file holds the bytes of its own access and of the access it denies
// to others, and an open fails when another open file holds a conflicting byte.
constexpr int64_t kShareLockBase = 0x7FFFFFFF00000000LL;
enum ShareByte : int64_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

bool LockShareByte(int fd, ShareByte b) {
    return SetOfdLock(fd, kShareLockBase + b, 1, TOsLockKind::Shared);
}

// True when an open file other than fd's holds the byte.
bool OtherHoldsShareByte(int fd, ShareByte b) {
    // Probing with an exclusive lock finds shared locks too, as it conflicts with both kinds; the
    // locks of fd's own open file never count.
    return OfdLockConflicts(fd, kShareLockBase + b, 1, TOsLockKind::Exclusive);
}

// Each access is matched against the others' denials and each denial against the others' access.
// Two opens with mode 0x20 hold bytes 0 and 3 and look for bytes 2 and 1, so they coexist; a later
// writer finds byte 3 and fails.
bool SharingConflicts(int fd, const TFileShareParams& p) {
    return (p.read && OtherHoldsShareByte(fd, kDeniesRead)) ||
           (p.write && OtherHoldsShareByte(fd, kDeniesWrite)) ||
           (!p.shareRead && OtherHoldsShareByte(fd, kHasRead)) ||
           (!p.shareWrite && OtherHoldsShareByte(fd, kHasWrite));
}

// Takes this open file's share bytes (lockFd must be readable), then checks that
// no other open file conflicts. Taking first and checking after means that of two
// racing opens at least one sees the other.
bool AcquireSharing(int lockFd, const TFileShareParams& p) {
    // After a failed lock the remaining ones are skipped. Bytes already taken are not released
    // here: the caller must close lockFd, which drops them.
    bool ok = true;
    if (p.read) ok = ok && LockShareByte(lockFd, kHasRead);
    if (p.write) ok = ok && LockShareByte(lockFd, kHasWrite);
    if (!p.shareRead) ok = ok && LockShareByte(lockFd, kDeniesRead);
    if (!p.shareWrite) ok = ok && LockShareByte(lockFd, kDeniesWrite);
    return ok && !SharingConflicts(lockFd, p);
}

int RetryingOpen(const char* path, int flags, mode_t perms = 0) {
    int fd;
    do {
        // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and, with it,
        // the share locks.
        fd = ::open(path, flags | O_CLOEXEC, perms);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

TFileShareParams GetFileOpenParams(uint16_t mode) {
    TFileShareParams p;
    // Must come before the bit tests, because 0xFFFF has all access and sharing bits set. A
    // created file shares nothing.
    if (mode == fmCreate) {
        p.read = p.write = p.create = true;
        return p;
    }
    const uint16_t access = mode & 3;
    p.read = access == fmOpenRead || access == fmOpenReadWrite;
    p.write = access == fmOpenWrite || access == fmOpenReadWrite;
    // The sharing bits are compared as one field: mode 0x42 gives read and write access and shares
    // both.
    switch (mode & 0x70) {
        case fmShareDenyWrite:
            p.shareRead = true;
            break;
        case fmShareDenyRead:
            p.shareWrite = true;
            break;
        case fmShareDenyNone:
            p.shareRead = p.shareWrite = true;
            break;
        default:  // compatible and exclusive share nothing
            break;
    }
    return p;
}

TFileShareParams GetCreateFileParams(uint16_t mode) {
    TFileShareParams p;
    if (mode == fmCreate || (mode & fmOpenReadWrite)) {
        p.read = p.write = true;
    } else if (mode & fmOpenWrite) {
        p.write = true;
    } else {
        p.read = true;
    }
    // Here the sharing bits are tested one at a time, 0x10 first, so 0x30 shares nothing, whereas
    // GetFileOpenParams lets it share writing. Modes 0x00 and 0x40 reach the last branch and share
    // both.
    if (mode & 0x10) {
    } else if (mode & 0x20) {
        p.shareRead = true;
    } else {
        p.shareRead = p.shareWrite = true;
    }
    p.create = mode == fmCreate;
    return p;
}

TQVXFileStream::TQVXFileStream(const std::string& fileName, uint16_t mode)
    : fileName_(fileName), mode_(mode) {
    BlockSize = kDefaultBlockSize;
    Open(fileName, GetFileOpenParams(mode), false);
}

TQVXFileStream::TQVXFileStream(const std::u16string& fileName, uint16_t mode)
    : wideFileName_(fileName), mode_(mode) {
    BlockSize = kDefaultBlockSize;
    Open(WideFileNameToNative(fileName), GetCreateFileParams(mode), true);
}

void TQVXFileStream::Open(const std::string& path, const TFileShareParams& p, bool wide) {
    // The wide constructor leaves fileName_ empty, so its messages show the converted path.
    const std::string& shownName = wide ? path : fileName_;
    auto fail = [&]() -> EQVXException {
        if (p.create)
            return EQVXException::CreateFmt(10104, "Cannot create file. FileName = %s", shownName);
        return EQVXException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d",
                                        shownName, int32_t{mode_});
    };
    const int access = p.read && p.write ? O_RDWR : p.write ? O_WRONLY : O_RDONLY;
    // Never O_TRUNC: a file someone else holds must not lose its data before the
    // sharing check has run.
    const int fd = RetryingOpen(path.c_str(), access | (p.create ? O_CREAT : 0), 0666);
    if (fd < 0) throw fail();
    // Share bytes need a readable descriptor; a write-only file takes them on a
    // second, read-only one that lives as long as the stream.
    int lockFd = fd;
    // A write-only open therefore also needs read permission on the file; without it lockFd is -1
    // and the open fails.
    if (!p.read) lockFd = RetryingOpen(path.c_str(), O_RDONLY);
    const bool shared = lockFd >= 0 && AcquireSharing(lockFd, p);
    if (!shared || (p.create && ::ftruncate(fd, 0) != 0)) {
        // The destructor does not run when a constructor throws, so both descriptors are closed
        // here, which also gives up any share bytes taken.
        if (lockFd >= 0 && lockFd != fd) ::close(lockFd);
        ::close(fd);
        throw fail();
    }
    fd_ = fd;
    // -1 means that fd_ itself carries the locks, so the destructor does not close one descriptor
    // twice.
    lockFd_ = lockFd != fd ? lockFd : -1;
}

TQVXFileStream::~TQVXFileStream() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (fd_ >= 0) ::close(fd_);
}

int64_t TQVXFileStream::GetSize() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

int32_t TQVXFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    int32_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // pread takes the offset from position_ and leaves the kernel's own file offset alone.
        // With 60 bytes left and 100 asked for, the first call returns 60, the next 0, and the
        // result is 60.
        const ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), position_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
        position_ += n;
    }
    return done;
}

// Mirrors Read: short writes are continued, and a result below count is the caller's only sign of
// failure. Writing past the end lengthens the file.
int32_t TQVXFileStream::Write(const void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    int32_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), position_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
        position_ += n;
    }
    return done;
}

int64_t TQVXFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent) base = position_;
    if (origin == soEnd) {
        base = GetSize();
        if (base < 0) return -1;
    }
    int64_t target;
    // Checked before position_ is touched. In a file of 100 bytes, -30 from the end gives 70 and
    // -101 gives -1. A target past the end is allowed.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    position_ = target;
    return position_;
}

void TQVXFileStream::InternalSetSize(int64_t newSize) {
    // A negative size makes no system call, so errno would be stale and EINVAL is reported
    // instead.
    if (newSize < 0 || ::ftruncate(fd_, newSize) != 0) throw EOSError(newSize < 0 ? EINVAL : errno);
    if (position_ > newSize) position_ = newSize;
}

void TQVXFileStream::FlushBuffers() {
    if (::fsync(fd_) != 0) throw EOSError(errno);
}

std::u16string MakeTempFileName() {
    const std::string& folder = TempDirectory();
    if (folder.empty()) throw ERangeError();
    std::string pattern = folder;
    if (pattern.back() != '/') pattern += '/';
    // mkostemp replaces just the last six X's, in place, so the name keeps the prefix QVX and the
    // buffer must be writable and end in a zero byte.
    pattern += "QVXXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw EOSError(errno);
    ::close(fd);
    return NativeFileNameToWide(name.data());
}

bool FileExistsAnsiOrWide(const std::string& fileName, const std::u16string& wideFileName) {
    std::string path;
    if (!wideFileName.empty())
        path = WideFileNameToNative(wideFileName);
    else if (!fileName.empty())
        path = fileName;
    else
        return false;
    const int fd = RetryingOpen(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    // These flags test only whether another open file denies reading. No share byte is taken, so
    // the answer can be out of date as soon as it is returned.
    TFileShareParams p;
    p.read = p.shareRead = p.shareWrite = true;
    const bool ok = !SharingConflicts(fd, p);
    ::close(fd);
    return ok;
}

std::string WideFileNameToNative(const std::u16string& name) { return WideToUtf8(name); }

std::u16string NativeFileNameToWide(const std::string& name) { return Utf8ToWide(name); }

}  // namespace qvx
