// A small storage engine for the table-data tests: records in a map ordered
// by record ID (storage order), indexes in a memory page store, a local
// cursor that reads through the table's GetRecord slot, and doubles for the
// table-access services the table data calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory_page_manager.h"
#include "engine/storage/table_data.h"
#include "engine/storage/tests/local_service_doubles.h"
#include "engine/storage/tests/cursor_test_double.h"
#include "engine/storage/tests/session_test_double.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {

// Records by ID; page numbers count up from 1, item number 0.
class MapRecordManager : public TQVXBaseRecordManager {
  public:
    // The page number goes above the 16 item bits, so keys sort by page and then by item: page 1,
    // item 0 gives 65536 and page 2, item 0 gives 131072. The cast through uint32_t stops a
    // negative page number from spreading its sign over the upper bits.
    static uint64_t Key(const TQVXRecordID& id) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(id.PageNo)) << 16) | id.PageItemNo;
    }
    // Undoes Key: 65536 splits back into page 1, item 0.
    static TQVXRecordID IDOf(uint64_t key) {
        return {static_cast<int32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
    }

    // NextPageNo is left alone, so records inserted after emptying get new IDs and an old ID
    // cannot come to name a new record.
    void EmptyRecords(int32_t) override {
        Records.clear();
        RecordCount = 0;
    }
    bool InsertRecord(const uint8_t* buffer, TQVXRecordID& recordID, int32_t) override {
        // Failing before anything changes leaves the map, the count and NextPageNo as they were.
        if (FailInsert) return false;
        // The new ID goes back to the caller through recordID. Since page numbers rise, storage
        // order is also insertion order.
        recordID = {NextPageNo++, 0};
        Records[Key(recordID)].assign(buffer, buffer + RecordSize);
        RecordCount = static_cast<int64_t>(Records.size());
        if (AfterChange) AfterChange(recordID);
        return true;
    }
    // An absent ID changes nothing: neither Updates nor AfterChange sees the attempt.
    bool UpdateRecord(const uint8_t* buffer, const TQVXRecordID& recordID, int32_t) override {
        auto found = Records.find(Key(recordID));
        if (found == Records.end()) return false;
        found->second.assign(buffer, buffer + RecordSize);
        ++Updates;
        if (AfterChange) AfterChange(recordID);
        return true;
    }
    // The return value tells whether a record was there. The count is taken afresh from the map,
    // so deleting an absent ID leaves it right.
    bool DeleteRecord(const TQVXRecordID& recordID, int32_t) override {
        const bool erased = Records.erase(Key(recordID)) > 0;
        RecordCount = static_cast<int64_t>(Records.size());
        if (AfterChange) AfterChange(recordID);
        return erased;
    }
    bool RecordExists(const TQVXRecordID& recordID, int32_t) override {
        return Records.count(Key(recordID)) > 0;
    }
    // Moves by key rather than by a kept iterator, so a position stays usable after its record is
    // deleted. With records on pages 1 and 3 and the position on a deleted page 2, next gives page
    // 3 and prior gives page 1. AtFirst and AtLast stand for the places before the first and after
    // the last record, where RecordID is not used.
    void GetRecord(TQVXNavigationInfo& info) override {
        ++Fetches;
        auto it = Records.end();
        if (info.GetMode == kGetCurrent) {
            it = Records.find(Key(info.RecordID));
            if (it == Records.end()) {
                info.Result = kNavigationNotFound;
                return;
            }
        } else if (info.GetMode == kGetNext) {
            // upper_bound finds the first key greater than the current one, so the current record
            // is not returned again. On an empty map begin() equals end(), and the move reports
            // the end.
            it = info.AtFirst ? Records.begin() : Records.upper_bound(Key(info.RecordID));
            if (info.AtLast || it == Records.end()) {
                info.AtFirst = 0;
                info.AtLast = 1;
                info.Result = kNavigationEOF;
                return;
            }
        } else {
            // lower_bound finds the first key not below the current one; the step back further
            // down then lands on a smaller key. The test against begin() has to come first,
            // because stepping back from there is undefined.
            it = info.AtLast ? Records.end() : Records.lower_bound(Key(info.RecordID));
            if (info.AtFirst || it == Records.begin()) {
                info.AtFirst = 1;
                info.AtLast = 0;
                info.Result = kNavigationBOF;
                return;
            }
            --it;
        }
        info.RecordID = IDOf(it->first);
        // A null buffer asks for the position alone, without the record's bytes.
        if (info.RecordBuffer)
            std::memcpy(info.RecordBuffer, it->second.data(), static_cast<size_t>(RecordSize));
        info.AtFirst = 0;
        info.AtLast = 0;
        info.Result = kNavigationOK;
    }
    // Counts from 1 in storage order by walking the map, and gives -1 for an ID that is not there.
    int64_t GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t) override {
        int64_t n = 1;
        for (const auto& [key, data] : Records) {
            if (key == Key(recordID)) return n;
            ++n;
        }
        return -1;
    }

    std::map<uint64_t, std::vector<uint8_t>> Records;
    int32_t NextPageNo = 1;
    bool FailInsert = false;
    // Called right after a record was stored, rewritten or deleted.
    std::function<void(const TQVXRecordID&)> AfterChange;
    // Counts calls to GetRecord, including those that end in not found, BOF or EOF.
    int Fetches = 0;
    int Updates = 0;
};

