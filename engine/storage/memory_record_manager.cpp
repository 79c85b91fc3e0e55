/*
 * Stores, finds and numbers the fixed-size records of an in-memory table. The high bits of a slot
 * number pick a chunk and the low bits the place in it, while the slot map tells whether a record
 * is there. Insert and delete keep the map, RecordCount, FirstSlot and LastSlot in step;
 * navigation and updates rely on those bounds to stay inside the map and to keep searches short.
 * SetCapacity resizes chunks and map together, and emptying the store drops both. Insert, update
 * and delete turn an exception into false, whereas resizing and record-number look-ups let it
 * through.
 */
#include "engine/storage/memory_record_manager.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/memory_table_data.h"
#include "platform/os/checked_arith.h"

namespace qvx {

TQVXMemoryRecordManager::TQVXMemoryRecordManager(TQVXMemoryTableData* tableData, int32_t recordSize,
                                                 int32_t allocBy)
    : TableData(tableData), AllocBy(allocBy < 1 ? 1 : allocBy) {
    if (recordSize <= 0)
        throw EQVXException::CreateFmt(10011, "Invalid record size = %d", recordSize);
    RecordSize = recordSize;
    // Chunks of up to 64 KiB (one slot at least), and no more slots than a
    // power of two covering one allocation step, so a small table stays small.
    constexpr int64_t kChunkBytes = 64 * 1024;
    // The first test asks whether twice the present slot count still fits in a chunk. With
    // 100-byte records and AllocBy 1000 the shift stops at 9: 512 slots take 51,200 bytes and
    // 1,024 would take 102,400. With AllocBy 50 it stops at 6, since 64 slots already cover one
    // step.
    while (ChunkShift < 30 && (int64_t{2} << ChunkShift) * recordSize <= kChunkBytes &&
           (int64_t{1} << ChunkShift) < AllocBy)
        ++ChunkShift;
    ChunkMask = (1 << ChunkShift) - 1;
    // A set map bit means free, so used slots are the zero bits: 0xFF gives 0, 0xFE gives 1 and
    // 0x00 gives 8.
    for (int b = 0; b < 256; ++b)
        UsedBitCounts[b] = static_cast<uint8_t>(8 - __builtin_popcount(b));
}

TQVXMemoryRecordManager::~TQVXMemoryRecordManager() {
    FreeBlocks();
}

// Frees from the end of the range kept, one block per try, so that one failing block does not stop
// the others from being freed. The address table itself stays for later use.
void TQVXMemoryRecordManager::FreeChunksFrom(int32_t count) noexcept {
    for (int32_t i = count; i < Chunks.Count; ++i) {
        try {
            MemoryManager().FreeAndNillMem(Chunks.Blocks[i]);
        } catch (...) {
            Chunks.Blocks[i] = nullptr;  // a damaged guard: the block is lost, never the caller
        }
    }
    if (count < Chunks.Count) Chunks.Count = count;
}

// Leaves Capacity and the record counters alone; callers that go on using the store must reset
// Capacity, because the map it describes is gone.
void TQVXMemoryRecordManager::FreeBlocks() noexcept {
    FreeChunksFrom(0);
    try {
        if (Chunks.Blocks) MemoryManager().FreeAndNillMem(Chunks.Blocks);
    } catch (...) {
        Chunks.Blocks = nullptr;
    }
    // With a size of 0 the next AddChunks has to allocate a new table rather than write through
    // the freed one.
    Chunks.Size = 0;
    try {
        if (SlotMap) MemoryManager().FreeAndNillMem(SlotMap);
    } catch (...) {
        SlotMap = nullptr;
    }
}

void TQVXMemoryRecordManager::EmptyRecords(int32_t) {
    FreeBlocks();
    Capacity = 0;
    RecordCount = 0;
    FirstSlot = 0;
    LastSlot = 0;
}

void TQVXMemoryRecordManager::AddChunks(int32_t count) {
    // A larger table of chunk addresses when needed (doubling; only the
    // addresses move), then the chunks; the store takes them only once all
    // are there.
    uint8_t** table = Chunks.Blocks;
    int32_t size = Chunks.Size;
    if (count > size) {
        // Doubling keeps the number of table copies low as the store grows. A table of 2 entries
        // asked for 3 becomes 4; one asked for 10 becomes 10.
        size = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(count, int64_t{size} * 2), INT32_MAX));
        table = MemoryManager().GetMemAs<uint8_t*>(CheckedMul<int64_t>(size, sizeof(uint8_t*)));
        if (Chunks.Count > 0)
            std::memcpy(table, Chunks.Blocks, static_cast<size_t>(Chunks.Count) * sizeof(uint8_t*));
    }
    const int64_t bytes = ChunkBytes();
    int32_t added = Chunks.Count;
    try {
        // Chunks.Count stays at its old value during this loop, so new entries are not part of the
        // store yet, even when they are written into the existing table.
        for (; added < count; ++added) {
            table[added] = MemoryManager().GetMemAs<uint8_t>(bytes);
            std::memset(table[added], 0, static_cast<size_t>(bytes));
        }
    } catch (...) {
        try {
            // Here added is the index whose allocation failed, so just the chunks taken by this
            // call are freed. The old table is freed by no path here, as the store still uses it.
            for (int32_t i = Chunks.Count; i < added; ++i) MemoryManager().FreeAndNillMem(table[i]);
            if (table != Chunks.Blocks) MemoryManager().FreeAndNillMem(table);
        } catch (...) {
        }
        throw;
    }
    if (table != Chunks.Blocks) {
        uint8_t** old = Chunks.Blocks;
        Chunks.Blocks = table;
        Chunks.Size = size;
        // The new table is already in place, so a failure to free the old one must not be reported
        // as a failed growth.
        try {
            if (old) MemoryManager().FreeAndNillMem(old);
        } catch (...) {
        }
    }
    Chunks.Count = count;
}

