// Claims on heats between copies of the program, through the heats' lock
// file. Each claims object opens the file by itself, and the system keeps
// locks per open file, so two objects of one process meet exactly as two
// copies would; the tests with a real second copy are the results windows'
// and the import's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/core/heat_claims.h"
#include "app/core/heat_write_claims.h"
#include "platform/os/little_endian.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app {
namespace {

THeatKey Heat(int32_t number, const char* event = "100M") { return {14, 2, 1, event, 1, number}; }

class HeatClaimsTest : public ::testing::Test {
  protected:
    std::string Database() const { return dir.File("Velkaro.kvb"); }
    std::string LockFile() const { return HeatClaimsFileName(Database()); }

    // The system's locks on the lock file, of every open file (/proc/locks).
    size_t SystemLocks() const {
        struct stat file {};
        EXPECT_EQ(::stat(LockFile().c_str(), &file), 0);
        const std::string inode = ":" + std::to_string(file.st_ino) + " ";
        std::ifstream locks("/proc/locks");
        size_t count = 0;
        for (std::string line; std::getline(locks, line);)
            if (line.find(inode) != std::string::npos) ++count;
        return count;
    }
    int64_t LockFileSize() const {
        struct stat file {};
        EXPECT_EQ(::stat(LockFile().c_str(), &file), 0);
        return file.st_size;
    }

    qvx::testing::TTempDir dir;
};

// A write claims thousands of heats with one lock of the system's (a lock
// per heat made a large import quadratic in its heats): each is refused to
// another copy, entering or asking, while a heat the write did not claim is
// free; when the write ends every heat is free and the file empty.
TEST_F(HeatClaimsTest, AWriteClaimsAllItsHeatsWithOneLock) {
    constexpr int kHeats = 3000;
    THeatClaims other(Database());
    {
        THeatWriteClaims write(Database());
        for (int h = 1; h <= kHeats; ++h) ASSERT_TRUE(write.Take(Heat(h))) << h;
        ASSERT_TRUE(write.Take(Heat(7))) << "a heat claimed twice stays the write's";
        EXPECT_EQ(SystemLocks(), 1u);
        EXPECT_EQ(LockFileSize(), kHeats * kWriteListEntry) << "each heat listed once";

        for (const int h : {1, 2, 1500, kHeats}) {
            EXPECT_TRUE(other.HeldElsewhere(Heat(h))) << h;
            EXPECT_FALSE(other.Take(Heat(h))) << h;
        }
        EXPECT_EQ(SystemLocks(), 1u) << "a refused claim keeps no lock";
        EXPECT_FALSE(other.HeldElsewhere(Heat(1, "200M")));
        EXPECT_TRUE(other.Take(Heat(1, "200M")));
        other.ReleaseAll();
    }
    EXPECT_EQ(LockFileSize(), 0);
    EXPECT_EQ(SystemLocks(), 0u);
    EXPECT_FALSE(other.HeldElsewhere(Heat(1500)));
    EXPECT_TRUE(other.Take(Heat(1500)));
}

// A heat another copy holds is refused to the write, which lists only its
// own heats; the heats it listed are refused to the copy. A second write
// meanwhile claims a lock a heat, each refused what the other holds.
TEST_F(HeatClaimsTest, AWriteAndACopyOrASecondWriteNeverShareAHeat) {
    THeatClaims copy(Database());
    ASSERT_TRUE(copy.Take(Heat(2)));
    THeatWriteClaims write(Database());
    EXPECT_TRUE(write.Take(Heat(1)));
    EXPECT_FALSE(write.Take(Heat(2)));
    EXPECT_TRUE(write.Take(Heat(3)));
    EXPECT_EQ(LockFileSize(), 2 * kWriteListEntry);
    copy.ReleaseAll();
    EXPECT_TRUE(copy.Take(Heat(2))) << "the refused heat was never listed";
    EXPECT_FALSE(copy.Take(Heat(3)));

    THeatWriteClaims second(Database());
    EXPECT_FALSE(second.Take(Heat(1)));
    EXPECT_FALSE(second.Take(Heat(2)));
    EXPECT_TRUE(second.Take(Heat(4)));
    EXPECT_FALSE(write.Take(Heat(4)));
    EXPECT_FALSE(copy.Take(Heat(4)));
    EXPECT_TRUE(copy.HeldElsewhere(Heat(4)));
}

// A write that was killed leaves its list in the file, its lock gone with
// its process: the heats it listed are free, and the next write lists its
// own heats alone.
TEST_F(HeatClaimsTest, TheListOfAKilledWriteIsNobodys) {
    THeatClaims copy(Database());
    ASSERT_FALSE(copy.HeldElsewhere(Heat(9))) << "makes the file";
    {
        std::ofstream left(LockFile(), std::ios::binary);
        for (const int h : {8, 9}) {
            char entry[kWriteListEntry];
            le::PutI64(entry, HeatClaimByte(Heat(h)));
            left.write(entry, kWriteListEntry);
        }
    }
    EXPECT_FALSE(copy.HeldElsewhere(Heat(9)));
    EXPECT_TRUE(copy.Take(Heat(9)));
    THeatWriteClaims write(Database());
    EXPECT_TRUE(write.Take(Heat(8)));
    EXPECT_FALSE(write.Take(Heat(9)));
    EXPECT_EQ(LockFileSize(), kWriteListEntry);
}

}  // namespace
}  // namespace qvx::app
