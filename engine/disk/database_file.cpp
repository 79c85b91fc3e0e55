#include "engine/disk/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/foundation/stream.h"
#include "platform/text/code_page.h"

namespace qvx {

namespace {

std::string SystemMessage(int error) {
    return std::strerror(error);
}

// One non-waiting open-file-description lock request. A descriptor opened
// for reading only cannot hold a write lock, so an exclusive lock of a
// read-only file is a read lock: it still keeps out every writer.
bool SetOfdLock(int fd, short type, int64_t offset, int64_t count) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool OtherHoldsLock(int fd, int64_t offset, int64_t count) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

bool Overlaps(int64_t aStart, int64_t aCount, int64_t bStart, int64_t bCount) {
    return aStart < bStart + bCount && bStart < aStart + aCount;
}

}  // namespace

TQVXDatabaseFile::TQVXDatabaseFile() = default;

TQVXDatabaseFile::~TQVXDatabaseFile() {
    Stream.reset();  // closing a descriptor cannot be reported from here
}

int TQVXDatabaseFile::Handle() const {
    return Stream ? Stream->Handle() : -1;
}

std::string TQVXDatabaseFile::NativeName() const {
    return WideFileName.empty() ? FileName : WideFileNameToNative(WideFileName);
}

void TQVXDatabaseFile::CheckOpened(const char* operation) const {
    if (!Opened) {
        throw EQVXException::CreateFmt(
            30376, "Cannot perform this operation (%s) on a closed file", operation);
    }
}

void TQVXDatabaseFile::CheckClosed(const char* operation) const {
    if (Opened) {
        throw EQVXException::CreateFmt(
            30377, "Cannot perform this operation (%s) on a opened file", operation);
    }
}

void TQVXDatabaseFile::CreateFile(const std::string& fileName, const std::u16string& wideFileName) {
    CheckClosed("CreateFile");
    if (fileName.empty() && wideFileName.empty()) {
        throw EQVXException(30374, "Cannot create file with blank FileName");
    }
    FileName = fileName;
    WideFileName = wideFileName;
    AccessMode = kAccessReadWrite;
    ShareMode = kShareExclusive;
    errno = 0;
    try {
        Stream = WideFileName.empty() ? std::make_unique<TQVXFileStream>(FileName, fmCreate)
                                      : std::make_unique<TQVXFileStream>(WideFileName, fmCreate);
    } catch (const EQVXException&) {
        const int error = errno;
        throw EQVXException::CreateFmt(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                                       FileName, error, SystemMessage(error));
    }
    Opened = true;
    Position = 0;
}

void TQVXDatabaseFile::OpenFile(const std::string& fileName, const std::u16string& wideFileName,
                                uint8_t& accessMode, uint8_t& shareMode) {
    CheckClosed("OpenFile");
    if (accessMode > kAccessReadWrite) {
        throw EQVXException::CreateFmt(30366, "Unknown Access mode: '%d'", accessMode);
    }
    if (shareMode > kShareShared) {
        throw EQVXException::CreateFmt(30367, "Unknown Share mode: '%d'", shareMode);
    }
    FileName = fileName;
    WideFileName = wideFileName;
    if (!FileExistsAnsiOrWide(FileName, WideFileName)) {
        throw EQVXException::CreateFmt(11351, "Error - database file '%s' does not exists",
                                       FileName + WideFileNameToNative(WideFileName));
    }
    // A file nobody may write (the read-only attribute) is opened for reading.
    struct stat st {};
    if (accessMode == kAccessReadWrite && ::stat(NativeName().c_str(), &st) == 0 &&
        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        accessMode = kAccessReadOnly;
    }
    const uint16_t mode = static_cast<uint16_t>(
        (accessMode == kAccessReadWrite ? fmOpenReadWrite : fmOpenRead) |
        (shareMode == kShareShared ? fmShareDenyNone : fmShareExclusive));
    errno = 0;
    try {
        Stream = WideFileName.empty() ? std::make_unique<TQVXFileStream>(FileName, mode)
                                      : std::make_unique<TQVXFileStream>(WideFileName, mode);
    } catch (const EQVXException&) {
        const int error = errno;
        throw EQVXException::CreateFmt(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                       FileName, error, SystemMessage(error));
    }
    AccessMode = accessMode;
    ShareMode = shareMode;
    Opened = true;
    Position = 0;
}

void TQVXDatabaseFile::CloseFile() {
    CheckOpened("CloseFile");
    Held.clear();
    // Closing a descriptor of a regular file does not fail in a way that
    // could be acted on; the object is closed either way.
    Stream.reset();
    Opened = false;
}

void TQVXDatabaseFile::RaiseSeek(int32_t errorCode, int64_t position) {
    int64_t size = -1;
    if (Stream) size = Stream->GetSize();
    throw EQVXException::CreateFmt(
        errorCode, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
        position, FileName, Position, size);
}

void TQVXDatabaseFile::ReadBuffer(void* buffer, int32_t errorCode, int64_t count, int64_t position) {
    CheckOpened("ReadBuffer");
    const int64_t size = GetSize();
    if (position + count > size) {
        throw EQVXException::CreateFmt(
            11673, "Disk file read error - cannot read beyond EOF. Position = %d, Count = %d, File size = %d",
            position, count, size);
    }
    if (position < 0) RaiseSeek(errorCode, position);
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(Handle(), out + done, static_cast<size_t>(count - done), position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            throw EQVXException::CreateFmt(
                errorCode,
                "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                FileName, position, count, position + done, size, error, SystemMessage(error));
        }
        if (n == 0) break;  // a short read the system reports as success
        done += n;
    }
    Position = position + done;
}

void TQVXDatabaseFile::WriteBuffer(const void* buffer, int32_t errorCode, int64_t count,
                                   int64_t position) {
    CheckOpened("WriteBuffer");
    if (position < 0) RaiseSeek(errorCode, position);
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(Handle(), in + done, static_cast<size_t>(count - done), position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            int64_t size = -1;
            struct stat st {};
            if (::fstat(Handle(), &st) == 0) size = st.st_size;
            throw EQVXException::CreateFmt(
                errorCode,
                "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                FileName, position, count, position + done, size, error, SystemMessage(error));
        }
        done += n;
    }
    Position = position + done;
}

void TQVXDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
    if (::fdatasync(Handle()) != 0) {
        const int error = errno;
        throw EQVXException::CreateFmt(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                       FileName, error, SystemMessage(error));
    }
}

