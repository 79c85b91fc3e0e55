// The stored form of an in-memory record store and the placing of loaded records.
//
// Stored form: Capacity (int32), Dense (uint8), FirstSlot (int32), LastSlot
// (int32), then, when Capacity > 0, the slot map (ceil(Capacity / 8) bytes).
// The record count is the image header's; the records follow the form.
#include <cstring>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/stream.h"
#include "engine/storage/memory_record_manager.h"
#include "engine/storage/memory_table_data.h"

namespace qvx {

namespace {

constexpr const char* kInvalidRecordNo = "Invalid record No = %d";

// A stored field no save could have written: raised with the field's read
// code, as a short read of it would be.
[[noreturn]] void RaiseDamagedStore(int32_t errorCode, const char* what, int64_t value) {
    throw EQVXException::CreateFmt(errorCode, "Invalid %s in memory table stream = %d", what,
                                   value);
}

bool BitIsFree(const std::vector<uint8_t>& map, int64_t slot) {
    return (map[static_cast<size_t>(slot >> 3)] >> (slot & 7)) & 1;
}

void SetBit(std::vector<uint8_t>& map, int64_t slot, bool free) {
    const auto bit = static_cast<uint8_t>(1u << (slot & 7));
    if (free)
        map[static_cast<size_t>(slot >> 3)] |= bit;
    else
        map[static_cast<size_t>(slot >> 3)] &= static_cast<uint8_t>(~bit);
}

}  // namespace

void TQVXMemoryRecordManager::SaveToStream(TStream& stream) {
    WriteFieldToStream<int32_t>(stream, Capacity, 10444);
    WriteFieldToStream<uint8_t>(stream, Dense, 10445);
    WriteFieldToStream<int32_t>(stream, FirstSlot, 10446);
    WriteFieldToStream<int32_t>(stream, LastSlot, 10447);
    if (Capacity <= 0) return;
    // The bits after the last record carry nothing: they go out as zeros, so
    // the image depends only on the records.
    std::vector<uint8_t> map(SlotMap, SlotMap + SlotMapSize());
    const int64_t firstClear = IsEmpty() ? 0 : int64_t{LastSlot} + 1;
    for (int64_t slot = firstClear; slot < static_cast<int64_t>(map.size()) * 8; ++slot)
        SetBit(map, slot, false);
    WriteToStream(map.data(), static_cast<int32_t>(map.size()), stream, 10448);
}

void TQVXMemoryRecordManager::LoadFromStream(TStream& stream) {
    // Everything is read and checked before the store changes. The records
    // the table announced (its LoadRecordCount) must fit the form exactly.
    const int64_t expected = TableData ? TableData->LoadRecordCount : 0;
    const auto capacity = ReadFieldFromStream<int32_t>(stream, 10449);
    if (capacity < 0 || (capacity == 0 && expected > 0) || capacity < expected)
        RaiseDamagedStore(10449, "capacity", capacity);
    const auto dense = ReadFieldFromStream<uint8_t>(stream, 10450);
    const auto firstSlot = ReadFieldFromStream<int32_t>(stream, 10451);
    const auto lastSlot = ReadFieldFromStream<int32_t>(stream, 10452);
    if (firstSlot < 0 || (capacity > 0 && firstSlot >= capacity) ||
        (capacity == 0 && firstSlot != 0))
        RaiseDamagedStore(10451, "first slot", firstSlot);
    if (lastSlot < firstSlot || (capacity > 0 && lastSlot >= capacity) ||
        (capacity == 0 && lastSlot != 0))
        RaiseDamagedStore(10452, "last slot", lastSlot);

    std::vector<uint8_t> map;
    if (capacity > 0) {
        const int64_t mapBytes = (int64_t{capacity} + 7) / 8;
        CheckStreamHolds(stream, mapBytes, 10453);
        map.resize(static_cast<size_t>(mapBytes));
        ReadFromStream(map.data(), static_cast<int32_t>(mapBytes), stream, 10453);
    }
    if (expected > 0) {
        if (dense != 0 && (firstSlot != 0 || lastSlot != expected - 1))
            RaiseDamagedStore(10450, "dense flag", dense);
        // Used slots: none before FirstSlot, exactly the announced records
        // from FirstSlot to LastSlot, those two among them.
        int64_t used = 0;
        for (int64_t slot = 0; slot <= lastSlot; ++slot) {
            if (BitIsFree(map, slot)) continue;
            if (slot < firstSlot) RaiseDamagedStore(10453, "slot map bit", slot);
            ++used;
        }
        if (used != expected || BitIsFree(map, firstSlot) || BitIsFree(map, lastSlot))
            RaiseDamagedStore(10453, "used slot count", used);
        // Nothing is allocated for records the stream does not hold.
        CheckStreamHolds(stream, expected * RecordSize, 10201);
    }
    // The store keeps every slot past the last record marked free.
    const int64_t firstFree = int64_t{lastSlot} + 1;
    for (int64_t slot = firstFree; slot < static_cast<int64_t>(map.size()) * 8; ++slot)
        SetBit(map, slot, true);

    EmptyRecords(kNoSessionID);
    SetCapacity(capacity);
    if (capacity > 0) std::memcpy(SlotMap, map.data(), map.size());
    Dense = dense;
    FirstSlot = firstSlot;
    LastSlot = lastSlot;
    LoadMapByte = 0;
    LoadMapBit = 0;
    LoadMapByteIndex = 0;
}

void TQVXMemoryRecordManager::AppendRecordData(const uint8_t* recordBuffer, int64_t& slot) {
    // Moves to the next slot, and in a store with gaps to the next bit of the map.
    auto advance = [&] {
        ++slot;
        if (!Dense) {
            if (++LoadMapBit == 8) {
                LoadMapBit = 0;
                if (++LoadMapByteIndex >= SlotMapSize())
                    throw EQVXException::CreateFmt(10454, kInvalidRecordNo, LoadMapByteIndex);
                LoadMapByte = SlotMap[LoadMapByteIndex];
            }
        }
        if (slot < 0 || slot >= Capacity)
            throw EQVXException::CreateFmt(10847, kInvalidRecordNo, Capacity);
    };
    if (slot == -1) {
        // Even the first record needs a slot: a store without capacity has none.
        if (Capacity <= 0) throw EQVXException::CreateFmt(10847, kInvalidRecordNo, Capacity);
        slot = 0;
        if (!Dense) {
            LoadMapByteIndex = 0;
            LoadMapBit = 0;
            LoadMapByte = SlotMap[0];
        }
    } else {
        advance();
    }
    if (!Dense)
        while ((LoadMapByte >> LoadMapBit) & 1) advance();
    std::memcpy(SlotData(static_cast<int32_t>(slot)), recordBuffer,
                static_cast<size_t>(RecordSize));
    ++RecordCount;
}

}  // namespace qvx
