// The in-memory block that holds a BLOB field's value while a record is
// edited, and the marker beside the block's handle in the record buffer.
//
// Block layout (engine memory, little-endian): block count of the compressed
// form (int32) at 0, plain size of the value (int64) at 4, then from 12 the
// stored form of the value exactly as the compressed BLOB stream wrote it.
// The data part is the allocation's size less 12.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/schema_field_def.h"

namespace qvx {

constexpr int32_t kBLOBBlockHeadSize = 12;

// The message of a BLOB's stored form that cannot be read whole.
constexpr const char* kBLOBReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";

struct TQVXBLOBBlockHead {
    int32_t BlockCount = 0;
    int64_t UncompressedSize = 0;
};

void WriteBLOBBlockHead(uint8_t* block, const TQVXBLOBBlockHead& head);
TQVXBLOBBlockHead ReadBLOBBlockHead(const uint8_t* block);

// Whether the field's block was written for the record being edited (marker
// 0x0F0F); otherwise it belongs to the stored record.
bool IsBLOBInMemory(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef);
// Marker 0x0F0F when value, else 0xF0F0.
void SetBLOBInMemory(bool value, uint8_t* recordBuffer, const TQVXFieldDef& fieldDef);

// A new block of kBLOBBlockHeadSize + dataSize bytes from the engine memory
// manager with its handle registered; writes the handle into the field's slot
// (the marker stays). Returns the block.
uint8_t* AttachNewBLOBBlock(uint8_t* recordBuffer, const TQVXFieldDef& fieldDef, int64_t dataSize);
// The plain bytes of a non-null BLOB field's value, decoded from its block
// with the field's compression settings. 10112 when the slot holds no block;
// a value past 2^31 - 1 bytes is a range error.
std::vector<uint8_t> ReadBLOBFieldBytes(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef);

// Forgets the handle and frees its block (zeroed first when temporary data is
// protected); a handle not registered is ignored.
void ReleaseBLOBBlock(uint32_t handle);

// The block the field's slot refers to, or nullptr.
uint8_t* ResolveBLOBBlock(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef);

}  // namespace qvx
