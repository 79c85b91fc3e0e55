// Sub-allocator of the PPM model: hands out blocks of 12-byte units from one
// arena. Every block is named by a 32-bit byte offset into the arena (never a
// pointer), so a unit stays 12 bytes on every platform; offset 0 is "none".
//
// Layout of the model memory, which starts at arena offset UnitSize:
//   [reserve: 16384 units][unit area: low mark grows up ... high mark grows down]
// Blocks come in 38 size classes (1, 2, 3, 4, 6, 8, ..., 128 units), each
// with a free list threaded through the first 4 bytes of its free blocks.
#pragma once

#include <array>
#include <cstdint>

namespace qvx::ppm {

inline constexpr uint32_t UnitSize = 12;
inline constexpr int IndexCount = 38;
inline constexpr uint32_t ReserveBytes = 196608;  // 128 blocks of 128 units

class PPMSubAllocator {
  public:
    // Arena: base of a buffer of at least UnitSize + MemorySize bytes.
    void Attach(uint8_t* Arena, uint32_t MemorySize);

    // Empties the free lists and gives the whole model memory back.
    void Init();

    // Block of the size class Index (0-37), or 0 when no memory is left.
    uint32_t AllocUnitsByIndex(int Index);
    uint32_t AllocUnits(uint32_t Units) { return AllocUnitsByIndex(UnitsToIndex(Units)); }
    // One unit for a context: from the high mark first.
    uint32_t AllocContext();
    // Moves a block of OldUnits units into one of NewUnits fewer units; never fails.
    uint32_t ShrinkUnits(uint32_t Block, uint32_t OldUnits, uint32_t NewUnits);
    void FreeUnits(uint32_t Block, uint32_t Units) { InsertNode(Block, UnitsToIndex(Units)); }
    void InsertNode(uint32_t Block, int Index);

    static int UnitsToIndex(uint32_t Units) { return Tables().Units2Index[Units - 1]; }
    static uint32_t IndexToUnits(int Index) { return Tables().Index2Units[Index]; }

  private:
    struct SizeTables {
        std::array<uint8_t, 38> Index2Units;
        std::array<uint8_t, 128> Units2Index;
    };
    static const SizeTables& Tables();

    uint32_t RemoveNode(int Index);
    void SplitBlock(uint32_t Block, int OldIndex, int NewIndex);
    uint32_t AllocUnitsRare(int Index);

    uint8_t* Arena_ = nullptr;
    uint32_t MemorySize_ = 0;
    uint32_t LoUnit_ = 0;
    uint32_t HiUnit_ = 0;
    bool ReserveGiven_ = false;
    std::array<uint32_t, IndexCount> FreeList_{};
};

}  // namespace qvx::ppm
