// Records of a temporary table driven through a cursor: inserting past the
// in-memory limit, navigation, record numbers and IDs, indexes, and what a
// temporary table refuses.
#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/tests/temp_table_test_support.h"

namespace qvx::testing {
namespace {

// The range is half-open: Range(0, 3) gives 0, 1, 2. The caller must keep `to` at or above `from`,
// because a negative difference would turn into a huge size in the cast.
std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> ids(static_cast<size_t>(to - from));
    std::iota(ids.begin(), ids.end(), from);
    return ids;
}

// Taken by value, so the caller's list keeps its order and a temporary can be passed straight in.
std::vector<int32_t> Reversed(std::vector<int32_t> ids) {
    std::reverse(ids.begin(), ids.end());
    return ids;
}

using TempRecordsTest = TempTableTest;

TEST_F(TempRecordsTest, RecordsPastTheInMemoryLimitSpillAndReadBackInBothDirections) {
    TableCursor& cursor = CreateTable({.MaxInMemory = 5});
    TQVXTemporaryTableData& table = TableOf(cursor);
    // With a limit of 5, IDs 0 to 4 stay in memory and the other 18 go past it, so the walks below
    // have to cross from one store to the other.
    for (int32_t id = 0; id < 23; ++id) Insert(cursor, id, "name" + std::to_string(id));

    const TQVXTemporaryRecordManager& records = *table.TemporaryRecords();
    EXPECT_EQ(records.InMemoryCount, 5);
    ASSERT_NE(records.RecordFile, nullptr);
    EXPECT_EQ(table.GetTableRecordCount(), 23);
    EXPECT_EQ(table.GetRecordCount(cursor, false), 23);

    EXPECT_EQ(Walk(cursor), Range(0, 23));
    EXPECT_EQ(WalkBack(cursor), Reversed(Range(0, 23)));

    // The last record, still waiting in the write buffer, reads back whole.
    table.SetRecNo(cursor, 23);
    // SetRecNo only places the cursor; kGetCurrent then fills the buffer. Record numbers start at
    // 1, so number 23 is the record with ID 22.
    ASSERT_EQ(table.GetRecord(cursor, kGetCurrent), kNavigationOK);
    EXPECT_EQ(CurrentID(cursor), 22);
    // Reading NAME as a C string works because NewRecord zeroes the whole record before copying
    // the characters, which leaves a zero byte after a short name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                  cursor.CurrentRecordBuffer +
                  table.GetFieldDefs()->GetFieldDef(kTempName)->MemoryOffset)),
              "name22");
}

TEST_F(TempRecordsTest, AnInsertLeavesTheCursorOnTheNewRecord) {
    TableCursor& cursor = CreateTable();
    TQVXTemporaryTableData& table = TableOf(cursor);
    EXPECT_EQ(table.GetRecord(cursor, kGetNext), kNavigationEOF) << "empty table";

    Insert(cursor, 10, "a");
    EXPECT_FALSE(cursor.BOF);
    EXPECT_FALSE(cursor.EOF_);
    EXPECT_EQ(RecordIDAsUInt48(cursor.CurrentRecordID), 0u);
    // The first record (number 0) exists and is record number 1.
    EXPECT_TRUE(table.RecordExists(cursor));
    EXPECT_EQ(table.GetRecNo(cursor), 1);

    Insert(cursor, 11, "b");
    EXPECT_EQ(RecordIDAsUInt48(cursor.CurrentRecordID), 1u);
    EXPECT_EQ(table.GetRecNo(cursor), 2);
    // IDs 0 and 1 are taken, so 2 is the first ID past the end.
    cursor.CurrentRecordID = RecordIDFromUInt48(2);
    EXPECT_FALSE(table.RecordExists(cursor));
}

