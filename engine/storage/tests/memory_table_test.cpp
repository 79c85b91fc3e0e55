// The storage core end to end through in-memory tables: tables of the MEMORY
// database created and opened by cursors, with B-tree indexes, constraints,
// filters, ranges, key search, record numbers, batch deletes and BLOB values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/tests/memory_table_cursor.h"
#include "engine/storage/tests/raised_error.h"
#include "engine/storage/tests/record_search_test_support.h"

namespace qvx::testing {
namespace {

// Fields: 0 ID int32, 1 NAME string(20), 2 N int32.
// Indexes: PK primary on ID, BY_N on N.
class MemoryTableTest : public ::testing::Test {
  protected:
    // Builds a table through a cursor that lives only for this call. The table stays in the
    // engine's database afterwards, so a later Open finds it by name with no cursor left over from
    // its creation. DATA, when asked for, becomes field 3, which is the number the BLOB tests use.
    void CreateTable(const std::string& name = "T", bool withBLOB = false,
                     int32_t allocBy = TQVXMemoryTableData::kDefaultAllocBy) {
        TQVXFieldDefs fields;
        AddField(fields, "ID", bftInt32, 0);
        AddField(fields, "NAME", bftString, 20);
        AddField(fields, "N", bftInt32, 0);
        if (withBLOB) AddField(fields, "DATA", bftBlob, 0);
        TQVXIndexDefs indexes;
        TQVXIndexDef& pk = *indexes.AddIndexDef();
        pk.Name = "PK";
        pk.Primary = true;
        pk.SetColumnCount(1);
        pk.GetColumn(0).FieldName = "ID";
        TQVXIndexDef& byN = *indexes.AddIndexDef();
        byN.Name = "BY_N";
        byN.SetColumnCount(1);
        byN.GetColumn(0).FieldName = "N";
        TQVXConstraintDefs constraints;
        // The primary key constraint is derived from the index definition, so pk needs its name,
        // flag and column first. Both pk and byN stay in use after further AddIndexDef calls,
        // which relies on earlier definitions not moving.
        engine.Services.AddKeyConstraintFromIndexDef(pk, constraints);
        TQVXConstraintDefNotNull& notNull = *constraints.AddNotNull();
        notNull.TargetName = "ID";
        MemoryTableCursor creator(session, name);
        // Has to be set before CreateTable, since the table takes its growth step from the cursor
        // that creates it.
        creator.MemoryTableAllocBy = allocBy;
        creator.CreateTable(&fields, &indexes, &constraints);
    }
    // Takes a base type and converts it, because SetDataType expects an advanced type. A field
    // that exists only as an advanced type, such as the AutoInc one, has to be set up without this
    // helper.
    static void AddField(TQVXFieldDefs& fields, const std::string& name, uint8_t baseType,
                         int32_t size) {
        TQVXFieldDef* field = fields.AddFieldDef();
        field->Name = name;
        field->SetDataType(BaseToAdvancedFieldType(baseType), size);
    }

    // The fixture owns the cursor. Each one sits behind its own unique_ptr, so a returned
    // reference stays valid when later calls grow the vector, and ends with cursors.clear(). With
    // no index named the cursor reads in storage order.
    MemoryTableCursor& Open(const std::string& name = "T", const std::string& index = "") {
        cursors.push_back(std::make_unique<MemoryTableCursor>(session, name));
        MemoryTableCursor& cursor = *cursors.back();
        cursor.Open(nullptr, nullptr, nullptr);
        if (!index.empty()) cursor.SetIndexName(index);
        return cursor;
    }

    // Posts a new record; the cursor's error code tells the outcome.
    static void Insert(MemoryTableCursor& cursor, int32_t id, const std::string& name, int32_t n) {
        cursor.BeginInsert();
        cursor.SetInt32(0, id);
        cursor.SetText(1, name);
        cursor.SetInt32(2, n);
        cursor.PostRecord(true);
    }
    // The name is derived from the ID (5 gives "R5"), and tests of text and of name order count on
    // that. A failed ASSERT returns from this helper only; the calling test goes on with the
    // failure recorded.
    static void InsertOK(MemoryTableCursor& cursor, int32_t id, int32_t n) {
        Insert(cursor, id, "R" + std::to_string(id), n);
        ASSERT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
    }
    // IDs in the order the cursor reads them forward (or backward).
    static std::vector<int32_t> Walk(MemoryTableCursor& cursor, bool backward = false) {
        // Starts from an end of the cursor's own order, so an active index, filter or range shapes
        // the result. The walk runs until no record is found, which leaves the cursor off its
        // records; tests that need a current record call MoveTo afterwards.
        std::vector<int32_t> ids;
        if (backward)
            cursor.SetToEnd();
        else
            cursor.SetToBegin();
        const uint8_t mode = backward ? kCursorGetPrior : kCursorGetNext;
        while (cursor.GetRecord(mode) == kCursorRecordFound) ids.push_back(cursor.GetInt32(0));
        return ids;
    }
    // Moves the cursor onto the record with the ID (storage order).
    static void MoveTo(MemoryTableCursor& cursor, int32_t id) {
        // The scan follows the cursor's current index, filter and range, so a record they hide is
        // reported as missing. In an indexed test the neighbours of the record found are therefore
        // its neighbours in index order.
        cursor.SetToBegin();
        while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound)
            if (cursor.GetInt32(0) == id) return;
        FAIL() << "no record " << id;
    }
    // Builds a condition that holds when all the comparisons do, each given as field number,
    // operator and value. SetFilterExpression receives only a raw pointer, so the caller has to
    // keep the returned object alive for as long as the cursor filters with it.
    std::unique_ptr<ConjunctionExpression> Filter(MemoryTableCursor& cursor,
                                                  std::vector<FieldComparison> comparisons) {
        auto filter =
            std::make_unique<ConjunctionExpression>(cursor.TableFieldDefs, cursor.RecordDataSize);
        for (const FieldComparison& c : comparisons) filter->Add(c);
        return filter;
    }

