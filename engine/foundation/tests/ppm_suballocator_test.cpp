#include "engine/foundation/ppm_suballocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qvx::ppm {
namespace {

// An allocator over a model memory of the reserve plus UnitArea units.
struct Heap {
    explicit Heap(uint32_t unitArea)
        : memorySize(ReserveBytes + unitArea * UnitSize), arena(UnitSize + memorySize, 0) {
        alloc.Attach(arena.data(), memorySize);
        alloc.Init();
    }
    uint32_t Unit(uint32_t n) const { return UnitSize + ReserveBytes + n * UnitSize; }
    static uint32_t ReserveBlock(uint32_t k) { return UnitSize + k * 128 * UnitSize; }

    uint32_t memorySize;
    std::vector<uint8_t> arena;
    PPMSubAllocator alloc;
};

TEST(PPMSubAllocator, SizeClasses) {
    const uint32_t expected[IndexCount] = {
        1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24,  28,  32,  36,  40,  44,  48,  52,
        56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
    for (int i = 0; i < IndexCount; ++i) EXPECT_EQ(PPMSubAllocator::IndexToUnits(i), expected[i]);
    // A request uses the smallest class that holds it.
    EXPECT_EQ(PPMSubAllocator::UnitsToIndex(5), 4);
    EXPECT_EQ(PPMSubAllocator::UnitsToIndex(13), 8);
    EXPECT_EQ(PPMSubAllocator::UnitsToIndex(125), 37);
}

TEST(PPMSubAllocator, LowAndHighMarksThenReserveThenSplitting) {
    Heap h(40);
    // Contexts from the top down, other blocks from the low mark up.
    EXPECT_EQ(h.alloc.AllocContext(), h.Unit(39));
    EXPECT_EQ(h.alloc.AllocUnits(3), h.Unit(0));
    EXPECT_EQ(h.alloc.AllocUnits(5), h.Unit(3));  // a class of 6 units
    EXPECT_EQ(h.alloc.AllocUnits(28), h.Unit(9));
    // Two units are left between the marks: 3 units come from the reserve,
    // by splitting the last of its 128 blocks into 3 + 124 + 1 units.
    const uint32_t block = h.alloc.AllocUnits(3);
    EXPECT_EQ(block, Heap::ReserveBlock(127));
    EXPECT_EQ(h.alloc.AllocUnits(124), block + 3 * UnitSize);
    EXPECT_EQ(h.alloc.AllocUnits(1), block + 127 * UnitSize);
    // Contexts still come from between the marks while there is room.
    EXPECT_EQ(h.alloc.AllocContext(), h.Unit(38));
    EXPECT_EQ(h.alloc.AllocContext(), h.Unit(37));
    // Then from the next reserve block.
    EXPECT_EQ(h.alloc.AllocContext(), Heap::ReserveBlock(126));
}

TEST(PPMSubAllocator, FailsWhenNothingLargerIsFree) {
    Heap h(2);
    for (uint32_t k = 0; k < 128; ++k)
        ASSERT_EQ(h.alloc.AllocUnits(128), Heap::ReserveBlock(127 - k)) << k;
    EXPECT_EQ(h.alloc.AllocUnits(100), 0u);
    EXPECT_EQ(h.alloc.AllocUnits(1), h.Unit(0));  // the two units between the marks
    EXPECT_EQ(h.alloc.AllocContext(), h.Unit(1));
    EXPECT_EQ(h.alloc.AllocContext(), 0u);
    // A freed block serves its own class and, split, the smaller ones.
    h.alloc.FreeUnits(Heap::ReserveBlock(5), 128);
    EXPECT_EQ(h.alloc.AllocUnits(2), Heap::ReserveBlock(5));
    // Its tail of 126 units went back as 124 + 2; a context splits the 2.
    EXPECT_EQ(h.alloc.AllocContext(), Heap::ReserveBlock(5) + 126 * UnitSize);
    EXPECT_EQ(h.alloc.AllocUnits(124), Heap::ReserveBlock(5) + 2 * UnitSize);
    EXPECT_EQ(h.alloc.AllocContext(), Heap::ReserveBlock(5) + 127 * UnitSize);
    // A restart gives everything back, the reserve included.
    h.alloc.Init();
    EXPECT_EQ(h.alloc.AllocUnits(1), h.Unit(0));
}

TEST(PPMSubAllocator, ShrinkMovesToAFreeBlockOrSplitsInPlace) {
    Heap h(400);
    const uint32_t big = h.alloc.AllocUnits(12);
    std::memset(&h.arena[big], 0xAB, 12 * UnitSize);
    // No free block of 3 units: the block stays and its tail of 9 units is freed
    // as 8 + 1.
    EXPECT_EQ(h.alloc.ShrinkUnits(big, 12, 3), big);
    EXPECT_EQ(h.alloc.AllocUnits(8), big + 3 * UnitSize);
    EXPECT_EQ(h.alloc.AllocUnits(1), big + 11 * UnitSize);

    // With a free block of the smaller class the states move there.
    const uint32_t small = h.alloc.AllocUnits(2);
    const uint32_t four = h.alloc.AllocUnits(4);
    std::memset(&h.arena[four], 0x5C, 4 * UnitSize);
    h.alloc.FreeUnits(small, 2);
    EXPECT_EQ(h.alloc.ShrinkUnits(four, 4, 2), small);
    EXPECT_EQ(h.arena[small], 0x5C);
    EXPECT_EQ(h.arena[small + 2 * UnitSize - 1], 0x5C);
    EXPECT_EQ(h.alloc.AllocUnits(4), four);  // the old block went to its free list
    // Within one class nothing moves.
    EXPECT_EQ(h.alloc.ShrinkUnits(four, 4, 4), four);
}

}  // namespace
}  // namespace qvx::ppm