class TestDatabase : public TQVXDatabaseData {
  public:
    // The fixture builds its table directly, so the database has none to supply.
    TQVXTableData* CreateTableData(TQVXCursor&) override { return nullptr; }
};

// A table engine over the map record manager and a memory page store.
class TestTableData : public TQVXTableData {
  public:
    explicit TestTableData(TQVXDatabaseData* database) : TQVXTableData(database) {}
    ~TestTableData() override {
        // Store is a member of this class and is destroyed before the members of the base class.
        // The index manager keeps its pages in Store, so it has to go while Store still exists.
        IndexManager.reset();
        try {
            // An exception leaving a destructor would end the process, so an error from closing is
            // swallowed here.
            Store.Close();
        } catch (...) {
        }
    }

    TQVXPageManager& GetPageManager() override { return Store; }
    // RecordManager owns the new object and the returned pointer is only borrowed. The record size
    // is read here once, so the field definitions must already be in place.
    TQVXBaseRecordManager* CreateRecordManager(int32_t) override {
        auto records = std::make_unique<MapRecordManager>();
        records->RecordSize = GetRecordBufferSize();
        RecordManager = std::move(records);
        return RecordManager.get();
    }
    void CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                     const TQVXIndexDefs& indexDefs,
                     const TQVXConstraintDefs& constraintDefs) override {
        // All definitions are checked before the first manager is created.
        ValidateFieldDefs(fieldDefs);
        ValidateIndexDefs(indexDefs);
        ValidateConstraintDefs(constraintDefs);
        // The field manager keeps the sequence manager it is given: create that first.
        CreateSequenceManager();
        CreateFieldManager(fieldDefs);
        CreateIndexManager(indexDefs);
        CreateConstraintManager(constraintDefs);
        CreateAutoIncSequences();
        // Comes after the field manager, which settles the record buffer size that
        // CreateRecordManager reads. A null cursor or session passes -2, and this class's
        // CreateRecordManager does not look at the value.
        CreateRecordManager(cursor && cursor->Session ? cursor->Session->SessionID : -2);
    }
    // The map key doubles as the encoded form. It uses at most 48 bits, so the int64_t is not
    // negative and its order matches CompareRecordIDs.
    int64_t EncodeRecordID(const TQVXRecordID& id) override {
        return static_cast<int64_t>(MapRecordManager::Key(id));
    }
    void DecodeRecordID(TQVXRecordID& id, int64_t value) override {
        id = MapRecordManager::IDOf(static_cast<uint64_t>(value));
    }
    // Compares the keys instead of subtracting them, since a 64-bit difference may not fit the
    // int32_t result.
    int32_t CompareRecordIDs(const TQVXRecordID& a, const TQVXRecordID& b) override {
        const uint64_t ka = MapRecordManager::Key(a), kb = MapRecordManager::Key(b);
        return ka < kb ? -1 : ka > kb ? 1 : 0;
    }
    bool InsertRecord(TQVXCursor*& cursor) override { return InsertCursorRecord(*cursor); }
    bool DeleteRecord(TQVXCursor& cursor) override { return DeleteCursorRecord(cursor); }
    bool UpdateRecord(TQVXCursor& cursor) override { return UpdateCursorRecord(cursor); }
    // The inverse of InternalGetRecNo: record number 1 is the first map entry. recNo must lie
    // between 1 and the record count, because the iterator is dereferenced without a check.
    void InternalSetRecNo(TQVXCursor& cursor, int64_t recNo) override {
        auto it = Records().Records.begin();
        std::advance(it, recNo - 1);
        cursor.CurrentRecordID = MapRecordManager::IDOf(it->first);
    }
    int64_t InternalGetRecNo(TQVXCursor& cursor) override {
        return Records().GetRecNoOfRecord(cursor.CurrentRecordID, -2);
    }
    int64_t GetTableRecordCount() override { return RecordManager->GetRecordCount(); }
    // Every record the cursor sees, in its index order or storage order.
    bool SearchRecords(TQVXCursor& cursor, IQVXExpression*, TQVXScanSearchCondition*, bool, bool,
                       TQVXRecordID*, TQVXRecordBitmap* bitmap, bool, bool) override {
        // Lets a test tell whether an operation went through a full scan.
        ++Searches;
        TQVXNavigationInfo info;
        info.IndexID = cursor.IndexID;
        // Each record is fetched into the cursor's own buffer, so that MatchesRestrictions judges
        // the record just read. The scan therefore overwrites whatever the cursor held there.
        info.RecordBuffer = cursor.CurrentRecordBuffer;
        // Starts before the first record; later passes continue from the position that the fetch
        // leaves in info.
        info.AtFirst = 1;
        for (;;) {
            info.GetMode = kGetNext;
            FetchRecordByNav(cursor.Session->SessionID, info);
            if (info.Result != kNavigationOK) break;
            // The expression and the scan conditions passed in are ignored; the cursor's
            // restrictions alone decide which records enter the bitmap.
            if (MatchesRestrictions(cursor)) bitmap->AddRecord(info.RecordID);
        }
        return bitmap->GetRecordCount() > 0;
    }

    // The downcast holds because CreateRecordManager puts a MapRecordManager here. Call it only
    // after the table has been created, as RecordManager is dereferenced.
    MapRecordManager& Records() { return static_cast<MapRecordManager&>(*RecordManager); }

    TQVXMemoryPageManager Store;
    int Searches = 0;
};

