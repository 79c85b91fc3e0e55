// Images of a MEMORY table whose damage lies in the index pages alone: every
// load either gives a table whose indexes can be walked and that can be
// deleted, or raises; nothing crashes and nothing stays allocated. The cases
// are typed tests over a driver that makes the table, loads an image and
// walks the loaded table through some cursor, so that the storage core's
// cursor double and the table-access layer's local cursor run the same cases:
//
//     struct Driver {
//         Driver();                                   // a fresh MEMORY engine and session
//         TQVXBaseSession& Session();
//         // Creates the table, opens a cursor and posts the rows through it.
//         void CreateAndFill(const std::string& name, TQVXFieldDefs&, TQVXIndexDefs&,
//                            int32_t allocBy, const std::vector<WideRow>& rows);
//         void Load(TStream& image);                  // for a cursor of the session
//         // Records read through the index forward and backward, and its ID.
//         WalkCounts Walk(const std::string& table, const std::string& index);
//     };
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/btree_page.h"
#include "engine/storage/database_data.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory_table_data.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx::testing {

constexpr int32_t kDamagedIndexPage = 10375;
constexpr int32_t kWideRows = 40;
// Wide enough that a page holds 4 entries: 40 rows make three levels.
constexpr int32_t kWideKeySize = 900;

// Field numbers of "Wide": ID int32 primary key, NAME string(kWideKeySize)
// with its own index, N int32 with a third.
struct WideRow {
    int32_t ID;
    std::string Name;
    std::optional<int32_t> N;
};

struct WalkCounts {
    int32_t Forward = 0;
    int32_t Backward = 0;
    int32_t IndexID = -1;
};

// Where an allocated index page lies in the image, and how far its entries go.
struct IndexPageSpan {
    int32_t PageNo;
    size_t Offset;    // of the page block in the image
    size_t UsedSize;  // header and entries
    int32_t EntrySize;
    int32_t KeySize;
    bool Leaf;
};

template <class Driver>
class MemoryIndexDamage : public ::testing::Test {
  protected:
    void SetUp() override { Image = WideImage(); }

    // No BLOB field, so the page blocks lie right before the record store
    // form and the records.
    std::vector<uint8_t> WideImage() {
        TQVXFieldDefs fields;
        AddField(fields, "ID", BaseToAdvancedFieldType(bftInt32), 0);
        AddField(fields, "NAME", BaseToAdvancedFieldType(bftString), kWideKeySize);
        AddField(fields, "N", BaseToAdvancedFieldType(bftInt32), 0);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "PK", "ID", true);
        AddIndex(indexes, "BY_NAME", "NAME", false);
        AddIndex(indexes, "BY_N", "N", false);
        std::vector<WideRow> rows;
        for (int32_t i = 0; i < kWideRows; ++i)
            rows.push_back({(i * 37) % kWideRows, "N" + std::to_string((i * 53) % 97),
                            i % 5 ? std::optional<int32_t>(i % 7) : std::nullopt});
        driver.CreateAndFill("Wide", fields, indexes, 10, rows);
        TQVXMemoryTableData& table = Table();
        TQVXMemoryStream stream;
        table.SaveToStream(stream, caNone, 0, 0, false);
        std::vector<uint8_t> image(stream.Memory(), stream.Memory() + stream.Size());
        FindIndexPages(table, image);
        table.DeleteTable(&driver.Session(), false, false);
        return image;
    }

    void FindIndexPages(TQVXMemoryTableData& table, const std::vector<uint8_t>& image) {
        const TQVXMemoryRecordManager& records = *table.MemoryRecords();
        const TQVXMemoryPageManager& pages = *table.PageManager;
        const size_t recordPart = static_cast<size_t>(records.RecordCount) * records.RecordSize +
                                  13 + static_cast<size_t>(records.SlotMapSize());
        const size_t blocks =
            image.size() - recordPart - static_cast<size_t>(pages.GetCapacity()) * kMemoryPageSize;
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
            span.EntrySize =
                span.KeySize + (span.Leaf ? kBTreeLeafPayloadSize : kBTreeNodePayloadSize);
            span.UsedSize =
                kBTreeNodeHeaderSize + static_cast<size_t>(le::GetU16(block + 14)) * span.EntrySize;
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
        if (!image.empty()) stream.WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
        stream.SetPosition(0);
        const int64_t memoryBefore = MemoryManager().MemoryUsed();
        bool loaded = false;
        try {
            driver.Load(stream);
            loaded = true;
        } catch (const EQVXException& e) {
            if (code) *code = e.NativeError;
        } catch (const EPlatformError&) {
            if (code) *code = -1;
        }
        if (loaded) {
            TQVXMemoryTableData& table = Table();
            for (const char* index : {"PK", "BY_NAME", "BY_N"}) {
                SCOPED_TRACE(index);
                const WalkCounts counts = driver.Walk("Wide", index);
                EXPECT_EQ(counts.Forward, kWideRows);
                EXPECT_EQ(counts.Backward, kWideRows);
                auto& btree =
                    static_cast<TQVXBTreeIndex&>(table.IndexManager->GetIndex(counts.IndexID));
                EXPECT_NO_THROW(btree.CheckIntegrity(kNoSessionID));
            }
            EXPECT_NO_THROW(table.DeleteTable(&driver.Session(), false, false));
        }
        EXPECT_EQ(EngineDatabases().MemoryDatabase()->FindTableDataByName("Wide"), nullptr);
        EXPECT_EQ(MemoryManager().MemoryUsed(), memoryBefore);
        return loaded;
    }

    static TQVXMemoryTableData& Table() {
        auto* table = static_cast<TQVXMemoryTableData*>(
            EngineDatabases().MemoryDatabase()->FindTableDataByName("Wide"));
        if (!table) throw std::logic_error("no table Wide");
        return *table;
    }
    static void AddField(TQVXFieldDefs& fields, const std::string& name, uint8_t advancedType,
                         int32_t size) {
        TQVXFieldDef& field = *fields.AddFieldDef();
        field.Name = name;
        field.SetDataType(advancedType, size);
    }
    static void AddIndex(TQVXIndexDefs& indexes, const std::string& name, const std::string& column,
                         bool primary) {
        TQVXIndexDef& index = *indexes.AddIndexDef();
        index.Name = name;
        index.Primary = primary;
        index.Unique = primary;
        index.SetColumnCount(1);
        index.GetColumn(0).FieldName = column;
    }

    Driver driver;
    std::vector<uint8_t> Image;
    std::vector<IndexPageSpan> Spans;
    int32_t InnerPages = 0;
    int32_t WideRootPageNo = -1;
};

