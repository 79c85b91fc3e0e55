#include "engine/disk/data_items_page.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/os/little_endian.h"

namespace qvx {

EQVXException DamagedItemPageError(std::string_view tableName, int32_t pageNo, int32_t itemCount,
                                   int64_t usedBytes) {
    return EQVXException::CreateFmt(
        kDamagedItemPageError,
        "Error - damaged data item page. TableName = '%s', PageNo = %d, ItemCount = %d, "
        "UsedBytes = %d",
        tableName, pageNo, itemCount, usedBytes);
}

TQVXDataItemsMap ReadItemsMap(int32_t errorCode, const uint8_t* data, int32_t pageDataSize,
                              int32_t pageNo, std::string_view tableName) {
    const int32_t count = le::GetU16(data + pageDataSize - 2);
    if (count == 0)
        throw EQVXException::CreateFmt(errorCode, "Invalid item count - ItemCount = %d", count);
    const int32_t mapOffset = pageDataSize - ItemsMapSize(count);
    if (mapOffset < 0) throw DamagedItemPageError(tableName, pageNo, count, ItemsMapSize(count));
    TQVXDataItemsMap map(static_cast<size_t>(count));
    int64_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* at = data + mapOffset + 4 * i;
        map[static_cast<size_t>(i)] = {le::GetU16(at), le::GetU16(at + 2)};
        used += map[static_cast<size_t>(i)].Length;
    }
    if (used > mapOffset)
        throw DamagedItemPageError(tableName, pageNo, count, used + ItemsMapSize(count));
    return map;
}

namespace {

#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

// Entries are stored little-endian, as the processor holds them: the item
// number in the low and the length in the high 16 bits of each 32-bit lane.
// A length is 16 bits and a map has fewer than 2^14 entries, so no lane's sum
// can overflow.
__m128i LoadEntries(const uint8_t* map, int32_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 4 * i));
}

int64_t LaneTotal(__m128i sums) {
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// The lengths of the map's entries from entry i on, eight and then four at
// a time, as long as a group remains and none of it is numbered stopAt; i
// ends at the first entry not summed.
int64_t SumMapLengths(const uint8_t* map, int32_t count, int32_t stopAt, int32_t& i) {
    const __m128i numbers = _mm_set1_epi32(0xFFFF);
    const __m128i wanted = _mm_set1_epi32(stopAt);
    const auto holdsWanted = [&](__m128i entries) {
        return _mm_cmpeq_epi32(_mm_and_si128(entries, numbers), wanted);
    };
    __m128i sums = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i low = LoadEntries(map, i);
        const __m128i high = LoadEntries(map, i + 4);
        if (_mm_movemask_epi8(_mm_or_si128(holdsWanted(low), holdsWanted(high))) != 0) break;
        sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16)));
    }
    for (; i + 4 <= count; i += 4) {
        const __m128i entries = LoadEntries(map, i);
        if (_mm_movemask_epi8(holdsWanted(entries)) != 0) break;
        sums = _mm_add_epi32(sums, _mm_srli_epi32(entries, 16));
    }
    return LaneTotal(sums);
}

// The lengths of all entries from entry i on, eight at a time while eight
// remain; i ends at the first entry not summed.
int64_t SumRestOfMapLengths(const uint8_t* map, int32_t count, int32_t& i) {
    __m128i sums = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8)
        sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_srli_epi32(LoadEntries(map, i), 16),
                                                 _mm_srli_epi32(LoadEntries(map, i + 4), 16)));
    return LaneTotal(sums);
}

#else

// Without SSE2 the callers sum every entry one at a time.
int64_t SumMapLengths(const uint8_t*, int32_t, int32_t, int32_t&) {
    return 0;
}

int64_t SumRestOfMapLengths(const uint8_t*, int32_t, int32_t&) {
    return 0;
}

#endif

}  // namespace

bool FindMappedItem(int32_t errorCode, const uint8_t* data, int32_t pageDataSize, int32_t pageNo,
                    std::string_view tableName, uint16_t itemNo, int32_t& offset, int32_t& length,
                    bool mapChecked) {
    const int32_t count = le::GetU16(data + pageDataSize - 2);
    if (count == 0)
        throw EQVXException::CreateFmt(errorCode, "Invalid item count - ItemCount = %d", count);
    const int32_t mapOffset = pageDataSize - ItemsMapSize(count);
    if (mapOffset < 0) throw DamagedItemPageError(tableName, pageNo, count, ItemsMapSize(count));
    // Items lie in map order from the start of the data area. Each entry is
    // the item number in its low and the length in its high 16 bits.
    const uint8_t* map = data + mapOffset;
    // Eight, then four entries at a time up to the group that holds the
    // item, one at a time from there to the item.
    int32_t i = 0;
    int64_t used = SumMapLengths(map, count, itemNo, i);
    for (; i < count; ++i) {
        const uint32_t entry = le::GetU32(map + 4 * i);
        if ((entry & 0xFFFF) == itemNo) break;
        used += entry >> 16;
    }
    const bool found = i < count;
    if (found) {
        offset = static_cast<int32_t>(used);
        length = static_cast<int32_t>(le::GetU32(map + 4 * i) >> 16);
    }
    // An item that does not fit is the full check's to report, whatever
    // anyone said of the map.
    if (found && mapChecked && used + length <= mapOffset) return true;
    // The rest only for the check that every item lies inside the page.
    used += SumRestOfMapLengths(map, count, i);
    for (; i < count; ++i) used += le::GetU32(map + 4 * i) >> 16;
    if (used > mapOffset)
        throw DamagedItemPageError(tableName, pageNo, count, used + ItemsMapSize(count));
    return found;
}