// A session whose transaction state the test sets.
class TransactionSession : public TestSession {
  public:
    using TestSession::TestSession;
    bool InTransaction() override { return InTx; }
    bool InTx = false;
};

// A cursor open on a test table: its own copies of the definitions, a record
// bitmap on the table and a current record buffer.
class TableCursor : public StubCursor {
  public:
    ~TableCursor() override {
        if (CurrentRecordBuffer) FreeRecordBuffer(CurrentRecordBuffer);
    }
    // Reads go back through the table, so a cursor needs Attach before its first read.
    uint8_t GetRecord(uint8_t mode) override { return Table->GetRecord(*this, mode); }

    // Ties the cursor to the table without entering it in the cursor list.
    void Attach(TQVXTableData& table) {
        // The definitions are copied first, then the record layout is taken, and the buffer is
        // allocated after that. Attaching again replaces the bitmap but keeps a buffer that is
        // already there.
        Table = &table;
        TableName = table.TableName();
        TableFieldDefs.Assign(*table.GetFieldDefs());
        IndexDefs.Assign(table.IndexManager->IndexDefs);
        table.GetRecordLayout(*this);
        RecordBitmap = std::make_unique<TQVXRecordBitmap>(&table);
        if (!CurrentRecordBuffer) CurrentRecordBuffer = AllocRecordBuffer();
        SetToBegin();
    }

