// A plain file as the journal's target, for the journal's tests and its crash
// helper: raw bytes through the file I/O seam, every failure raised.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/disk/disk_journal.h"
#include "platform/os/file_io.h"

namespace qvx::testing {

// The object is the one owner of its descriptor from construction to destruction. Copying is
// deleted because a second owner would close the same descriptor number again.
class TPlainFileTarget : public IQVXJournalTarget {
  public:
    explicit TPlainFileTarget(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0) Fail("open");
    }
    ~TPlainFileTarget() override { ::close(fd_); }
    TPlainFileTarget(const TPlainFileTarget&) = delete;
    TPlainFileTarget& operator=(const TPlainFileTarget&) = delete;

    void ReadAt(void* buffer, int64_t position, int64_t count) override {
        const int64_t got = FileReadAt(fd_, buffer, count, position);
        // A short count is not a system error and may leave an older errno in place, so EIO is set
        // for Fail to report. A negative count goes on with errno as it stands.
        if (got != count) {
            if (got >= 0) errno = EIO;
            Fail("read");
        }
    }
    void WriteAt(const void* buffer, int64_t position, int64_t count) override {
        if (!FileWriteAt(fd_, buffer, count, position)) Fail("write");
    }
    int64_t GetSize() override {
        const int64_t size = qvx::FileSize(fd_);
        if (size < 0) Fail("fstat");
        return size;
    }
    void SetSize(int64_t size) override {
        if (!FileTruncate(fd_, size)) Fail("truncate");
    }
    void Flush() override {
        if (!FileFlush(fd_)) Fail("flush");
    }

    // The whole file.
    std::string Contents() {
        std::string s(static_cast<size_t>(GetSize()), '\0');
        // ReadAt demands exactly the size taken above, so a file that shrinks in between raises
        // instead of giving a shorter string. An empty file gives an empty string without a read.
        if (!s.empty()) ReadAt(s.data(), 0, static_cast<int64_t>(s.size()));
        return s;
    }

  private:
    // Builds its message from errno, so nothing that may change errno should come between the
    // failed call and this one.
    [[noreturn]] static void Fail(const char* what) {
        throw std::runtime_error(std::string("database ") + what + ": " + std::strerror(errno));
    }

    int fd_;
};

}  // namespace qvx::testing