    // Declaration order matters: members are destroyed in reverse, so cursors go before the
    // session they were opened on, and the session before the engine.
    MemoryEngine engine;
    MemoryTableSession session;
    std::vector<std::unique_ptr<MemoryTableCursor>> cursors;

    // Closes the fixture's cursors while session and engine are still whole. Cursors declared
    // inside a test body are already gone by then.
    void TearDown() override { cursors.clear(); }
};

TEST_F(MemoryTableTest, SessionsOfTheMemoryDatabaseAllHaveSessionIDZero) {
    MemoryTableSession other;
    EXPECT_EQ(session.SessionID, 0);
    EXPECT_EQ(other.SessionID, 0);
    EXPECT_EQ(engine.Database->DatabaseName, "MEMORY");
    // The lookup ignores case: "memory" finds the database named "MEMORY", and it is the very
    // object the fixture's engine holds.
    EXPECT_EQ(EngineDatabases().FindDatabase("memory"), engine.Database);
}

TEST_F(MemoryTableTest, InsertsReadInStorageAndIndexOrderBothWays) {
    CreateTable();
    MemoryTableCursor& cursor = Open();
    EXPECT_TRUE(cursor.Table->IsInMemory);
    EXPECT_FALSE(cursor.Table->IsTemporary);
    const std::vector<int32_t> ids = {5, 3, 9, 1, 7};
    // N is 100 - id, so the two indexes run in opposite directions: ID 9 has N 91 and comes first
    // in BY_N, ID 1 has N 99 and comes last. A walk that used the wrong index would show at once.
    for (int32_t id : ids) InsertOK(cursor, id, 100 - id);
    EXPECT_EQ(cursor.GetRecordCount(), 5);
    EXPECT_EQ(Walk(cursor), ids);
    EXPECT_EQ(Walk(cursor, true), (std::vector<int32_t>{7, 1, 9, 3, 5}));
    cursor.SetIndexName("PK");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 3, 5, 7, 9}));
    EXPECT_EQ(Walk(cursor, true), (std::vector<int32_t>{9, 7, 5, 3, 1}));
    cursor.SetIndexName("BY_N");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{9, 7, 5, 3, 1}));
    // ID 5 was inserted first, so it holds slot 0 although it stands third in BY_N.
    MoveTo(cursor, 5);
    EXPECT_EQ(cursor.GetText(1), "R5");
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0);  // record IDs are slot numbers
}

TEST_F(MemoryTableTest, ConstraintsRefuseRecordsBeforeTheyAreStored) {
    CreateTable();
    MemoryTableCursor& cursor = Open();
    InsertOK(cursor, 1, 10);
    // A primary key taken is refused by the insert itself, under the lock of
    // the record change, with the table as it was.
    EXPECT_EQ(Raise([&] { Insert(cursor, 1, "again", 11); }).Code, 30319);
    cursor.BeginInsert();  // ID left null
    cursor.SetInt32(2, 12);
    cursor.PostRecord(true);
    EXPECT_EQ(cursor.ErrorCode, kCursorConstraintCheckFailed);
    // Neither refusal left a trace: the count is still 1, and BY_N holds no entry for the N values
    // 11 and 12 that the refused records carried.
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    cursor.SetIndexName("BY_N");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1}));
}