    TQVXTableData* Table = nullptr;
};

// The local-cursor services an index build uses.
class TestLocalCursors : public IQVXLocalCursorServices {
  public:
    // The caller takes ownership of the cursor. Created lets a test see how many were asked for.
    TQVXCursor* CreateLocalCursor() override {
        ++Created;
        return new TableCursor();
    }
    void OpenOnTableData(TQVXCursor& cursor, TQVXTableData& table) override {
        // The cast relies on the cursor having come from CreateLocalCursor, which makes
        // TableCursor objects.
        static_cast<TableCursor&>(cursor).Attach(table);
        // Attach gives the cursor a record buffer; it is released again here, so a local cursor is
        // handed over without one.
        if (cursor.CurrentRecordBuffer) cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
    }
    void SaveState(TQVXCursor&) override {}
    void RestoreState(TQVXCursor&) override {}
    void LoadFromStream(TQVXCursor&, TStream&) override {}
    void SaveToStream(TQVXCursor&, TStream&, TCompressionAlgorithm, uint8_t, int32_t,
                      bool) override {}

    int Created = 0;
};

// The converter's key constraint of an index.
class TestSchemaConverter : public IQVXSchemaConverterServices {
  public:
    TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& index,
                                                    TQVXConstraintDefs& defs) override {
        return AddKeyConstraintOfIndex(index, defs);
    }
};

