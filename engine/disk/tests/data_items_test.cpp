// Data items on a real database file: the stored pages checked against the
// decoders of stored_page_decoders.h, the sizes on the small/large edges, the
// packing of shared pages, string and BLOB fields with every codec, and reads
// of damaged pages that must end in an engine error.
#include "engine/disk/data_items.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../storage/tests/raised_error.h"
#include "engine/disk/tests/disk_test_support.h"
#include "engine/disk/tests/stored_page_decoders.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using namespace qvx::testing;

constexpr int32_t kSession = 1;
constexpr int32_t kPD = 4056;
constexpr int32_t kN = 1802;

std::vector<uint8_t> RandomBytes(std::mt19937& rng, int64_t n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// One table's page maps and data items on the test's database.
struct ItemTable {
    ItemTable(TQVXDiskPageManager& pages, int32_t tableID)
        : Maps(&pages, tableID, {}), Items(Maps, "T" + std::to_string(tableID)) {
        FirstPage = Maps.MapFile().CreateFile(tableID);
        pages.CommitPages(-2);
        Maps.OpenMapFile(FirstPage, false);
    }
    TQVXTablePageMapsManager Maps;
    TQVXDataItems Items;
    int32_t FirstPage;
};

// The remembered positions answer exactly as the stored map read afresh
// does, while pages sharing an entry take turns and a page's map changes in
// place between reads: items added, removed, moved, resized or renumbered
// keep the count of entries or change it; duplicate numbers find the first;
// maps that do not fit raise the same error. Told that a page is the one it
// looked at last (a kept pin), it answers the same, as long as every change
// of a map is announced with Forget as the item writers do.
TEST(ItemPositionsTest, AnswerAsTheStoredMapDoesWhileMapsChangeInPlace) {
    for (const bool samePins : {false, true}) {
        SCOPED_TRACE(samePins ? "told of the same pin" : "never told");
        constexpr int32_t kData = 512;
        std::mt19937 rng(20261215);
        // Three item pages by number; 3 and 11 share an entry of the remembered
        // positions, and page 5 keeps its own.
        const int32_t pageNos[] = {3, 11, 5};
        std::vector<std::vector<uint8_t>> pages(3, std::vector<uint8_t>(kData, 0));
        auto rewrite = [&](std::vector<uint8_t>& page) {
            TQVXDataItemsMap map;
            const int count = static_cast<int>(rng() % 12);
            for (int i = 0; i < count; ++i)
                map.push_back({static_cast<uint16_t>(rng() % 16),
                               static_cast<uint16_t>(rng() % (rng() % 8 == 0 ? 400 : 40))});
            // An empty page holds a count of 0, which both must refuse.
            if (map.empty()) {
                le::PutU16(page.data() + kData - 2, 0);
                return;
            }
            WriteItemsMap(page.data(), kData, map);
        };
        TQVXItemPositions positions;
        int answered = 0, refused = 0;
        size_t last = 3;
        for (int round = 0; round < 4000; ++round) {
            const size_t which = rng() % 3;
            if (rng() % 4 == 0) {
                rewrite(pages[which]);
                positions.Forget();
            }
            const bool samePin = samePins && which == last;
            last = which;
            const uint8_t* data = pages[which].data();
            const auto itemNo = static_cast<uint16_t>(rng() % 18);
            int32_t offset = -1, length = -1, expectedOffset = -1, expectedLength = -1;
            const RaisedError expected = Raise([&] {
                if (!FindMappedItem(10537, data, kData, pageNos[which], "T", itemNo, expectedOffset,
                                    expectedLength))
                    expectedOffset = expectedLength = -2;
            });
            const RaisedError got = Raise([&] {
                if (!positions.Find(10537, data, kData, pageNos[which], "T", itemNo, offset, length,
                                    samePin))
                    offset = length = -2;
            });
            ASSERT_EQ(got.Code, expected.Code) << "round " << round;
            if (expected.Code != 0) {
                ++refused;
                continue;
            }
            ++answered;
            ASSERT_EQ(offset, expectedOffset) << "round " << round << " item " << itemNo;
            ASSERT_EQ(length, expectedLength) << "round " << round << " item " << itemNo;
        }
        EXPECT_GT(answered, 1000);
        EXPECT_GT(refused, 10);
    }
}

// Where an item lies, against the map as ReadItemsMap decodes it: the first
// entry of the number, the lengths before it summed; maps of every count up
// to 40 entries (the item first, last, in the middle, twice, missing) and
// random ones of up to 700, with items that fit the page exactly, by one byte
// too many, or not at all.
TEST(ItemPositionsTest, AnItemIsFoundWhereTheMapPlacesIt) {
    constexpr int32_t kData = 4056;
    std::mt19937 rng(20261216);
    std::vector<uint8_t> page(kData, 0);
    int checked = 0, raised = 0;
    for (int round = 0; round < 3000; ++round) {
        const int count = round < 400 ? 1 + round % 40 : 1 + static_cast<int>(rng() % 700);
        TQVXDataItemsMap map;
        const int32_t room = kData - ItemsMapSize(count);
        int32_t left = room;
        for (int i = 0; i < count; ++i) {
            const auto no = static_cast<uint16_t>(rng() % (count + 3));
            // Mostly small items; now and then one that takes what is left,
            // one more than that, or far too much.
            int32_t length = static_cast<int32_t>(rng() % (1 + 2 * room / (3 * count)));
            const uint32_t pick = rng() % (8 * static_cast<uint32_t>(count));
            if (pick == 0) length = std::max(left, 0);
            if (pick == 1) length = std::max(left, 0) + 1;
            if (pick == 2) length = 60000;
            left -= length;
            map.push_back({no, static_cast<uint16_t>(length)});
        }
        WriteItemsMap(page.data(), kData, map);
        const auto itemNo = static_cast<uint16_t>(rng() % (count + 5));
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " count " << count << " item " << itemNo);
        int32_t expectedOffset = -2, expectedLength = -2;
        const RaisedError expected = Raise([&] {
            const TQVXDataItemsMap read = ReadItemsMap(10537, page.data(), kData, 9, "T");
            int32_t before = 0;
            for (const TQVXDataItemsMapEntry& entry : read) {
                if (entry.ItemNo == itemNo) {
                    expectedOffset = before;
                    expectedLength = entry.Length;
                    break;
                }
                before += entry.Length;
            }
        });
        int32_t offset = -2, length = -2;
        const RaisedError got = Raise([&] {
            if (!FindMappedItem(10537, page.data(), kData, 9, "T", itemNo, offset, length))
                offset = length = -2;
        });
        ASSERT_EQ(got.Code, expected.Code);
        ASSERT_EQ(got.Message, expected.Message);
        if (expected.Code != 0) {
            ++raised;
            continue;
        }
        ++checked;
        ASSERT_EQ(offset, expectedOffset);
        ASSERT_EQ(length, expectedLength);
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(raised, 100);
}

class DataItemsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Path = Dir.Path() + "/items.qvx";
        CreateDatabase(Path);
        Pages = OpenDatabase(Path);
    }
    void TearDown() override {
        Tables.clear();
        if (Pages) {
            Pages->RollbackPages(kSession);
            Pages->Close();
        }
    }

    ItemTable& NewTable() {
        Tables.push_back(
            std::make_unique<ItemTable>(*Pages, static_cast<int32_t>(Tables.size()) + 1));
        return *Tables.back();
    }

    void Commit(ItemTable& t) {
        t.Maps.WriteMapFile(kSession);
        Pages->CommitPages(kSession);
    }

    // A stored page as the file holds it.
    std::vector<uint8_t> FilePage(int32_t pageNo) {
        const auto file = ReadWholeFile(Path);
        const auto at = static_cast<size_t>(Pages->GetPageOffset(pageNo));
        return {file.begin() + static_cast<std::ptrdiff_t>(at),
                file.begin() + static_cast<std::ptrdiff_t>(at + 4096)};
    }

    DecodedMapEntry FileMapEntry(ItemTable& t, int32_t pageNo) {
        const auto map =
            FilePage(t.Maps.MapFile().Items.at(static_cast<size_t>(pageNo / kN)).PageNo);
        return DecodeMapEntry(map.data(), kN, pageNo % kN);
    }

    TTempDir Dir;
    std::string Path;
    std::unique_ptr<TQVXDiskPageManager> Pages;
    std::vector<std::unique_ptr<ItemTable>> Tables;
};