TEST_F(TempRecordsTest, RecordNumbersPositionTheCursorInInsertionOrder) {
    TableCursor& cursor = CreateTable({.MaxInMemory = 3});
    TQVXTemporaryTableData& table = TableOf(cursor);
    // IDs 100 to 107 get record numbers 1 to 8, so the expected ID is always 99 plus the record
    // number. Numbers 4 and up lie past the in-memory limit of 3.
    for (int32_t id = 100; id < 108; ++id) Insert(cursor, id, "n");

    struct Case {
        int64_t recNo;
        int32_t expectedID;
        int64_t expectedRecNo;
    };
    // Below 1 selects the first record; past the count the last one.
    for (const Case c : {Case{1, 100, 1}, Case{4, 103, 4}, Case{8, 107, 8}, Case{0, 100, 1},
                         Case{-5, 100, 1}, Case{50, 107, 8}}) {
        table.SetRecNo(cursor, c.recNo);
        ASSERT_EQ(table.GetRecord(cursor, kGetCurrent), kNavigationOK) << c.recNo;
        EXPECT_EQ(CurrentID(cursor), c.expectedID) << c.recNo;
        // The number read back is the one actually reached, not the one asked for: a request for
        // 50 reports 8.
        EXPECT_EQ(table.GetRecNo(cursor), c.expectedRecNo) << c.recNo;
    }
    table.SetRecNo(cursor, 5);
    // No read is needed between SetRecNo and a relative move. Number 5 is ID 104, so next gives
    // 105, and the two prior steps below pass 104 and end on 103.
    ASSERT_EQ(table.GetRecord(cursor, kGetNext), kNavigationOK);
    EXPECT_EQ(CurrentID(cursor), 105);
    ASSERT_EQ(table.GetRecord(cursor, kGetPrior), kNavigationOK);
    ASSERT_EQ(table.GetRecord(cursor, kGetPrior), kNavigationOK);
    EXPECT_EQ(CurrentID(cursor), 103);
}

TEST_F(TempRecordsTest, RecordIDsAreFortyEightBitNumbers) {
    TableCursor& cursor = CreateTable();
    TQVXTemporaryTableData& table = TableOf(cursor);
    // Twelve hex digits fill exactly 48 bits, so the value survives the round trip and stays
    // positive as an int64_t.
    const uint64_t big = 0x123456789ABCull;
    EXPECT_EQ(table.EncodeRecordID(RecordIDFromUInt48(big)), static_cast<int64_t>(big));
    TQVXRecordID decoded;
    table.DecodeRecordID(decoded, static_cast<int64_t>(0xFFFF000000000001ull));
    EXPECT_EQ(RecordIDAsUInt48(decoded), 1u) << "bits above 48 are dropped";

    // Ordered by record number, also where the page number part would turn
    // negative or the item number part takes over.
    struct Case {
        uint64_t a, b;
        int32_t expected;
    };
    // 0x7FFFFFFF against 0x80000000 catches a signed 32-bit comparison. 0x100000000 against
    // 0xFFFFFFFF catches one that looks at the low 32 bits first, since those are 0 on the larger
    // side.
    for (const Case c : {Case{1, 2, -1}, Case{2, 2, 0}, Case{0x7FFFFFFF, 0x80000000, -1},
                         Case{0x100000000, 0xFFFFFFFF, 1}, Case{0xFFFFFFFFFFFF, 0, 1}})
        EXPECT_EQ(table.CompareRecordIDs(RecordIDFromUInt48(c.a), RecordIDFromUInt48(c.b)),
                  c.expected)
            << c.a << " vs " << c.b;
}

TEST_F(TempRecordsTest, UpdateAndDeleteAreRefused) {
    TableCursor& cursor = CreateTable();
    TQVXTemporaryTableData& table = TableOf(cursor);
    Insert(cursor, 1, "a");
    // Single-record update and delete report refusal through their result, while the batch calls
    // below throw, so a caller has to handle both forms.
    EXPECT_FALSE(table.UpdateRecord(cursor));
    EXPECT_FALSE(table.DeleteRecord(cursor));
    ExpectEngineError([&] { table.DeleteRecords(cursor); }, 11301,
                      "Error - operation is not supported");
    // A batch update is refused as a whole: it once changed the index keys
    // and then left the records as they were, reporting success.
    TQVXVariant value;
    value.SetAsInteger(7);
    TQVXVariant* values[] = {&value};
    ExpectEngineError([&] { table.UpdateRecords(cursor, {"ID"}, values, false); }, 11301,
                      "Error - operation is not supported");
    // The record still carries ID 1, not the 7 offered to the batch update.
    EXPECT_EQ(Walk(cursor), std::vector<int32_t>{1});
}

