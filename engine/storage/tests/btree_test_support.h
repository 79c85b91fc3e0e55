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

#include "cursor_test_double.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/page_manager.h"
#include "platform/os/little_endian.h"
#include "session_test_double.h"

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

// A table: field definitions with their record layout (null bitmap, then the
// fields back to back), the records by ID, and the page store its indexes
// live in. Its address serves as the table handle a local cursor opens on.
class TestTable : public TQVXIndexHost {
  public:
    TestTable(TQVXPageManager& store, const std::vector<TestField>& fields) : Store(store) {
        for (const TestField& f : fields) {
            TQVXFieldDef* def = FieldDefs.AddFieldDef();
            def->Name = f.Name;
            def->BaseFieldType = f.BaseType;
            def->MemoryDataSize = def->DiskDataSize = f.DataSize;
        }
        FieldDefs.CalcRecordLayout();
        RecordSize = FieldDefs.RecordDataSize();
    }

    TQVXPageManager& GetPageManager() override { return Store; }
    const TQVXFieldDefs* GetFieldDefs() override { return &FieldDefs; }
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
    TQVXTableData* GetTableData() override { return reinterpret_cast<TQVXTableData*>(this); }
    bool HoldsWrittenLeaves() const override { return WrittenLeafHold; }
    bool KeepsCheckedLeaf() const override { return CheckedLeafHold; }

    static uint64_t Key(const TQVXRecordID& id) { return RecordIDAsUInt48(id); }

    // A record with every field null.
    std::vector<uint8_t> NewRecord() const {
        std::vector<uint8_t> r(static_cast<size_t>(RecordSize), 0);
        SetAllFieldsNull(r.data(), FieldDefs.GetCount());
        return r;
    }
    void SetNull(std::vector<uint8_t>& r, size_t field) const {
        SetFieldNull(r.data(), static_cast<int32_t>(field), true);
    }
    uint8_t* FieldData(std::vector<uint8_t>& r, size_t field) const {
        SetFieldNull(r.data(), static_cast<int32_t>(field), false);
        return r.data() + FieldDefs.GetFieldDef(static_cast<int32_t>(field))->MemoryOffset;
    }
    void SetInt(std::vector<uint8_t>& r, size_t field, int64_t v) const {
        uint8_t* p = FieldData(r, field);
        switch (FieldDefs.GetFieldDef(static_cast<int32_t>(field))->BaseFieldType) {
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
        uint8_t* p = FieldData(r, field);
        const size_t size =
            static_cast<size_t>(FieldDefs.GetFieldDef(static_cast<int32_t>(field))->MemoryDataSize);
        std::memset(p, 0, size);
        std::memcpy(p, s.data(), std::min(s.size(), size - 1));
    }

    TQVXPageManager& Store;
    TQVXFieldDefs FieldDefs;
    int32_t RecordSize = 0;
    std::map<uint64_t, std::vector<uint8_t>> Records;
    int RecordFetches = 0;
    // Whether indexes may keep the leaf their last key insert changed.
    bool WrittenLeafHold = false;
    // Whether a unique check may keep the leaf it found for the key's insert.
    bool CheckedLeafHold = false;
};

// A cursor holding a current and an old record for one session. Ready()
// points the cursor's buffers at them before a call.
class KeyCursor : public StubCursor {
  public:
    explicit KeyCursor(int32_t sessionID = 1) : OwnSession(sessionID) { Session = &OwnSession; }
    ~KeyCursor() override {
        CurrentRecordBuffer = nullptr;
        OldRecordBuffer = nullptr;
    }
    TQVXCursor& Ready() {
        CurrentRecordID = RecordID;
        CurrentRecordBuffer = Current.empty() ? nullptr : Current.data();
        OldRecordBuffer = Old.empty() ? nullptr : Old.data();
        return *this;
    }

    TestSession OwnSession;
    TQVXRecordID RecordID;
    std::vector<uint8_t> Current;
    std::vector<uint8_t> Old;
};

// The local cursor an index build reads the table through: its records in
// key order of their IDs.
class TableReaderCursor : public StubCursor {
  public:
    uint8_t GetRecord(uint8_t mode) override {
        if (mode != kGetNext || !Table) return kCursorAtEOF;
        if (!Started) {
            It = Table->Records.begin();
            Started = true;
        }
        if (It == Table->Records.end()) return kCursorAtEOF;
        CurrentRecordID = RecordIDFromUInt48(It->first);
        std::memcpy(CurrentRecordBuffer, It->second.data(), It->second.size());
        ++It;
        return 0;
    }

    TestTable* Table = nullptr;
    bool Started = false;
    std::map<uint64_t, std::vector<uint8_t>>::const_iterator It;
};

// Local cursor services registered for the lifetime of the object.
class LocalCursorServicesDouble : public IQVXLocalCursorServices {
  public:
    LocalCursorServicesDouble() {
        TQVXTableAccessServices services;
        services.LocalCursors = this;
        RegisterTableAccessServices(services);
    }
    ~LocalCursorServicesDouble() override { RegisterTableAccessServices({}); }

    TQVXCursor* CreateLocalCursor() override {
        ++CursorsCreated;
        return new TableReaderCursor();
    }
    void OpenOnTableData(TQVXCursor& cursor, TQVXTableData& tableData) override {
        auto& reader = static_cast<TableReaderCursor&>(cursor);
        reader.Table = reinterpret_cast<TestTable*>(&tableData);
        reader.SetRecordLayout(reader.Table->RecordSize,
                               NullBitmapSize(reader.Table->FieldDefs.GetCount()));
        reader.Opened = true;
    }
    void SaveState(TQVXCursor&) override {}
    void RestoreState(TQVXCursor&) override {}
    void LoadFromStream(TQVXCursor&, TStream&) override {}
    void SaveToStream(TQVXCursor&, TStream&, TCompressionAlgorithm, uint8_t, int32_t,
                      bool) override {}

    int CursorsCreated = 0;
};

// Index definitions over the test table's fields.
inline std::unique_ptr<TQVXIndexDef> MakeIndexDef(const std::vector<TQVXIndexColumn>& columns,
                                                  const std::string& name = "IDX",
                                                  bool unique = false, bool primary = false) {
    auto def = std::make_unique<TQVXIndexDef>();
    def->Name = name;
    def->Unique = unique;
    def->Primary = primary;
    def->SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
        def->GetColumn(static_cast<int32_t>(i)) = columns[i];
    }
    return def;
}

}  // namespace qvx::testing
