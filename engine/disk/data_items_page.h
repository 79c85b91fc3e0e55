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

#include "engine/foundation/exception.h"

namespace qvx {

// Raised for a small item page whose map does not fit its page.
constexpr int32_t kDamagedItemPageError = 10548;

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
// area raise DamagedItemPageError. pageNo and tableName go into the message.
TQVXDataItemsMap ReadItemsMap(int32_t errorCode, const uint8_t* data, int32_t pageDataSize,
                              int32_t pageNo, std::string_view tableName);
// Where an item lies on a small item page (offset of its header in the data
// area, its length), found in the stored map without copying it, after the
// checks ReadItemsMap makes (with the same errors); false when the page holds
// no item of that number. mapChecked: these bytes passed the checks already,
// so the entries past the item are not summed again.
bool FindMappedItem(int32_t errorCode, const uint8_t* data, int32_t pageDataSize, int32_t pageNo,
                    std::string_view tableName, uint16_t itemNo, int32_t& offset, int32_t& length,
                    bool mapChecked = false);
// Where items lie on small item pages, remembered per page for the map bytes
// it was built from. Positions depend on nothing but the map (item numbers
// and lengths in order), so a page whose map bytes are the same as when its
// entry was built is answered from the entry, whoever wrote the page and
// whenever; any other map is read afresh with FindMappedItem's checks and
// errors. Entries are kept for a few page numbers at once, each made when
// its page is read twice in a row.
class TQVXItemPositions {
  public:
    // FindMappedItem's answer and errors for the same page bytes.
    // samePin: the page is the pin kept since the last lookup of this object
    // (no write of these items since, see Forget): a map found sound then
    // is not compared again.
    // mapChecked: as FindMappedItem's.
    bool Find(int32_t errorCode, const uint8_t* data, int32_t pageDataSize, int32_t pageNo,
              std::string_view tableName, uint16_t itemNo, int32_t& offset, int32_t& length,
              bool samePin = false, bool mapChecked = false);
    // Before any write of the items: no page is taken as compared any more.
    void Forget() { ComparedPageNo = -1; }

  private:
    struct Entry {
        int32_t PageNo = -1;
        int32_t PageDataSize = 0;
        // The map and its count as stored at the end of the data area.
        std::vector<uint8_t> MapBytes;
        // By item number: offset of the item's header, -1 for none.
        std::vector<int32_t> Offsets;
        std::vector<uint16_t> Lengths;
    };
    static constexpr size_t kEntries = 8;
    // Larger item numbers are never remembered (a sound page holds far fewer).
    static constexpr uint32_t kMaxRememberedItemNo = 4096;
    Entry Entries[kEntries];
    // The page of the last lookup that its entry did not answer.
    int32_t LastPageNo = -1;
    // The page whose entry the last lookup found to be its map (-1: none).
    int32_t ComparedPageNo = -1;
};

// 10548: the page's map or items do not fit its data area, or the page has
// no room it was said to have.
EQVXException DamagedItemPageError(std::string_view tableName, int32_t pageNo, int32_t itemCount,
                                   int64_t usedBytes);

// Writes the map and its count at the end of the data area.
void WriteItemsMap(uint8_t* data, int32_t pageDataSize, const TQVXDataItemsMap& map);

// Sum of the item lengths.
int32_t ItemsLength(const TQVXDataItemsMap& map);
// PD - 2 - 4 count - sum of the lengths.
int32_t ItemsPageFreeBytes(const TQVXDataItemsMap& map, int32_t pageDataSize);

}  // namespace qvx
