/*
 * Hands out blocks of arena memory in whole units, addressed by 32-bit offsets, with 0 meaning no
 * block. Between LoUnit_ and HiUnit_ lies untouched space: unit blocks are cut from its bottom and
 * contexts from its top. Returned blocks go to one free list per size class, linked through the
 * blocks themselves. Attach must come before Init, and Init before any allocation.
 */
#include "engine/foundation/ppm_suballocator.h"

#include <cstring>

#include "platform/os/little_endian.h"

namespace qvx::ppm {

const PPMSubAllocator::SizeTables& PPMSubAllocator::Tables() {
    static const SizeTables tables = [] {
        SizeTables t{};
        // Steps of 1, 2 and 3 units four times each, then steps of 4 up to 128.
        int units = 0;
        for (int i = 0; i < IndexCount; ++i) {
            units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
            t.Index2Units[i] = static_cast<uint8_t>(units);
        }
        for (int n = 1, i = 0; n <= 128; ++n) {
            // One step is enough because n grows by 1 and class sizes strictly rise. Requests
            // round up: 5 units get the class of 6.
            if (t.Index2Units[i] < n) ++i;
            t.Units2Index[n - 1] = static_cast<uint8_t>(i);
        }
        return t;
    }();
    return tables;
}

void PPMSubAllocator::Attach(uint8_t* Arena, uint32_t MemorySize) {
    Arena_ = Arena;
    MemorySize_ = MemorySize;
}

void PPMSubAllocator::Init() {
    FreeList_.fill(0);
    ReserveGiven_ = false;
    LoUnit_ = UnitSize + ReserveBytes;
    HiUnit_ = UnitSize + MemorySize_ / UnitSize * UnitSize;
    if (HiUnit_ < LoUnit_) HiUnit_ = LoUnit_;
}

void PPMSubAllocator::InsertNode(uint32_t Block, int Index) {
    // The link overwrites the first four bytes of the block, so its contents must no longer be
    // needed.
    le::PutU32(Arena_ + Block, FreeList_[Index]);
    FreeList_[Index] = Block;
}

// The list must not be empty; callers test its head first.
uint32_t PPMSubAllocator::RemoveNode(int Index) {
    uint32_t block = FreeList_[Index];
    FreeList_[Index] = le::GetU32(Arena_ + block);
    return block;
}

// Returns the tail of a block of class OldIndex beyond NewIndex's size to the
// free lists: as one block when the tail is a class size, else as the next
// smaller class plus the remainder.
void PPMSubAllocator::SplitBlock(uint32_t Block, int OldIndex, int NewIndex) {
    uint32_t diff = IndexToUnits(OldIndex) - IndexToUnits(NewIndex);
    uint32_t tail = Block + IndexToUnits(NewIndex) * UnitSize;
    int i = UnitsToIndex(diff);
    if (IndexToUnits(i) != diff) {
        // For example, cutting 28 units to 15 leaves 13, which is no class size, so 12 go to one
        // list and 1 to another.
        --i;
        InsertNode(tail, i);
        tail += IndexToUnits(i) * UnitSize;
        diff -= IndexToUnits(i);
    }
    InsertNode(tail, UnitsToIndex(diff));
}

uint32_t PPMSubAllocator::AllocUnitsRare(int Index) {
    if (!ReserveGiven_) {
        // Once per model the reserve becomes 128 free blocks of the largest class.
        ReserveGiven_ = true;
        const uint32_t blockBytes = IndexToUnits(IndexCount - 1) * UnitSize;
        for (uint32_t b = UnitSize; b + blockBytes <= UnitSize + ReserveBytes; b += blockBytes)
            InsertNode(b, IndexCount - 1);
        if (FreeList_[Index]) return RemoveNode(Index);
    }
    int i = Index;
    do {
        // No larger class has a free block either, so the request fails with 0.
        if (++i == IndexCount) return 0;
    } while (!FreeList_[i]);
    uint32_t block = RemoveNode(i);
    SplitBlock(block, i, Index);
    return block;
}

uint32_t PPMSubAllocator::AllocUnitsByIndex(int Index) {
    if (FreeList_[Index]) return RemoveNode(Index);
    const uint32_t bytes = IndexToUnits(Index) * UnitSize;
    if (HiUnit_ - LoUnit_ >= bytes) {
        uint32_t block = LoUnit_;
        LoUnit_ += bytes;
        return block;
    }
    return AllocUnitsRare(Index);
}

uint32_t PPMSubAllocator::AllocContext() {
    if (HiUnit_ != LoUnit_) return HiUnit_ -= UnitSize;
    if (FreeList_[0]) return RemoveNode(0);
    return AllocUnitsRare(0);
}

uint32_t PPMSubAllocator::ShrinkUnits(uint32_t Block, uint32_t OldUnits, uint32_t NewUnits) {
    int i0 = UnitsToIndex(OldUnits);
    int i1 = UnitsToIndex(NewUnits);
    if (i0 == i1) return Block;
    if (FreeList_[i1]) {
        uint32_t moved = RemoveNode(i1);
        // The copy must precede InsertNode, which writes its link over the start of the old block.
        std::memmove(Arena_ + moved, Arena_ + Block, NewUnits * UnitSize);
        InsertNode(Block, i0);
        return moved;
    }
    SplitBlock(Block, i0, i1);
    return Block;
}

}  // namespace qvx::ppm