TEST_F(DataItemsTest, ItemSizesAroundTheEdgesTakeTheirPages) {
    struct Case {
        int64_t StoredSize;
        bool Small;
        int32_t ChainPages;     // large items
        int32_t FreeBytes;      // small items on their new page
        int32_t LastPageBytes;  // large items: stored bytes on the last page
    };
    const Case cases[] = {
        {0, true, 0, 4030, 0},      // the header alone
        {4029, true, 0, 1, 0},      // length 4049: one byte left
        {4030, false, 1, 0, 4030},  // length 4050: a chain
        {4036, false, 1, 0, 4036},  // length 4056: exactly one page
        {4037, false, 2, 0, 1},     // length 4057: the second page holds 1 byte
        {8092, false, 2, 0, 4056},  // length 8112: two full pages
        {8093, false, 3, 0, 1},
    };
    std::mt19937 rng(42);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.StoredSize);
        ItemTable& t = NewTable();
        const auto bytes = RandomBytes(rng, c.StoredSize);
        const TQVXDataItemHeader header{3, c.StoredSize * 2, c.StoredSize};
        const TQVXDataItemRef ref = t.Items.WriteDataItem(kSession, header, false, bytes.data());
        Commit(t);
        EXPECT_EQ(ref.PageItemNo, 0);

        const auto first = FilePage(ref.PageNo);
        const RawPageHeader head = DecodePageHeader(first.data());
        EXPECT_EQ(head.Owner, t.Maps.TableID());
        if (c.Small) {
            EXPECT_EQ(head.Type, ptSharedDataItems);
            EXPECT_EQ(head.Next, -1);
            const DecodedItemPage page = DecodeItemPage(first.data(), kPD);
            ASSERT_EQ(page.Items.size(), 1u);
            EXPECT_EQ(page.FreeBytes, c.FreeBytes);
            EXPECT_EQ(page.Items[0].Length, 20 + c.StoredSize);
            EXPECT_EQ(page.Items[0].BlockCount, 3);
            EXPECT_EQ(page.Items[0].Size, c.StoredSize * 2);
            EXPECT_EQ(page.Items[0].StoredSize, c.StoredSize);
            EXPECT_EQ(page.Items[0].Stored, bytes);
            const DecodedMapEntry e = FileMapEntry(t, ref.PageNo);
            EXPECT_EQ(e.Value, c.FreeBytes);
            EXPECT_EQ(e.Kind, kPageKindBLOBItems);
        } else {
            EXPECT_EQ(RawI32(first.data() + 40), 3);
            EXPECT_EQ(RawI64(first.data() + 44), c.StoredSize * 2);
            EXPECT_EQ(RawI64(first.data() + 52), c.StoredSize);
            std::vector<uint8_t> gathered;
            int32_t pageNo = ref.PageNo;
            int32_t chain = 0;
            int64_t lastBytes = 0;
            while (pageNo != -1 && chain < 10) {
                const auto page = FilePage(pageNo);
                const RawPageHeader h = DecodePageHeader(page.data());
                EXPECT_EQ(h.Type, ptLargeDataItem);
                EXPECT_EQ(h.Owner, t.Maps.TableID());
                const DecodedMapEntry e = FileMapEntry(t, pageNo);
                EXPECT_EQ(e.Value, 0);
                EXPECT_EQ(e.Kind, kPageKindBLOBItems);
                const int32_t skip = chain == 0 ? 20 : 0;
                lastBytes = std::min<int64_t>(kPD - skip,
                                              c.StoredSize - static_cast<int64_t>(gathered.size()));
                gathered.insert(gathered.end(), page.begin() + 40 + skip,
                                page.begin() + 40 + skip + lastBytes);
                pageNo = h.Next;
                ++chain;
            }
            EXPECT_EQ(chain, c.ChainPages);
            EXPECT_EQ(lastBytes, c.LastPageBytes);
            EXPECT_EQ(gathered, bytes);
        }
        TQVXDataItemHeader got;
        EXPECT_EQ(t.Items.ReadDataItem(kSession, ref, got), bytes);
        EXPECT_EQ(got, header);
    }
}

