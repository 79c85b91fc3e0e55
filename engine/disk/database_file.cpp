/*
 * Moves byte ranges between memory and one operating-system file, and keeps that file's size and
 * byte locks. Creating or opening builds the stream first, then the lock keeper and the read map
 * over its descriptor. Two remembered sizes steer the work: KnownSize lets reads use the map and
 * skip a system call, while HeldSize answers size questions during a hold the caller has declared.
 * Position records where the last transfer ended; a transfer does not start from it but is given
 * its own position.
 */
#include "engine/disk/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/foundation/stream.h"
#include "platform/os/byte_range_lock.h"
#include "platform/os/file_io.h"
#include "platform/os/file_read_map.h"
#include "platform/text/code_page.h"

namespace qvx {

namespace {

// Callers copy errno into a local before they come here, because calls made while a message is
// built may change it.
std::string SystemMessage(int error) {
    return std::strerror(error);
}

}  // namespace

TQVXDatabaseFile::TQVXDatabaseFile() = default;

TQVXDatabaseFile::~TQVXDatabaseFile() {
    ReadMap.reset();  // before the descriptor it was made over
    Stream.reset();   // closing a descriptor cannot be reported from here
}

int TQVXDatabaseFile::Handle() const {
    return Stream ? Stream->Handle() : -1;
}

// The wide name wins when both are given, the same choice that creating and opening make, so the
// stat in OpenFile looks at the file that is then opened.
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
    // Cleared so a failure that sets no errno is reported as 0 and not as the leftover of an
    // earlier call.
    errno = 0;
    try {
        Stream = WideFileName.empty() ? std::make_unique<TQVXFileStream>(FileName, fmCreate)
                                      : std::make_unique<TQVXFileStream>(WideFileName, fmCreate);
    } catch (const EQVXException&) {
        const int error = errno;
        throw EQVXException::CreateFmt(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                                       FileName, error, SystemMessage(error));
    }
    Locks = std::make_unique<TByteRangeLocks>(Stream->Handle(), true);
    ReadMap = std::make_unique<TFileReadMap>(Stream->Handle());
    Opened = true;
    Position = 0;
    // -1 sends the first read through GetSize, as ReadBuffer uses the map only with a known size.
    KnownSize = -1;
    HoldSize(false);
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
    auto missing = [&] {
        return EQVXException::CreateFmt(11351, "Error - database file '%s' does not exists",
                                        FileName + WideFileNameToNative(WideFileName));
    };
    // A file nobody may write (the read-only attribute) is opened for reading.
    struct stat st {};
    // Taken before the open and used twice: here for the permission bits, and after a failed open
    // to tell a missing file from another failure.
    const bool named = ::stat(NativeName().c_str(), &st) == 0;
    // Looks at the three write bits and not at who is asking: mode 0444 has none and turns the
    // request into read only, while 0644 keeps it read-write even for a user the system may then
    // refuse. The change reaches the caller through the reference.
    if (accessMode == kAccessReadWrite && named &&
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
        // A file that is not there, or that another process holds denying
        // reads, is missing; any other failure is the open's. Asked only once
        // the open failed: an open that succeeds proves both.
        const int error = errno;
        if (!named || !FileExistsAnsiOrWide(FileName, WideFileName)) throw missing();
        throw EQVXException::CreateFmt(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                       FileName, error, SystemMessage(error));
    }
    AccessMode = accessMode;
    ShareMode = shareMode;
    Locks = std::make_unique<TByteRangeLocks>(Stream->Handle(), accessMode == kAccessReadWrite);
    ReadMap = std::make_unique<TFileReadMap>(Stream->Handle());
    Opened = true;
    Position = 0;
    KnownSize = -1;
    HoldSize(false);
}

void TQVXDatabaseFile::CloseFile() {
    CheckOpened("CloseFile");
    // Closing the descriptor drops the system locks with it.
    Locks->ForgetAll();
    // Both work over the stream's descriptor, so they go while it is still open.
    Locks.reset();
    ReadMap.reset();
    // Closing a descriptor of a regular file does not fail in a way that
    // could be acted on; the object is closed either way.
    Stream.reset();
    Opened = false;
    HoldSize(false);
}

void TQVXDatabaseFile::RaiseSeek(int32_t errorCode, int64_t position) {
    int64_t size = -1;
    if (Stream) size = Stream->GetSize();
    throw EQVXException::CreateFmt(
        errorCode, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
        position, FileName, Position, size);
}

