// The record store of an in-memory table: fixed-size record slots in chunks
// of a power-of-two number of slots, and a map with one bit per slot (1 =
// free, 0 = holds a record). Growing adds chunks and never moves a stored
// record, so a record's address stays the same while it is stored. A record's ID is its slot number
// with item number 0. New records always go after the last one; slots freed by deletes stay
// allocated and are skipped until the whole store is emptied.
//
// While no record has been deleted since the store was created or loaded
// (Dense), slot n holds record number n + 1; afterwards record numbers are
// counted through the map, eight slots per table look-up.
//
// Slots and map bytes the store adds are zero-filled and marked free, so a
// slot that holds no record always reads as free, wherever it lies.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/record_manager.h"

namespace qvx {

class TQVXMemoryTableData;

class TQVXMemoryRecordManager : public TQVXBaseRecordManager {
  public:
    // 10011 "Invalid record size = 0" for a record size of 0 (or below). An
    // allocation step below 1 grows by one slot.
    TQVXMemoryRecordManager(TQVXMemoryTableData* tableData, int32_t recordSize, int32_t allocBy);
    // Frees both blocks; never fails. BLOB blocks the records own are the
    // table's to free first (ClearAllRecords).
    ~TQVXMemoryRecordManager() override;

    // ---- Slots of the record store ----
    // Frees the blocks; Capacity, RecordCount, FirstSlot and LastSlot become 0
    // (Dense is kept).
    void EmptyRecords(int32_t sessionID) override;
    // Appends after LastSlot, growing by AllocBy slots when full. False (the
    // store unchanged) when the memory cannot be had.
    bool InsertRecord(const uint8_t* recordBuffer, TQVXRecordID& recordID,
                      int32_t sessionID) override;
    // Rewrites a stored record, first freeing the BLOB blocks the new image
    // replaces. False for a slot that holds no record.
    bool UpdateRecord(const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                      int32_t sessionID) override;
    // Marks the slot free and moves FirstSlot / LastSlot past it; the last
    // record empties the store. False for a slot that holds no record.
    bool DeleteRecord(const TQVXRecordID& recordID, int32_t sessionID) override;
    bool RecordExists(const TQVXRecordID& recordID, int32_t sessionID) override;
    // Current, next or prior slot in slot order. The flags tell where the
    // position stands afterwards: on a record, before the first or after the last.
    void GetRecord(TQVXNavigationInfo& info) override;
    // An estimate from the slot's place between FirstSlot and LastSlot; the
    // table's own record numbers come from RecNoOfSlot.
    int64_t GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t sessionID) override;
    // The stored form: Capacity, Dense, FirstSlot, LastSlot, the slot map.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // Places one loaded record in the next slot the loaded map marks used;
    // the caller starts with slot -1 and passes the same variable each time.
    void AppendRecordData(const uint8_t* recordBuffer, int64_t& slot) override;

    // ---- Slots and record numbers ----
    // Slot of the 0-based record number n; -1 outside 0 .. RecordCount - 1.
    // 10457 when the map ends before the record is found.
    int32_t SlotOfRecNo(int64_t n) const;
    // 1-based record number of a slot; -1 for a slot at or past Capacity.
    int64_t RecNoOfSlot(int32_t slot) const;
    // Resizes the store to n slots, keeping what fits; added slots are
    // zero-filled and free (map bits 1). Capacity changes only once the
    // memory is there: a block the memory manager cannot give raises its
    // error (30015) and leaves the store as it was; n below 0 is a range error.
    // Chunks are added or freed whole; stored records never move.
    void SetCapacity(int32_t n);
    // The lowest and highest slot holding a record, by the map; -1 when none.
    int32_t FirstUsedSlot() const;
    int32_t LastUsedSlot() const;
    // Moves slot by mode (kGetCurrent / kGetNext / kGetPrior) to a used slot;
    // answers kNavigation*.
    uint8_t RelativeSlot(uint8_t mode, int32_t& slot) const;
    // Frees the BLOB blocks of the stored record that the new image replaces
    // or nulls; the stored record then owns every block the new image names.
    void ReleaseReplacedBLOBs(const uint8_t* newBuffer, uint8_t* storedRecord);

    bool IsSlotFree(int32_t slot) const { return (SlotMap[slot >> 3] >> (slot & 7)) & 1; }
    void MarkSlotFree(int32_t slot) {
        SlotMap[slot >> 3] |= static_cast<uint8_t>(1u << (slot & 7));
    }
    void MarkSlotUsed(int32_t slot) {
        SlotMap[slot >> 3] &= static_cast<uint8_t>(~(1u << (slot & 7)));
    }
    void PrefetchRecord(const TQVXRecordID& recordID) const override {
        const int32_t slot = recordID.PageNo;
        if (slot >= 0 && slot < Capacity) __builtin_prefetch(SlotData(slot));
    }
    uint8_t* SlotData(int32_t slot) const {
        return Chunks[slot >> ChunkShift] + static_cast<int64_t>(slot & ChunkMask) * RecordSize;
    }
    int32_t SlotsPerChunk() const { return ChunkMask + 1; }
    // Chunks allocated; each holds SlotsPerChunk() slots.
    int32_t ChunkCount() const { return Chunks.Count; }
    // ceil(Capacity / 8).
    int32_t SlotMapSize() const {
        return static_cast<int32_t>((static_cast<int64_t>(Capacity) + 7) / 8);
    }
    bool IsEmpty() const { return RecordCount <= 0; }

    // ---- State ----
    TQVXMemoryTableData* TableData;  // not owned
    uint8_t* SlotMap = nullptr;      // SlotMapSize() bytes, engine memory
    // Slots the table has; the chunks hold ceil(Capacity / SlotsPerChunk())
    // chunks, and their slots past Capacity are zero.
    int32_t Capacity = 0;
    int32_t AllocBy = 1000;
    int32_t FirstSlot = 0;
    int32_t LastSlot = 0;
    // Entry b: the number of zero bits (used slots) in the byte value b.
    std::array<uint8_t, 256> UsedBitCounts{};
    uint8_t Dense = 255;
    // Where a stream load is placing records: the map byte in use, the bit in
    // it and that byte's index.
    int32_t LoadMapByte = 0;
    int32_t LoadMapBit = 0;
    int32_t LoadMapByteIndex = 0;

  private:
    // The chunk table: Count chunk blocks of SlotsPerChunk() × RecordSize
    // bytes, engine memory, in a table of Size entries, engine memory too.
    struct ChunkTable {
        uint8_t** Blocks = nullptr;
        int32_t Count = 0;
        int32_t Size = 0;
        uint8_t* operator[](int32_t i) const { return Blocks[i]; }
    };
    int64_t ChunkBytes() const { return static_cast<int64_t>(SlotsPerChunk()) * RecordSize; }
    // Adds chunks until there are `count`; the memory is had before the store
    // changes, and a failure frees what was taken and raises.
    void AddChunks(int32_t count);
    // Frees the chunks from `count` on.
    void FreeChunksFrom(int32_t count) noexcept;
    void FreeBlocks() noexcept;

    ChunkTable Chunks;
    int32_t ChunkShift = 0;  // log2 of the slots per chunk
    int32_t ChunkMask = 0;   // slots per chunk - 1
};

}  // namespace qvx
