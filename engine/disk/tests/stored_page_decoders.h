// Decoders of stored table pages written from the page layouts alone, so that
// the tests check the engine's bytes against an independent reading of them.
#pragma once

#include <cstdint>
#include <vector>

namespace qvx::testing {

inline uint16_t RawU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int32_t RawI32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline int64_t RawI64(const uint8_t* p) {
    return static_cast<int64_t>(static_cast<uint32_t>(RawI32(p))) |
           (static_cast<int64_t>(RawI32(p + 4)) << 32);
}

// Page header fields: type at 8, next page at 10, owner at 22; data at 40.
struct RawPageHeader {
    uint16_t Type;
    int32_t Next;
    int32_t Owner;
};
inline RawPageHeader DecodePageHeader(const uint8_t* page) {
    return {RawU16(page + 8), RawI32(page + 10), RawI32(page + 22)};
}

// Entry j of a table PFS page with n entries: the value at 2 j of the data
// area, the kind in byte 2 n + j / 4 at bits 2 (j % 4).
struct DecodedMapEntry {
    uint16_t Value;
    uint8_t Kind;
};
inline DecodedMapEntry DecodeMapEntry(const uint8_t* page, int32_t n, int32_t j) {
    const uint8_t* data = page + 40;
    return {RawU16(data + 2 * j), static_cast<uint8_t>((data[2 * n + j / 4] >> (2 * (j % 4))) & 3)};
}

// One item of a small item page.
struct DecodedItem {
    uint16_t ItemNo;
    int32_t Offset;
    int32_t Length;
    int32_t BlockCount;
    int64_t Size;
    int64_t StoredSize;
    std::vector<uint8_t> Stored;  // Length - 20 bytes after the header
};

// A small item page of data size pd: count at pd - 2, the map of
// {item number, length} pairs before it, the items packed from offset 0.
struct DecodedItemPage {
    std::vector<DecodedItem> Items;
    int32_t FreeBytes;
};
inline DecodedItemPage DecodeItemPage(const uint8_t* page, int32_t pd) {
    const uint8_t* data = page + 40;
    const int32_t count = RawU16(data + pd - 2);
    const uint8_t* map = data + pd - 2 - 4 * count;
    DecodedItemPage result{{}, pd - 2 - 4 * count};
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        DecodedItem item{};
        item.ItemNo = RawU16(map + 4 * i);
        item.Length = RawU16(map + 4 * i + 2);
        item.Offset = offset;
        const uint8_t* at = data + offset;
        item.BlockCount = RawI32(at);
        item.Size = RawI64(at + 4);
        item.StoredSize = RawI64(at + 12);
        item.Stored.assign(at + 20, at + item.Length);
        offset += item.Length;
        result.FreeBytes -= item.Length;
        result.Items.push_back(std::move(item));
    }
    return result;
}

}  // namespace qvx::testing