TEST_F(TempRecordsTest, RecordSlotsOfATableWithoutRecordStoreFail) {
    // NewTableObject yields a named table on which CreateTable has not run, so there is no record
    // store behind it. The message is the same for each call; only the code tells which one
    // failed.
    TableCursor& cursor = NewCursor();
    TQVXTemporaryTableData& table = NewTableObject(cursor);
    const std::vector<std::pair<int32_t, std::function<void()>>> cases = {
        {10133, [&] { table.GetTableRecordCount(); }},
        {10134,
         [&] {
             TQVXCursor* c = &cursor;
             table.InsertRecord(c);
         }},
        {10136, [&] { table.InternalSetRecNo(cursor, 1); }},
        {10137, [&] { table.InternalGetRecNo(cursor); }},
    };
    for (const auto& [code, call] : cases) ExpectEngineError(call, code, "Nil pointer occured");

    TableCursor& open = CreateTable();
    uint8_t* buffer = open.CurrentRecordBuffer;
    // Post is used because Insert would first write the new record through this null pointer. The
    // saved buffer goes back afterwards so that the cursor is whole again for teardown.
    open.CurrentRecordBuffer = nullptr;
    ExpectEngineError([&] { Post(open); }, 10135, "Nil pointer occured");
    open.CurrentRecordBuffer = buffer;
}

TEST_F(TempRecordsTest, CreateTableRefusesNoFieldsAndForeignKeys) {
    TableCursor& cursor = NewCursor();
    TQVXTemporaryTableData& table = NewTableObject(cursor);
    ExpectEngineError(
        [&] { table.CreateTable(&cursor, TQVXFieldDefs(), TQVXIndexDefs(), TQVXConstraintDefs()); },
        10132, "Error creating table - no fields were specified");
    ExpectEngineError([&] { CreateTable({.ForeignKey = true}); }, 11426,
                      "Foreign keys are not supported in temporary tables");
}

TEST_F(TempRecordsTest, ACursorOnAnIndexReadsInKeyOrderAcrossSpilledRecords) {
    TableCursor& cursor = CreateTable({.MaxInMemory = 4, .IndexColumns = {"NAME"}});
    TQVXTemporaryTableData& table = TableOf(cursor);
    // Names sort in another order than the records were inserted.
    const std::vector<std::string> names = {"kilo",  "alpha", "juliet", "delta", "hotel",
                                            "bravo", "golf",  "echo",   "india", "charlie"};
    for (size_t i = 0; i < names.size(); ++i) Insert(cursor, static_cast<int32_t>(i), names[i]);

    // The index lives in the table's own page store.
    EXPECT_GT(table.PageManager->AllocatedPageCount(), 0);
    EXPECT_EQ(&table.IndexManager->GetPageManager(), table.PageManager.get());

    cursor.SetIndexName("BY_NAME");
    // IDs are positions in `names`, so this lists them by sorted name: alpha is 1, bravo 5,
    // charlie 9, and so on to kilo at 0.
    const std::vector<int32_t> byName = {1, 5, 9, 3, 7, 6, 4, 8, 2, 0};
    EXPECT_EQ(Walk(cursor), byName);
    EXPECT_EQ(WalkBack(cursor), Reversed(byName));
    // Record numbers follow the index.
    table.SetRecNo(cursor, 3);
    ASSERT_EQ(table.GetRecord(cursor, kGetCurrent), kNavigationOK);
    // Third in key order is charlie, ID 9. In insertion order, record number 3 would have been
    // juliet, ID 2.
    EXPECT_EQ(CurrentID(cursor), 9);
    EXPECT_EQ(table.GetRecNo(cursor), 3);
}