TEST_F(MemoryTableTest, UpdatesMoveKeysAndDeletesStandOnTheNeighbour) {
    CreateTable();
    MemoryTableCursor& cursor = Open("T", "BY_N");
    for (int32_t id = 1; id <= 5; ++id) InsertOK(cursor, id, id * 10);
    // Raising N from 20 to 99 has to remove the old key and add the new one. Record 2 then moves
    // from second place to last; a leftover key would make it appear twice.
    MoveTo(cursor, 2);
    cursor.BeginEdit();
    cursor.SetInt32(2, 99);
    cursor.PostRecord(false);
    ASSERT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 3, 4, 5, 2}));

    MoveTo(cursor, 3);
    cursor.DeleteRecord();
    ASSERT_EQ(cursor.ErrorCode, kCursorNoError);
    // kCursorGetCurrent reads the record the cursor stands on after the delete. The order was 1,
    // 3, 4, 5, 2, so deleting 3 leaves the cursor on 4.
    ASSERT_EQ(cursor.GetRecord(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(cursor.GetInt32(0), 4) << "the next record in the cursor's order";
    MoveTo(cursor, 2);  // last in index order: the cursor falls back to the prior one
    cursor.DeleteRecord();
    ASSERT_EQ(cursor.GetRecord(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(cursor.GetInt32(0), 5);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 4, 5}));
    cursor.SetIndexName("PK");
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 4, 5}));
    // A deleted record's slot is not there any more.
    TQVXRecordID gone{1, 0};
    // Records 1 to 5 were stored in slots 0 to 4, so slot 1 belonged to ID 2, deleted above.
    cursor.CurrentRecordID = gone;
    EXPECT_FALSE(cursor.RecordExists());

    for (int32_t id : {1, 4, 5}) {
        MoveTo(cursor, id);
        cursor.DeleteRecord();
    }
    // With no neighbour left on either side the cursor ends at BOF.
    EXPECT_TRUE(cursor.BOF);
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_EQ(cursor.MemoryTable()->MemoryRecords()->Capacity, 0) << "the last delete empties the store";
    // An emptied store starts numbering again, so the new record gets slot 0 and not the slot
    // after the last one used.
    InsertOK(cursor, 8, 80);
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{8}));
}

TEST_F(MemoryTableTest, RecordNumbersFollowSlotsAfterDeletes) {
    CreateTable();
    MemoryTableCursor& cursor = Open();
    for (int32_t id = 0; id < 10; ++id) InsertOK(cursor, id, id);
    MoveTo(cursor, 3);
    cursor.DeleteRecord();
    MoveTo(cursor, 5);
    // IDs 0 to 9 lie in slots 0 to 9. Once slot 3 is empty, the records from ID 4 on have a slot
    // number equal to their place counted from 1: in 0, 1, 2, 4, 5 the fifth is ID 5, in slot 5.
    EXPECT_EQ(cursor.GetRecNo(), 5);
    cursor.SetRecNo(4);
    EXPECT_EQ(cursor.GetInt32(0), 4);
    cursor.SetRecNo(9);
    EXPECT_EQ(cursor.GetInt32(0), 9);
    cursor.SetRecNo(50);  // past the end: the last record
    EXPECT_EQ(cursor.GetInt32(0), 9);
    // Through an index the index numbers the records.
    cursor.SetIndexName("PK");
    // Index record numbers count from 1 and skip deleted records: the third key in PK is ID 2. In
    // storage order above, number 4 gave ID 4.
    cursor.SetRecNo(3);
    EXPECT_EQ(cursor.GetInt32(0), 2);
    EXPECT_EQ(cursor.GetRecNo(), 3);
    cursor.SetToBegin();
    // SetToBegin puts the cursor before the first record, where there is no record to number.
    EXPECT_EQ(cursor.GetRecNo(), -1);
}

TEST_F(MemoryTableTest, RangesAndFiltersSelectRecordsInIndexOrder) {
    CreateTable();
    MemoryTableCursor& cursor = Open("T", "BY_N");
    // 37 leaves 4 when divided by 11, so N is id * 4 modulo 11. That gives eight different values
    // in an order unlike that of the IDs, and each expected walk has just one right answer.
    for (int32_t id = 1; id <= 8; ++id) InsertOK(cursor, id, (id * 37) % 11);
    // N: 1:4 2:8 3:1 4:5 5:9 6:2 7:6 8:10
    uint8_t* low = cursor.NewKey();
    uint8_t* high = cursor.NewKey();
    // The third argument sends the value into the key buffer instead of the cursor's current
    // record.
    cursor.SetInt32(2, 2, low);
    cursor.SetInt32(2, 8, high);
    // One key column is compared at each end. ID 6 with N 2 is in the result and ID 2 with N 8 is
    // not, so the last argument, true, leaves out the high bound while false keeps the low one.
    cursor.SetRange(low, high, 1, 1, false, true);
    // The keys belong to the caller and are freed before the walk, so the range must not depend on
    // these buffers once SetRange has returned.
    MemoryManager().FreeAndNillMem(low);
    MemoryManager().FreeAndNillMem(high);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{6, 1, 4, 7}));
    EXPECT_EQ(cursor.GetRecordCount(), 4);
    cursor.CancelRange();

    // Passes IDs greater than 3, whatever the variable's name suggests. In BY_N order these are 6,
    // 4, 7, 5, 8, with N values 2, 5, 6, 9, 10.
    auto odd = Filter(cursor, {{0, sckGreater, 3}});
    cursor.SetFilterExpression(odd.get());
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{6, 4, 7, 5, 8}));
    cursor.SetIndexName("");
    cursor.ResetRecordBitmap();  // as the cursor does when its index changes
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(cursor.GetRecordCount(), 5);
}

