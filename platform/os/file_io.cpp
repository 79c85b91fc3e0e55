/*
 * Moves whole blocks between memory and a file descriptor at explicit positions, repeating system
 * calls that stop short or are interrupted. Reads, writes, truncations and flushes first consult a
 * process-wide hook, which can replace the call with a chosen error. The hook and its context are
 * two separate atomics, so their store and load order matters. Failure is told by the return
 * value, with the reason in errno.
 */
#include "platform/os/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qvx {

namespace {

std::atomic<TFileOpHook> gHook{nullptr};
std::atomic<void*> gHookContext{nullptr};

TFileFault AskHook(TFileOp op) {
    const TFileOpHook hook = gHook.load(std::memory_order_acquire);
    if (hook == nullptr) return {};
    // A relaxed load is enough: the acquire load that saw the hook also makes the context stored
    // before it visible.
    return hook(op, gHookContext.load(std::memory_order_relaxed));
}

// pwrite of every byte, retried over short writes and EINTR.
bool WriteAll(int fd, const uint8_t* data, int64_t count, int64_t position) {
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(count), position);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // no progress and no error: report it as the device's
            errno = EIO;
            return false;
        }
        data += n;
        count -= n;
        position += n;
    }
    return true;
}

bool ValidTransfer(int64_t count, int64_t position) {
    // The last test is written as a subtraction so that it cannot overflow itself; past it,
    // position + count fits in int64 throughout the transfer loops.
    if (count < 0 || position < 0 || count > INT64_MAX - position) {
        errno = EINVAL;
        return false;
    }
    return true;
}

}  // namespace

int64_t FileReadAt(int fd, void* buffer, int64_t count, int64_t position) {
    if (!ValidTransfer(count, position)) return -1;
    if (const TFileFault fault = AskHook(TFileOp::Read); fault.error != 0) {
        errno = fault.error;
        return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, static_cast<size_t>(count - done), position + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes arrived still gives -1, though the buffer already holds
            // those bytes.
            return -1;
        }
        if (n == 0) break;  // end of file
        done += n;
    }
    return done;
}

bool FileWriteAt(int fd, const void* buffer, int64_t count, int64_t position) {
    if (!ValidTransfer(count, position)) return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (const TFileFault fault = AskHook(TFileOp::Write); fault.error != 0) {
        // Half is rounded down, so 5 bytes leave 2 written. The outcome is ignored, and errno is
        // set afterwards because WriteAll may change it.
        if (fault.partial) WriteAll(fd, in, count / 2, position);
        errno = fault.error;
        return false;
    }
    return WriteAll(fd, in, count, position);
}

bool FileTruncate(int fd, int64_t size) {
    if (size < 0) {
        errno = EINVAL;
        return false;
    }
    if (const TFileFault fault = AskHook(TFileOp::Truncate); fault.error != 0) {
        errno = fault.error;
        return false;
    }
    int rc;
    do {
        rc = ::ftruncate(fd, size);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool FileFlush(int fd) {
    if (const TFileFault fault = AskHook(TFileOp::Flush); fault.error != 0) {
        errno = fault.error;
        return false;
    }
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Size queries do not ask the hook, so a fault test cannot make them fail.
int64_t FileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

void SetFileOpHook(TFileOpHook hook, void* context) {
    // The context goes first and the hook follows with release, so a thread that sees the new hook
    // does not pair it with the older context.
    gHookContext.store(context, std::memory_order_relaxed);
    gHook.store(hook, std::memory_order_release);
}

bool FileOpHookInstalled() {
    return gHook.load(std::memory_order_acquire) != nullptr;
}

}  // namespace qvx
