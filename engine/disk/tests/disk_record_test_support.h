// Shared pieces of the disk record tests: a table of fixed fields, strings
// and a BLOB over an in-memory page store, rows as plain values, and a
// decoder of the stored pages written from the page layouts alone (no engine
// helper decodes anything here), which audits every page of the table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../storage/tests/fake_page_store.h"
#include "engine/disk/disk_record_image.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/table_files_page_map.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/table_data.h"

namespace qvx::testing {

// Builds table definitions and record buffers for tests and audits what the engine committed.
// RecordTestTable supplies the fields, and MakeRecordBuffer turns a Row into the buffer form of a
// record. StoreAudit goes the other way: it reads the stored bytes of a RecordPageStore back into
// Rows and reports broken page rules through gtest. The field numbers 0 to 5 are shared by
// MakeRecordFields, MakeRecordBuffer and DecodeImage, so a change of field order must be made in
// all three.
constexpr int32_t kRecordTableID = 7;

// The in-memory store with the page count of a file: one past the highest
// page number ever handed out (the fake counts pages in use).
class RecordPageStore : public FakePageStore {
  public:
    using FakePageStore::FakePageStore;
    void AllocatePage(TQVXPage& page) override {
        FakePageStore::AllocatePage(page);
        // PageNo is read after the base call, which assigns it. Handing out page 9 raises the mark
        // to 10, and reusing page 3 later leaves it at 10.
        HighWater = std::max(HighWater, page.PageNo + 1);
    }
    int32_t GetPageCount() override {
        // Freeing the last page does not shrink the count. The highest page in use is consulted
        // too, for pages entered in Allocated without passing through AllocatePage.
        return std::max(HighWater, Allocated.empty() ? 0 : *Allocated.rbegin() + 1);
    }
    int32_t HighWater = 0;
};

// The shape of the test table. Fields: 0 ID int32, 1 Code char(12),
// 2 Name varchar(NameSize), 3 Data BLOB, 4 Score double, and with Pad > 0
// 5 Pad char(Pad) that makes records large. Without Items, Name is a
// char(NameSize) and Data an int64 that stays null: no data items at all.
struct RecordTableShape {
    uint16_t PageSize = 4096;
    // Larger than the default page, so a name near this length cannot fit on one page and must be
    // stored as a chain.
    int32_t NameSize = 6000;
    int32_t Pad = 0;
    bool Items = true;
};

inline void MakeRecordFields(const RecordTableShape& shape, TQVXFieldDefs& defs) {
    auto add = [&](const char* name, uint8_t advanced, int32_t size) {
        TQVXFieldDef& f = *defs.AddFieldDef();
        f.Name = name;
        f.SetDataType(advanced, size);
    };
    add("ID", 7, 0);
    add("Code", 1, 12);
    add("Name", shape.Items ? 2 : 1, shape.NameSize);
    add("Data", shape.Items ? 31 : 8, 0);
    add("Score", 21, 0);
    if (shape.Pad > 0) add("Pad", 1, shape.Pad);
    // Comes after the last field is added, because the memory and disk offsets used by the buffer
    // builder and the decoder depend on the full field list.
    defs.CalcRecordLayout();
}

// A table data object whose only parts are its name, TableID and fields.
class RecordTestTable : public TQVXTableData {
  public:
    explicit RecordTestTable(const RecordTableShape& shape) : TQVXTableData(nullptr) {
        SetTableName("Results");
        TQVXFieldDefs fields;
        MakeRecordFields(shape, fields);
        FieldManager = std::make_unique<TQVXBaseFieldManager>(this, nullptr);
        FieldManager->SetFieldDefs(fields);
    }
    // A table of the given fields.
    explicit RecordTestTable(const TQVXFieldDefs& fields) : TQVXTableData(nullptr) {
        SetTableName("Results");
        FieldManager = std::make_unique<TQVXBaseFieldManager>(this, nullptr);
        FieldManager->SetFieldDefs(fields);
    }
    // Record, item and map pages carry this number at header offset 22, where StoreAudit looks for
    // it to tell the table's pages from others.
    int32_t GetTableID() override { return kRecordTableID; }
    const TQVXFieldDefs& Fields() const { return *GetFieldDefs(); }
};

// One row as plain values; nullopt is null.
struct Row {
    std::optional<int32_t> ID;
    std::optional<std::string> Code;
    std::optional<std::string> Name;
    // The BLOB's stored form (stored unchanged whatever it holds) and its
    // block count and plain size as the block head gives them.
    std::optional<std::vector<uint8_t>> Data;
    int32_t DataBlocks = 1;
    int64_t DataSize = 0;
    std::optional<double> Score;
    std::optional<std::string> Pad;
    // Compares DataBlocks and DataSize even when Data is null, so a row without a BLOB must keep
    // their defaults of 1 and 0, as DecodeImage does.
    friend bool operator==(const Row&, const Row&) = default;
};

// A fresh record buffer for the row. A BLOB value becomes a new in-memory
// block (marker 0x0F0F) unless keepBLOB holds the stored reference to keep.
inline std::vector<uint8_t> MakeRecordBuffer(const TQVXFieldDefs& defs, const Row& row,
                                             const uint8_t* keepBLOB = nullptr) {
    std::vector<uint8_t> buffer(static_cast<size_t>(defs.RecordDataSize()), 0);
    // All fields start null and put clears the flag of each one it fills, so an absent optional
    // ends as a null field over zero bytes.
    SetAllFieldsNull(buffer.data(), defs.GetCount());
    // Copies without checking the field's size: the caller must pass a value that fits, or the
    // copy runs into the next field.
    auto put = [&](int32_t fieldNo, const void* data, size_t size) {
        const TQVXFieldDef& f = *defs.GetFieldDef(fieldNo);
        std::memcpy(&buffer[static_cast<size_t>(f.MemoryOffset)], data, size);
        SetFieldNull(buffer.data(), fieldNo, false);
    };
    if (row.ID) put(0, &*row.ID, 4);
    // The extra byte is the terminating zero, by which the decoder finds the end of a fixed char
    // value.
    if (row.Code) put(1, row.Code->c_str(), row.Code->size() + 1);
    if (row.Name) put(2, row.Name->c_str(), row.Name->size() + 1);
    const TQVXFieldDef& blob = *defs.GetFieldDef(3);
    // A kept reference takes precedence over row.Data. Its slot is marked as stored, so it names
    // an item already on the pages instead of a block in memory.
    if (keepBLOB) {
        put(3, keepBLOB, kRecordIDSize);
        WriteBLOBSlotMarker(buffer.data(), blob, kBLOBMarkerStored);
    } else if (row.Data) {
        uint8_t* block =
            AttachNewBLOBBlock(buffer.data(), blob, static_cast<int64_t>(row.Data->size()));
        WriteBLOBBlockHead(block, {row.DataBlocks, row.DataSize});
        std::memcpy(block + kBLOBBlockHeadSize, row.Data->data(), row.Data->size());
        SetBLOBInMemory(true, buffer.data(), blob);
        // The BLOB slot is filled by AttachNewBLOBBlock and not by put, so its null flag has to be
        // cleared separately.
        SetFieldNull(buffer.data(), 3, false);
    }
    if (row.Score) put(4, &*row.Score, 8);
    if (row.Pad) put(5, row.Pad->c_str(), row.Pad->size() + 1);
    return buffer;
}

// ---------------------------------------------------------------- the decoder

inline int32_t U16(const uint8_t* p) {
    // Low byte first: the bytes 34 12 give 0x1234. The result lies between 0 and 65535, so 0xFFFF
    // stays 65535 and does not become -1.
    return p[0] | (p[1] << 8);
}
// Each byte is widened to unsigned before its shift, which keeps a high top byte out of signed
// overflow. Four FF bytes give -1, the end mark of page chains and the mark of a string item.
inline int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline int64_t I64(const uint8_t* p) {
    uint64_t v = 0;
    // Runs from the highest byte down, since the stored order is low byte first.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

// A data item as the pages hold it.
struct DecodedItem {
    // The first four bytes of the item's 20-byte head: the block count of a BLOB, or -1 for a
    // string. Size and StoredSize fill the other 16 bytes.
    int32_t First = 0;
    int64_t Size = 0;
    // Counts the bytes after the head. It may differ from Size for a BLOB, while DecodeImage
    // requires the two to be equal for a string.
    int64_t StoredSize = 0;
    std::vector<uint8_t> Stored;
    bool IsString = false;
};

// Reads the committed pages of the store with nothing but the page layouts
// and checks every invariant of a table's record, item and map pages;
// failures are reported through gtest. Pages of the table that nothing
// names (leaks) and names of missing pages both fail.
class StoreAudit {
  public:
    // Keeps references to all three arguments, so they must outlive the audit. N is the number of
    // entries on a map page, each taking 16 bits of value and 2 bits of kind: 4056 data bytes give
    // 32448 / 18 = 1802 entries, which need 3604 + 451 = 4055 bytes.
    StoreAudit(RecordPageStore& store, const TQVXFieldDefs& defs, TQVXDiskRecordManager& manager)
        : Store(store),
          Defs(defs),
          Manager(manager),
          PD(store.PageDataSize),
          N(store.PageDataSize * 8 / 18) {}

    // The rows the pages hold, by record ID in storage order.
    std::map<std::pair<int32_t, int32_t>, Row> Rows;
    // The item (page, number) each row's Name names, for rows whose Name is one.
    std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> NameItems;

    // The order matters: the maps say which pages to read, decoding the records collects the chain
    // pages and items they name, and only then can the item and chain pages be judged as
    // referenced or stray. Use a new StoreAudit for each audit, because the collected sets are not
    // cleared and a second run would report items as named twice.
    void Run() {
        // A failed ASSERT inside a helper leaves only that helper. Run goes on, so one broken page
        // can cause several later failures.
        LoadMaps();
        const TQVXDiskRecordLayout& layout = Manager.Layout();
        for (const auto& [pageNo, entry] : Entries) {
            if (entry.Value == 0xFFFF) continue;
            if (entry.Kind == 0) {
                if (layout.LargeRecords)
                    AuditChainRecord(pageNo, entry.Value);
                else
                    AuditSharedPage(pageNo, entry.Value);
            }
        }
        for (const auto& [pageNo, entry] : Entries) {
            if (entry.Value == 0xFFFF) continue;
            if (entry.Kind == 1) {
                // Holds only pages reached from a record's first page, so a table of small records
                // fails here for any page of this kind.
                EXPECT_TRUE(ChainPagesSeen.count(pageNo)) << "stray chain page " << pageNo;
                EXPECT_EQ(entry.Value, 0) << pageNo;
            } else if (entry.Kind >= 2) {
                AuditItemPage(pageNo, entry);
            }
        }
        // Every page of the table is the map's or the map file's.
        for (int32_t p : Store.Allocated) {
            const uint8_t* page = Page(p);
            if (!page || I32(page + 22) != kRecordTableID) continue;
            const int32_t type = U16(page + 8);
            if (type == 8 || type == 13) continue;
            const auto it = Entries.find(p);
            EXPECT_TRUE(it != Entries.end() && it->second.Value != 0xFFFF)
                << "page " << p << " of type " << type << " is not in the map";
        }
        // Equality catches both directions: an item on a page that no record names, and a name
        // whose item is not on its page. Chained items are left out here and checked through
        // ItemChainPages.
        EXPECT_EQ(ReferencedSmall, SeenItems) << "items and references differ";
    }

  private:
    struct Entry {
        // The meaning depends on Kind: the record count for kind 0, zero for kind 1, and the free
        // bytes of an item page for kinds 2 and 3, which is zero for a chain page.
        int32_t Value;
        // 0 is a page where records start, 1 a further page of a large record, 2 a page of
        // strings, 3 a page of BLOBs.
        int32_t Kind;
    };

    // Gives null for a page that has no stored bytes. The pointer leads into the store's own copy,
    // so it holds only while that page's bytes are not replaced.
    const uint8_t* Page(int32_t pageNo) const {
        const auto it = Store.Stored.find(pageNo);
        return it == Store.Stored.end() ? nullptr : it->second.data();
    }

    void LoadMaps() {
        const TQVXTablePFSMapFile& file = Manager.GetPageMaps().MapFile();
        int64_t total = 0;
        for (size_t k = 0; k < file.Items.size(); ++k) {
            const uint8_t* map = Page(file.Items[k].PageNo);
            ASSERT_TRUE(map);
            EXPECT_EQ(U16(map + 8), 13);
            EXPECT_EQ(I32(map + 22), kRecordTableID);
            const uint8_t* data = map + 40;
            int64_t count = 0;
            for (int32_t j = 0; j < N; ++j) {
                // Map page k covers N consecutive pages: with N = 1802, entry 5 of map page 1
                // stands for page 1807.
                const int32_t pageNo = static_cast<int32_t>(k) * N + j;
                // The values come first, two bytes each, then the kinds, four to a byte from the
                // low bits up. Entry 6 has its kind in byte 2 * N + 1, bits 4 and 5.
                const Entry e{U16(data + 2 * j), (data[2 * N + j / 4] >> (2 * (j % 4))) & 3};
                // This value marks a page that is not the table's. Such entries stay out of
                // Entries, so a missing entry means the page is not mapped.
                if (e.Value == 0xFFFF) continue;
                EXPECT_LT(pageNo, file.TrackedPageCount);
                EXPECT_TRUE(Store.Allocated.count(pageNo))
                    << "mapped page " << pageNo << " is free";
                Entries[pageNo] = e;
                // Only kind 0 values are record counts; adding the free bytes of item pages would
                // spoil the sum.
                if (e.Kind == 0) count += e.Value;
            }
            EXPECT_EQ(count, file.Items[k].RecordCount) << "records of map page " << k;
            total += count;
        }
        EXPECT_EQ(total, Manager.GetRecordCount());
    }

    void AuditSharedPage(int32_t pageNo, int32_t mapValue) {
        const uint8_t* page = Page(pageNo);
        ASSERT_TRUE(page) << pageNo;
        EXPECT_EQ(U16(page + 8), 12);
        EXPECT_EQ(I32(page + 22), kRecordTableID);
        EXPECT_EQ(I32(page + 10), -1);
        // The slot bitmap and the records share the data area. With 4056 bytes and 507-byte
        // records, 8 records would need 1 + 4056 bytes, so the count drops to 7.
        const int32_t size = Defs.DiskRecordSize();
        // Records per page from the layout rule, computed here again.
        int32_t n = PD / size;
        while ((n + 7) / 8 + n * size > PD) --n;
        const uint8_t* data = page + 40;
        int32_t used = 0;
        for (int32_t slot = 0; slot < n; ++slot) {
            // A set bit means a free slot, the opposite of a usual occupancy bitmap.
            if ((data[slot / 8] >> (slot % 8)) & 1) continue;
            ++used;
            Rows[{pageNo, slot}] = DecodeImage(data + (n + 7) / 8 + slot * size);
            // LastNameItem is left by the DecodeImage call just above and must be taken before the
            // next record is decoded.
            if (LastNameItem.first >= 0) NameItems[{pageNo, slot}] = LastNameItem;
        }
        EXPECT_EQ(used, mapValue) << "page " << pageNo;
    }

    // Puts together a record too large for one page by following the next-page number at header
    // offset 10 until -1. The map counts the record once, on its first page.
    void AuditChainRecord(int32_t pageNo, int32_t mapValue) {
        EXPECT_EQ(mapValue, 1);
        const int32_t size = Defs.DiskRecordSize();
        std::vector<uint8_t> image;
        int32_t p = pageNo;
        for (int32_t k = 0; p != -1; ++k) {
            const uint8_t* page = Page(p);
            ASSERT_TRUE(page);
            // Also ends the loop when the links form a circle. A record of 10000 bytes on
            // 4056-byte data areas may take 3 pages.
            ASSERT_LT(k, (size + PD - 1) / PD) << "chain too long";
            EXPECT_EQ(U16(page + 8), 12);
            EXPECT_EQ(I32(page + 22), kRecordTableID);
            if (k > 0) {
                ChainPagesSeen.insert(p);
                EXPECT_EQ(Entries[p].Kind, 1);
            }
            // The last page is only partly used: 10000 bytes are read as 4056, 4056 and 1888.
            const int32_t chunk = std::min<int32_t>(PD, size - static_cast<int32_t>(image.size()));
            image.insert(image.end(), page + 40, page + 40 + chunk);
            p = I32(page + 10);
        }
        ASSERT_EQ(static_cast<int32_t>(image.size()), size);
        Rows[{pageNo, 0}] = DecodeImage(image.data());
        if (LastNameItem.first >= 0) NameItems[{pageNo, 0}] = LastNameItem;
    }

    // An image starts with a null bitmap, bit i set for a null field i, and DiskOffset counts from
    // the image's start. Decoding also follows the Name and Data references, which records them as
    // used, so an image must be decoded only once in an audit.
    Row DecodeImage(const uint8_t* image) {
        Row row;
        // Cleared first, so a null or fixed char Name does not inherit the item of the record
        // decoded before.
        LastNameItem = {-1, -1};
        auto isNull = [&](int32_t i) { return (image[i / 8] >> (i % 8)) & 1; };
        auto at = [&](int32_t i) { return image + Defs.GetFieldDef(i)->DiskOffset; };
        if (!isNull(0)) row.ID = I32(at(0));
        if (!isNull(1)) row.Code = std::string(reinterpret_cast<const char*>(at(1)));
        if (!isNull(2) && Defs.GetFieldDef(2)->BaseFieldType == bftFixedChar) {
            row.Name = std::string(reinterpret_cast<const char*>(at(2)));
        } else if (!isNull(2)) {
            LastNameItem = {I32(at(2)), U16(at(2) + 4)};
            const DecodedItem item = DecodeItemRef(at(2), true);
            EXPECT_EQ(item.Size, item.StoredSize);
            EXPECT_TRUE(!item.Stored.empty() && item.Stored.back() == 0) << "no terminator";
            row.Name = std::string(item.Stored.begin(), item.Stored.end() - 1);
        }
        if (!isNull(3) && Defs.GetFieldDef(3)->BaseFieldType != bftBlob) {
            ADD_FAILURE() << "the int64 placeholder holds a value";
        } else if (!isNull(3)) {
            const DecodedItem item = DecodeItemRef(at(3), false);
            // The stored bytes are taken as they are, without unpacking, so they compare directly
            // with the Data given to MakeRecordBuffer.
            row.Data = item.Stored;
            row.DataBlocks = item.First;
            row.DataSize = item.Size;
        }
        if (!isNull(4)) {
            double d;
            // Copied bytewise because the offset in the image need not be aligned for a double.
            std::memcpy(&d, at(4), 8);
            row.Score = d;
        }
        if (Defs.GetCount() > 5 && !isNull(5))
            row.Pad = std::string(reinterpret_cast<const char*>(at(5)));
        return row;
    }

    // A reference is a four-byte page number and a two-byte item number. Each item may belong to
    // one field of one record only, so meeting a reference again is a failure. Problems are
    // reported but do not stop the audit, and the caller may get an empty or partial item.
    DecodedItem DecodeItemRef(const uint8_t* ref, bool isString) {
        const int32_t pageNo = I32(ref);
        const int32_t itemNo = U16(ref + 4);
        EXPECT_TRUE(ReferencedItems.insert({pageNo, itemNo}).second)
            << "item " << pageNo << "/" << itemNo << " named twice";
        DecodedItem item;
        item.IsString = isString;
        const uint8_t* page = Page(pageNo);
        if (!page) {
            ADD_FAILURE() << "missing item page " << pageNo;
            return item;
        }
        const uint8_t* data = page + 40;
        const int32_t type = U16(page + 8);
        const auto entry = Entries.find(pageNo);
        EXPECT_TRUE(entry != Entries.end() && entry->second.Kind == (isString ? 2 : 3))
            << "item page " << pageNo << " kind";
        if (type == 10) {
            // Entered before the search, so a name whose item is not found still shows up in the
            // comparison at the end of Run.
            ReferencedSmall.insert({pageNo, itemNo});
            const int32_t count = U16(data + PD - 2);
            int32_t offset = 0;
            for (int32_t e = 0; e < count; ++e) {
                // Items fill the page from the front, while their directory lies at the end: four
                // bytes per item, number then length, followed by the count in the last two bytes.
                // With 4056 data bytes and 3 items it starts at 4056 - 2 - 12 = 4042.
                const uint8_t* m = data + PD - 2 - 4 * count + 4 * e;
                if (U16(m) == itemNo) {
                    item.First = I32(data + offset);
                    item.Size = I64(data + offset + 4);
                    item.StoredSize = I64(data + offset + 12);
                    EXPECT_EQ(item.StoredSize + 20, U16(m + 2));
                    item.Stored.assign(data + offset + 20, data + offset + U16(m + 2));
                    break;
                }
                // The directory holds no offsets, so an item starts where the lengths before it
                // end: after items of 50 and 30 bytes the third begins at 80.
                offset += U16(m + 2);
            }
            EXPECT_EQ(item.StoredSize, static_cast<int64_t>(item.Stored.size()))
                << "item " << itemNo << " not on page " << pageNo;
        } else {
            EXPECT_EQ(type, 11);
            // A chain holds a single item, so its number is 0.
            EXPECT_EQ(itemNo, 0);
            item.First = I32(data);
            item.Size = I64(data + 4);
            item.StoredSize = I64(data + 12);
            const int64_t length = 20 + item.StoredSize;
            // A lone item on a shared page can have the data area less its directory entry and the
            // count, 4 + 2 bytes: 4050 of 4056. Anything shorter than that does not belong in a
            // chain.
            EXPECT_GE(length, PD - 6) << "a chain for a small item";
            const int64_t pages = (length + PD - 1) / PD;
            int32_t p = pageNo;
            // The page count comes from the item's length and not from the links, so a circular
            // chain cannot loop forever. The link left after the last page must then be -1.
            for (int64_t k = 0; k < pages; ++k) {
                const uint8_t* chain = Page(p);
                if (!chain) {
                    ADD_FAILURE() << "chain page missing";
                    break;
                }
                EXPECT_EQ(U16(chain + 8), 11);
                // Only the first page carries the 20-byte head. A stored size of 10000 is read as
                // 4036, 4056 and 1908 bytes.
                const int64_t from = k == 0 ? 20 : 0;
                const int64_t rest = item.StoredSize - static_cast<int64_t>(item.Stored.size());
                const int64_t chunk = std::min<int64_t>(PD - from, rest);
                item.Stored.insert(item.Stored.end(), chain + 40 + from, chain + 40 + from + chunk);
                ItemChainPages.insert(p);
                const auto e = Entries.find(p);
                EXPECT_TRUE(e != Entries.end() && e->second.Value == 0 &&
                            e->second.Kind == (isString ? 2 : 3));
                p = I32(chain + 10);
            }
            EXPECT_EQ(p, -1) << "chain of item at " << pageNo << " longer than its item";
        }
        return item;
    }

    // Relies on the records having been decoded already. A chain page only needs to have been
    // reached from a reference, since DecodeItemRef has checked its contents; a shared page has
    // its directory checked here.
    void AuditItemPage(int32_t pageNo, const Entry& entry) {
        const uint8_t* page = Page(pageNo);
        ASSERT_TRUE(page);
        EXPECT_EQ(I32(page + 22), kRecordTableID);
        const int32_t type = U16(page + 8);
        if (type == 11) {
            EXPECT_TRUE(ItemChainPages.count(pageNo)) << "unreferenced chain page " << pageNo;
            return;
        }
        EXPECT_EQ(type, 10) << pageNo;
        const uint8_t* data = page + 40;
        const int32_t count = U16(data + PD - 2);
        // A page whose last item is gone must not stay mapped as an item page.
        EXPECT_GT(count, 0);
        int32_t lengths = 0;
        std::set<int32_t> numbers;
        for (int32_t e = 0; e < count; ++e) {
            const uint8_t* m = data + PD - 2 - 4 * count + 4 * e;
            EXPECT_TRUE(numbers.insert(U16(m)).second) << "item number twice";
            lengths += U16(m + 2);
            SeenItems.insert({pageNo, U16(m)});
            // Each item's kind matches its page's: strings carry -1.
            const bool isString = I32(data + lengths - U16(m + 2)) == -1;
            EXPECT_EQ(isString, entry.Kind == 2);
        }
        // The map's value must be the gap between the last item and the directory: 3 items of 500
        // bytes together leave 4056 - 2 - 12 - 500 = 3542.
        EXPECT_EQ(entry.Value, PD - 2 - 4 * count - lengths) << "free bytes of " << pageNo;
    }

    RecordPageStore& Store;
    const TQVXFieldDefs& Defs;
    TQVXDiskRecordManager& Manager;
    int32_t PD;
    int32_t N;
    std::map<int32_t, Entry> Entries;
    // Pages after the first of each large record, filled by AuditChainRecord.
    std::set<int32_t> ChainPagesSeen;
    std::set<int32_t> ItemChainPages;
    // Covers small and chained items alike, to find an item named twice; ReferencedSmall holds
    // just those on shared pages.
    std::set<std::pair<int32_t, int32_t>> ReferencedItems;
    // A page number of -1 means the last decoded record has no Name item.
    std::pair<int32_t, int32_t> LastNameItem{-1, -1};
    std::set<std::pair<int32_t, int32_t>> ReferencedSmall;
    std::set<std::pair<int32_t, int32_t>> SeenItems;
};

}  // namespace qvx::testing