// A filtered cursor keeps its record set as it inserts: a new record that
// passes appears at its key's place; one that does not is still stored and
// indexed, and the cursor stays where it stood.
TEST_F(MemoryTableTest, InsertThroughAFilteredIndexedCursorKeepsItsSetInOrder) {
    CreateTable();
    MemoryTableCursor& cursor = Open("T", "BY_N");
    for (int32_t id : {1, 2, 3}) InsertOK(cursor, id, id * 10);
    auto filter = Filter(cursor, {{2, sckLess, 100}});
    cursor.SetFilterExpression(filter.get());
    // This walk has to come before the inserts: it fills the record set, so the inserts below must
    // update an existing set instead of having one gathered later.
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 2, 3}));  // the bitmap is filled

    // N 15 falls between 10 and 20, so record 4 becomes second in the set, and the cursor stands
    // on it after the post.
    InsertOK(cursor, 4, 15);
    EXPECT_EQ(cursor.GetInt32(0), 4);
    EXPECT_EQ(cursor.GetRecNo(), 2);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{1, 4, 2, 3}));
    InsertOK(cursor, 5, 5);
    EXPECT_EQ(cursor.GetRecNo(), 1);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{5, 1, 4, 2, 3}));

    MoveTo(cursor, 2);
    InsertOK(cursor, 6, 500);  // rejected by the filter
    EXPECT_EQ(cursor.GetInt32(0), 2) << "the cursor stays on its record";
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{5, 1, 4, 2, 3}));
    // A second cursor without a filter shows that record 6 reached the store and both indexes,
    // although the filtered cursor never lists it.
    MemoryTableCursor& all = Open("T", "BY_N");
    EXPECT_EQ(Walk(all), (std::vector<int32_t>{5, 1, 4, 2, 3, 6}));
    EXPECT_EQ(Walk(all, true), (std::vector<int32_t>{6, 3, 2, 4, 1, 5}));
    all.SetIndexName("PK");
    EXPECT_EQ(Walk(all), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(MemoryTableTest, GotoKeyAndLocateFindRecords) {
    CreateTable();
    MemoryTableCursor& cursor = Open("T", "PK");
    for (int32_t id : {40, 10, 30, 20}) InsertOK(cursor, id, id / 10);
    // The cursor supplies this buffer and the test does not free it, unlike the keys from NewKey.
    // It is filled again for the second search, and both GotoKey calls after that use the same
    // value, 25.
    uint8_t* key = cursor.PrepareGotoKey(1);
    cursor.SetInt32(0, 30, key);
    ASSERT_TRUE(cursor.GotoKey(sckEqual));
    EXPECT_EQ(cursor.GetInt32(0), 30);
    cursor.SetInt32(0, 25, key);
    EXPECT_FALSE(cursor.GotoKey(sckEqual));
    EXPECT_EQ(cursor.GetInt32(0), 30) << "a failed search keeps the position";
    // No record has ID 25, so the search stops at the smallest ID above it, 30.
    ASSERT_TRUE(cursor.GotoKey(sckGreaterOrEqual));
    EXPECT_EQ(cursor.GetInt32(0), 30);

    // N is id / 10, so N equal to 2 names ID 20. The expression serves only as a search condition
    // here and is not set as the cursor's filter, so a failed search for 7 hides nothing.
    auto wanted = Filter(cursor, {{2, sckEqual, 2}});
    ASSERT_TRUE(cursor.LocateBy(*wanted));
    ASSERT_EQ(cursor.GetRecord(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(cursor.GetInt32(0), 20);
    auto none = Filter(cursor, {{2, sckEqual, 7}});
    EXPECT_FALSE(cursor.LocateBy(*none));
}

TEST_F(MemoryTableTest, DeleteRecordsEmptiesAnUnrestrictedTableInOneStep) {
    CreateTable();
    MemoryTableCursor& cursor = Open("T", "PK");
    for (int32_t id = 1; id <= 50; ++id) InsertOK(cursor, id, id % 7);
    TQVXMemoryPageManager& pages = *cursor.MemoryTable()->PageManager;
    // Makes sure that the indexes hold pages before the delete; without this the later check for
    // zero pages would prove nothing. The reference is used again after DeleteRecords, so the page
    // manager itself has to survive the emptying.
    ASSERT_GT(pages.AllocatedPageCount(), 0);
    cursor.DeleteRecords();
    EXPECT_TRUE(cursor.BOF);
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_EQ(cursor.MemoryTable()->MemoryRecords()->Capacity, 0);
    EXPECT_EQ(pages.AllocatedPageCount(), 0) << "the indexes were emptied with the records";
    // Inserting again shows that the emptied PK index still accepts keys and that slots start over
    // at 0.
    InsertOK(cursor, 7, 1);
    EXPECT_EQ(cursor.CurrentRecordID.PageNo, 0);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{7}));
}

// A filtered cursor deletes its own records only, also when its record set
// has not been gathered yet when the delete starts.
TEST_F(MemoryTableTest, DeleteRecordsOfARestrictedCursorKeepsTheOthers) {
    CreateTable();
    MemoryTableCursor& cursor = Open("T", "BY_N");
    for (int32_t id = 1; id <= 10; ++id) InsertOK(cursor, id, id);
    auto low = Filter(cursor, {{2, sckLessOrEqual, 4}});
    cursor.SetFilterExpression(low.get());
    // Nothing has been read since the filter was set, so the record set is still ungathered and
    // DeleteRecords has to gather it itself. If it took the missing set for no restriction, all
    // ten records would go.
    ASSERT_FALSE(cursor.RecordBitmap->IsValid());
    cursor.DeleteRecords();
    EXPECT_TRUE(cursor.BOF);
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    cursor.SetFilterExpression(nullptr);
    EXPECT_EQ(Walk(cursor), (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
    cursor.SetIndexName("PK");
    EXPECT_EQ(Walk(cursor, true), (std::vector<int32_t>{10, 9, 8, 7, 6, 5}));
    // The deleted records held slots 0 to 3, so the store now has gaps before its live records.
    EXPECT_EQ(cursor.MemoryTable()->MemoryRecords()->Dense, 0);

    // A range that covers every record is still a restriction.
    uint8_t* start = cursor.NewKey();
    cursor.SetInt32(0, 0, start);
    // The null high key with 0 columns leaves the upper end open, and starting at 0 takes in the
    // remaining IDs 5 to 10.
    cursor.SetRange(start, nullptr, 1, 0, false, false);
    MemoryManager().FreeAndNillMem(start);
    cursor.DeleteRecords();
    // The range is lifted before counting, so the zero below covers the whole table and not just
    // the range.
    cursor.CancelRange();
    EXPECT_EQ(cursor.GetRecordCount(), 0);
}

TEST_F(MemoryTableTest, TwoSessionsShareOneTableObjectAndItsRecords) {
    CreateTable();
    MemoryTableSession otherSession;
    MemoryTableCursor& first = Open();
    // The name differs in case from "T" and still has to lead to the same table object.
    MemoryTableCursor second(otherSession, "t");
    second.Open(nullptr, nullptr, nullptr);
    EXPECT_EQ(first.Table, second.Table);
    // Counts the two open cursors; the one that created the table went away inside CreateTable.
    EXPECT_EQ(first.Table->Cursors.size(), 2u);
    InsertOK(first, 1, 10);
    InsertOK(second, 2, 20);
    EXPECT_EQ(Walk(first), (std::vector<int32_t>{1, 2}));
    second.SetIndexName("BY_N");
    EXPECT_EQ(Walk(second, true), (std::vector<int32_t>{2, 1}));
    second.Close();
    EXPECT_EQ(first.Table->Cursors.size(), 1u);
}

// Sessions on different threads change one table at once; the table's
// access lock keeps records and indexes in step.
TEST_F(MemoryTableTest, SessionsOnSeveralThreadsInsertIntoOneTable) {
    CreateTable();
    constexpr int32_t kPerThread = 200;
    // Each writer thread gets a session and a cursor of its own, so the table is what the threads
    // share, not a cursor.
    MemoryTableSession sessions[2];
    std::vector<std::unique_ptr<MemoryTableCursor>> writers;
    for (MemoryTableSession& s : sessions) {
        writers.push_back(std::make_unique<MemoryTableCursor>(s, "T"));
        writers.back()->Open(nullptr, nullptr, nullptr);
    }
    MemoryTableCursor& reader = Open("T", "BY_N");
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kPerThread; ++i) {
                // Thread 0 takes the even IDs and thread 1 the odd ones, so together they cover 0
                // to 399 without a primary key clash.
                const int32_t id = i * 2 + t;
                Insert(*writers[static_cast<size_t>(t)], id, "x", 1000 - id);
                if (writers[static_cast<size_t>(t)]->ErrorCode != kCursorNoError) return;
            }
        });
    int64_t lastCount = 0;
    // Reads the count while the writers run. Nothing deletes, so a reading below the previous one
    // would mean that the reader saw the table halfway through a change.
    while (lastCount < 2 * kPerThread) {
        const int64_t count = reader.GetRecordCount();
        ASSERT_GE(count, lastCount);
        lastCount = count;
        if (count == 2 * kPerThread) break;
        std::this_thread::yield();
    }
    // Joining first means that the walks below read a table no thread is changing.
    for (std::thread& thread : threads) thread.join();
    std::vector<int32_t> expected;
    // N is 1000 - id, so ascending BY_N lists the IDs from 399 down to 0; reversed, the same list
    // serves for PK.
    for (int32_t id = 2 * kPerThread - 1; id >= 0; --id) expected.push_back(id);
    EXPECT_EQ(Walk(reader), expected);
    reader.SetIndexName("PK");
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Walk(reader), expected);
}