TEST_F(DataItemsTest, SharedPagesPackItemsAndReuseNumbers) {
    ItemTable& t = NewTable();
    std::mt19937 rng(7);
    const auto a = RandomBytes(rng, 100), b = RandomBytes(rng, 250), c = RandomBytes(rng, 40);
    const auto refA = t.Items.WriteDataItem(kSession, {-1, 100, 100}, true, a.data());
    const auto refB = t.Items.WriteDataItem(kSession, {-1, 250, 250}, true, b.data());
    ASSERT_EQ(refA.PageNo, refB.PageNo);
    EXPECT_EQ(refA.PageItemNo, 0);
    EXPECT_EQ(refB.PageItemNo, 1);
    // A BLOB never joins a page of strings.
    const auto refBlob = t.Items.WriteDataItem(kSession, {1, 5, 5}, false, a.data());
    EXPECT_NE(refBlob.PageNo, refA.PageNo);

    t.Items.DeleteDataItem(kSession, refA);
    const auto refC = t.Items.WriteDataItem(kSession, {-1, 40, 40}, true, c.data());
    EXPECT_EQ(refC, (TQVXDataItemRef{refA.PageNo, 0}));
    Commit(t);

    const DecodedItemPage page = DecodeItemPage(FilePage(refA.PageNo).data(), kPD);
    ASSERT_EQ(page.Items.size(), 2u);
    EXPECT_EQ(page.Items[0].ItemNo, 1);
    EXPECT_EQ(page.Items[0].Offset, 0);  // moved down over the deleted item
    EXPECT_EQ(page.Items[0].Stored, b);
    EXPECT_EQ(page.Items[1].ItemNo, 0);
    EXPECT_EQ(page.Items[1].Offset, 270);
    EXPECT_EQ(page.Items[1].Stored, c);
    EXPECT_EQ(page.FreeBytes, kPD - 2 - 8 - 270 - 60);
    const DecodedMapEntry e = FileMapEntry(t, refA.PageNo);
    EXPECT_EQ(e.Value, page.FreeBytes);
    EXPECT_EQ(e.Kind, kPageKindStringItems);

    // The next item with room goes to the same page.
    const auto refD = t.Items.WriteDataItem(kSession, {-1, 10, 10}, true, c.data());
    EXPECT_EQ(refD, (TQVXDataItemRef{refA.PageNo, 2}));

    // The page goes when its last item does.
    for (const auto& ref : {refB, refC, refD}) t.Items.DeleteDataItem(kSession, ref);
    EXPECT_EQ(t.Maps.GetPageValue(kSession, refA.PageNo), kPageValueUnused);
    EXPECT_TRUE(Pages->GetSession(kSession)->FreedPages.Contains(refA.PageNo));
    EXPECT_EQ(Raise([&] { t.Items.DeleteDataItem(kSession, refBlob, "F"); }).Code, 0);
}

// Writes and deletes in random order on shared pages, against a model of
// each page's items in stored order: a new item takes its page's lowest free
// number (gaps anywhere, the numbers past them in use), goes after the
// others, and the stored map, the free bytes and the page-map value agree
// with the model after every commit.
TEST_F(DataItemsTest, NewItemsTakeTheLowestFreeNumberOfTheirPage) {
    ItemTable& t = NewTable();
    std::mt19937 rng(11);
    struct Item {
        uint16_t ItemNo;
        std::vector<uint8_t> Bytes;
    };
    std::map<int32_t, std::vector<Item>> model;
    std::vector<TQVXDataItemRef> live;
    for (int round = 0; round < 6; ++round) {
        for (int op = 0; op < 300; ++op) {
            if (!live.empty() && rng() % 3 == 0) {
                const size_t pick = rng() % live.size();
                const TQVXDataItemRef ref = live[pick];
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
                t.Items.DeleteDataItem(kSession, ref);
                auto& items = model[ref.PageNo];
                std::erase_if(items, [&](const Item& i) { return i.ItemNo == ref.PageItemNo; });
                if (items.empty()) model.erase(ref.PageNo);
                continue;
            }
            const auto bytes = RandomBytes(rng, 1 + static_cast<int64_t>(rng() % 120));
            const auto size = static_cast<int64_t>(bytes.size());
            const TQVXDataItemRef ref =
                t.Items.WriteDataItem(kSession, {-1, size, size}, true, bytes.data());
            auto& items = model[ref.PageNo];
            std::set<uint16_t> used;
            for (const Item& i : items) used.insert(i.ItemNo);
            uint16_t lowest = 0;
            while (used.count(lowest)) ++lowest;
            ASSERT_EQ(ref.PageItemNo, lowest) << "round " << round << " op " << op;
            items.push_back({lowest, bytes});
            live.push_back(ref);
        }
        Commit(t);
        for (const auto& [pageNo, items] : model) {
            const DecodedItemPage page = DecodeItemPage(FilePage(pageNo).data(), kPD);
            ASSERT_EQ(page.Items.size(), items.size()) << "page " << pageNo;
            int32_t used = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                EXPECT_EQ(page.Items[i].ItemNo, items[i].ItemNo);
                EXPECT_EQ(page.Items[i].Offset, used);
                EXPECT_EQ(page.Items[i].Stored, items[i].Bytes);
                used += 20 + static_cast<int32_t>(items[i].Bytes.size());
            }
            EXPECT_EQ(page.FreeBytes, kPD - 2 - 4 * static_cast<int32_t>(items.size()) - used);
            EXPECT_EQ(FileMapEntry(t, pageNo).Value, page.FreeBytes);
        }
    }
    EXPECT_GT(model.size(), 3u);
}

