// Images whose damage lies in the index pages alone: every load either gives
// a table whose indexes can be walked and that can be deleted, or raises;
// nothing crashes and nothing stays allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/btree_page.h"
#include "engine/storage/database_data.h"
#include "engine/storage/tests/memory_table_stream_test_support.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

using testing::MemoryTableCursor;

constexpr int32_t kDamagedIndexPage = 10375;
constexpr int32_t kRows = 40;
// Wide enough that a page holds 4 entries: 40 rows make three levels.
constexpr int32_t kWideKeySize = 900;

// Where an allocated index page lies in the image, and how far its entries go.
struct IndexPageSpan {
    int32_t PageNo;
    size_t Offset;       // of the page block in the image
    size_t UsedSize;     // header and entries
    int32_t EntrySize;
    int32_t KeySize;
    bool Leaf;
};

class MemoryIndexDamage : public testing::MemoryStreamTableTest {
  protected:
    void SetUp() override { Image = WideImage(); }

    // "Wide": ID int32 primary key, NAME string(400) with its own index, N
    // int32 with a third; no BLOB field, so the page blocks lie right before
    // the record store form and the records.
    std::vector<uint8_t> WideImage() {
        TQVXFieldDefs fields;
        AddField(fields, "ID", BaseToAdvancedFieldType(bftInt32), 0);
        AddField(fields, "NAME", BaseToAdvancedFieldType(bftString), kWideKeySize);
        AddField(fields, "N", BaseToAdvancedFieldType(bftInt32), 0);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK", "ID", true);
        AddIndex(indexes, "BY_NAME", "NAME", false);
        AddIndex(indexes, "BY_N", "N", false);
        TQVXConstraintDefs constraints;
        {
            MemoryTableCursor cursor(Session, "Wide");
            cursor.MemoryTableAllocBy = 10;
            cursor.CreateTable(&fields, &indexes, &constraints);
            cursor.Open(nullptr, nullptr, nullptr);
            for (int32_t i = 0; i < kRows; ++i) {
                cursor.BeginInsert();
                cursor.SetInt32(0, (i * 37) % kRows);
                cursor.SetText(1, "N" + std::to_string((i * 53) % 97));
                if (i % 5) cursor.SetInt32(2, i % 7);
                cursor.PostRecord(true);
                EXPECT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
            }
        }
        TQVXMemoryTableData& table = Table("Wide");
        TQVXMemoryStream stream;
        table.SaveToStream(stream, caNone, 0, 0, false);
        std::vector<uint8_t> image = Bytes(stream);
        FindIndexPages(table, image);
        table.DeleteTable(&Session, false, false);
        return image;
    }

    void FindIndexPages(TQVXMemoryTableData& table, const std::vector<uint8_t>& image) {
        const TQVXMemoryRecordManager& records = *table.MemoryRecords();
        const TQVXMemoryPageManager& pages = *table.PageManager;
        const size_t recordPart = static_cast<size_t>(records.RecordCount) * records.RecordSize +
                                  13 + static_cast<size_t>(records.SlotMapSize());
        const size_t blocks = image.size() - recordPart -
                              static_cast<size_t>(pages.GetCapacity()) * kMemoryPageSize;
        for (int32_t p = 0; p < pages.GetCapacity(); ++p) {
            if (!pages.IsPageAllocated(p)) continue;
            const uint8_t* block = pages.StorageBlock(p);
            const size_t at = blocks + static_cast<size_t>(p) * kMemoryPageSize;
            ASSERT_EQ(std::memcmp(&image[at], block, kMemoryPageSize), 0) << "page " << p;
            IndexPageSpan span;
            span.PageNo = p;
            span.Offset = at;
            span.Leaf = block[1] != 0;
            span.KeySize = le::GetU16(block + 12);
            span.EntrySize = span.KeySize + (span.Leaf ? kBTreeLeafPayloadSize : kBTreeNodePayloadSize);
            span.UsedSize = kBTreeNodeHeaderSize +
                            static_cast<size_t>(le::GetU16(block + 14)) * span.EntrySize;
            Spans.push_back(span);
            if (!span.Leaf) ++InnerPages;
        }
        ASSERT_GE(InnerPages, 3) << "the wide index has more than two levels";
        WideRootPageNo = table.IndexManager->IndexDefs.FindIndexDef("BY_NAME")->RootPageNo;
    }