TEST_F(MemoryTableTest, BLOBValuesBelongToTheirRecords) {
    CreateTable("T", true);
    MemoryTableCursor& cursor = Open();
    // Block handles are counted in one shared place, so the test compares with the count at its
    // start instead of expecting absolute numbers.
    const int64_t blocksBefore = BLOBBlockHandles().Count();
    for (int32_t id = 1; id <= 3; ++id) {
        cursor.BeginInsert();
        cursor.SetInt32(0, id);
        cursor.SetInt32(2, id);
        // Length and letter both depend on the ID: record 2 gets 200 times 'c', record 3 gets 300
        // times 'd'. A value read from the wrong record cannot pass for the right one.
        cursor.WriteBLOB(3, std::string(100 * id, static_cast<char>('a' + id)));
        cursor.PostRecord(true);
        ASSERT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
    }
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore + 3);
    MoveTo(cursor, 2);
    EXPECT_EQ(cursor.ReadBLOB(3), std::string(200, 'c'));

    // A new value replaces the stored one, whose block is freed.
    cursor.BeginEdit();
    cursor.WriteBLOB(3, "new value");
    cursor.PostRecord(false);
    ASSERT_EQ(cursor.ErrorCode, kCursorNoError) << cursor.ErrorMessage;
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore + 3);
    // Editing another field keeps the stored value and its block.
    cursor.BeginEdit();
    cursor.SetInt32(2, 22);
    cursor.PostRecord(false);
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore + 3);
    // Moving away and back reads the record from the table again, so the check does not rest on
    // what the edit left in the cursor's buffer.
    MoveTo(cursor, 2);
    EXPECT_EQ(cursor.ReadBLOB(3), "new value");
    // Emptying the value frees its block.
    cursor.BeginEdit();
    cursor.WriteBLOB(3, "");
    cursor.PostRecord(false);
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore + 2);
    MoveTo(cursor, 2);
    EXPECT_TRUE(cursor.IsNull(3));

    MoveTo(cursor, 1);
    cursor.DeleteRecord();
    // Record 2 no longer has a block and record 1 just gave its own up, so the one left belongs to
    // record 3.
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore + 1);
    MoveTo(cursor, 3);
    EXPECT_EQ(cursor.ReadBLOB(3), std::string(300, 'd'));
    cursor.DeleteRecords();
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore);
}