// A table "T" with fields ID (int32), NAME (string 20), N (int32); record
// helpers; a cursor per session.
class TableDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The services are registered before the table is built. They point at fixture members,
        // which outlive the table.
        RegisterTableAccessServices({&LocalCursors, nullptr, nullptr, nullptr, &Converter});
        Table = std::make_unique<TestTableData>(&Database);
        Table->SetTableName("T");
    }
    void TearDown() override {
        // Cursors go first, because their bitmaps and record buffers refer to the table. The
        // registration is cleared last, so that no pointer to this fixture's members remains in
        // it.
        Cursors.clear();
        Table.reset();
        RegisterTableAccessServices({});
    }

    // SetRecord and FieldInt address fields by number, so this order is fixed: ID is 0, NAME is 1
    // and N is 2.
    static void StandardFields(TQVXFieldDefs& fields) {
        AddField(fields, "ID", bftInt32, 0);
        AddField(fields, "NAME", bftString, 20);
        AddField(fields, "N", bftInt32, 0);
    }
    static void AddField(TQVXFieldDefs& fields, const std::string& name, uint8_t baseType,
                         int32_t size) {
        TQVXFieldDef* field = fields.AddFieldDef();
        field->Name = name;
        field->SetDataType(BaseToAdvancedFieldType(baseType), size);
    }
    static void AddIndex(TQVXIndexDefs& indexes, const std::string& name,
                         const std::vector<std::string>& columns, bool primary = false,
                         bool unique = false) {
        TQVXIndexDef* index = indexes.AddIndexDef();
        index->Name = name;
        index->Primary = primary;
        index->Unique = unique;
        // The columns must exist before GetColumn can name them; their order in the list is their
        // order in the index.
        index->SetColumnCount(static_cast<int32_t>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
            index->GetColumn(static_cast<int32_t>(i)).FieldName = columns[i];
    }

    void CreateTable(const TQVXIndexDefs& indexes) {
        TQVXConstraintDefs constraints;
        TQVXFieldDefs fields;
        StandardFields(fields);
        Table->CreateTable(nullptr, fields, indexes, constraints);
    }

    // A cursor of the session, opened on the table (in its cursor list).
    TableCursor& OpenCursor(int32_t sessionID = 1, const std::string& indexName = "") {
        // The session is stored first because the cursor keeps a plain pointer to it. Sessions
        // stay until the fixture ends, even after CloseCursor, and two calls with the same ID make
        // two session objects.
        Sessions.push_back(std::make_unique<TransactionSession>(sessionID));
        auto cursor = std::make_unique<TableCursor>();
        cursor->Session = Sessions.back().get();
        cursor->Attach(*Table);
        // Follows Attach, which copies the index definitions into the cursor. An empty name leaves
        // the index unset.
        if (!indexName.empty()) cursor->SetIndexName(indexName);
        Table->OpenCursor(*cursor);
        // The cursor is held by pointer, so the returned reference survives later growth of the
        // vector. It ends with CloseCursor.
        Cursors.push_back(std::move(cursor));
        return *Cursors.back();
    }
    void CloseCursor(TableCursor& cursor) {
        // The table lets go of the cursor before the object is destroyed.
        Table->CloseCursor(cursor);
        for (auto it = Cursors.begin(); it != Cursors.end(); ++it)
            if (it->get() == &cursor) {
                Cursors.erase(it);
                return;
            }
    }

    void SetRecord(TQVXCursor& cursor, int32_t id, const std::string& name, int32_t n) {
        uint8_t* r = cursor.CurrentRecordBuffer;
        const TQVXFieldDefs& f = *Table->GetFieldDefs();
        // Clears what an earlier record left behind. The name is copied without a terminator, so
        // the zeros also fill the rest of its field; the name must fit the 20 characters of NAME.
        std::memset(r, 0, static_cast<size_t>(Table->GetRecordBufferSize()));
        le::PutI32(r + f.GetFieldDef(0)->MemoryOffset, id);
        std::memcpy(r + f.GetFieldDef(1)->MemoryOffset, name.data(), name.size());
        le::PutI32(r + f.GetFieldDef(2)->MemoryOffset, n);
    }
    int32_t FieldInt(const uint8_t* r, int32_t fieldNo) const {
        return le::GetI32(r + Table->GetFieldDefs()->GetFieldDef(fieldNo)->MemoryOffset);
    }
    TQVXRecordID Insert(TQVXCursor& cursor, int32_t id, const std::string& name, int32_t n) {
        SetRecord(cursor, id, name, n);
        // InsertRecord takes a reference to a pointer, so it needs a named variable rather than
        // the address itself.
        TQVXCursor* c = &cursor;
        EXPECT_TRUE(Table->InsertRecord(c));
        return cursor.CurrentRecordID;
    }
    // IDs (field ID) of the records the cursor walks forward from the start.
    std::vector<int32_t> Walk(TQVXCursor& cursor) {
        std::vector<int32_t> ids;
        cursor.SetToBegin();
        while (Table->GetRecord(cursor, kGetNext) == kNavigationOK)
            ids.push_back(FieldInt(cursor.CurrentRecordBuffer, 0));
        return ids;
    }
    std::vector<int32_t> WalkBack(TQVXCursor& cursor) {
        std::vector<int32_t> ids;
        cursor.SetToEnd();
        while (Table->GetRecord(cursor, kGetPrior) == kNavigationOK)
            ids.push_back(FieldInt(cursor.CurrentRecordBuffer, 0));
        return ids;
    }

    TestLocalCursors LocalCursors;
    TestSchemaConverter Converter;
    TestDatabase Database;
    std::unique_ptr<TestTableData> Table;
    // Declared before Cursors, so the sessions are destroyed after the cursors that point to them.
    std::vector<std::unique_ptr<TransactionSession>> Sessions;
    std::vector<std::unique_ptr<TableCursor>> Cursors;
};

}  // namespace qvx::testing
