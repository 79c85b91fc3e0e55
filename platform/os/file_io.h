// The lowest layer of file I/O under the database file and its journal: whole
// transfers at 64-bit positions (pread/pwrite retried over short transfers and
// EINTR), flush (fsync) and truncation, each reporting failure with errno kept.
//
// It is also the seam for fault tests: a hook installed with `SetFileOpHook` is
// asked before every read, write, truncation and flush and can make that one
// call fail with a chosen errno (ENOSPC, EIO, ...), a write optionally after
// writing half of its bytes (a torn write). Production code installs no hook;
// then the seam costs one relaxed atomic load per call.
#pragma once

#include <cstdint>

namespace qvx {

enum class TFileOp { Read, Write, Truncate, Flush };

// Reads count bytes at position; fewer only when the file ends first. Returns the
// bytes read, or -1 with errno set.
int64_t FileReadAt(int fd, void* buffer, int64_t count, int64_t position);
// Writes all count bytes at position (extending the file). False with errno set
// when the system refused; some of the bytes may then have been written.
bool FileWriteAt(int fd, const void* buffer, int64_t count, int64_t position);
// Sets the file's size (shrinks or extends with zeros). False with errno set.
bool FileTruncate(int fd, int64_t size);
// Forces the file's data and size to the device (fsync). False with errno set.
bool FileFlush(int fd);
// The file's size, or -1 with errno set.
int64_t FileSize(int fd);

// What the hook wants of one call: error 0 lets it run; otherwise the call fails
// with that errno, after writing the first half of the bytes when partial is set
// (writes only).
struct TFileFault {
    int error = 0;
    bool partial = false;
};
using TFileOpHook = TFileFault (*)(TFileOp op, void* context);

// Installs the hook for every file of the process (nullptr removes it). Tests
// only; install it while no other thread does file I/O.
void SetFileOpHook(TFileOpHook hook, void* context);
// Whether a hook is installed (a way around these calls must then not be taken).
bool FileOpHookInstalled();

}  // namespace qvx
