// The layout of a small data-item page (type 10). In a data area of PD bytes:
//   0                  the items back to back, in the order of the item map,
//                      each a 20-byte header and its stored bytes
//   PD - 2 - 4 count   the item map: per item u16 item number, u16 length
//   PD - 2             u16 count
// Free bytes = PD - 2 - 4 count - sum of the item lengths.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qvx {

struct TQVXDataItemsMapEntry {
    uint16_t ItemNo = 0;
    uint16_t Length = 0;
    friend bool operator==(const TQVXDataItemsMapEntry&, const TQVXDataItemsMapEntry&) = default;
};

using TQVXDataItemsMap = std::vector<TQVXDataItemsMapEntry>;

// Bytes the map and count of so many items take at the end of the page.
constexpr int32_t ItemsMapSize(int32_t count) {
    return 2 + 4 * count;
}

// The item map of a small item page. A count of 0 raises "Invalid item count
// - ItemCount = %d" with errorCode; a map or items that do not fit in the data
// area raise 10548. pageNo and tableName go into the message.
TQVXDataItemsMap ReadItemsMap(int32_t errorCode, const uint8_t* data, int32_t pageDataSize,
                              int32_t pageNo, std::string_view tableName);
// Writes the map and its count at the end of the data area.
void WriteItemsMap(uint8_t* data, int32_t pageDataSize, const TQVXDataItemsMap& map);

// Sum of the item lengths.
int32_t ItemsLength(const TQVXDataItemsMap& map);
// PD - 2 - 4 count - sum of the lengths.
int32_t ItemsPageFreeBytes(const TQVXDataItemsMap& map, int32_t pageDataSize);

}  // namespace qvx
