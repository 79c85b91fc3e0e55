// Test doubles for the B-tree index: an in-memory page store that keeps its
// pages in a vector and changes them in place (as the memory page manager
// does), a table with a field layout and stored records, and a cursor.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/page_manager.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {

// Pages in a vector of blocks, changed in place; counts every allocation and
// every release of a page number.
class VectorPageStore : public TQVXPageManager {
  public:
    explicit VectorPageStore(uint16_t pageSize) {
        PageSize = pageSize;
        HeaderSize = 0;
        PageDataSize = pageSize;
    }
    void InitNewPage(TQVXPage& page) override {
        page.OwnsBuffer = false;
        page.Buffer = Blocks[static_cast<size_t>(page.PageNo)].get();
    }
    void AllocatePage(TQVXPage& page) override {
        int32_t n = 0;
        if (!FreeNumbers.empty()) {
            n = *FreeNumbers.begin();
            FreeNumbers.erase(FreeNumbers.begin());
        } else {
            n = static_cast<int32_t>(Blocks.size());
            Blocks.push_back(std::make_unique<uint8_t[]>(PageSize));
            InUse.push_back(0);
        }
        Allocated.insert(n);
        InUse[static_cast<size_t>(n)] = 1;
        ++Allocations;
        ++PageCount;
        page.PageNo = n;
        InitNewPage(page);
    }
    void DeallocatePage(int32_t pageNo) override {
        if (!Allocated.erase(pageNo)) throw EQVXException(10392, "Not released page is allocated");
        InUse[static_cast<size_t>(pageNo)] = 0;
        FreeNumbers.insert(pageNo);
        ++Deallocations;
        --PageCount;
    }
    void ReadPage(TQVXPage& page) override {
        if (!IsAllocated(page.PageNo)) {
            throw EQVXException(10392, "Not released page is allocated");
        }
        if (page.OwnsBuffer && page.Buffer) page.FreeBuffer();
        InitNewPage(page);
    }
    void WritePage(TQVXPage& page) override {
        if (!IsAllocated(page.PageNo)) {
            throw EQVXException(10393, "Not released page is allocated");
        }
        uint8_t* block = Blocks[static_cast<size_t>(page.PageNo)].get();
        if (page.OwnsBuffer) {
            std::memcpy(block, page.Buffer, PageSize);
            page.FreeBuffer();
            page.OwnsBuffer = false;
            page.Buffer = block;
        }
    }
    bool ChangesPagesInPlace() const override { return true; }
    std::string_view ClassName() const override { return "TVectorPageStore"; }

    bool IsAllocated(int32_t pageNo) const {
        return pageNo >= 0 && static_cast<size_t>(pageNo) < InUse.size() &&
               InUse[static_cast<size_t>(pageNo)] != 0;
    }

    std::vector<std::unique_ptr<uint8_t[]>> Blocks;
    std::vector<uint8_t> InUse;
    std::set<int32_t> Allocated;
    std::set<int32_t> FreeNumbers;
    int64_t Allocations = 0;
    int64_t Deallocations = 0;
};

// One field of the test table.
struct TestField {
    std::string Name;
    uint8_t BaseType;
    int32_t DataSize;
};

// A table: a field layout (null bitmap, then the fields back to back), the
// records by ID, and the page store its indexes live in.
class TestTable : public TQVXIndexHost {
  public:
    TestTable(TQVXPageManager& store, std::vector<TestField> fields)
        : Store(store), Fields(std::move(fields)) {
        int32_t offset = (static_cast<int32_t>(Fields.size()) + 7) / 8;
        for (const TestField& f : Fields) {
            Offsets.push_back(offset);
            offset += f.DataSize;
        }
        RecordSize = offset;
    }

