#include "platform/os/file_read_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/os/file_io.h"
#include "platform/os/testing/file_faults.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx {
namespace {

using testing::TFileFaultPlan;
using testing::TTempDir;

class FileReadMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fd_ = ::open(dir_.File("map.bin").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { ::close(fd_); }

    void WriteRandom(int64_t position, int64_t count) {
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_());
        ASSERT_TRUE(FileWriteAt(fd_, bytes.data(), count, position));
    }
    // Random ranges below size, each read both ways.
    void ExpectSameAsPread(TFileReadMap& map, int64_t size, int rounds) {
        for (int i = 0; i < rounds; ++i) {
            const int64_t count = 1 + static_cast<int64_t>(random_() % 9000);
            if (count > size) continue;
            const int64_t position = static_cast<int64_t>(random_() % (size - count + 1));
            std::vector<uint8_t> mapped(static_cast<size_t>(count), 0xAA);
            std::vector<uint8_t> read(static_cast<size_t>(count), 0x55);
            ASSERT_TRUE(map.Read(mapped.data(), count, position, size)) << position << " " << count;
            ASSERT_EQ(count, FileReadAt(fd_, read.data(), count, position));
            ASSERT_EQ(mapped, read) << position << " " << count;
        }
    }

    TTempDir dir_;
    int fd_ = -1;
    std::mt19937 random_{11};
};

// The mapping follows writes, growth past its reservation (a sparse 40 MiB
// file: its hole reads as zeros both ways) and truncation.
TEST_F(FileReadMapTest, ReadsWhatPreadReadsWhileTheFileChanges) {
    TFileReadMap map(fd_);
    WriteRandom(0, 100000);
    ExpectSameAsPread(map, 100000, 200);
    WriteRandom(50000, 20000);  // rewritten under the mapping
    ExpectSameAsPread(map, 100000, 200);
    const int64_t big = int64_t{40} << 20;
    WriteRandom(big - 30000, 30000);
    ExpectSameAsPread(map, big, 200);
    std::vector<uint8_t> tail(30000);
    ASSERT_TRUE(map.Read(tail.data(), 30000, big - 30000, big));
    std::vector<uint8_t> expected(30000);
    ASSERT_EQ(30000, FileReadAt(fd_, expected.data(), 30000, big - 30000));
    EXPECT_EQ(tail, expected);
    ASSERT_TRUE(FileTruncate(fd_, 60000));
    ExpectSameAsPread(map, 60000, 200);
}

// Only ranges wholly below the size the caller knows are served; with a
// fault-test hook installed nothing is, so that every read meets the hook.
TEST_F(FileReadMapTest, RefusesWhatItMustLeaveToPread) {
    WriteRandom(0, 8192);
    TFileReadMap map(fd_);
    uint8_t b[16];
    const struct {
        int64_t count, position, size;
    } refused[] = {
        {16, 8180, 8192}, {16, -1, 8192}, {0, 0, 8192}, {-4, 0, 8192},
        {16, 0, 8}, {16, INT64_MAX - 8, 8192}, {16, 0, -1},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(map.Read(b, r.count, r.position, r.size)) << r.count << " " << r.position;
    EXPECT_TRUE(map.Read(b, 16, 8176, 8192));
    TFileFaultPlan plan({TFileOp::Read}, 0);
    EXPECT_FALSE(map.Read(b, 16, 0, 8192));
}

// A file cut behind the mapping's back (the size given is then too large)
// fails the read instead of killing the process, and nothing is mapped any
// more.
TEST_F(FileReadMapTest, AFileCutBehindItsBackFailsTheRead) {
    WriteRandom(0, 64 * 1024);
    TFileReadMap map(fd_);
    std::vector<uint8_t> b(4096);
    ASSERT_TRUE(map.Read(b.data(), 4096, 40960, 65536));
    ASSERT_TRUE(FileTruncate(fd_, 8192));
    EXPECT_FALSE(map.Read(b.data(), 4096, 40960, 65536));
    EXPECT_FALSE(map.Read(b.data(), 4096, 0, 8192));
    EXPECT_EQ(0, FileReadAt(fd_, b.data(), 4096, 40960));
}

// Whether the process maps the file open as fd (its inode on a line of
// /proc/self/maps that names the path).
bool Mapped(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    char inode[32];
    std::snprintf(inode, sizeof inode, " %llu ", static_cast<unsigned long long>(st.st_ino));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(inode) != std::string::npos && line.find(path) != std::string::npos)
            return true;
    return false;
}

// The mapping of an object that went is kept for the next object over the
// same file, which reads the file as it is now (rewritten, cut and grown in
// between), never a file that replaced it under the same name; a file
// deleted while mapped is not kept.
TEST_F(FileReadMapTest, ALaterObjectOverTheSameFileTakesTheMappingOverAndReadsTheFileAsItIs) {
    const std::string path = dir_.File("map.bin");
    WriteRandom(0, 100000);
    {
        TFileReadMap map(fd_);
        ExpectSameAsPread(map, 100000, 50);
    }
    EXPECT_TRUE(Mapped(fd_, path));
    WriteRandom(20000, 30000);
    ASSERT_TRUE(FileTruncate(fd_, 70000));
    WriteRandom(70000, 10000);
    {
        TFileReadMap map(fd_);
        ExpectSameAsPread(map, 80000, 200);
    }
    ::close(fd_);
    ASSERT_EQ(0, ::unlink(path.c_str()));
    fd_ = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd_, 0);
    WriteRandom(0, 90000);
    {
        TFileReadMap map(fd_);
        ExpectSameAsPread(map, 90000, 200);
        ASSERT_EQ(0, ::unlink(path.c_str()));
    }
    EXPECT_FALSE(Mapped(fd_, path));
    TFileReadMap::ReleaseKept();
}

// A kept mapping never holds the caller's open file: the byte locks taken
// through the caller's descriptor go when it is closed, so another open file
// of the same file takes them at once.
TEST_F(FileReadMapTest, AKeptMappingLeavesTheCallersLocksToItsClose) {
    WriteRandom(0, 8192);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 100;
    lock.l_len = 1;
    ASSERT_EQ(0, ::fcntl(fd_, F_OFD_SETLK, &lock));
    {
        TFileReadMap map(fd_);
        uint8_t b[16];
        ASSERT_TRUE(map.Read(b, 16, 0, 8192));
    }
    ::close(fd_);
    fd_ = ::open(dir_.File("map.bin").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    const int other = ::open(dir_.File("map.bin").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    lock.l_pid = 0;
    EXPECT_EQ(0, ::fcntl(other, F_OFD_SETLK, &lock));
    ::close(other);
    TFileReadMap::ReleaseKept();
}

}  // namespace
}  // namespace qvx