TEST_F(DataItemsTest, DeletingAChainFreesEveryPage) {
    ItemTable& t = NewTable();
    std::mt19937 rng(3);
    const auto bytes = RandomBytes(rng, 3 * kPD);
    const auto ref = t.Items.WriteDataItem(kSession, {2, 1, 3 * kPD}, false, bytes.data());
    Commit(t);
    std::vector<int32_t> chain;
    for (int32_t p = ref.PageNo; p != -1; p = DecodePageHeader(FilePage(p).data()).Next)
        chain.push_back(p);
    ASSERT_EQ(chain.size(), 4u);
    t.Items.DeleteDataItem(kSession, ref);
    for (int32_t p : chain) {
        EXPECT_EQ(t.Maps.GetPageValue(kSession, p), kPageValueUnused);
        EXPECT_TRUE(Pages->GetSession(kSession)->FreedPages.Contains(p));
    }
    EXPECT_EQ(Pages->GetSession(kSession)->FreedPages.Count(), 4);
}

// ---- fields ----

void SetField(TQVXFieldDef& field, uint8_t advanced, int32_t size, uint8_t algorithm = caNone,
              uint8_t mode = 0) {
    field.Name = "F";
    field.SetDataType(advanced, size);
    field.MemoryOffset = 4;
    field.DiskOffset = 2;
    field.BlobCompressionAlgorithm = algorithm;
    field.BlobCompressionMode = mode;
}

// The stored terminator-ended text of a string value.
std::vector<uint8_t> TextBytes(const std::u16string& text, bool wide) {
    std::vector<uint8_t> v;
    for (char16_t ch : text) {
        v.push_back(static_cast<uint8_t>(ch));
        if (wide) v.push_back(static_cast<uint8_t>(ch >> 8));
    }
    v.push_back(0);
    if (wide) v.push_back(0);
    return v;
}

TEST_F(DataItemsTest, StringFieldsRoundTripWithEveryCodec) {
    ItemTable& t = NewTable();
    std::mt19937 rng(99);
    const std::vector<std::pair<uint8_t, uint8_t>> codecs = {
        {caNone, 0}, {caZLIB, 6}, {caBZIP, 1}, {caPPM, 4}};
    for (bool wide : {false, true}) {
        for (const auto& [algorithm, mode] : codecs) {
            TQVXFieldDef field;
            SetField(field, wide ? 4 : 2, 6000, algorithm, mode);
            for (int32_t length : {0, 1, 37, 2100, 4100, 6000}) {
                SCOPED_TRACE(std::to_string(wide) + "/" + std::to_string(algorithm) + "/" +
                             std::to_string(length));
                std::u16string text;
                for (int32_t i = 0; i < length; ++i)
                    text.push_back(
                        static_cast<char16_t>(wide ? 0x20 + rng() % 0x500 : 'a' + rng() % 6));
                const auto plain = TextBytes(text, wide);
                std::vector<uint8_t> record(
                    static_cast<size_t>(field.MemoryOffset + field.MemoryDataSize), 0xEE);
                std::memcpy(record.data() + field.MemoryOffset, plain.data(), plain.size());
                std::vector<uint8_t> image(16, 0);
                t.Items.WriteFieldItem(kSession, field, record.data(), image.data());

                TQVXDataItemHeader header;
                const auto ref = ReadDataItemRef(image.data() + field.DiskOffset);
                const auto stored = t.Items.ReadDataItem(kSession, ref, header);
                EXPECT_EQ(header.BlockCount, -1);
                EXPECT_EQ(header.Size, static_cast<int64_t>(plain.size()));  // 1 or 2 for ""
                EXPECT_EQ(header.StoredSize, static_cast<int64_t>(stored.size()));
                if (algorithm == caNone) {
                    EXPECT_EQ(stored, plain);
                }
                if (algorithm == caZLIB) {  // the stored bytes are a zlib stream of the text
                    std::vector<uint8_t> inflated(plain.size() + 16);
                    uLongf outLen = inflated.size();
                    ASSERT_EQ(uncompress(inflated.data(), &outLen, stored.data(), stored.size()),
                              Z_OK);
                    inflated.resize(outLen);
                    EXPECT_EQ(inflated, plain);
                }
                std::vector<uint8_t> loaded(record.size(), 0x5A);
                t.Items.LoadFieldItem(kSession, field, image.data(), loaded.data());
                EXPECT_TRUE(
                    std::equal(plain.begin(), plain.end(), loaded.begin() + field.MemoryOffset));
                t.Items.DeleteFieldItem(kSession, field, image.data());
            }
        }
    }
    EXPECT_EQ(t.Maps.GetRecordCount(), 0);
}