// RecordCount, FirstSlot and LastSlot are not adjusted here; a caller that shrinks the store has
// to keep them within the new capacity.
void TQVXMemoryRecordManager::SetCapacity(int32_t n) {
    if (n < 0) throw ERangeError();
    if (n == Capacity) return;
    if (n == 0) {
        FreeBlocks();
        Capacity = 0;
        return;
    }
    // The store is never larger than one block of the memory manager, as
    // when it was one block: a damaged capacity cannot make it take more.
    if (CheckedMul<int64_t>(n, RecordSize) > std::numeric_limits<uint32_t>::max())
        throw EQVXException::CreateFmt(30015, "GetMem error: %s", "Invalid block size");
    const int64_t mapBytes = (static_cast<int64_t>(n) + 7) / 8;
    const int64_t oldMapBytes = SlotMapSize();
    // Rounds up to whole chunks: with 512 slots per chunk, 1000 slots give (1000 + 511) >> 9 = 2
    // chunks.
    const auto chunks = static_cast<int32_t>((static_cast<int64_t>(n) + ChunkMask) >> ChunkShift);
    // The memory is had before anything changes.
    uint8_t* map = MemoryManager().GetMemAs<uint8_t>(mapBytes);
    // The new map is not yet owned by the store, so it has to be freed here if the chunks cannot
    // be had.
    try {
        if (chunks > Chunks.Count) AddChunks(chunks);
    } catch (...) {
        MemoryManager().FreeAndNillMem(map);
        throw;
    }
    // Growing from 10 to 20 slots copies 2 map bytes and fills the third with 0xFF. Slots 10 to 15
    // share the second old byte and already read as free, because bits past the capacity are kept
    // set.
    const int64_t keptMapBytes = std::min(oldMapBytes, mapBytes);
    if (keptMapBytes > 0) std::memcpy(map, SlotMap, static_cast<size_t>(keptMapBytes));
    std::memset(map + keptMapBytes, 0xFF, static_cast<size_t>(mapBytes - keptMapBytes));
    // Shrinking to 10 slots ORs 0xFC into the second map byte, which frees slots 10 to 15. Without
    // this a later growth would bring old records back as used slots.
    if (n < Capacity) {
        // The bits of a shrunk last byte past the new capacity are free too,
        // and the slots the last chunk keeps past it are zero again.
        if ((n & 7) != 0) map[mapBytes - 1] |= static_cast<uint8_t>(0xFF << (n & 7));
        FreeChunksFrom(chunks);
        // Only slots in a kept chunk need clearing. With 512 slots per chunk, going from 1000 to
        // 600 keeps 2 chunks and clears slots 600 to 999. The range lies within the last kept
        // chunk, so one memset covers it even though chunks are not adjacent.
        const int64_t end = std::min<int64_t>(Capacity, int64_t{chunks} << ChunkShift);
        if (end > n)
            std::memset(SlotData(n), 0, static_cast<size_t>(static_cast<int64_t>(end - n) * RecordSize));
    }
    try {
        if (SlotMap) MemoryManager().FreeAndNillMem(SlotMap);
    } catch (...) {
    }
    SlotMap = map;
    Capacity = n;
}

