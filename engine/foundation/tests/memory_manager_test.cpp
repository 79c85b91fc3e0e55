/*
 * Drives the process-wide memory manager through its public calls and reads the bytes around the
 * returned blocks to pin their layout. Because the manager is shared, tests compare usage with a
 * value taken at their start, while call counters are reset around each test of the fixture.
 * Failures are checked by native error code and message text. The threaded tests then race for a
 * tight limit and check that usage never passes it and that the totals come out exact.
 */
#include "engine/foundation/memory_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

class MemoryManagerTest : public ::testing::Test {
protected:
    // The counters must start from zero, since tests expect absolute figures such as one AllocMem
    // call. Memory in use is not assumed to be zero, because blocks from elsewhere in the process
    // may still be held.
    void SetUp() override { mm.ResetStatistics(); }
    void TearDown() override { mm.ResetStatistics(); }

    // Runs f and returns the native error it raised, or 0 if it returned normally. The message is
    // kept in lastMessage only on an error, so after a success it still holds the text of an
    // earlier one. Exceptions of other types pass through and fail the test.
    int32_t CodeOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const EQVXException& e) {
            lastMessage = e.Message();
            return e.NativeError;
        }
        return 0;
    }

    TQVXMemoryManager& mm = MemoryManager();
    std::string lastMessage;
};

TEST_F(MemoryManagerTest, ChoosesTheAllocationMethodBySize) {
    struct Case {
        int64_t dataSize;
        uint8_t method;
    } cases[] = {{713, 0}, {714, 2}, {64487, 2}, {64488, 0}, {1048563, 0}, {1048564, 2}};
    for (const auto& c : cases) {
        // The choice is made on the whole block, which is 13 bytes larger than the data: 9 in
        // front and 4 behind. So 713 bytes of data make 726 and use method 0, while 714 make 727
        // and use method 2. The other steps lie between 64500 and 64501, and between 1048576 and
        // 1048577.
        EXPECT_EQ(c.method, TQVXMemoryManager::ChooseGetMemMethod(c.dataSize + 13)) << c.dataSize;
        void* p = mm.GetMem(c.dataSize);
        EXPECT_EQ(c.method, static_cast<uint8_t*>(p)[-5]);
        EXPECT_EQ(c.dataSize, mm.GetMemSize(p));
        mm.FreeAndNillMem(p);
        EXPECT_EQ(nullptr, p);
    }
}

TEST_F(MemoryManagerTest, BlockLayoutAndCounters) {
    int64_t before = mm.MemoryUsed();
    auto* p = static_cast<uint8_t*>(mm.AllocMem(10));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(0, p[i]);
    // From low to high addresses a block holds the data size (4 bytes at p - 9), the method (1
    // byte at p - 5), a marker (4 bytes at p - 4), the data, and an end marker directly behind it.
    // The end marker has no alignment of its own, hence the byte-wise read.
    EXPECT_EQ(0xACCACCACu, le::GetU32(p - 4));
    EXPECT_EQ(10u, le::GetU32(p - 9));
    EXPECT_EQ(0xACCEACCEu, le::GetU32(p + 10));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
    EXPECT_EQ(before + 10, mm.MemoryUsed());
    EXPECT_EQ(1, mm.AllocMemCount());
    EXPECT_EQ(0, mm.GetMemCount());
    EXPECT_EQ(0, mm.GetMemSize(nullptr));
    mm.FreeAndNillMem(p);
    EXPECT_EQ(before, mm.MemoryUsed());
    // The peak stays at its highest value after the block is freed.
    EXPECT_EQ(before + 10, mm.MaxMemoryUsed());
    EXPECT_EQ(1, mm.FreeAndNillMemCount());
}

TEST_F(MemoryManagerTest, RefusesZeroAndOversizedBlocks) {
    EXPECT_EQ(30286, CodeOf([&] { mm.GetMem(0); }));
    EXPECT_EQ("Cannot alocate 0 bytes - Native error: 30286", lastMessage);
    EXPECT_EQ(30286, CodeOf([&] { mm.AllocMem(0); }));
    // Negative sizes and sizes past the 32-bit range share one code, apart from the code for zero.
    EXPECT_EQ(30015, CodeOf([&] { mm.GetMem(-5); }));
    EXPECT_EQ(30015, CodeOf([&] { mm.GetMem(int64_t{1} << 33); }));
    EXPECT_EQ(0, lastMessage.find("GetMem error: "));
}