// A compressed string written with the codec and mode it was just read with
// (a row copied into another table) takes the stored bytes it was read from,
// whichever table they lie in: a source whose stream differs from what the
// field's own compression would make shows it. Another mode, another codec
// or another text is compressed anew; an item the field's own compression
// made is copied byte for byte.
TEST_F(DataItemsTest, AStringWrittenAsItWasReadKeepsItsStoredBytes) {
    ItemTable& source = NewTable();
    ItemTable& target = NewTable();
    TQVXFieldDef field;
    SetField(field, 2, 100, caZLIB, 6);
    // The texts stored as zlib streams of level 0 (stored blocks), which
    // level 6 never makes.
    const std::vector<std::string> texts = {"Abebe Bikila", "Ethiopia Ethiopia Ethiopia",
                                            "Rome 1960"};
    std::vector<std::vector<uint8_t>> streams;
    std::vector<std::vector<uint8_t>> images;
    for (const std::string& text : texts) {
        const auto* plain = reinterpret_cast<const uint8_t*>(text.c_str());
        std::vector<uint8_t> stream(compressBound(text.size() + 1));
        uLongf length = stream.size();
        ASSERT_EQ(compress2(stream.data(), &length, plain, text.size() + 1, 0), Z_OK);
        stream.resize(length);
        streams.push_back(stream);
        const TQVXDataItemHeader header{kStringItemBlockCount,
                                        static_cast<int64_t>(text.size() + 1),
                                        static_cast<int64_t>(stream.size())};
        images.emplace_back(16, 0);
        WriteDataItemRef(images.back().data() + field.DiskOffset,
                         source.Items.WriteDataItem(kSession, header, true, stream.data()));
    }
    auto record = [&](const std::string& text) {
        std::vector<uint8_t> r(static_cast<size_t>(field.MemoryOffset + field.MemoryDataSize), 0);
        std::memcpy(r.data() + field.MemoryOffset, text.c_str(), text.size() + 1);
        return r;
    };
    auto written = [&](const TQVXFieldDef& as, const std::string& text) {
        std::vector<uint8_t> image(16, 0);
        target.Items.WriteFieldItem(kSession, as, record(text).data(), image.data());
        TQVXDataItemHeader header;
        auto stored = target.Items.ReadDataItem(
            kSession, ReadDataItemRef(image.data() + as.DiskOffset), header);
        EXPECT_EQ(header.Size, static_cast<int64_t>(text.size() + 1));
        EXPECT_EQ(header.StoredSize, static_cast<int64_t>(stored.size()));
        std::vector<uint8_t> loaded(static_cast<size_t>(as.MemoryOffset + as.MemoryDataSize), 0x5A);
        target.Items.LoadFieldItem(kSession, as, image.data(), loaded.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.data() + as.MemoryOffset)),
                  text);
        return stored;
    };
    // A row of three texts read, then written in another order.
    for (const auto& image : images) {
        std::vector<uint8_t> loaded = record("");
        source.Items.LoadFieldItem(kSession, field, image.data(), loaded.data());
    }
    for (size_t i : {2u, 0u, 1u}) EXPECT_EQ(written(field, texts[i]), streams[i]) << texts[i];

    TQVXFieldDef otherMode;
    SetField(otherMode, 2, 100, caZLIB, 9);
    TQVXFieldDef otherCodec;
    SetField(otherCodec, 2, 100, caBZIP, 1);
    // Each case reads its text's source item first; the last text differs
    // from the one read in its last byte (the load in written() checks it).
    const struct {
        const TQVXFieldDef& as;
        size_t read;
        std::string text;
    } anew[] = {{otherMode, 0, texts[0]}, {otherCodec, 1, texts[1]}, {field, 2, "Rome 1961"}};
    for (const auto& c : anew) {
        std::vector<uint8_t> loaded = record("");
        source.Items.LoadFieldItem(kSession, field, images[c.read].data(), loaded.data());
        EXPECT_NE(written(c.as, c.text), streams[c.read]) << c.text;
    }

    // What the field's compression wrote (a text read nowhere yet) goes
    // across unchanged.
    const std::string fresh = "Tokyo 1964, Tokyo 1964";
    std::vector<uint8_t> own(16, 0);
    source.Items.WriteFieldItem(kSession, field, record(fresh).data(), own.data());
    TQVXDataItemHeader header;
    const auto ownStored =
        source.Items.ReadDataItem(kSession, ReadDataItemRef(own.data() + field.DiskOffset), header);
    std::vector<uint8_t> loaded = record("");
    source.Items.LoadFieldItem(kSession, field, own.data(), loaded.data());
    EXPECT_EQ(written(field, fresh), ownStored);
}

// A codec that fails is reported, before anything is written or while a
// value is read, never taken for a value.
TEST_F(DataItemsTest, CodecFailuresAreReported) {
    ItemTable& t = NewTable();
    TQVXFieldDef field;
    SetField(field, 2, 100, 9, 0);  // no such algorithm
    std::vector<uint8_t> record(static_cast<size_t>(field.MemoryOffset + field.MemoryDataSize), 0);
    std::memcpy(record.data() + field.MemoryOffset, "value", 6);
    std::vector<uint8_t> image(16, 0);
    const int32_t tracked = t.Maps.TrackedPageCount();
    EXPECT_EQ(Raise([&] {
                  t.Items.WriteFieldItem(kSession, field, record.data(), image.data());
              }).Message,
              "Error - cannot compress string value. TableName = 'T1', FieldName = 'F', Size = 6, "
              "StoredSize = 0 - Native error: 10553");
    EXPECT_EQ(t.Maps.TrackedPageCount(), tracked);

    // Stored plain, read as if compressed with an algorithm that is not there.
    field.BlobCompressionAlgorithm = caNone;
    t.Items.WriteFieldItem(kSession, field, record.data(), image.data());
    field.BlobCompressionAlgorithm = 9;
    EXPECT_EQ(
        Raise([&] { t.Items.LoadFieldItem(kSession, field, image.data(), record.data()); }).Code,
        kStringCodecError);
}