    // Loads through the database. A table that loads must show every index
    // in full both ways, pass the B-tree's own check, and delete cleanly;
    // afterwards nothing stays allocated. True when it loaded.
    bool TryLoad(const std::vector<uint8_t>& image, int32_t* code = nullptr) {
        TQVXMemoryStream stream;
        Assign(stream, image);
        const int64_t memoryBefore = MemoryManager().MemoryUsed();
        bool loaded = false;
        try {
            Load(stream);
            loaded = true;
        } catch (const EQVXException& e) {
            if (code) *code = e.NativeError;
        } catch (const EPlatformError&) {
            if (code) *code = -1;
        }
        if (loaded) {
            TQVXMemoryTableData& table = Table("Wide");
            for (const char* index : {"PK", "BY_NAME", "BY_N"}) {
                SCOPED_TRACE(index);
                MemoryTableCursor cursor(Session, "Wide");
                cursor.Open(nullptr, nullptr, nullptr);
                cursor.SetIndexName(index);
                int32_t forward = 0, backward = 0;
                cursor.SetToBegin();
                while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) ++forward;
                cursor.SetToEnd();
                while (cursor.GetRecord(kCursorGetPrior) == kCursorRecordFound) ++backward;
                EXPECT_EQ(forward, kRows);
                EXPECT_EQ(backward, kRows);
                auto& btree = static_cast<TQVXBTreeIndex&>(
                    table.IndexManager->GetIndex(cursor.IndexID));
                EXPECT_NO_THROW(btree.CheckIntegrity(kNoSessionID));
            }
            EXPECT_NO_THROW(table.DeleteTable(&Session, false, false));
        }
        EXPECT_EQ(Engine.Database->FindTableDataByName("Wide"), nullptr);
        EXPECT_EQ(MemoryManager().MemoryUsed(), memoryBefore);
        return loaded;
    }

    std::vector<uint8_t> Image;
    std::vector<IndexPageSpan> Spans;
    int32_t InnerPages = 0;
    int32_t WideRootPageNo = -1;
};

TEST_F(MemoryIndexDamage, TheUndamagedImageLoads) {
    EXPECT_TRUE(TryLoad(Image));
}