TEST_F(MemoryManagerTest, EnforcesTheUsageLimit) {
    const int64_t used = mm.MemoryUsed();
    // 600 and 400 bytes fill the limit exactly, so reaching it is allowed. With b freed, 600 + 401
    // = 1001 is one byte too many.
    mm.SetMemoryLimit(used + 1000);
    void* a = mm.GetMem(600);
    void* b = mm.GetMem(400);
    mm.FreeAndNillMem(b);
    EXPECT_EQ(30004, CodeOf([&] { mm.GetMem(401); }));
    EXPECT_EQ("Memory limit exceeded (Limit = " + std::to_string(used + 1000) +
                  " bytes) - Native error: 30004",
              lastMessage);
    // A refused request must leave no trace in the usage, or later requests would be refused too
    // early.
    EXPECT_EQ(used + 600, mm.MemoryUsed());
    // Resizing past the limit reaches the caller wrapped.
    EXPECT_EQ(30014, CodeOf([&] { mm.ReallocMem(a, false, 1200); }));
    EXPECT_NE(std::string::npos, lastMessage.find("Native error: 30004 - Native error: 30014"));
    // The limit belongs to the shared manager, so it has to be lifted before another test
    // allocates.
    mm.SetMemoryLimit(0);
    mm.FreeAndNillMem(a);
}

TEST_F(MemoryManagerTest, DetectsForeignPointersAndOverruns) {
    alignas(16) uint8_t fake[64] = {};
    // The pointer lies in the middle of the array so that looking for the markers before and
    // behind it stays inside memory the test owns.
    void* foreign = fake + 32;
    EXPECT_EQ(30001, CodeOf([&] { mm.FreeAndNillMem(foreign); }));
    // A pointer that is not recognised is refused before anything is released, and the caller's
    // variable keeps its value.
    EXPECT_EQ(foreign, static_cast<void*>(fake + 32));
    EXPECT_EQ(30005, CodeOf([&] { mm.GetMemSize(foreign); }));
    EXPECT_EQ(30014, CodeOf([&] { mm.ReallocMem(foreign, false, 8); }));
    EXPECT_EQ("ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014",
              lastMessage);

    const int64_t before = mm.MemoryUsed();
    auto* p = static_cast<uint8_t*>(mm.GetMem(16));
    // The end marker begins with the byte 0xCE, the low byte of 0xACCEACCE, so writing a zero
    // there is sure to change it.
    p[16] = 0;  // one byte past the data
    EXPECT_EQ(30137, CodeOf([&] { mm.FreeAndNillMem(p); }));
    // Unlike a foreign pointer, an overrun block is released and taken off the usage, and the
    // variable is set to null, before the error reaches the caller. Freeing it again in an error
    // handler is therefore not needed.
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(before, mm.MemoryUsed());
}

TEST_F(MemoryManagerTest, ReallocKeepsDataAndZeroesTheTail) {
    auto* p = static_cast<uint8_t*>(mm.GetMem(10));
    for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i + 1);
    mm.ReallocMemZeroed(p, 20);
    EXPECT_EQ(20, mm.GetMemSize(p));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i + 1, p[i]);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(0, p[i]);
    mm.ReallocMem(p, false, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i + 1, p[i]);
    // A resize counts only as a resize: the two calls add nothing to the GetMem or FreeAndNillMem
    // counts.
    EXPECT_EQ(2, mm.ReallocMemCount());
    EXPECT_EQ(1, mm.GetMemCount());
    EXPECT_EQ(0, mm.FreeAndNillMemCount());
    mm.FreeAndNillMem(p);
}

TEST_F(MemoryManagerTest, ReallocOfOverrunBlockLeavesTheCallerTheNewBlock) {
    auto* p = static_cast<uint8_t*>(mm.GetMem(4));
    std::memcpy(p, "abcd", 4);
    p[4] = 0;
    // The call fails, yet p must be usable afterwards: the data has been moved to a new block by
    // the time the damage is reported. The last FreeAndNillMem proves it, since the old block with
    // its broken end marker would raise 30137 there.
    EXPECT_EQ(30014, CodeOf([&] { mm.ReallocMem(p, false, 8); }));
    EXPECT_NE(std::string::npos, lastMessage.find("Memory overrun detected"));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
    mm.FreeAndNillMem(p);
}

TEST_F(MemoryManagerTest, MoveOverlappedDoesNotSmear) {
    // Five bytes move, so shifts below 5 in either direction overlap and 7 and -9 do not. Copying
    // upwards byte by byte with shift 1 would leave the value 12 in bytes 13 to 17. All 32 bytes
    // are compared, so a write outside the target shows as well.
    for (int shift : {-3, -1, 1, 2, 3, 7, -9}) {
        uint8_t buf[32];
        for (int i = 0; i < 32; ++i) buf[i] = static_cast<uint8_t>(i);
        uint8_t expect[32];
        std::memcpy(expect, buf, 32);
        std::memmove(expect + 12 + shift, expect + 12, 5);
        TQVXMemoryManager::MoveOverlapped(buf + 12, buf + 12 + shift, 5);
        EXPECT_EQ(0, std::memcmp(expect, buf, 32)) << shift;
    }
}