bool TQVXItemPositions::Find(int32_t errorCode, const uint8_t* data, int32_t pageDataSize,
                             int32_t pageNo, std::string_view tableName, uint16_t itemNo,
                             int32_t& offset, int32_t& length, bool samePin, bool mapChecked) {
    const int32_t count = le::GetU16(data + pageDataSize - 2);
    const int32_t mapOffset = pageDataSize - ItemsMapSize(count);
    // An empty or oversized map raises there.
    if (count == 0 || mapOffset < 0) {
        ComparedPageNo = -1;
        return FindMappedItem(errorCode, data, pageDataSize, pageNo, tableName, itemNo, offset,
                              length, mapChecked);
    }
    const uint8_t* map = data + mapOffset;
    const auto mapSize = static_cast<size_t>(ItemsMapSize(count));
    Entry& entry = Entries[static_cast<uint32_t>(pageNo) % kEntries];
    const bool same = entry.PageNo == pageNo && entry.PageDataSize == pageDataSize &&
                      entry.MapBytes.size() == mapSize &&
                      ((samePin && ComparedPageNo == pageNo) ||
                       std::memcmp(entry.MapBytes.data(), map, mapSize) == 0);
    ComparedPageNo = -1;
    if (!same) {
        // Read afresh: the checks and errors are FindMappedItem's. An entry
        // is filled only from a map that passed them, and only for a page
        // read twice in a row: reads that hop from page to page (a scan in
        // another order than the items were written) would fill entries they
        // never use again.
        const bool again = pageNo == LastPageNo;
        LastPageNo = pageNo;
        const bool found = FindMappedItem(errorCode, data, pageDataSize, pageNo, tableName, itemNo,
                                          offset, length, mapChecked);
        if (!again) return found;
        entry.PageNo = -1;
        uint32_t top = 0;
        for (int32_t i = 0; i < count; ++i) top = std::max<uint32_t>(top, le::GetU16(map + 4 * i));
        if (top > kMaxRememberedItemNo) return found;
        entry.Offsets.assign(top + 1, -1);
        entry.Lengths.assign(top + 1, 0);
        int32_t used = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t value = le::GetU32(map + 4 * i);
            const uint32_t no = value & 0xFFFF;
            // The first entry of a number is the one FindMappedItem finds.
            if (entry.Offsets[no] < 0) {
                entry.Offsets[no] = used;
                entry.Lengths[no] = static_cast<uint16_t>(value >> 16);
            }
            used += static_cast<int32_t>(value >> 16);
        }
        entry.MapBytes.assign(map, map + mapSize);
        entry.PageDataSize = pageDataSize;
        entry.PageNo = pageNo;
        ComparedPageNo = pageNo;
        return found;
    }
    ComparedPageNo = pageNo;
    if (itemNo >= entry.Offsets.size() || entry.Offsets[itemNo] < 0) return false;
    offset = entry.Offsets[itemNo];
    length = entry.Lengths[itemNo];
    return true;
}

void WriteItemsMap(uint8_t* data, int32_t pageDataSize, const TQVXDataItemsMap& map) {
    const auto count = static_cast<int32_t>(map.size());
    uint8_t* at = data + pageDataSize - ItemsMapSize(count);
    for (const auto& entry : map) {
        le::PutU16(at, entry.ItemNo);
        le::PutU16(at + 2, entry.Length);
        at += 4;
    }
    le::PutU16(at, static_cast<uint16_t>(count));
}

int32_t ItemsLength(const TQVXDataItemsMap& map) {
    int32_t sum = 0;
    for (const auto& entry : map) sum += entry.Length;
    return sum;
}

int32_t ItemsPageFreeBytes(const TQVXDataItemsMap& map, int32_t pageDataSize) {
    return pageDataSize - ItemsMapSize(static_cast<int32_t>(map.size())) - ItemsLength(map);
}

}  // namespace qvx
