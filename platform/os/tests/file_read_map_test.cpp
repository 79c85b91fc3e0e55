#include "platform/os/file_read_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
}  // namespace qvx
