// The record buffer every cursor and table engine shares, and the field access
// on it. A record buffer holds the record data as the table's field
// definitions lay it out (the null bitmap first, one bit per field, set =
// null; then each field at its MemoryOffset with its MemoryDataSize), then at
// RecordIDOffset (= the record data size) the 6-byte record ID, then one
// bookmark-flag byte for the dataset layer. A key buffer is the record data
// and the record ID.
//
// A BLOB field occupies 8 bytes of a record buffer: the 32-bit handle of the
// value's in-memory block at byte 0 (0 for none), two unused zero bytes, and
// the 16-bit block marker at byte 6. Handles, not addresses, so that the slot
// keeps its size and the marker its place on every platform.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/foundation/schema_field_defs.h"

namespace qvx {

// Bytes a record buffer adds behind the record data: record ID and bookmark flag.
constexpr int32_t kRecordBufferTrailerSize = 7;
// Bytes a key buffer adds behind the record data: the record ID.
constexpr int32_t kKeyBufferTrailerSize = 6;
// The bookmark flag the local cursor writes after an insert (the dataset
// framework's value for an inserted record).
constexpr uint8_t kBookmarkFlagInserted = 3;

// Reads field fieldNo of the record buffer. Field numbers outside the
// definitions raise 10000 before anything of the record is read, a nil record
// buffer 10003. False when the field is null; with dest nil, true (a pure null
// test). A BLOB field gives true without copying. A wide character field
// writes into dest the address (const uint8_t*) of its bytes inside the record
// buffer; another character field copies its text and terminator (10733 when
// the field holds no terminator); any other field copies its MemoryDataSize
// bytes (10002 for a field without a valid place).
bool GetRecordFieldData(int32_t fieldNo, const TQVXFieldDefs& fieldDefs, void* dest,
                        const uint8_t* recordBuffer);

// Writes field fieldNo: 10004 for a field number outside the definitions, 10003
// for a nil record buffer. A nil source makes the field null. A wide character
// field takes the address (const char16_t text, possibly unaligned, given as
// const uint8_t*) stored at source, another character field the text at
// source; an empty text makes the field null, a longer text than the field
// holds is cut to its size less the terminator (10734 for a field too small
// for a terminator). Any other field copies its MemoryDataSize bytes (10732
// for a field without a valid place).
void SetRecordFieldData(int32_t fieldNo, const TQVXFieldDefs& fieldDefs, const void* source,
                        uint8_t* recordBuffer);

// The message of a field number outside a cursor's or buffer's fields.
constexpr const char* kInvalidFieldNoMessage =
    "Invalid field number - FieldNo = %d, FieldCount = %d";

// BLOB slots.
constexpr int32_t kBLOBSlotSize = 8;
constexpr int32_t kBLOBSlotMarkerOffset = 6;
// The block was made by CloseBLOB for the record being edited.
constexpr uint16_t kBLOBMarkerEdit = 0x0F0F;
// The block belongs to the stored record.
constexpr uint16_t kBLOBMarkerStored = 0xF0F0;

uint32_t ReadBLOBSlotHandle(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef);
// Writes the handle and clears the two unused bytes; the marker stays.
void WriteBLOBSlotHandle(uint8_t* recordBuffer, const TQVXFieldDef& fieldDef, uint32_t handle);
uint16_t ReadBLOBSlotMarker(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef);
void WriteBLOBSlotMarker(uint8_t* recordBuffer, const TQVXFieldDef& fieldDef, uint16_t marker);

// The process-wide table that turns the in-memory BLOB blocks of record
// buffers into 32-bit handles and back. The table never owns a block: whoever
// frees a block releases its handle first. Thread-safe.
class TQVXBLOBBlockHandles {
  public:
    // A new handle (never 0) for the block; 0 for a nil block.
    uint32_t Register(void* block);
    // The block of a handle; nullptr for 0 or a handle not registered.
    void* Resolve(uint32_t handle) const;
    // Forgets the handle and returns its block (nullptr when it was not registered).
    void* Release(uint32_t handle);
    // Handles registered and not released.
    int64_t Count() const;
    // Forgets every handle, so that a test starts from a fresh engine.
    void Reset();

  private:
    mutable std::mutex lock_;
    std::vector<void*> blocks_;        // handle h is blocks_[h - 1]
    std::vector<uint32_t> freeSlots_;  // released handles, for reuse
    int64_t count_ = 0;
};

TQVXBLOBBlockHandles& BLOBBlockHandles();

}  // namespace qvx