// A text filling its place without a terminator is cut as a longer text is
// when the field is set, so that it loads back.
TEST_F(DataItemsTest, ATextWithoutTerminatorIsCutToItsField) {
    ItemTable& t = NewTable();
    TQVXFieldDef field;
    SetField(field, 2, 5);
    std::vector<uint8_t> record(static_cast<size_t>(field.MemoryOffset + field.MemoryDataSize),
                                'x');
    std::vector<uint8_t> image(16, 0);
    t.Items.WriteFieldItem(kSession, field, record.data(), image.data());
    TQVXDataItemHeader header;
    const auto stored = t.Items.ReadDataItem(kSession, ReadDataItemRef(image.data() + 2), header);
    EXPECT_EQ(header.Size, field.MemoryDataSize);
    EXPECT_EQ(stored, (std::vector<uint8_t>{'x', 'x', 'x', 'x', 'x', 0}));
    std::vector<uint8_t> loaded(record.size(), 0x77);
    t.Items.LoadFieldItem(kSession, field, image.data(), loaded.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.data() + field.MemoryOffset)),
              "xxxxx");
}

TEST_F(DataItemsTest, BLOBFieldsStoreTheirBlockUnchanged) {
    ItemTable& t = NewTable();
    TQVXFieldDef field;
    SetField(field, 31, 0);
    std::mt19937 rng(5);
    const int64_t handlesBefore = BLOBBlockHandles().Count();
    for (int64_t length : {int64_t{0}, int64_t{300}, int64_t{9000}}) {
        const auto form = RandomBytes(rng, length);
        std::vector<uint8_t> record(32, 0);
        uint8_t* block = AttachNewBLOBBlock(record.data(), field, length);
        WriteBLOBBlockHead(block, {2, length * 3});
        if (length)
            std::memcpy(block + kBLOBBlockHeadSize, form.data(), static_cast<size_t>(length));
        WriteBLOBSlotMarker(record.data(), field, kBLOBMarkerEdit);
        const std::vector<uint8_t> edited = record;
        std::vector<uint8_t> image(16, 0);
        EXPECT_TRUE(t.Items.WriteFieldItem(kSession, field, record.data(), image.data()));

        // The block stays the record buffer's until the record's write is done.
        EXPECT_EQ(record, edited);
        EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore + 1);
        const auto ref = ReadDataItemRef(image.data() + field.DiskOffset);
        TQVXDataItemHeader header;
        EXPECT_EQ(t.Items.ReadDataItem(kSession, ref, header), form);
        EXPECT_EQ(header, (TQVXDataItemHeader{2, length * 3, length}));
        EXPECT_EQ(t.Maps.GetPageInfo(kSession, ref.PageNo).Kind, kPageKindBLOBItems);
        ReleaseBLOBBlock(ReadBLOBSlotHandle(record.data(), field));

        // Stored already: the reference is copied and nothing is written.
        WriteDataItemRef(record.data() + field.MemoryOffset, ref);
        WriteBLOBSlotMarker(record.data(), field, kBLOBMarkerStored);
        const int32_t tracked = t.Maps.TrackedPageCount();
        std::vector<uint8_t> again(16, 0);
        EXPECT_FALSE(t.Items.WriteFieldItem(kSession, field, record.data(), again.data()));
        EXPECT_EQ(ReadDataItemRef(again.data() + field.DiskOffset), ref);
        EXPECT_EQ(t.Maps.TrackedPageCount(), tracked);
    }
    EXPECT_EQ(BLOBBlockHandles().Count(), handlesBefore);
}

// ---- damage ----

// The map entry of the first item of a small item page's data area.
uint8_t* FirstEntry(uint8_t* data) {
    return data + kPD - 2 - 4 * le::GetU16(data + kPD - 2);
}

// Writes one small string item, one chain and one compressed string, then
// lets a case damage the committed pages through the cache's page objects.
class DamagedItemsTest : public DataItemsTest {
  protected:
    void SetUp() override {
        DataItemsTest::SetUp();
        T = &NewTable();
        std::mt19937 rng(11);
        SmallBytes = RandomBytes(rng, 200);
        Small = T->Items.WriteDataItem(kSession, {-1, 200, 200}, true, SmallBytes.data());
        Second = T->Items.WriteDataItem(kSession, {-1, 50, 50}, true, SmallBytes.data());
        ChainBytes = RandomBytes(rng, 3 * kPD);
        Chain = T->Items.WriteDataItem(kSession, {-1, 3 * kPD, 3 * kPD}, true, ChainBytes.data());
        SetField(Field, 2, 3000, caZLIB, 6);
        std::vector<uint8_t> record(static_cast<size_t>(Field.MemoryOffset + Field.MemoryDataSize),
                                    0);
        std::memset(record.data() + Field.MemoryOffset, 'q', 2000);
        Image.assign(16, 0);
        T->Items.WriteFieldItem(kSession, Field, record.data(), Image.data());
        Packed = ReadDataItemRef(Image.data() + Field.DiskOffset);
        Commit(*T);
    }

    // Changes the page's bytes as this session will read them.
    void Damage(int32_t pageNo, const std::function<void(uint8_t* data)>& change) {
        TQVXPage* page = Pages->GetPage(kSession, pageNo);
        change(page->GetData());
        page->SetDirty(true);
        Pages->ReleasePage(page);
    }

    int32_t ChainPage(int i) {
        int32_t p = Chain.PageNo;
        while (i-- > 0) p = DecodePageHeader(FilePage(p).data()).Next;
        return p;
    }

    ItemTable* T = nullptr;
    std::vector<uint8_t> SmallBytes, ChainBytes, Image;
    TQVXDataItemRef Small, Second, Chain, Packed;
    TQVXFieldDef Field;
};