// Every byte that gives an index page its shape: the node header, each inner
// entry's child number, and of the leaves' entries the first and the last
// (their record IDs), each with the null byte of its key. Each byte is
// changed one of three ways in turn.
TEST_F(MemoryIndexDamage, EveryStructuralByteChangedLoadsOrIsRefused) {
    std::vector<size_t> structural;
    for (const IndexPageSpan& span : Spans) {
        for (size_t b = 0; b < kBTreeNodeHeaderSize; ++b) structural.push_back(span.Offset + b);
        const size_t last = span.UsedSize - span.EntrySize;
        for (size_t e = kBTreeNodeHeaderSize; e < span.UsedSize; e += span.EntrySize) {
            if (span.Leaf && e != kBTreeNodeHeaderSize && e != last) continue;
            structural.push_back(span.Offset + e);
            for (size_t b = span.KeySize; b < static_cast<size_t>(span.EntrySize); ++b)
                structural.push_back(span.Offset + e + b);
        }
    }
    uint8_t (*const changes[])(uint8_t) = {
        [](uint8_t v) -> uint8_t { return v ^ 0x01; },
        [](uint8_t v) -> uint8_t { return v ^ 0x80; },
        [](uint8_t v) -> uint8_t { return v == 0xFF ? 0x00 : 0xFF; },
    };
    int loaded = 0;
    for (size_t k = 0; k < structural.size(); ++k) {
        std::vector<uint8_t> damaged = Image;
        uint8_t& byte = damaged[structural[k]];
        byte = changes[k % 3](byte);
        SCOPED_TRACE(structural[k]);
        int32_t code = 0;
        if (TryLoad(damaged, &code)) {
            ++loaded;
        } else {
            EXPECT_EQ(code, kDamagedIndexPage);
        }
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
    // Only the unused root-leaf mark may change and still load.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, static_cast<int>(structural.size()) / 10);
}

TEST_F(MemoryIndexDamage, SeededFlipsInIndexPagesLoadOrAreRefused) {
    const char* seedText = std::getenv("INDEX_DAMAGE_SEED");
    const uint32_t seed = seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 26u;
    const char* trialsText = std::getenv("INDEX_DAMAGE_TRIALS");
    const int trials = trialsText ? std::atoi(trialsText) : 300;
    SCOPED_TRACE("INDEX_DAMAGE_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> spanOf(0, Spans.size() - 1);
    for (int trial = 0; trial < trials; ++trial) {
        std::vector<uint8_t> damaged = Image;
        for (int flips = 1 + trial % 3; flips > 0; --flips) {
            const IndexPageSpan& span = Spans[spanOf(random)];
            const size_t at = span.Offset + random() % span.UsedSize;
            damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        SCOPED_TRACE(trial);
        TryLoad(damaged);
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
}

TEST_F(MemoryIndexDamage, ShapesNoBTreeWritesAreRefused) {
    const IndexPageSpan* rootOfWide = nullptr;
    const IndexPageSpan* leaf = nullptr;
    for (const IndexPageSpan& span : Spans) {
        if (span.PageNo == WideRootPageNo) rootOfWide = &span;
        if (span.Leaf && !leaf && Image[span.Offset] == 0) leaf = &span;
    }
    ASSERT_TRUE(rootOfWide && leaf);
    ASSERT_FALSE(rootOfWide->Leaf);
    auto child = [&](size_t entry) {
        return rootOfWide->Offset + kBTreeNodeHeaderSize + entry * rootOfWide->EntrySize +
               rootOfWide->KeySize;
    };
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"more entries than the page holds",
         [&](auto& i) { le::PutU16(&i[leaf->Offset + 14], 0xFFFF); }},
        {"a child past the store", [&](auto& i) { le::PutI32(&i[child(1)], 100000); }},
        {"a negative child", [&](auto& i) { le::PutI32(&i[child(0)], -2); }},
        {"a child named twice", [&](auto& i) { le::PutI32(&i[child(1)], le::GetI32(&i[child(0)])); }},
        {"the root as its own child", [&](auto& i) { le::PutI32(&i[child(0)], rootOfWide->PageNo); }},
        {"an inner node marked as leaf", [&](auto& i) { i[rootOfWide->Offset + 1] = 1; }},
        {"another key size", [&](auto& i) { le::PutU16(&i[leaf->Offset + 12], 20); }},
        {"extra bytes before the entries", [&](auto& i) { le::PutU16(&i[leaf->Offset + 16], 8); }},
        {"a second record ID per entry", [&](auto& i) { i[leaf->Offset + 11] = 1; }},
        {"an emptied leaf", [&](auto& i) { le::PutU16(&i[leaf->Offset + 14], 0); }},
        {"a sibling link to itself",
         [&](auto& i) { le::PutI32(&i[leaf->Offset + 6], leaf->PageNo); }},
        {"a record ID of no record",
         [&](auto& i) {
             le::PutI32(&i[leaf->Offset + kBTreeNodeHeaderSize + leaf->KeySize], 5000);
         }},
        {"a key that is not its record's",
         [&](auto& i) { i[leaf->Offset + kBTreeNodeHeaderSize + 2] ^= 0x20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged = Image;
        c.damage(damaged);
        int32_t code = 0;
        EXPECT_FALSE(TryLoad(damaged, &code));
        EXPECT_EQ(code, kDamagedIndexPage);
    }
}

}  // namespace
}  // namespace qvx
