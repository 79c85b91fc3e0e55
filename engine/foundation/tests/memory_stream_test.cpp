/*
 * Exercises a growable in-memory byte stream whose size, position and capacity move independently:
 * the position may lie past the end or below zero, and the capacity may exceed the size. The tests
 * write and resize, then look straight into the stream's memory to see what growing and shrinking
 * left there. Some switch the global ProtectTemporaryData, and must switch it off again because
 * later tests depend on it.
 */
#include "engine/foundation/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/constants.h"
#include "engine/foundation/memory_manager.h"

namespace qvx {
namespace {

TEST(TQVXMemoryStream, WritePastEndGrowsAndReadPastEndGivesNothing) {
    TQVXMemoryStream s;
    // Moving past the end does not change the size; the write that follows does, to 10 + 5 = 15.
    s.SetPosition(10);
    const char text[] = "hello";
    EXPECT_EQ(5, s.Write(text, 5));
    EXPECT_EQ(15, s.Size());
    EXPECT_EQ(15, s.Position());
    char buf[8] = {};
    EXPECT_EQ(0, s.Read(buf, 8));
    s.SetPosition(100);
    EXPECT_EQ(0, s.Read(buf, 8));
    s.SetPosition(12);
    EXPECT_EQ(3, s.Read(buf, 8));
    EXPECT_EQ(0, std::memcmp(buf, "llo", 3));
    EXPECT_EQ(0, s.Read(buf, 0));
    EXPECT_EQ(0, s.Read(buf, -1));
}

TEST(TQVXMemoryStream, NegativePositionTransfersNothing) {
    TQVXMemoryStream s;
    s.WriteBuffer("abcd", 4);
    // The position is 4 after the write, so it becomes 4 - 7 = -3. Seek accepts this, and it is
    // the transfers that refuse to work from there.
    EXPECT_EQ(-3, s.Seek(-7, soCurrent));
    char buf[4];
    EXPECT_EQ(0, s.Read(buf, 4));
    EXPECT_EQ(0, s.Write("xy", 2));
    EXPECT_EQ(4, s.Size());
    EXPECT_EQ(1, s.Seek(-3, soEnd));
}

TEST(TQVXMemoryStream, PiecewiseWritesKeepExactSizeWithSpareCapacity) {
    TQVXMemoryStream s;
    const int64_t getMemBefore = MemoryManager().GetMemCount();
    for (int i = 0; i < 10000; ++i) {
        const uint8_t b = static_cast<uint8_t>(i);
        ASSERT_EQ(1, s.Write(&b, 1));
        ASSERT_EQ(i + 1, s.Size());
    }
    EXPECT_GE(s.Capacity(), s.Size());
    // Asking GetMem for a block of the exact size at each write would take thousands of calls.
    EXPECT_LT(MemoryManager().GetMemCount() - getMemBefore, 40);  // geometric growth
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(static_cast<uint8_t>(i), s.Memory()[i]);
}

TEST(TQVXMemoryStream, SetSizeMovesPositionAndZeroFrees) {
    TQVXMemoryStream s;
    s.WriteBuffer("0123456789", 10);
    s.SetSize(4);
    EXPECT_EQ(4, s.Size());
    EXPECT_EQ(4, s.Position());
    EXPECT_EQ(0, std::memcmp(s.Memory(), "0123", 4));
    s.SetSize(6);
    EXPECT_EQ(6, s.Size());
    for (bool protect : {false, true}) {
        ProtectTemporaryData = protect;
        s.SetSize(0);
        EXPECT_EQ(nullptr, s.Memory());
        EXPECT_EQ(0, s.Size());
        EXPECT_EQ(0, s.Position());
        // Leaves data behind so that the next pass, with protection on, has a block to free.
        s.WriteBuffer("abc", 3);
    }
    ProtectTemporaryData = false;
    // 2^31 is one more than the largest signed 32-bit value. The refusal comes before any change,
    // so the three bytes stay.
    EXPECT_THROW(s.SetSize(int64_t{1} << 31), ERangeError);
    EXPECT_EQ(3, s.Size());
}

TEST(TQVXMemoryStream, ShrinkWipesDroppedTailWhileProtected) {
    ProtectTemporaryData = true;
    TQVXMemoryStream s;
    s.WriteBuffer("secretdata", 10);
    s.SetSize(3);  // small shrink keeps the block
    // The next two reads lie past Size() and are valid only while the old block is kept.
    ASSERT_GE(s.Capacity(), 10);
    EXPECT_EQ(0, s.Memory()[3]);
    EXPECT_EQ(0, s.Memory()[9]);
    ProtectTemporaryData = false;
}

// Whatever the block held before (bytes cut off earlier, or what the allocator
// left behind) never shows in the bytes that growth adds: they read as zeros.
TEST(TQVXMemoryStream, GrowthAddsZeros) {
    TQVXMemoryStream s;
    s.WriteBuffer("0123456789", 10);
    s.SetSize(2);  // keeps the block; without protection the tail stays as it was
    s.SetSize(10);
    EXPECT_EQ(0, std::memcmp(s.Memory(), "01\0\0\0\0\0\0\0\0", 10));

    TQVXMemoryStream grown;  // into a new block, by size and by a write past the end
    grown.WriteBuffer("ab", 2);
    grown.SetSize(3000);
    for (int i = 2; i < 3000; ++i) ASSERT_EQ(0, grown.Memory()[i]) << i;
    // The write at 6000 leaves a gap from 3000 to 5999 that no caller ever filled.
    grown.SetPosition(6000);
    grown.WriteBuffer("z", 1);
    ASSERT_EQ(6001, grown.Size());
    for (int i = 2; i < 6000; ++i) ASSERT_EQ(0, grown.Memory()[i]) << i;
    EXPECT_EQ('z', grown.Memory()[6000]);

    TQVXMemoryStream gap;  // a write past the end within the spare capacity
    // Fills the block with 'x', so that bytes 10 to 49 would show it if the later write did not
    // clear the gap.
    for (int i = 0; i < 100; ++i) gap.WriteBuffer("x", 1);
    gap.SetSize(10);
    ASSERT_GE(gap.Capacity(), 100);
    gap.SetPosition(50);
    gap.WriteBuffer("y", 1);
    for (int i = 10; i < 50; ++i) ASSERT_EQ(0, gap.Memory()[i]) << i;
}

TEST(TQVXMemoryStream, AdoptsEngineBlock) {
    void* block = MemoryManager().GetMem(32);
    std::memset(block, 'x', 32);
    // Without a size the stream takes the one recorded for the block, here 32.
    TQVXMemoryStream whole(block);
    EXPECT_EQ(32, whole.Size());
    void* block2 = MemoryManager().GetMem(32);
    // A smaller size than the block's is accepted. The streams own the first two blocks from here
    // on, so the test does not free them.
    TQVXMemoryStream part(block2, 5);
    EXPECT_EQ(5, part.Size());
    void* block3 = MemoryManager().GetMem(8);
    EXPECT_THROW(TQVXMemoryStream(block3, 9), ERangeError);
    // The constructor threw, so the block still belongs to the caller.
    MemoryManager().FreeAndNillMem(block3);
}

}  // namespace
}  // namespace qvx