// Block handles are reused once freed: a cursor still holding a copy of a
// record another session deleted must not free the blocks its stale handles
// name now.
TEST_F(MemoryTableTest, DeletingARecordAnotherSessionDeletedFreesNothing) {
    CreateTable("T", true);
    MemoryTableSession otherSession;
    MemoryTableCursor& writer = Open();
    MemoryTableCursor stale(otherSession, "T");
    stale.Open(nullptr, nullptr, nullptr);
    // The lambda returns nothing because ASSERT_EQ leaves through a plain return, which only a
    // void function allows.
    auto insert = [&](int32_t id, const std::string& value) {
        writer.BeginInsert();
        writer.SetInt32(0, id);
        writer.WriteBLOB(3, value);
        writer.PostRecord(true);
        ASSERT_EQ(writer.ErrorCode, kCursorNoError) << writer.ErrorMessage;
    };
    insert(0, "zero");
    insert(1, "one");
    insert(2, "two");
    // Gives stale its own copy of record 1, including the BLOB handle, before the writer deletes
    // that record. The order of these steps is what makes the copy outdated.
    MoveTo(stale, 1);
    MoveTo(writer, 1);
    writer.DeleteRecord();
    insert(3, "three");  // its block gets the handle record 1's block had

    // The failure comes back through ErrorCode and not as an exception. That "three" can still be
    // read afterwards shows that its block was not freed through the reused handle.
    stale.DeleteRecord();
    EXPECT_EQ(stale.ErrorCode, kCursorDeleteFailed);
    MoveTo(writer, 3);
    EXPECT_EQ(writer.ReadBLOB(3), "three");
    // An update of the vanished record changes nothing either.
    stale.BeginEdit();
    stale.SetInt32(0, 7);
    stale.PostRecord(false);
    EXPECT_EQ(stale.ErrorCode, kCursorUpdateFailed);
    writer.SetIndexName("PK");
    // The ID 7 from the failed update must not appear here either, so the index was left alone
    // along with the record.
    EXPECT_EQ(Walk(writer), (std::vector<int32_t>{0, 2, 3}));
}

// A record that cannot be stored leaves its new BLOB blocks to the edit,
// whose cancel frees them.
TEST_F(MemoryTableTest, AFailedInsertLeavesItsBLOBBlocksToTheEdit) {
    CreateTable("T", true, INT32_MAX);  // the first growth asks for more than a block can hold
    MemoryTableCursor& cursor = Open();
    const int64_t blocksBefore = BLOBBlockHandles().Count();
    cursor.BeginInsert();
    cursor.SetInt32(0, 1);
    cursor.WriteBLOB(3, "value");
    cursor.PostRecord(true);
    EXPECT_EQ(cursor.ErrorCode, kCursorInsertFailed);
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    // The failed growth leaves the store without capacity, as before the insert. The BLOB block is
    // still held by the open edit at this point, and CancelEdit has to run before the count is
    // back at its start.
    EXPECT_EQ(cursor.MemoryTable()->MemoryRecords()->Capacity, 0);
    cursor.CancelEdit(false);
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore);
}

