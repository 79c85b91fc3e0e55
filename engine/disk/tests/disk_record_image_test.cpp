// Record placement on pages, record-ID numbers and the fixed part of the
// disk record image.
#include "engine/disk/disk_record_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/disk_record_page.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor_record_buffer.h"

namespace qvx::testing {
namespace {

TEST(DiskRecordLayoutTest, PlacesRecordsAsTheSizeAllows) {
    struct Case {
        int32_t size, pageData;
        bool large;
        int32_t perPage, bitmap, chain, itemBits;
    };
    const Case cases[] = {
        {100, 4056, false, 40, 5, 1, 6},  // 5 + 4000 bytes
        {2027, 4056, false, 2, 1, 1, 2},  // the largest shared record
        {2028, 4056, true, 1, 0, 1, 1},   // a chain of one page
        {4056, 4056, true, 1, 0, 1, 1},
        {4057, 4056, true, 1, 0, 2, 1},      // the second page holds 1 byte
        {9, 4056, false, 444, 56, 1, 9},     // 450 do not fit with their bitmap
        {2, 4056, false, 1908, 239, 1, 11},  // 239 + 3816 <= 4056 < 239 + 3818
        {2, 65495, false, 30821, 3853, 1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const TQVXDiskRecordLayout l = CalcDiskRecordLayout(c.size, c.pageData);
        EXPECT_EQ(l.LargeRecords, c.large);
        EXPECT_EQ(l.RecordsPerPage, c.perPage);
        EXPECT_EQ(l.SlotBitmapSize, c.bitmap);
        EXPECT_EQ(l.ChainPageCount, c.chain);
        EXPECT_EQ(l.ItemBits, c.itemBits);
        if (!l.LargeRecords) {
            EXPECT_LE(l.SlotOffset(l.RecordsPerPage), c.pageData);
            const int64_t more = l.RecordsPerPage + 1;
            EXPECT_GT((more + 7) / 8 + more * c.size, c.pageData);
        }
    }
    const RaisedError e = Raise([] { CalcDiskRecordLayout(0, 4056); });
    EXPECT_EQ(e.Code, 10522);
    EXPECT_NE(e.Message.find("RecordsPerPage = 0, DiskRecordBufferSize = 0, PageDataSize = 4056"),
              std::string::npos);
}

// The encoded number orders record IDs as their comparison does and gives
// them back, for page numbers far past what 32 bits with 16 item bits hold.
TEST(DiskRecordIDTest, EncodingIsOrderedAndReversibleForEveryPageNumber) {
    std::mt19937_64 rng(7);
    for (int32_t bits : {1, 6, 11, 16}) {
        SCOPED_TRACE(bits);
        const uint32_t itemLimit = (1u << bits) - 1;
        std::vector<TQVXRecordID> ids = {{0, 0},     {0x7FFFFFFF, static_cast<uint16_t>(itemLimit)},
                                         {32768, 0}, {32767, static_cast<uint16_t>(itemLimit)},
                                         {65536, 1}, {1 << 20, 0}};
        for (int i = 0; i < 2000; ++i) {
            const int32_t page = static_cast<int32_t>(rng() % (i % 2 ? 100000u : 0x80000000u));
            ids.push_back({page, static_cast<uint16_t>(rng() % (itemLimit + 1))});
        }
        for (const TQVXRecordID& id : ids) {
            const int64_t v = EncodeDiskRecordID(id, bits);
            EXPECT_GE(v, 0);
            EXPECT_EQ(DecodeDiskRecordID(v, bits), id);
        }
        for (size_t i = 0; i + 1 < ids.size(); ++i) {
            const int64_t a = EncodeDiskRecordID(ids[i], bits);
            const int64_t b = EncodeDiskRecordID(ids[i + 1], bits);
            EXPECT_EQ((a > b) - (a < b), CompareDiskRecordIDs(ids[i], ids[i + 1]));
        }
    }
    // Two-byte records give 11 item bits on 4096-byte pages and 15 on the
    // largest pages: in 32 bits, pages 2^20 and 3 x 2^20 (or 2^16 and
    // 3 x 2^16) once folded into the same negative number.
    EXPECT_EQ(CalcDiskRecordLayout(2, 4056).ItemBits, 11);
    EXPECT_EQ(CalcDiskRecordLayout(2, 65495).ItemBits, 15);
    for (const auto& [bits, page] : {std::pair{11, 1 << 20}, std::pair{15, 1 << 16}}) {
        const int64_t a = EncodeDiskRecordID({page, 3}, bits);
        const int64_t b = EncodeDiskRecordID({3 * page, 3}, bits);
        EXPECT_EQ(a, (int64_t{page} << bits) | 3);
        EXPECT_GT(a, 0);
        EXPECT_GT(b, a);
        EXPECT_EQ(DecodeDiskRecordID(b, bits), (TQVXRecordID{3 * page, 3}));
    }
}

TEST(DiskRecordPageTest, SlotBitmapWalksUsedSlotsOnly) {
    const TQVXDiskRecordLayout l = CalcDiskRecordLayout(400, 4056);  // 10 slots, 2 bitmap bytes
    ASSERT_EQ(l.RecordsPerPage, 10);
    std::vector<uint8_t> data(4056, 0);
    TQVXRecordPageView page(data.data(), l);
    page.Format();
    EXPECT_EQ(page.FirstUsedSlot(), -1);
    EXPECT_EQ(page.LastUsedSlot(), -1);
    EXPECT_EQ(page.FirstFreeSlot(), 0);
    for (int32_t s : {1, 8, 9}) page.MarkSlotUsed(s);
    EXPECT_EQ(data[0], 0xFD);
    EXPECT_EQ(data[1], 0xFC);
    EXPECT_EQ(page.FirstUsedSlot(), 1);
    EXPECT_EQ(page.NextUsedSlot(1), 8);
    EXPECT_EQ(page.NextUsedSlot(9), -1);
    EXPECT_EQ(page.LastUsedSlot(), 9);
    EXPECT_EQ(page.PriorUsedSlot(8), 1);
    EXPECT_EQ(page.PriorUsedSlot(1), -1);
    EXPECT_EQ(page.UsedSlotCount(), 3);
    EXPECT_EQ(page.UsedSlotsUpTo(8), 2);
    EXPECT_EQ(page.NthUsedSlot(2), 9);
    EXPECT_EQ(page.NthUsedSlot(3), -1);
    EXPECT_EQ(page.Slot(9) - data.data(), 2 + 9 * 400);
    // Bits past the last slot never count, whatever they hold.
    data[1] = 0x03;  // slots 8 and 9 free, bits 10-15 "used"
    EXPECT_EQ(page.UsedSlotCount(), 1);
    EXPECT_EQ(page.LastUsedSlot(), 1);
    EXPECT_EQ(page.NextUsedSlot(1), -1);
    EXPECT_EQ(page.NthUsedSlot(1), -1);
    page.MarkSlotFree(1);
    EXPECT_EQ(page.FirstUsedSlot(), -1);
    // Every slot used: set bits past the last slot name no free one.
    data[0] = 0x00;
    data[1] = 0xFC;
    EXPECT_EQ(page.FirstFreeSlot(), -1);
    data[1] = 0xFE;
    EXPECT_EQ(page.FirstFreeSlot(), 9);
}

// The walks pass a bitmap byte of eight free slots whole: from before slot 0
// across a free first byte to slot 8, from slot 7 across a free second byte to
// slot 16, and every other pattern of whole-free, whole-used and mixed bytes
// as a slot-by-slot walk finds it.
TEST(DiskRecordPageTest, WalksPassWholeFreeBitmapBytesWithoutSkippingTheNextSlot) {
    const TQVXDiskRecordLayout l = CalcDiskRecordLayout(100, 4056);  // 40 slots, 5 bitmap bytes
    ASSERT_EQ(l.RecordsPerPage, 40);
    std::vector<uint8_t> data(4056, 0);
    TQVXRecordPageView page(data.data(), l);
    page.Format();
    page.MarkSlotUsed(8);
    EXPECT_EQ(page.FirstUsedSlot(), 8);
    EXPECT_EQ(page.PriorUsedSlot(8), -1);
    page.MarkSlotUsed(7);
    page.MarkSlotFree(8);
    page.MarkSlotUsed(16);
    EXPECT_EQ(page.NextUsedSlot(7), 16);
    EXPECT_EQ(page.PriorUsedSlot(16), 7);

    std::mt19937 random(20270114u);
    for (int round = 0; round < 500; ++round) {
        for (int32_t b = 0; b < 5; ++b) {
            const uint32_t kind = random() % 3;
            data[static_cast<size_t>(b)] =
                kind == 0 ? 0xFF : kind == 1 ? 0x00 : static_cast<uint8_t>(random());
        }
        std::vector<int32_t> used;
        int32_t firstFree = -1;
        for (int32_t slot = 0; slot < 40; ++slot) {
            if (!page.IsSlotFree(slot))
                used.push_back(slot);
            else if (firstFree < 0)
                firstFree = slot;
        }
        EXPECT_EQ(page.FirstFreeSlot(), firstFree);
        for (int32_t from = -1; from <= 40; ++from) {
            const auto next = std::upper_bound(used.begin(), used.end(), from);
            EXPECT_EQ(page.NextUsedSlot(from), next == used.end() ? -1 : *next) << from;
            const auto prior = std::lower_bound(used.begin(), used.end(), from);
            EXPECT_EQ(page.PriorUsedSlot(from), prior == used.begin() ? -1 : *std::prev(prior))
                << from;
        }
        if (HasFailure()) return;
    }
}

TEST(DiskRecordImageTest, FixedFieldsAndReferencesMoveBetweenBufferAndImage) {
    TQVXFieldDefs defs;
    auto add = [&](const char* name, uint8_t base, int32_t size) {
        TQVXFieldDef& f = *defs.AddFieldDef();
        f.Name = name;
        f.SetDataType(BaseToAdvancedFieldType(base), size);
    };
    add("i", bftInt32, 0);
    add("s", bftString, 20);
    add("b", bftBlob, 0);
    add("d", bftDouble, 0);
    defs.CalcRecordLayout();
    ASSERT_EQ(defs.DiskRecordSize(), 1 + 4 + 6 + 6 + 8);
    ASSERT_EQ(defs.RecordDataSize(), 1 + 4 + 21 + 8 + 8);

    std::vector<uint8_t> buffer(defs.RecordDataSize(), 0xEE);
    buffer[0] = 0x02;  // only "s" null
    const int32_t i32 = -5;
    std::memcpy(&buffer[defs.GetFieldDef(0)->MemoryOffset], &i32, 4);
    const double d = 2.5;
    std::memcpy(&buffer[defs.GetFieldDef(3)->MemoryOffset], &d, 8);
    std::vector<uint8_t> image(defs.DiskRecordSize(), 0x11);
    BuildFixedImage(defs, buffer.data(), image.data());
    std::vector<uint8_t> expected = {0x02, 0xFB, 0xFF, 0xFF, 0xFF};
    expected.insert(expected.end(), 12, 0x11);  // string and BLOB slots untouched
    expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&d),
                    reinterpret_cast<const uint8_t*>(&d) + 8);
    EXPECT_EQ(image, expected);