// Raises the highest value seen so far to value.
void RaiseTo(std::atomic<int64_t>& highest, int64_t value) {
    // A failed exchange reloads seen with the current value, so the loop ends as soon as another
    // thread has stored something at least as high.
    int64_t seen = highest.load();
    while (value > seen && !highest.compare_exchange_weak(seen, value)) {
    }
}

// Eight threads ask for four blocks each at the same moment, round after round,
// under a limit that admits twelve: every round exactly twelve are granted, the
// usage never passes the limit, not even for a moment, and the counters stay exact.
TEST_F(MemoryManagerTest, CountersStayExactUnderThreads) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 4;
    constexpr int kAdmitted = 12;
    constexpr int kRounds = 300;
    constexpr int64_t kBlock = 32;
    const int64_t before = mm.MemoryUsed();
    // Room for 12 blocks of 32 bytes, 384 bytes above the present usage. Of the 32 requests in a
    // round, 20 must be refused.
    const int64_t limit = before + kAdmitted * kBlock;
    mm.SetMemoryLimit(limit);
    std::barrier sync(kThreads);
    std::atomic<int> granted{0};
    std::atomic<int> refused{0};
    std::atomic<int> otherErrors{0};
    std::atomic<int64_t> highestSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Apart from starting all threads together, this wait ensures that the blocks of
                // the previous round are all freed. Otherwise fewer than twelve could be granted.
                sync.arrive_and_wait();
                void* held[kPerThread] = {};
                for (void*& p : held) {
                    try {
                        // Odd threads use GetMem and even ones AllocMem, so both calls compete for
                        // the same limit.
                        p = t % 2 ? mm.GetMem(kBlock) : mm.AllocMem(kBlock);
                        ++granted;
                    } catch (const EQVXException& e) {
                        if (e.NativeError != 30004) ++otherErrors;
                        ++refused;
                    }
                    RaiseTo(highestSeen, mm.MemoryUsed());
                }
                sync.arrive_and_wait();  // everyone has tried before anyone frees
                for (void*& p : held)
                    if (p) mm.FreeAndNillMem(p);
            }
        });
    }
    for (auto& t : threads) t.join();
    mm.SetMemoryLimit(0);
    EXPECT_EQ(0, otherErrors.load());
    EXPECT_EQ(kAdmitted * kRounds, granted.load());
    EXPECT_EQ((kThreads * kPerThread - kAdmitted) * kRounds, refused.load());
    EXPECT_LE(highestSeen.load(), limit);
    EXPECT_LE(mm.MaxMemoryUsed(), limit);
    EXPECT_EQ(before, mm.MemoryUsed());
    // Refused requests are counted too: 8 * 4 * 300 = 9600 calls, of which 3600 were granted.
    EXPECT_EQ(kThreads * kPerThread * kRounds, mm.GetMemCount() + mm.AllocMemCount());
}

// Threads racing for the one block a limit admits: two of them never hold one
// at the same time, which a limit check apart from the reservation would allow.
TEST_F(MemoryManagerTest, OneBlockLimitAdmitsOneHolderUnderThreads) {
    constexpr int kThreads = 8;
    constexpr int kAttempts = 20000;
    constexpr int64_t kBlock = 32;
    const int64_t before = mm.MemoryUsed();
    const int64_t limit = before + kBlock;
    mm.SetMemoryLimit(limit);
    std::atomic<int> holders{0};
    std::atomic<int> mostHolders{0};
    std::atomic<int64_t> highestSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kAttempts; ++i) {
                void* p = nullptr;
                try {
                    p = mm.GetMem(kBlock);
                } catch (const EQVXException& e) {
                    EXPECT_EQ(30004, e.NativeError);
                    continue;
                }
                // The count goes up after the block is granted and down before it is freed.
                // Lowering it after the free would let the next holder be counted together with
                // this one and fail the test without cause.
                const int now = ++holders;
                int most = mostHolders.load();
                while (now > most && !mostHolders.compare_exchange_weak(most, now)) {
                }
                RaiseTo(highestSeen, mm.MemoryUsed());
                --holders;
                mm.FreeAndNillMem(p);
            }
        });
    }
    for (auto& t : threads) t.join();
    mm.SetMemoryLimit(0);
    EXPECT_EQ(1, mostHolders.load());
    EXPECT_LE(highestSeen.load(), limit);
    EXPECT_LE(mm.MaxMemoryUsed(), limit);
    EXPECT_EQ(before, mm.MemoryUsed());
}

TEST(MemoryManagerStartup, SetsTheTemporaryPageLimitFromFreeMemory) {
    // A tenth of the free memory, in pages of 4096 bytes: 8 GiB free gives 209715 pages.
    int64_t expected = (MemoryManager().GetAvailableMemory() / 10) / 4096;
    // Free memory moves a little between the two reads.
    EXPECT_NEAR(static_cast<double>(expected), static_cast<double>(TemporaryPageLimit.load()),
                expected * 0.2 + 10);
}

}  // namespace
}  // namespace qvx