    TQVXPageManager& GetPageManager() override { return Store; }
    bool FindIndexField(std::string_view name, TQVXIndexFieldInfo& info) override {
        for (size_t i = 0; i < Fields.size(); ++i) {
            if (Fields[i].Name == name) {
                info = {static_cast<int32_t>(i), Offsets[i], Fields[i].DataSize,
                        Fields[i].BaseType};
                return true;
            }
        }
        return false;
    }
    void GetRecord(TQVXNavigationInfo& info) override {
        ++RecordFetches;
        const auto found = Records.find(Key(info.RecordID));
        if (found == Records.end()) {
            info.Result = kNavigationNotFound;
            return;
        }
        if (info.RecordBuffer) std::memcpy(info.RecordBuffer, found->second.data(), RecordSize);
        info.Result = kNavigationOK;
    }

    class Reader : public TQVXIndexTableReader {
      public:
        Reader(TestTable& table, int32_t sessionID)
            : Table(table), SessionID(sessionID), It(table.Records.begin()),
              Buffer(static_cast<size_t>(table.RecordSize)) {}
        uint8_t ReadNext() override {
            if (It == Table.Records.end()) return kNavigationEOF;
            Current = It->first;
            std::memcpy(Buffer.data(), It->second.data(), Buffer.size());
            ++It;
            return kNavigationOK;
        }
        int32_t GetSessionID() const override { return SessionID; }
        TQVXRecordID GetCurrentRecordID() const override { return RecordIDFromUInt48(Current); }
        const uint8_t* GetCurrentRecordBuffer() const override { return Buffer.data(); }
        const uint8_t* GetOldRecordBuffer() const override { return nullptr; }

      private:
        TestTable& Table;
        int32_t SessionID;
        std::map<uint64_t, std::vector<uint8_t>>::const_iterator It;
        std::vector<uint8_t> Buffer;
        uint64_t Current = 0;
    };

    std::unique_ptr<TQVXIndexTableReader> OpenTableReader(const TQVXIndexCursor& caller) override {
        ++ReadersOpened;
        return std::make_unique<Reader>(*this, caller.GetSessionID());
    }

    static uint64_t Key(const TQVXRecordID& id) { return RecordIDAsUInt48(id); }

    // A record with every field null.
    std::vector<uint8_t> NewRecord() const {
        std::vector<uint8_t> r(static_cast<size_t>(RecordSize), 0);
        for (size_t i = 0; i < Fields.size(); ++i) r[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
        return r;
    }
    void SetNull(std::vector<uint8_t>& r, size_t field) const {
        r[field / 8] |= static_cast<uint8_t>(1u << (field % 8));
    }
    void SetInt(std::vector<uint8_t>& r, size_t field, int64_t v) const {
        r[field / 8] &= static_cast<uint8_t>(~(1u << (field % 8)));
        uint8_t* p = r.data() + Offsets[field];
        switch (Fields[field].BaseType) {
            case bftInt16:
                le::PutI16(p, static_cast<int16_t>(v));
                break;
            case bftInt32:
                le::PutI32(p, static_cast<int32_t>(v));
                break;
            default:
                le::PutI64(p, v);
        }
    }
    void SetText(std::vector<uint8_t>& r, size_t field, const std::string& s) const {
        r[field / 8] &= static_cast<uint8_t>(~(1u << (field % 8)));
        uint8_t* p = r.data() + Offsets[field];
        std::memset(p, 0, static_cast<size_t>(Fields[field].DataSize));
        std::memcpy(p, s.data(), std::min<size_t>(s.size(), Fields[field].DataSize - 1));
    }

    TQVXPageManager& Store;
    std::vector<TestField> Fields;
    std::vector<int32_t> Offsets;
    int32_t RecordSize = 0;
    std::map<uint64_t, std::vector<uint8_t>> Records;
    int RecordFetches = 0;
    int ReadersOpened = 0;
};

// A cursor holding a current and an old record.
class BTreeTestCursor : public TQVXIndexCursor {
  public:
    int32_t GetSessionID() const override { return SessionID; }
    TQVXRecordID GetCurrentRecordID() const override { return RecordID; }
    const uint8_t* GetCurrentRecordBuffer() const override { return Current.data(); }
    const uint8_t* GetOldRecordBuffer() const override { return Old.data(); }

    int32_t SessionID = 1;
    TQVXRecordID RecordID;
    std::vector<uint8_t> Current;
    std::vector<uint8_t> Old;
};

}  // namespace qvx::testing