TEST_F(MemoryTableTest, FreeingTheTableReleasesItsBLOBBlocksAndPages) {
    const int64_t blocksBefore = BLOBBlockHandles().Count();
    CreateTable("T", true);
    {
        MemoryTableCursor& cursor = Open();
        cursor.BeginInsert();
        cursor.SetInt32(0, 1);
        cursor.WriteBLOB(3, "value");
        cursor.PostRecord(true);
        // Ends the reference above as well, which is why it lives in a block of its own. The value
        // still counted below is held by the table, not by a cursor.
        cursors.clear();
    }
    ASSERT_EQ(BLOBBlockHandles().Count(), blocksBefore + 1);
    MemoryTableCursor owner(session, "T");
    owner.DeleteTable(true);
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore);
    EXPECT_FALSE(engine.Database->TableExists("T"));
}

TEST_F(MemoryTableTest, UpdateRecordsRewritesWhatTheCursorSeesAndItsKeys) {
    CreateTable();
    MemoryTableCursor& cursor = Open("T", "BY_N");
    for (int32_t id = 1; id <= 6; ++id) InsertOK(cursor, id, id);
    // The filter tests ID while the update changes N, so records do not drop out of the set as
    // they are rewritten. Their BY_N keys do move, in the same index the cursor is ordered by.
    auto low = Filter(cursor, {{0, sckLessOrEqual, 3}});
    cursor.SetFilterExpression(low.get());
    TQVXVariant value;
    value.SetAsInteger(50);
    TQVXVariant* values[] = {&value};
    cursor.UpdateRecords({"N"}, values);
    MemoryTableCursor& all = Open("T", "BY_N");
    std::vector<int32_t> order = Walk(all);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 3),
              (std::vector<int32_t>{4, 5, 6}));
    std::sort(order.begin() + 3, order.end());  // equal keys: any order
    EXPECT_EQ(std::vector<int32_t>(order.begin() + 3, order.end()),
              (std::vector<int32_t>{1, 2, 3}));
    // Looks up the new key directly. Records 1 to 3 share N 50 and any of them may be found, hence
    // the check for an ID of at most 3.
    uint8_t* key = all.PrepareGotoKey(1);
    all.SetInt32(2, 50, key);
    ASSERT_TRUE(all.GotoKey(sckEqual));
    EXPECT_LE(all.GetInt32(0), 3);
}

TEST_F(MemoryTableTest, EmptyTableFreesRecordsBLOBsAndIndexPagesUnlessDeleteActionsReferToIt) {
    CreateTable("T", true);
    const int64_t blocksBefore = BLOBBlockHandles().Count();
    {
        MemoryTableCursor& cursor = Open();
        for (int32_t id = 1; id <= 30; ++id) {
            cursor.BeginInsert();
            cursor.SetInt32(0, id);
            cursor.WriteBLOB(3, "value " + std::to_string(id));
            cursor.PostRecord(true);
        }
        cursors.clear();
    }
    MemoryTableCursor owner(session, "T");
    auto& table = static_cast<TQVXMemoryTableData&>(*engine.Database->FindTableData(owner));
    // A foreign key elsewhere that deletes with this table's records.
    TQVXConstraintDefs& defs = *table.GetConstraintDefs();
    // The action is added straight to the table's live definitions, so no second table is needed.
    // The flag is set by hand along with it.
    TQVXConstraintDefForeignKeyAction& action = *defs.AddForeignKeyAction();
    action.Name = "FK_Action";
    action.DeleteAction = raCascade;
    defs.HasForeignKeyActions = true;
    try {
        owner.EmptyTable();
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11494);
        EXPECT_NE(e.Message().find("Cannot empty table 'T' - foreign key(s) with delete action "
                                   "referencing this table exists"),
                  std::string::npos);
    }
    // The refusal comes before anything is removed: all 30 records are still there.
    EXPECT_EQ(table.GetTableRecordCount(), 30);
    // The action stays in the definitions and only its delete rule changes, so it is the rule, not
    // the presence of a foreign key, that blocks emptying.
    action.DeleteAction = raNoAction;
    owner.EmptyTable();
    EXPECT_EQ(table.GetTableRecordCount(), 0);
    EXPECT_EQ(BLOBBlockHandles().Count(), blocksBefore);
    EXPECT_EQ(table.PageManager->AllocatedPageCount(), 0);
}

TEST_F(MemoryTableTest, RenameOntoAnOpenTableNameIsRefused) {
    CreateTable("A");
    CreateTable("B");
    MemoryTableCursor cursor(session, "A");
    try {
        // Differs from table "B" only in case, which is enough to be refused. The message repeats
        // the name as the caller wrote it.
        cursor.RenameTable("b");
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11491);
        EXPECT_NE(e.Message().find("Cannot rename table 'A' to 'b' - table with such name "
                                   "already exists"),
                  std::string::npos);
    }
    EXPECT_TRUE(engine.Database->TableExists("A"));
    // The same cursor renames the table after the refusal, so it must still refer to "A".
    cursor.RenameTable("C");
    EXPECT_TRUE(engine.Database->TableExists("C"));
    EXPECT_FALSE(engine.Database->TableExists("A"));
}