// Records cannot be taken back from a temporary table: a key a unique index
// holds already is refused before the record is stored.
TEST_F(TempRecordsTest, AUniqueIndexRefusesATakenKeyBeforeTheRecordIsStored) {
    TableCursor& cursor =
        CreateTable({.MaxInMemory = 2, .IndexColumns = {"NAME"}, .UniqueIndex = true});
    TQVXTemporaryTableData& table = TableOf(cursor);
    // IDs 0 to 4 get the names e, d, c, b, a, so key order is the reverse of insertion order.
    for (int32_t id = 0; id < 5; ++id)
        Insert(cursor, id, std::string(1, static_cast<char>('e' - id)));
    // The name "c" already belongs to ID 2, which lies past the in-memory limit of 2.
    NewRecord(cursor, 9, "c");
    ExpectEngineError([&] { Post(cursor); }, 30320,
                      "Constraint unique 'BY_NAME' violated. Duplicate found.");
    EXPECT_EQ(table.GetTableRecordCount(), 5);
    // The same ID goes in under a free key, which shows that the refusal left both table and
    // cursor usable.
    Insert(cursor, 9, "f");
    cursor.SetIndexName("BY_NAME");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{4, 3, 2, 1, 0, 9}));
}

TEST_F(TempRecordsTest, AnIndexAddedLaterCoversEveryRecordAndIsCommitted) {
    TableCursor& cursor = CreateTable({.MaxInMemory = 3});
    TQVXTemporaryTableData& table = TableOf(cursor);
    // Names run from i down to a. Six of the nine records are past the in-memory limit when
    // AddIndex has to cover them.
    for (int32_t id = 0; id < 9; ++id)
        Insert(cursor, id, std::string(1, static_cast<char>('i' - id)));

    TQVXIndexDefs defs;
    TQVXIndexDef& def = AddIndexDef(defs, "BY_NAME", {"NAME"});
    table.AddIndex(def, cursor);
    // Session 1 is the number NewCursor gives the test session. Having no entry for it counts as
    // committed, just like an entry without dirty pages.
    const TQVXPageSessionEntry* session = table.PageManager->GetSession(1);
    EXPECT_TRUE(session == nullptr || session->DirtyPages.Count() == 0) << "pages left uncommitted";

    // This cursor was opened before the index existed, so its own definitions are brought up to
    // date before the index is chosen by name.
    cursor.IndexDefs.Assign(table.IndexManager->IndexDefs);
    cursor.SetIndexName("BY_NAME");
    // The digit 0 sorts before the letters, so ID 9 comes first and the walk runs from 9 down to
    // 0. This shows that the added index also takes in later inserts.
    Insert(cursor, 9, "0");
    EXPECT_EQ(Walk(cursor), Reversed(Range(0, 10)));
}

TEST_F(TempRecordsTest, AFilteredCursorSeesItsRecordsAndKeepsUpWithInserts) {
    TableCursor& cursor = CreateTable({.MaxInMemory = 2});
    TQVXTemporaryTableData& table = TableOf(cursor);
    for (int32_t id = 0; id < 6; ++id) Insert(cursor, id, "n");
    // The filter tests the record bytes it is handed, not the cursor's current buffer, and accepts
    // even IDs.
    cursor.OnRecordFilter.Accept = [](TQVXCursor& c, const uint8_t* record) {
        return le::GetI32(record + c.TableFieldDefs.GetFieldDef(kTempID)->MemoryOffset) % 2 == 0;
    };
    EXPECT_EQ(table.GetRecordCount(cursor, false), 3);
    Insert(cursor, 6, "n");
    // ID 7 fails the filter, yet its insert must still succeed, since Insert asserts the result of
    // Post. The walk just leaves it out.
    Insert(cursor, 7, "n");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{0, 2, 4, 6}));

    // Emptying forgets the records the cursor's set named.
    table.EmptyTable(&cursor);
    for (int32_t id = 10; id < 13; ++id) Insert(cursor, id, "n");
    // The filter outlives the emptying, so 11 is skipped.
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{10, 12}));
}

}  // namespace
}  // namespace qvx::testing