TYPED_TEST_SUITE_P(MemoryIndexDamage);

TYPED_TEST_P(MemoryIndexDamage, TheUndamagedImageLoads) {
    EXPECT_TRUE(this->TryLoad(this->Image));
}

// Every byte that gives an index page its shape: the node header, each inner
// entry's child number, and of the leaves' entries the first and the last
// (their record IDs), each with the null byte of its key. Each byte is
// changed one of three ways in turn.
TYPED_TEST_P(MemoryIndexDamage, EveryStructuralByteChangedLoadsOrIsRefused) {
    std::vector<size_t> structural;
    for (const IndexPageSpan& span : this->Spans) {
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
        std::vector<uint8_t> damaged = this->Image;
        uint8_t& byte = damaged[structural[k]];
        byte = changes[k % 3](byte);
        SCOPED_TRACE(structural[k]);
        int32_t code = 0;
        if (this->TryLoad(damaged, &code)) {
            ++loaded;
        } else {
            EXPECT_EQ(code, kDamagedIndexPage);
        }
        if (::testing::Test::HasFailure()) break;
    }
    // Only the unused root-leaf mark may change and still load.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, static_cast<int>(structural.size()) / 10);
}

TYPED_TEST_P(MemoryIndexDamage, SeededFlipsInIndexPagesLoadOrAreRefused) {
    const char* seedText = std::getenv("INDEX_DAMAGE_SEED");
    const uint32_t seed =
        seedText ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) : 26u;
    const char* trialsText = std::getenv("INDEX_DAMAGE_TRIALS");
    const int trials = trialsText ? std::atoi(trialsText) : 300;
    SCOPED_TRACE("INDEX_DAMAGE_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> spanOf(0, this->Spans.size() - 1);
    for (int trial = 0; trial < trials; ++trial) {
        std::vector<uint8_t> damaged = this->Image;
        for (int flips = 1 + trial % 3; flips > 0; --flips) {
            const IndexPageSpan& span = this->Spans[spanOf(random)];
            const size_t at = span.Offset + random() % span.UsedSize;
            damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        SCOPED_TRACE(trial);
        this->TryLoad(damaged);
        if (::testing::Test::HasFailure()) break;
    }
}

TYPED_TEST_P(MemoryIndexDamage, ShapesNoBTreeWritesAreRefused) {
    const IndexPageSpan* rootOfWide = nullptr;
    const IndexPageSpan* leaf = nullptr;
    for (const IndexPageSpan& span : this->Spans) {
        if (span.PageNo == this->WideRootPageNo) rootOfWide = &span;
        if (span.Leaf && !leaf && this->Image[span.Offset] == 0) leaf = &span;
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
        {"a child named twice",
         [&](auto& i) { le::PutI32(&i[child(1)], le::GetI32(&i[child(0)])); }},
        {"the root as its own child",
         [&](auto& i) { le::PutI32(&i[child(0)], rootOfWide->PageNo); }},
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
        std::vector<uint8_t> damaged = this->Image;
        c.damage(damaged);
        int32_t code = 0;
        EXPECT_FALSE(this->TryLoad(damaged, &code));
        EXPECT_EQ(code, kDamagedIndexPage);
    }
}

REGISTER_TYPED_TEST_SUITE_P(MemoryIndexDamage, TheUndamagedImageLoads,
                            EveryStructuralByteChangedLoadsOrIsRefused,
                            SeededFlipsInIndexPagesLoadOrAreRefused, ShapesNoBTreeWritesAreRefused);

}  // namespace qvx::testing