// Tries the map first, then a system read. The end of file is tested up to twice: before the
// system read, and again after a short one. A copy from the map needs KnownSize as its bound.
void TQVXDatabaseFile::ReadBuffer(void* buffer, int32_t errorCode, int64_t count, int64_t position) {
    CheckOpened("ReadBuffer");
    auto beyondEnd = [&](int64_t size) {
        return EQVXException::CreateFmt(
            11673, "Disk file read error - cannot read beyond EOF. Position = %d, Count = %d, File size = %d",
            position, count, size);
    };
    if (ReadMap && KnownSize >= 0) {
        if (ReadMap->Read(buffer, count, position, KnownSize)) {
            Position = position + count;
            return;
        }
    }
    int64_t size = KnownSize;
    // A range past the known size may only mean that the file has grown. With 8192 known, 4096
    // bytes at 8192 end at 12288, so GetSize is asked; if it now answers 12288 the read goes on,
    // otherwise it is refused.
    if (size < 0 || position + count > size) {
        size = GetSize();
        if (position + count > size) throw beyondEnd(size);
    }
    if (position < 0) RaiseSeek(errorCode, position);
    const int64_t done = FileReadAt(Handle(), buffer, count, position);
    if (done >= 0 && done < count) {
        // The file was cut by another process since this object saw its size.
        size = GetSize();
        if (position + count > size) throw beyondEnd(size);
    }
    if (done < 0) {
        const int error = errno;
        throw EQVXException::CreateFmt(
            errorCode,
            "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
            "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            FileName, position, count, Position, size, error, SystemMessage(error));
    }
    // A short read the system reports as success is not an error here; the
    // bytes it did not reach read as zeros, never as what the buffer held.
    if (done < count)
        std::memset(static_cast<uint8_t*>(buffer) + done, 0, static_cast<size_t>(count - done));
    // Counts only the bytes the file gave: 1000 of 4096 read moves it by 1000, though the rest of
    // the buffer is zeroed.
    Position = position + done;
}

// Writes none of this object's members, unlike ReadBuffer, which records Position and may refresh
// KnownSize; calls that overlap depend on that. A closed file answers false and does not raise.
bool TQVXDatabaseFile::PeekMapped(void* buffer, int64_t count, int64_t position) {
    // The range itself stands for the file's size: it lies where the file
    // always has bytes, so no page past the end is touched.
    return Opened && ReadMap && ReadMap->Read(buffer, count, position, position + count);
}

void TQVXDatabaseFile::WriteBuffer(const void* buffer, int32_t errorCode, int64_t count,
                                   int64_t position) {
    CheckOpened("WriteBuffer");
    if (position < 0) RaiseSeek(errorCode, position);
    if (!FileWriteAt(Handle(), buffer, count, position)) {
        const int error = errno;
        // Asked directly, because GetSize could answer with the held size or raise its own error
        // in place of this one; errno is saved before it.
        const int64_t size = FileSize(Handle());
        throw EQVXException::CreateFmt(
            errorCode,
            "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
            "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
            FileName, position, count, Position, size, error, SystemMessage(error));
    }
    const int64_t done = count;
    // Sizes only grow here. With 8192 known, writing 4096 bytes at 8192 makes it 12288, and the
    // same write at 0 changes nothing. An unknown size stays -1, since a write does not tell what
    // lies behind it.
    if (KnownSize >= 0 && position + count > KnownSize) KnownSize = position + count;
    if (HeldSize >= 0 && position + count > HeldSize) HeldSize = position + count;
    Position = position + done;
}

void TQVXDatabaseFile::FlushFileBuffers() {
    CheckOpened("FlushFileBuffers");
    if (!FileFlush(Handle())) {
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
    if (size < 0 || !FileTruncate(Handle(), size)) {
        // A negative size never reaches the system, so errno would say nothing about it; EINVAL
        // stands in.
        const int error = size < 0 ? EINVAL : errno;
        // After a failed cut neither size can be relied on, so the next question goes to the
        // system.
        KnownSize = -1;
        HeldSize = -1;
        throw EQVXException::CreateFmt(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                                       FileName, size, error, SystemMessage(error));
    }
    KnownSize = size;
    if (SizeHeld) HeldSize = size;
    Position = size;
}

// Knowing 12288 answers a question for 8192 at once. When GetSize is asked the result can still be
// below atLeast, so the caller must compare.
int64_t TQVXDatabaseFile::GetSizeAtLeast(int64_t atLeast) {
    if (KnownSize >= atLeast) return KnownSize;
    return GetSize();
}

int64_t TQVXDatabaseFile::GetSize() {
    CheckOpened("GetSize");
    // The first call of a hold finds HeldSize at -1, asks the system and keeps the answer; later
    // calls of the hold stop here.
    if (SizeHeld && HeldSize >= 0) return HeldSize;
    const int64_t size = FileSize(Handle());
    if (size < 0) {
        const int error = errno;
        throw EQVXException::CreateFmt(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                       FileName, error, SystemMessage(error));
    }
    KnownSize = size;
    if (SizeHeld) HeldSize = size;
    return size;
}

// ---------------------------------------------------------------- byte locks

bool TQVXDatabaseFile::LockByte(int64_t count, bool exclusive, int64_t offset) {
    CheckOpened("LockByte");
    if (ShareMode == kShareExclusive) return true;
    return Locks->Lock(offset, count, exclusive);
}

bool TQVXDatabaseFile::UnlockByte(int64_t count, bool exclusive, int64_t offset) {
    CheckOpened("UnlockByte");
    if (ShareMode == kShareExclusive) return true;
    return Locks->Unlock(offset, count);
}

bool TQVXDatabaseFile::IsByteLocked(int64_t offset) {
    CheckOpened("IsByteLocked");
    return IsRegionLocked(1, offset);
}

bool TQVXDatabaseFile::IsRegionLocked(int64_t count, int64_t offset) {
    CheckOpened("IsRegionLocked");
    // LockByte records nothing in share mode 0, so the region questions answer false there, even
    // after a lock that succeeded.
    if (ShareMode == kShareExclusive) return false;
    return Locks->IsLocked(offset, count);
}

bool TQVXDatabaseFile::IsRegionHeld(int64_t count, int64_t offset) {
    CheckOpened("IsRegionHeld");
    if (ShareMode == kShareExclusive) return false;
    return Locks->IsHeld(offset, count);
}

bool TQVXDatabaseFile::IsRegionLockedElsewhere(int64_t count, int64_t offset) {
    CheckOpened("IsRegionLockedElsewhere");
    if (ShareMode == kShareExclusive) return false;
    return Locks->IsLockedElsewhere(offset, count);
}

}  // namespace qvx