TEST_F(MemoryTableTest, AllocationStepComesFromTheCursorAndIndexesCanBeAddedLater) {
    CreateTable("T", false, 10);
    MemoryTableCursor& cursor = Open();
    for (int32_t id = 0; id < 25; ++id) InsertOK(cursor, id, 25 - id);
    // The store grows in steps of 10, so 25 records need three steps.
    EXPECT_EQ(cursor.MemoryTable()->MemoryRecords()->Capacity, 30);
    TQVXIndexDef byName;
    byName.Name = "BY_NAME";
    byName.SetColumnCount(1);
    byName.GetColumn(0).FieldName = "NAME";
    // The index is added while the table already holds 25 records, so AddIndex has to enter their
    // keys too; the walk through it must list them all.
    cursor.AddIndex(byName);
    cursor.SetIndexName("BY_NAME");
    const std::vector<int32_t> ids = Walk(cursor);
    ASSERT_EQ(ids.size(), 25u);
    EXPECT_EQ(ids[0], 0);  // "R0" < "R1" < "R10" ...
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 10);
    // Removes the index the cursor is currently ordered by, which leaves PK and BY_N.
    cursor.DeleteIndex("BY_NAME");
    EXPECT_EQ(cursor.Table->IndexManager->IndexDefs.GetCount(), 2);
}

TEST_F(MemoryTableTest, OperationsOnATableWithoutRecordStoreOrFieldsFail) {
    MemoryTableCursor cursor(session, "X");
    // Yields a table object for which CreateTable was never run, so it has neither fields nor a
    // record store.
    TQVXMemoryTableData& table =
        static_cast<TQVXMemoryTableData&>(*engine.Database->GetTableData(cursor));
    TQVXCursor* c = &cursor;
    // Pairs each operation with the error number it has to raise. All of them run on the same
    // table object, so a failed call must not set up anything that lets a later one succeed.
    const std::vector<std::pair<int32_t, std::function<void()>>> cases = {
        {10009, [&] { table.GetTableRecordCount(); }},
        {10010, [&] { table.InsertRecord(c); }},
        {10013, [&] { table.DeleteRecord(cursor); }},
        {10014, [&] { table.UpdateRecord(cursor); }},
        {10033, [&] { table.InternalGetRecNo(cursor); }},
        {10074, [&] { table.InternalSetRecNo(cursor, 1); }},
        {11312, [&] { table.DeleteRecords(cursor); }},
        {11450, [&] { table.UpdateRecords(cursor, {}, {}, false); }},
        {30335, [&] { table.GetLastAutoIncValue(0, &session); }},
        {10575, [&] { table.SetLastAutoIncValue(0, cursor, 1); }},
        {10025,
         [&] {
             table.CreateTable(&cursor, TQVXFieldDefs(), TQVXIndexDefs(), TQVXConstraintDefs());
         }},
    };
    for (const auto& [code, operation] : cases) {
        try {
            operation();
            // ADD_FAILURE does not leave the loop, so one run reports every case that fails to
            // throw.
            ADD_FAILURE() << "expected " << code;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, code) << e.Message();
        }
    }
}

TEST_F(MemoryTableTest, AutoIncFieldsNumberNewRecords) {
    TQVXFieldDefs fields;
    TQVXFieldDef& id = *fields.AddFieldDef();
    id.Name = "ID";
    // Set directly because 15 is already an advanced type, and AddField would convert it as if it
    // were a base type.
    id.SetDataType(15, 0);  // AutoIncInteger
    AddField(fields, "N", bftInt32, 0);
    MemoryTableCursor cursor(session, "AUTO");
    cursor.CreateTable(&fields, nullptr, nullptr);
    cursor.Open(nullptr, nullptr, nullptr);
    for (int32_t n = 0; n < 3; ++n) {
        cursor.BeginInsert();
        // Only N is set; the ID is filled in from the sequence, which starts at 1 and so reaches 3
        // with the third record.
        cursor.SetInt32(1, n);
        cursor.PostRecord(true);
    }
    EXPECT_EQ(cursor.GetInt32(0), 3);
    EXPECT_EQ(cursor.GetLastAutoIncValue(0), 3);
    // Sets the last value given out, not the next one, so the following record gets 101.
    cursor.SetLastAutoIncValue(0, 100);
    cursor.BeginInsert();
    cursor.PostRecord(true);
    EXPECT_EQ(cursor.GetInt32(0), 101);
    // The table has only fields 0 and 1, so 2 names no field.
    EXPECT_THROW(cursor.GetLastAutoIncValue(2), EQVXException);
}

}  // namespace
}  // namespace qvx::testing