void TQVXDatabaseFile::SetPosition(int64_t position) {
    CheckOpened("SetPosition");
    if (position < 0) RaiseSeek(30372, position);
    Position = position;
}

int64_t TQVXDatabaseFile::GetPosition() {
    CheckOpened("GetPosition");
    return Position;
}

void TQVXDatabaseFile::SetSize(int64_t size) {
    CheckOpened("SetSize");
    if (size < 0 || ::ftruncate(Handle(), size) != 0) {
        const int error = size < 0 ? EINVAL : errno;
        throw EQVXException::CreateFmt(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                                       FileName, size, error, SystemMessage(error));
    }
    Position = size;
}

int64_t TQVXDatabaseFile::GetSize() {
    CheckOpened("GetSize");
    struct stat st {};
    if (::fstat(Handle(), &st) != 0) {
        const int error = errno;
        throw EQVXException::CreateFmt(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                       FileName, error, SystemMessage(error));
    }
    return st.st_size;
}

// ---------------------------------------------------------------- byte locks

bool TQVXDatabaseFile::LockByte(int64_t count, bool exclusive, int64_t offset) {
    CheckOpened("LockByte");
    if (ShareMode == kShareExclusive) return true;
    if (count <= 0 || offset < 0) return false;
    // This file's own locks: an exclusive range refuses everything, a shared
    // one stacks another shared lock of the same range.
    for (auto& [start, lock] : Held) {
        if (!Overlaps(start, lock.Count, offset, count)) continue;
        if (exclusive || lock.Exclusive || start != offset || lock.Count != count) return false;
        lock.Holds += 1;
        return true;
    }
    const short type = exclusive && AccessMode == kAccessReadWrite ? F_WRLCK : F_RDLCK;
    if (exclusive && type == F_RDLCK && OtherHoldsLock(Handle(), offset, count)) return false;
    if (!SetOfdLock(Handle(), type, offset, count)) return false;
    Held[offset] = HeldLock{count, exclusive, 1};
    return true;
}

bool TQVXDatabaseFile::UnlockByte(int64_t count, bool exclusive, int64_t offset) {
    CheckOpened("UnlockByte");
    if (ShareMode == kShareExclusive) return true;
    auto it = Held.find(offset);
    if (it == Held.end() || it->second.Count != count || it->second.Exclusive != exclusive) {
        return false;
    }
    if (--it->second.Holds > 0) return true;
    Held.erase(it);
    return SetOfdLock(Handle(), F_UNLCK, offset, count);
}

bool TQVXDatabaseFile::IsByteLocked(int64_t offset) {
    CheckOpened("IsByteLocked");
    return IsRegionLocked(1, offset);
}

bool TQVXDatabaseFile::IsRegionLocked(int64_t count, int64_t offset) {
    CheckOpened("IsRegionLocked");
    if (ShareMode == kShareExclusive) return false;
    for (const auto& [start, lock] : Held) {
        if (Overlaps(start, lock.Count, offset, count)) return true;
    }
    return OtherHoldsLock(Handle(), offset, count);
}

}  // namespace qvx
