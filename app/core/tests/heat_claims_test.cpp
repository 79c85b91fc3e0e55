// Claims on heats between copies of the program, through the heats' lock
// file. Each claims object opens the file by itself, and the system keeps
// locks per open file, so two objects of one process meet exactly as two
// copies would; a write killed is a real second process's. The tests with a
// real second copy of the program are the results windows' and the
// import's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/core/heat_claims.h"
#include "app/core/heat_write_claims.h"
#include "app/core/tests/app_instance.h"
#include "app/core/tests/system_locks.h"
#include "platform/os/little_endian.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app {
namespace {

using testing::AppInstance;
using testing::HeatWords;
using testing::SystemLocksOn;

THeatKey Heat(int32_t number, const char* event = "100M", int32_t category = 1) {
    return {14, 2, category, event, 1, number};
}

class HeatClaimsTest : public ::testing::Test {
  protected:
    std::string Database() const { return dir.File("Velkaro.kvb"); }
    std::string LockFile() const { return HeatClaimsFileName(Database()); }

    // The system's locks on the lock file, of every open file (/proc/locks).
    size_t SystemLocks() const { return SystemLocksOn(LockFile()); }
    int64_t LockFileSize() const {
        struct stat file {};
        EXPECT_EQ(::stat(LockFile().c_str(), &file), 0);
        return file.st_size;
    }

    qvx::testing::TTempDir dir;
};

// A write claims thousands of heats with one lock of the system's (a lock
// per heat made a large import quadratic in its heats): each is refused to
// another copy, entering or asking, those it listed past the first 8,192
// entries (the reader's first chunk) as the first ones, while a heat the
// write did not claim is free; when the write ends every heat is free and
// the file empty.
TEST_F(HeatClaimsTest, AWriteClaimsAllItsHeatsWithOneLock) {
    constexpr int kChunk = 8192;
    constexpr int kHeats = kChunk + 300;
    THeatClaims other(Database());
    {
        THeatWriteClaims write(Database());
        for (int h = 1; h <= kHeats; ++h) ASSERT_TRUE(write.Take(Heat(h))) << h;
        ASSERT_TRUE(write.Take(Heat(7))) << "a heat claimed twice stays the write's";
        EXPECT_EQ(SystemLocks(), 1u);
        EXPECT_EQ(LockFileSize(), kHeats * kWriteListEntry) << "each heat listed once";

        for (const int h : {1, 2, 1500, kChunk, kChunk + 1, kChunk + 2, kHeats}) {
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

// A heat is its games, championship, category, event, round and number:
// the men's and the women's heat 1 of one event are two heats, each claimed
// by itself, between two entering copies as between a write and a copy.
TEST_F(HeatClaimsTest, TheMensAndTheWomensHeatOfOneEventAreTwoClaims) {
    const THeatKey men = Heat(1, "100M", 1), women = Heat(1, "100M", 2);
    THeatClaims first(Database()), second(Database());
    ASSERT_TRUE(first.Take(men));
    EXPECT_FALSE(second.HeldElsewhere(women));
    EXPECT_TRUE(second.Take(women));
    EXPECT_FALSE(second.Take(men));
    first.ReleaseAll();
    second.ReleaseAll();

    THeatWriteClaims write(Database());
    ASSERT_TRUE(write.Take(men));
    EXPECT_TRUE(first.Take(women)) << "not listed by the write";
    EXPECT_FALSE(first.Take(men));
    EXPECT_TRUE(write.Take(Heat(2, "100M", 1)));
    EXPECT_TRUE(second.Take(Heat(2, "100M", 2)));
    EXPECT_FALSE(write.Take(Heat(2, "100M", 2)));
    EXPECT_EQ(LockFileSize(), 2 * kWriteListEntry);
}

// A write killed (a real process, SIGKILL) while it listed a hundred heats
// leaves its list in the file. A shorter write after it lists its own heats
// over the first entries: while it runs and once it has ended, no copy is
// refused a heat the killed write had listed, and the shorter write's own
// heats are refused while it runs.
TEST_F(HeatClaimsTest, NoHeatOfAKilledWriteIsRefusedAfterAShorterWrite) {
    const std::string database = dir.File("data") + "/Velkaro.kvb";
    const std::string lockFile = HeatClaimsFileName(database);
    {
        AppInstance killed(dir.File("data"));
        ASSERT_EQ(killed.Started(), "R 1");
        ASSERT_EQ(killed.Value("hold-write-turn " + HeatWords(Heat(1)) + " 100"), "1");
        killed.Kill();
    }
    struct stat file {};
    ASSERT_EQ(::stat(lockFile.c_str(), &file), 0);
    ASSERT_EQ(file.st_size, 100 * kWriteListEntry) << "the killed write's list is left";

    THeatClaims copy(database);
    {
        THeatWriteClaims shorter(database);
        for (int h = 201; h <= 210; ++h) ASSERT_TRUE(shorter.Take(Heat(h))) << h;
        for (const int h : {1, 10, 11, 50, 100}) {
            EXPECT_FALSE(copy.HeldElsewhere(Heat(h))) << h;
            EXPECT_TRUE(copy.Take(Heat(h))) << h;
        }
        EXPECT_FALSE(copy.Take(Heat(205))) << "the running write's own heat";
        copy.ReleaseAll();
    }
    for (const int h : {1, 50, 100, 205}) EXPECT_TRUE(copy.Take(Heat(h))) << h;
}

}  // namespace
}  // namespace qvx::app
