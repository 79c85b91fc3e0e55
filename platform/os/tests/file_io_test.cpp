/*
 * Exercises positioned reads and writes, truncation and flush on a real file, both when they work
 * and when a fault plan makes them fail. Each test gets its own descriptor, and Contents reads the
 * whole file back to show what landed. A fault plan acts while it is in scope, so each one sits in
 * its own block and the calls after it reach the file again.
 */
#include "platform/os/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/testing/file_faults.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx {
namespace {

using testing::TFileFaultPlan;
using testing::TTempDir;

class FileIo : public ::testing::Test {
  protected:
    void SetUp() override {
        fd_ = ::open(dir_.File("io.bin").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { ::close(fd_); }

    // Also checks that a read of the full size is not short.
    std::string Contents() {
        std::string s(static_cast<size_t>(FileSize(fd_)), '\0');
        EXPECT_EQ(static_cast<int64_t>(s.size()), FileReadAt(fd_, s.data(), s.size(), 0));
        return s;
    }

    TTempDir dir_;
    int fd_ = -1;
};

TEST_F(FileIo, TransfersAtPositionsAndReadsShortOnlyAtTheEnd) {
    ASSERT_TRUE(FileWriteAt(fd_, "abcdef", 6, 0));
    ASSERT_TRUE(FileWriteAt(fd_, "XY", 2, 8));  // past the end: a zero gap
    EXPECT_EQ(std::string("abcdef\0\0XY", 10), Contents());
    char buf[16] = {};
    // The file has 10 bytes, so 16 asked for at position 6 give 4.
    EXPECT_EQ(4, FileReadAt(fd_, buf, 16, 6));
    EXPECT_EQ(0, FileReadAt(fd_, buf, 4, 100));
    ASSERT_TRUE(FileTruncate(fd_, 3));
    EXPECT_EQ("abc", Contents());
    EXPECT_TRUE(FileFlush(fd_));
    // A position past 2^32 is kept whole.
    const int64_t far = (int64_t{1} << 32) + 5;
    ASSERT_TRUE(FileWriteAt(fd_, "Z", 1, far));
    EXPECT_EQ(far + 1, FileSize(fd_));
    EXPECT_EQ(1, FileReadAt(fd_, buf, 1, far));
    EXPECT_EQ('Z', buf[0]);
    ASSERT_TRUE(FileTruncate(fd_, 0));
}

TEST_F(FileIo, FailuresKeepErrno) {
    char buf[4];
    EXPECT_FALSE(FileWriteAt(fd_, "a", 1, -1));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_FALSE(FileTruncate(fd_, -5));
    EXPECT_EQ(EINVAL, errno);
    const int readOnly = ::open(dir_.File("io.bin").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(FileWriteAt(readOnly, "a", 1, 0));
    EXPECT_EQ(EBADF, errno);
    ::close(readOnly);
    EXPECT_EQ(-1, FileReadAt(-1, buf, 4, 0));
    EXPECT_EQ(EBADF, errno);
}

TEST_F(FileIo, FaultPlanFailsTheNthCallOfTheChosenKinds) {
    ASSERT_TRUE(FileWriteAt(fd_, "0123456789", 10, 0));
    {
        // The first write counts 1, the truncation is skipped, the flush counts 2 and fails, and
        // the last write counts 3.
        TFileFaultPlan plan({TFileOp::Write, TFileOp::Flush}, 2, {.error = ENOSPC});
        EXPECT_TRUE(FileWriteAt(fd_, "a", 1, 0));
        EXPECT_TRUE(FileTruncate(fd_, 10));  // not watched
        EXPECT_FALSE(FileFlush(fd_));
        EXPECT_EQ(ENOSPC, errno);
        EXPECT_TRUE(FileWriteAt(fd_, "b", 1, 1));  // not sticky
        EXPECT_EQ(3, plan.Count());
        EXPECT_TRUE(plan.Fired());
    }
    {
        TFileFaultPlan plan({TFileOp::Write}, 1, {.error = EIO, .sticky = true, .partial = true});
        EXPECT_FALSE(FileWriteAt(fd_, "WXYZ", 4, 4));  // torn: the first half lands
        EXPECT_EQ(EIO, errno);
        // Refused because the plan is sticky, so byte 0 stays 'a'.
        EXPECT_FALSE(FileWriteAt(fd_, "Q", 1, 0));
        char c;
        EXPECT_EQ(1, FileReadAt(fd_, &c, 1, 0));  // reads are not watched
    }
    // The first plan let "a" and "b" through, and the torn write left "WX" at positions 4 and 5.
    EXPECT_EQ("ab23WX6789", Contents());
    EXPECT_TRUE(FileWriteAt(fd_, "Q", 1, 0));  // the plan is gone
}

}  // namespace
}  // namespace qvx
