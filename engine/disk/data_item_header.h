// The stored head of a data item and the 6-byte reference that names an item.
//
// Header, 20 bytes little-endian, at the start of every item:
//   0  i32  -1 for a string value; the block count of a BLOB's stored form
//   4  i64  Size: a string's bytes with its terminator; a BLOB's plain size
//   12 i64  StoredSize: bytes stored after the header
// Reference: the item's page (a chain's first page) as i32, then its item
// number as u16 (0 for a chain) - the layout of a record ID.
#pragma once

#include <cstdint>

#include "engine/foundation/record_id.h"

namespace qvx {

constexpr int32_t kDataItemHeaderSize = 20;
constexpr int32_t kDataItemRefSize = kRecordIDSize;
constexpr int32_t kStringItemBlockCount = -1;

struct TQVXDataItemHeader {
    int32_t BlockCount = kStringItemBlockCount;
    int64_t Size = 0;
    int64_t StoredSize = 0;

    friend bool operator==(const TQVXDataItemHeader&, const TQVXDataItemHeader&) = default;
};

using TQVXDataItemRef = TQVXRecordID;

void WriteDataItemHeader(void* dest, const TQVXDataItemHeader& header);
TQVXDataItemHeader ReadDataItemHeader(const void* source);

inline TQVXDataItemRef ReadDataItemRef(const void* stored) {
    return ReadRecordID(stored);
}
inline void WriteDataItemRef(void* stored, const TQVXDataItemRef& ref) {
    WriteRecordID(stored, ref);
}

}  // namespace qvx