bool TQVXMemoryRecordManager::InsertRecord(const uint8_t* recordBuffer, TQVXRecordID& recordID,
                                           int32_t) {
    try {
        // An empty store restarts at slot 0, since LastSlot says nothing while there are no
        // records. At the highest slot number the checked addition raises, and the insert answers
        // false.
        const int32_t slot = IsEmpty() ? 0 : CheckedAdd<int32_t>(LastSlot, 1);
        if (slot >= Capacity)
            SetCapacity(static_cast<int32_t>(
                std::min<int64_t>(static_cast<int64_t>(Capacity) + AllocBy, INT32_MAX)));
        if (slot >= Capacity) return false;
        std::memcpy(SlotData(slot), recordBuffer, static_cast<size_t>(RecordSize));
        MarkSlotUsed(slot);
        // Tested before RecordCount goes up: for the first record both bounds must be set
        // outright, not widened from their old values.
        if (IsEmpty()) {
            FirstSlot = slot;
            LastSlot = slot;
        } else {
            if (slot < FirstSlot) FirstSlot = slot;
            if (slot > LastSlot) LastSlot = slot;
        }
        ++RecordCount;
        recordID.PageNo = slot;
        recordID.PageItemNo = 0;
        return true;
    } catch (...) {
        return false;
    }
}