    // Loading: the BLOB gets its reference and the stored marker.
    const uint8_t ref[6] = {7, 0, 0, 0, 2, 0};
    std::memcpy(&image[defs.GetFieldDef(2)->DiskOffset], ref, 6);
    std::vector<uint8_t> loaded(defs.RecordDataSize(), 0);
    LoadFixedImage(defs, image.data(), loaded.data());
    const TQVXFieldDef& blob = *defs.GetFieldDef(2);
    EXPECT_EQ(0, std::memcmp(&loaded[blob.MemoryOffset], ref, 6));
    EXPECT_EQ(ReadBLOBSlotMarker(loaded.data(), blob), kBLOBMarkerStored);
    EXPECT_EQ(0, std::memcmp(&loaded[defs.GetFieldDef(3)->MemoryOffset], &d, 8));
    EXPECT_EQ(loaded[0], 0x02);

    // A fixed field whose sizes disagree is refused both ways.
    defs.GetFieldDef(0)->MemoryDataSize = 8;
    EXPECT_EQ(Raise([&] { BuildFixedImage(defs, buffer.data(), image.data()); }).Code, 10517);
    const RaisedError e = Raise([&] { LoadFixedImage(defs, image.data(), loaded.data()); });
    EXPECT_EQ(e.Code, 10520);
    EXPECT_NE(e.Message.find("FieldName = i, BaseFieldType = 7"), std::string::npos);
}

}  // namespace
}  // namespace qvx::testing