TEST_F(DamagedItemsTest, DamagedSizesAndLinksEndInTheirErrors) {
    struct Case {
        const char* Name;
        std::function<void()> Change;
        std::function<void()> Read;
        int32_t Code;
    };
    auto readSmall = [&] {
        TQVXDataItemHeader h;
        T->Items.ReadDataItem(kSession, Small, h);
    };
    auto readChain = [&] {
        TQVXDataItemHeader h;
        T->Items.ReadDataItem(kSession, Chain, h);
    };
    auto loadField = [&] {
        std::vector<uint8_t> record(static_cast<size_t>(Field.MemoryOffset + Field.MemoryDataSize));
        T->Items.LoadFieldItem(kSession, Field, Image.data(), record.data());
    };
    auto small = [&](auto f) { return [&, f] { Damage(Small.PageNo, f); }; };
    auto chainPage = [&](int i, auto f) { return [&, i, f] { Damage(ChainPage(i), f); }; };
    // Changes the compressed string's item, wherever it lies on its page.
    auto packed = [&](auto f) {
        return [&, f] {
            Damage(Packed.PageNo, [&](uint8_t* d) {
                for (const auto& item : DecodeItemPage(d - 40, kPD).Items)
                    if (item.ItemNo == Packed.PageItemNo) f(d + item.Offset);
            });
        };
    };
    const Case cases[] = {
        {"stored size above the entry", small([](uint8_t* d) { le::PutI64(d + 12, 201); }),
         readSmall, 10538},
        {"stored size huge", small([](uint8_t* d) { le::PutI64(d + 12, int64_t{1} << 40); }),
         readSmall, 10538},
        {"stored size negative", small([](uint8_t* d) { le::PutI64(d + 12, -5); }), readSmall,
         10538},
        {"no items", small([](uint8_t* d) { le::PutU16(d + kPD - 2, 0); }), readSmall, 10537},
        {"count past the page", small([](uint8_t* d) { le::PutU16(d + kPD - 2, 0xFFFF); }),
         readSmall, 10548},
        {"lengths past the page", small([](uint8_t* d) { le::PutU16(FirstEntry(d) + 2, 0xF000); }),
         readSmall, kDamagedItemPageError},
        {"item length below a header", small([](uint8_t* d) { le::PutU16(FirstEntry(d) + 2, 7); }),
         readSmall, 10538},
        {"item missing", small([](uint8_t* d) { le::PutU16(FirstEntry(d), 9); }), readSmall, 10549},
        {"wrong page type", small([](uint8_t* d) { le::PutU16(d - 40 + 8, ptRecordPage); }),
         readSmall, 10536},
        {"chain size huge", chainPage(0, [](uint8_t* d) { le::PutI64(d + 12, int64_t{1} << 50); }),
         readChain, 10538},
        {"chain size negative", chainPage(0, [](uint8_t* d) { le::PutI64(d + 12, -1); }), readChain,
         10538},
        {"chain cut short", chainPage(1, [](uint8_t* d) { le::PutI32(d - 40 + 10, -1); }),
         readChain, 10538},
        {"chain loops back",
         chainPage(2, [&](uint8_t* d) { le::PutI32(d - 40 + 10, Chain.PageNo); }), readChain,
         10538},
        {"chain loops on itself",
         chainPage(1, [&](uint8_t* d) { le::PutI32(d - 40 + 10, ChainPage(1)); }), readChain,
         10538},
        {"compressed bytes damaged", packed([](uint8_t* d) {
             for (int i = 0; i < 8; ++i) d[20 + 2 + i] ^= 0x5A;
         }),
         loadField, kStringCodecError},
        {"string longer than its field", packed([](uint8_t* d) { le::PutI64(d + 4, 3002); }),
         loadField, 10538},
        {"string shorter than said", packed([](uint8_t* d) { le::PutI64(d + 4, 1500); }), loadField,
         kStringCodecError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        EXPECT_EQ(Raise(c.Read).Code, c.Code);
        Pages->RollbackPages(kSession);
        // Undamaged again.
        readSmall();
        readChain();
        loadField();
    }
}

// A small item page's map that passed its checks is not checked whole again
// while its page object stays clean, but is once the page changed in memory
// or was read from the file again: an entry past the item read that runs
// off the page still raises.
TEST_F(DamagedItemsTest, AMapCheckedOnceIsCheckedAgainOnceItsBytesMayHaveChanged) {
    ASSERT_EQ(Second.PageNo, Small.PageNo);
    auto readSmall = [&] {
        TQVXDataItemHeader h;
        return T->Items.ReadDataItem(kSession, Small, h);
    };
    // Where, from the data area on, the length of the page's last map entry
    // lies; that entry comes after the small item's.
    std::vector<uint8_t> stored = FilePage(Small.PageNo);
    uint8_t* data = stored.data() + 40;
    ASSERT_GE(le::GetU16(data + kPD - 2), 2);
    ASSERT_EQ(le::GetU16(FirstEntry(data)), Small.PageItemNo);
    const int32_t lastLength = kPD - 2 - 4 + 2;
    auto offEnd = [&](uint8_t* d) { le::PutU16(d + lastLength, 0xF000); };

    for (int i = 0; i < 2; ++i) EXPECT_EQ(readSmall(), SmallBytes);
    Damage(Small.PageNo, offEnd);
    EXPECT_EQ(Raise(readSmall).Code, kDamagedItemPageError);
    Pages->RollbackPages(kSession);
    EXPECT_EQ(readSmall(), SmallBytes);

    {
        std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(Pages->GetPageOffset(Small.PageNo) + 40 + lastLength);
        const char bytes[2] = {0x00, static_cast<char>(0xF0)};
        file.write(bytes, 2);
    }
    Pages->ClearCache();
    EXPECT_EQ(Raise(readSmall).Code, kDamagedItemPageError);
}

// A page map that promises room a page does not have, or a caller's buffer
// smaller than the item, stops the operation before a byte is written.
TEST_F(DamagedItemsTest, WritesAndReadsNeverPassTheirRoom) {
    T->Maps.SetPageValue(kSession, Small.PageNo, true, 4040);
    const std::vector<uint8_t> bytes(4000, 1);
    EXPECT_EQ(Raise([&] {
                  T->Items.WriteDataItem(kSession, {-1, 4000, 4000}, true, bytes.data());
              }).Code,
              kDamagedItemPageError);
    // Nor is a page of another table or kind written into.
    const std::vector<uint8_t> small(100, 2);
    for (const auto& change : std::vector<std::function<void(uint8_t*)>>{
             [](uint8_t* d) { le::PutI32(d - 40 + 22, 99); },
             [](uint8_t* d) { le::PutU16(d - 40 + 8, ptRecordPage); }}) {
        Pages->RollbackPages(kSession);
        T->Maps.ReadMapFile(kSession);
        Damage(Small.PageNo, change);
        EXPECT_EQ(Raise([&] {
                      T->Items.WriteDataItem(kSession, {-1, 100, 100}, true, small.data());
                  }).Code,
                  kDamagedItemPageError);
    }
    Pages->RollbackPages(kSession);
    std::vector<uint8_t> buffer(199);
    EXPECT_EQ(Raise([&] { T->Items.ReadDataItemInto(kSession, Small, buffer.data(), 199); }).Code,
              10538);
    buffer.resize(200);
    EXPECT_EQ(T->Items.ReadDataItemInto(kSession, Small, buffer.data(), 200).StoredSize, 200);
    EXPECT_EQ(buffer, SmallBytes);
}

TEST_F(DamagedItemsTest, ReferencesOutsideTheFileAreRefused) {
    const int32_t pageCount = Pages->GetPageCount();
    TQVXDataItemHeader h;
    for (const TQVXDataItemRef ref :
         {TQVXDataItemRef{-1, 0}, TQVXDataItemRef{-77, 0}, TQVXDataItemRef{pageCount + 5, 0}}) {
        SCOPED_TRACE(ref.PageNo);
        T->Items.RepairMode = false;
        EXPECT_NE(Raise([&] { T->Items.ReadDataItem(kSession, ref, h); }).Code, 0);
        T->Items.RepairMode = true;
        EXPECT_EQ(Raise([&] { T->Items.ReadDataItem(kSession, ref, h); }).Message,
                  "Invalid PageNo = " + std::to_string(ref.PageNo) + " - Native error: 10248");
    }
    Damage(ChainPage(1), [&](uint8_t* d) { le::PutI32(d - 40 + 10, pageCount); });
    EXPECT_EQ(Raise([&] { T->Items.ReadDataItem(kSession, Chain, h); }).Code, 10247);
    T->Items.RepairMode = false;
    EXPECT_NE(Raise([&] { T->Items.ReadDataItem(kSession, Chain, h); }).Code, 0);
}

// Random bit and byte damage anywhere in the item pages (headers included):
// every read gives a value or raises the engine's error, and never runs
// away, reads or writes out of bounds, or leaks (the sanitizers watch).
TEST_F(DamagedItemsTest, RandomDamageGivesAValueOrAnEngineError) {
    std::set<int32_t> itemPages{Small.PageNo, Second.PageNo, Packed.PageNo};
    for (int i = 0; i < 4; ++i) itemPages.insert(ChainPage(i));
    const std::vector<int32_t> pages(itemPages.begin(), itemPages.end());
    const uint64_t seed = EnvNumber("QVX_ITEM_DAMAGE_SEED", 20261214);
    const uint64_t rounds = EnvNumber("QVX_ITEM_DAMAGE_ROUNDS", 600);
    std::mt19937_64 rng(seed);
    int failures = 0, values = 0;
    auto attempt = [&](const std::function<void()>& call) {
        try {
            call();
            ++values;
        } catch (const EQVXException&) {
            ++failures;
        }
    };
    for (uint64_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        const int hits = 1 + static_cast<int>(rng() % 4);
        for (int h = 0; h < hits; ++h) {
            const int32_t pageNo = pages[rng() % pages.size()];
            // Most damage goes to the places sizes and links live.
            const int where = static_cast<int>(rng() % 4);
            int32_t offset = static_cast<int32_t>(rng() % 4096);
            if (where == 0) offset = static_cast<int32_t>(rng() % 60);
            if (where == 1) offset = 4096 - 1 - static_cast<int32_t>(rng() % 40);
            const bool flip = rng() % 2 == 0;
            const auto bit = static_cast<uint8_t>(1u << (rng() % 8));
            const auto byte = static_cast<uint8_t>(rng());
            Damage(pageNo, [&](uint8_t* d) {
                uint8_t& b = (d - 40)[offset];
                b = flip ? static_cast<uint8_t>(b ^ bit) : byte;
            });
        }
        for (const auto& ref : {Small, Second, Chain}) {
            attempt([&] {
                TQVXDataItemHeader h;
                T->Items.ReadDataItem(kSession, ref, h);
            });
            attempt([&] {
                std::vector<uint8_t> buffer(300);
                T->Items.ReadDataItemInto(kSession, ref, buffer.data(), 300);
            });
        }
        attempt([&] {
            std::vector<uint8_t> record(
                static_cast<size_t>(Field.MemoryOffset + Field.MemoryDataSize));
            T->Items.LoadFieldItem(kSession, Field, Image.data(), record.data());
        });
        if (round % 3 == 0) {
            for (const auto& ref : {Small, Chain, Packed})
                attempt([&] { T->Items.DeleteDataItem(kSession, ref); });
        }
        Pages->RollbackPages(kSession);
        T->Maps.ReadMapFile(kSession);
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(values, 0);
    RecordProperty("damaged_reads_with_value", values);
    RecordProperty("damaged_reads_refused", failures);
}

}  // namespace
}  // namespace qvx