bool TQVXMemoryRecordManager::UpdateRecord(const uint8_t* recordBuffer,
                                           const TQVXRecordID& recordID, int32_t) {
    try {
        const int32_t slot = recordID.PageNo;
        if (IsEmpty() || slot < FirstSlot || slot > LastSlot || IsSlotFree(slot)) return false;
        uint8_t* stored = SlotData(slot);
        // Must come before the copy, which overwrites the stored record's references to the old
        // BLOB blocks.
        ReleaseReplacedBLOBs(recordBuffer, stored);
        std::memcpy(stored, recordBuffer, static_cast<size_t>(RecordSize));
        // The stored record owns every block it names.
        if (TableData && TableData->HasBLOBFields) {
            // Clears the in-memory mark in the stored copy only. An image later read from this
            // slot and written back unchanged then carries no mark, so ReleaseReplacedBLOBs keeps
            // its block.
            const TQVXFieldDefs& fields = *TableData->GetFieldDefs();
            for (int32_t i = 0; i < fields.GetCount(); ++i) {
                const TQVXFieldDef& field = *fields.GetFieldDef(i);
                if (IsBLOBBaseFieldType(field.BaseFieldType) && !IsFieldNull(stored, i))
                    SetBLOBInMemory(false, stored, field);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

void TQVXMemoryRecordManager::ReleaseReplacedBLOBs(const uint8_t* newBuffer,
                                                   uint8_t* storedRecord) {
    if (!TableData || !TableData->HasBLOBFields) return;
    const TQVXFieldDefs& fields = *TableData->GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQVXFieldDef& field = *fields.GetFieldDef(i);
        if (!IsBLOBBaseFieldType(field.BaseFieldType)) continue;
        if (IsFieldNull(storedRecord, i)) continue;
        // A field that is neither null nor marked in memory still names the block the stored
        // record holds, so freeing it would leave the new image pointing at freed memory.
        const bool replaced = IsFieldNull(newBuffer, i) || IsBLOBInMemory(newBuffer, field);
        if (replaced) TableData->FreeBLOB(storedRecord, i);
    }
}

bool TQVXMemoryRecordManager::DeleteRecord(const TQVXRecordID& recordID, int32_t) {
    try {
        const int32_t slot = recordID.PageNo;
        if (IsEmpty() || slot < FirstSlot || slot > LastSlot || IsSlotFree(slot)) return false;
        --RecordCount;
        // The slot is marked free before the search for a new bound, and the search starts beside
        // it. With slots 0, 1 and 5 used, deleting 0 moves FirstSlot to 1, and deleting 5 then
        // moves LastSlot to 1. The next insert takes slot 2, so IDs past the last record can be
        // handed out again.
        if (RecordCount > 0) {
            MarkSlotFree(slot);
            if (slot == FirstSlot) {
                int32_t next = slot;
                if (RelativeSlot(kGetNext, next) == kNavigationOK) FirstSlot = next;
            }
            if (slot == LastSlot) {
                int32_t prior = slot;
                if (RelativeSlot(kGetPrior, prior) == kNavigationOK) LastSlot = prior;
            }
        } else {
            // Frees the chunks as well, so addresses obtained from SlotData are invalid after the
            // last record is deleted.
            EmptyRecords(-1);
        }
        // Set even when the store was just emptied, as EmptyRecords keeps the flag; numbering then
        // goes through the map.
        Dense = 0;
        return true;
    } catch (...) {
        return false;
    }
}

bool TQVXMemoryRecordManager::RecordExists(const TQVXRecordID& recordID, int32_t) {
    const int32_t slot = recordID.PageNo;
    // The order matters: an empty store may have no map, and the bounds keep the bit test within
    // it.
    return !IsEmpty() && slot >= FirstSlot && slot <= LastSlot && !IsSlotFree(slot);
}

uint8_t TQVXMemoryRecordManager::RelativeSlot(uint8_t mode, int32_t& slot) const {
    switch (mode) {
        case kGetCurrent:
            if (IsEmpty() || slot < FirstSlot || slot > LastSlot || IsSlotFree(slot))
                return kNavigationNotFound;
            return kNavigationOK;
        case kGetNext: {
            // Leaves slot unchanged at the end. A start below FirstSlot, such as -1, is allowed
            // and moves to FirstSlot.
            if (slot >= Capacity - 1 || slot >= LastSlot) return kNavigationEOF;
            for (int32_t s = slot < FirstSlot ? FirstSlot : slot + 1; s <= LastSlot; ++s) {
                // Eight free slots at a time where a whole map byte is free.
                if ((s & 7) == 0 && SlotMap[s >> 3] == 0xFF) {
                    // Together with the loop's own step this moves on 8 slots: a free byte met at
                    // slot 8 leads to 16. It applies only at a byte's first slot, when the whole
                    // byte lies ahead.
                    s += 7;
                    continue;
                }
                if (!IsSlotFree(s)) {
                    slot = s;
                    return kNavigationOK;
                }
            }
            return kNavigationEOF;
        }
        case kGetPrior: {
            if (slot < 1 || slot <= FirstSlot) return kNavigationBOF;
            for (int32_t s = slot > LastSlot ? LastSlot : slot - 1; s >= FirstSlot; --s) {
                // The mirror of the forward skip: going down, a byte lies wholly ahead only at its
                // highest slot, so a free byte met at 15 leads to 7.
                if ((s & 7) == 7 && SlotMap[s >> 3] == 0xFF) {
                    s -= 7;
                    continue;
                }
                if (!IsSlotFree(s)) {
                    slot = s;
                    return kNavigationOK;
                }
            }
            return kNavigationBOF;
        }
        default:
            return kNavigationNotFound;
    }
}

// Goes by Capacity and the map alone, so the answer does not depend on FirstSlot being right; the
// cost is a scan slot by slot.
int32_t TQVXMemoryRecordManager::FirstUsedSlot() const {
    for (int32_t s = 0; s < Capacity; ++s)
        if (!IsSlotFree(s)) return s;
    return -1;
}

int32_t TQVXMemoryRecordManager::LastUsedSlot() const {
    for (int32_t s = Capacity - 1; s >= 0; --s)
        if (!IsSlotFree(s)) return s;
    return -1;
}

// AtFirst means before the first record and AtLast after the last; in either state the incoming
// RecordID is ignored. An empty store answers EOF for every mode, even kGetPrior. On
// kNavigationNotFound the flags and the RecordID stay as they were.
void TQVXMemoryRecordManager::GetRecord(TQVXNavigationInfo& info) {
    uint8_t result;
    int32_t slot = info.RecordID.PageNo;
    if (IsEmpty()) {
        result = kNavigationEOF;
    } else if (info.AtFirst) {
        if (info.GetMode == kGetNext) {
            slot = FirstSlot;
            result = kNavigationOK;
        } else {
            result = info.GetMode == kGetPrior ? kNavigationBOF : kNavigationNotFound;
        }
    } else if (info.AtLast) {
        if (info.GetMode == kGetPrior) {
            slot = LastSlot;
            result = kNavigationOK;
        } else {
            result = info.GetMode == kGetNext ? kNavigationEOF : kNavigationNotFound;
        }
    } else {
        result = RelativeSlot(info.GetMode, slot);
    }
    info.Result = result;
    // The flags say where the position stands now: on a record, or off one end.
    if (result == kNavigationOK) {
        info.AtFirst = 0;
        info.AtLast = 0;
        info.RecordID.PageNo = slot;
        info.RecordID.PageItemNo = 0;
        // A null RecordBuffer moves the position without copying the record.
        if (info.RecordBuffer)
            std::memcpy(info.RecordBuffer, SlotData(slot), static_cast<size_t>(RecordSize));
    } else if (result == kNavigationBOF) {
        info.AtFirst = 1;
        info.AtLast = 0;
    } else if (result == kNavigationEOF) {
        info.AtFirst = 0;
        info.AtLast = 1;
    }
}

int64_t TQVXMemoryRecordManager::GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t) {
    const int32_t slot = recordID.PageNo;
    // The map is not consulted, so a freed slot between the bounds also gets a number.
    if (IsEmpty() || slot < FirstSlot || slot > LastSlot) return -1;
    if (RecordCount == 1) return 1;
    const double estimate = static_cast<double>(slot - FirstSlot) /
                            static_cast<double>(RecordCount) *
                            static_cast<double>(LastSlot - FirstSlot);
    return static_cast<int64_t>(std::nearbyint(estimate)) + 1;
}

// Skips whole map bytes by their used counts, then walks the bits of the byte holding the record.
// With map bytes 0xFA and 0xF9 the used slots are 0, 2, 9 and 10. For n = 3 the first byte passes
// 2 records, then bit 1 of the second is record 2 and bit 2 is record 3, giving slot 10.
int32_t TQVXMemoryRecordManager::SlotOfRecNo(int64_t n) const {
    if (n < 0 || n >= RecordCount) return -1;
    if (Dense) return static_cast<int32_t>(n);
    const int32_t mapSize = SlotMapSize();
    int64_t before = 0;  // used slots in the bytes passed
    int32_t byte = 0;
    for (;; ++byte) {
        if (byte >= mapSize)
            throw EQVXException::CreateFmt(10457, "Invalid bit no = %d, number of bits = %d", n,
                                           Capacity);
        const int32_t used = UsedBitCounts[SlotMap[byte]];
        if (before + used > n) break;
        before += used;
    }
    // With a capacity of 10 the last byte counts for 2 bits only, so a clear bit past the capacity
    // is not returned as a slot.
    const int32_t bits = (byte == mapSize - 1 && (Capacity & 7) != 0) ? (Capacity & 7) : 8;
    for (int32_t bit = 0; bit < bits; ++bit) {
        if ((SlotMap[byte] >> bit) & 1) continue;
        if (before == n) return byte * 8 + bit;
        ++before;
    }
    throw EQVXException::CreateFmt(10457, "Invalid bit no = %d, number of bits = %d", n, Capacity);
}

// The inverse of SlotOfRecNo, but 1-based. It does not check that the slot is used: counting
// through the map, a free slot gets the number of the last record before it, or 0 if there is
// none.
int64_t TQVXMemoryRecordManager::RecNoOfSlot(int32_t slot) const {
    if (slot < 0 || slot >= Capacity) return -1;
    if (Dense) return static_cast<int64_t>(slot) + 1;
    int64_t count = 0;
    const int32_t byte = slot >> 3;
    for (int32_t b = 0; b < byte; ++b) count += UsedBitCounts[SlotMap[b]];
    // For slot 10 the mask is 0xFF >> 5 = 0x07, covering bits 0 to 2. With map bytes 0xFA and 0xF9
    // the first adds 2 and the second has bits 1 and 2 clear, so the record number is 4.
    const uint8_t upToSlot = static_cast<uint8_t>(0xFFu >> (7 - (slot & 7)));
    // Clear bits of bits 0 .. slot mod 8: the used slots among them.
    count += __builtin_popcount(~SlotMap[byte] & upToSlot);
    return count;
}

}  // namespace qvx
