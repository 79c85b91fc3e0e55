/*
 * Implements two seekable byte streams, one over a string in memory and one over a file
 * descriptor. Each keeps its own position, which Read and Write advance by the bytes moved and
 * Seek may place past the end. Running out of data shows as a short count, while the file stream
 * turns failed system calls into std::system_error.
 */
#include "engine/cipher/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/os/secret.h"

namespace qvx {

TMemoryByteStream::~TMemoryByteStream() {
    // The library keeps key streams and generator state here.
    if (!bytes_.empty()) SecureZero(bytes_.data(), bytes_.size());
}

int32_t TMemoryByteStream::Read(void* buffer, int32_t count) {
    // Negative when Seek has gone past the end, and the read is then empty. With 10 bytes held,
    // position 7 and count 8, 3 bytes are copied.
    int64_t available = Size() - position_;
    if (count <= 0 || available <= 0) return 0;
    int32_t n = available < count ? static_cast<int32_t>(available) : count;
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TMemoryByteStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    // A write beyond the end fills the gap with zeros: 4 bytes held, position 10 and count 2 give
    // a size of 12 with bytes 4 to 9 zero.
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

void TMemoryByteStream::SetSize(int64_t size) {
    if (size < 0) size = 0;
    bytes_.resize(static_cast<size_t>(size));
    if (position_ > size) position_ = size;
}

TFileByteStream::TFileByteStream(const std::string& name, OpenMode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::Create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    fd_ = ::open(name.c_str(), flags, 0644);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), name);
}

TFileByteStream::~TFileByteStream() {
    if (fd_ >= 0) ::close(fd_);
}

int32_t TFileByteStream::Read(void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        // pread takes its offset from position_, so the descriptor's own offset plays no part.
        // Short reads loop until count is met or the file ends, and an interrupted call is
        // repeated.
        ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done, position_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
        if (n == 0) break;
        done += static_cast<int32_t>(n);
        position_ += n;
    }
    return done;
}

int32_t TFileByteStream::Write(const void* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, count - done, position_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::system_error(errno, std::generic_category(), "write");
        done += static_cast<int32_t>(n);
        position_ += n;
    }
    return done;
}

int64_t TFileByteStream::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw std::system_error(errno, std::generic_category(), "stat");
    return st.st_size;
}

void TFileByteStream::SetSize(int64_t size) {
    if (::ftruncate(fd_, size) != 0)
        throw std::system_error(errno, std::generic_category(), "truncate");
}

}  // namespace qvx
