// MEMORY tables end to end through local cursors and local sessions: the
// table made by the first cursor's Open, read in storage and index order both
// ways, its constraints, keys that move with updates, the position a delete
// leaves, record numbers, the one-step batch delete, and sessions on several
// threads sharing one table object. The storage core runs the same cases over
// its MEMORY cursor double.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/storage/memory_table_data.h"

namespace qvx::testing::core {
namespace {

using Ids = std::vector<int32_t>;

// T: ID, NAME, N; PK primary on ID, BY_N on N; ID NOT NULL.
class MemoryTableThroughLocalCursorsTest : public ::testing::Test {
  protected:
    // Hands the full definitions to Open, which creates T from them when the table does not exist
    // yet. An empty index name leaves the cursor in storage order.
    std::unique_ptr<RowCursor> Open(TQVXLocalSession& session, const std::string& index = "",
                                    int32_t allocBy = TQVXLocalCursor::kDefaultMemoryTableAllocBy) {
        TQVXFieldDefs fields;
        AddRowFields(fields);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        AddIndex(indexes, "PK", {"ID"}, true, true, &constraints);
        AddIndex(indexes, "BY_N", {"N"}, false);
        constraints.AddNotNull()->TargetName = "ID";
        // The allocation step has to be set between construction and Open, since that Open creates
        // the table and its record store grows by the step.
        auto cursor = std::make_unique<RowCursor>(session, "T", TableKind::Memory);
        (*cursor)->MemoryTableAllocBy = allocBy;
        cursor->Open(&fields, &indexes, &constraints);
        UseIndex(*cursor, index);
        return cursor;
    }
    // Changes the reading order only. The tests then position the cursor with Walk, MoveTo or Seek
    // before they read records in the new order.
    static void UseIndex(RowCursor& cursor, const std::string& index) {
        cursor->GetIndexDefs();
        cursor->SetIndexName(index);
        cursor->ResetRecordBitmap();
    }
    // NAME is derived from the ID, so a test can tell from "R5" that it reads record 5. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    static void InsertOK(RowCursor& cursor, int32_t id, int32_t n) {
        ASSERT_EQ(cursor.Insert({id, "R" + std::to_string(id), n}), kCursorNoError)
            << cursor->ErrorMessage;
    }
    // IDs in the order the cursor reads them forward (or backward).
    static Ids Walk(RowCursor& cursor, bool backward = false) {
        Ids ids;
        if (backward)
            cursor->SetToEnd();
        else
            cursor->SetToBegin();
        // SetToBegin and SetToEnd stand outside the rows, so the first fetch gives the first or
        // last record. Any answer but a found record ends the loop, an error included; the caller
        // notices because the list comes out short.
        while (cursor.Fetch(backward ? kCursorGetPrior : kCursorGetNext) == kCursorRecordFound)
            ids.push_back(cursor.Current().ID);
        return ids;
    }
    // Scans in the cursor's current order and stops on the record, because Edit and Delete act on
    // the record the cursor stands on.
    static void MoveTo(RowCursor& cursor, int32_t id) {
        cursor->SetToBegin();
        while (cursor.Fetch(kCursorGetNext) == kCursorRecordFound)
            if (cursor.Current().ID == id) return;
        FAIL() << "no record " << id;
    }
    // The cursor must be open, as TableData is dereferenced. The downcast holds because the
    // fixture opens its cursors on MEMORY tables only.
    static TQVXMemoryTableData& Table(RowCursor& cursor) {
        return static_cast<TQVXMemoryTableData&>(*cursor->TableData);
    }

    // Declared before session_, so it is built first and destroyed after the session.
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> session_ = ConnectedSession("MEMORY");
};

TEST_F(MemoryTableThroughLocalCursorsTest, SessionsOfTheMemoryDatabaseAllHaveSessionIDZero) {
    auto other = ConnectedSession("MEMORY");
    EXPECT_EQ(session_->SessionID, 0);
    EXPECT_EQ(other->SessionID, 0);
    EXPECT_EQ(session_->DatabaseData, other->DatabaseData);
    // The mixed-case name must find the same object, so the lookup ignores case while DatabaseName
    // keeps its capitals.
    EXPECT_EQ(session_->DatabaseData, EngineDatabases().FindDatabase("Memory"));
    EXPECT_EQ(session_->DatabaseData->DatabaseName, "MEMORY");
}

TEST_F(MemoryTableThroughLocalCursorsTest, InsertsReadInStorageAndIndexOrderBothWays) {
    auto table = Open(*session_);
    RowCursor& cursor = *table;
    EXPECT_TRUE(cursor->IsInMemoryTable());
    EXPECT_FALSE(cursor->IsTemporaryTable());
    const Ids ids = {5, 3, 9, 1, 7};
    // N falls as the ID grows: record 9 gets 91 and record 1 gets 99. BY_N therefore reads 9, 7,
    // 5, 3, 1, the reverse of PK, and neither matches the insertion order.
    for (int32_t id : ids) InsertOK(cursor, id, 100 - id);
    EXPECT_EQ(cursor->GetRecordCount(), 5);
    EXPECT_EQ(Walk(cursor), ids);
    EXPECT_EQ(Walk(cursor, true), (Ids{7, 1, 9, 3, 5}));
    UseIndex(cursor, "PK");
    EXPECT_EQ(Walk(cursor), (Ids{1, 3, 5, 7, 9}));
    EXPECT_EQ(Walk(cursor, true), (Ids{9, 7, 5, 3, 1}));
    UseIndex(cursor, "BY_N");
    EXPECT_EQ(Walk(cursor), (Ids{9, 7, 5, 3, 1}));
    MoveTo(cursor, 5);
    EXPECT_EQ(cursor.Current().Name, "R5");
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 0);  // record IDs are slot numbers
}

TEST_F(MemoryTableThroughLocalCursorsTest, ConstraintsRefuseRecordsBeforeTheyAreStored) {
    auto table = Open(*session_);
    RowCursor& cursor = *table;
    InsertOK(cursor, 1, 10);
    // A taken primary key: refused by the constraint check, or by the insert
    // itself (30319) where the table tests uniqueness while it inserts.
    int32_t code = kCursorNoError;
    // The refusal may come as a return code or as an exception. If Insert throws, code keeps
    // kCursorNoError and only raised tells what happened.
    const RaisedError raised = Raise([&] { code = cursor.Insert({1, "again", 11}); });
    EXPECT_TRUE(code == kCursorConstraintCheckFailed || raised.Code == 30319)
        << code << " " << raised.Message;
    EXPECT_EQ(cursor.InsertWith([&] { cursor.SetInt(kN, 12); }), kCursorConstraintCheckFailed)
        << "ID left null";
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    // The refused records carried N 11 and 12. Walking BY_N shows that neither left a key behind
    // in an index that was not the cause of the refusal.
    UseIndex(cursor, "BY_N");
    EXPECT_EQ(Walk(cursor), (Ids{1}));
}

TEST_F(MemoryTableThroughLocalCursorsTest, UpdatesMoveKeysAndDeletesStandOnTheNeighbour) {
    auto table = Open(*session_, "BY_N");
    RowCursor& cursor = *table;
    for (int32_t id = 1; id <= 5; ++id) InsertOK(cursor, id, id * 10);
    MoveTo(cursor, 2);
    // N goes from 20 to 99, past record 5 with its 50, so the key has to move from second place to
    // last in BY_N.
    ASSERT_EQ(cursor.Edit({2, "R2", 99}), kCursorNoError) << cursor->ErrorMessage;
    EXPECT_EQ(Walk(cursor), (Ids{1, 3, 4, 5, 2}));

    // BY_N now reads 1, 3, 4, 5, 2. Deleting 3 in the middle must leave the cursor on 4, not on a
    // neighbour by slot or ID.
    MoveTo(cursor, 3);
    ASSERT_EQ(cursor.Delete(), kCursorNoError);
    ASSERT_EQ(cursor.Fetch(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(cursor.Current().ID, 4) << "the next record in the cursor's order";
    MoveTo(cursor, 2);  // last in index order: the cursor falls back to the prior one
    ASSERT_EQ(cursor.Delete(), kCursorNoError);
    ASSERT_EQ(cursor.Fetch(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(cursor.Current().ID, 5);
    EXPECT_EQ(Walk(cursor), (Ids{1, 4, 5}));
    // The deletes were made in BY_N order; PK must have lost the same keys.
    UseIndex(cursor, "PK");
    EXPECT_EQ(Walk(cursor), (Ids{1, 4, 5}));
    // Record 2 was inserted second, so it had slot 1. The position is set by hand here, and the
    // next MoveTo starts again from SetToBegin.
    cursor->CurrentRecordID = TQVXRecordID{1, 0};  // the slot of a deleted record
    EXPECT_FALSE(cursor->RecordExists());

    // The last of these deletes has no neighbour to stand on, which is why BOF is expected
    // afterwards.
    for (int32_t id : {1, 4, 5}) {
        MoveTo(cursor, id);
        ASSERT_EQ(cursor.Delete(), kCursorNoError);
    }
    EXPECT_TRUE(cursor->BOF);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(Table(cursor).MemoryRecords()->Capacity, 0) << "the last delete empties the store";
    // An emptied store numbers its slots from 0 again, and both the store and the index must
    // accept new records.
    InsertOK(cursor, 8, 80);
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 0);
    EXPECT_EQ(Walk(cursor), (Ids{8}));
}

TEST_F(MemoryTableThroughLocalCursorsTest,
       RecordNumbersFollowSlotsAfterDeletesAndTheIndexThroughOne) {
    auto table = Open(*session_);
    RowCursor& cursor = *table;
    for (int32_t id = 0; id < 10; ++id) InsertOK(cursor, id, 9 - id);
    MoveTo(cursor, 3);
    ASSERT_EQ(cursor.Delete(), kCursorNoError);
    MoveTo(cursor, 5);
    // Numbers count live records, not slots: with 3 gone, the order is 0, 1, 2, 4, 5, so ID 5 sits
    // in slot 5 but is the fifth record. Likewise Seek(4) finds ID 4 and Seek(9) finds ID 9.
    EXPECT_EQ(cursor->GetRecNo(), 5);
    ASSERT_EQ(cursor.Seek(4), kCursorRecordFound);
    EXPECT_EQ(cursor.Current().ID, 4);
    ASSERT_EQ(cursor.Seek(9), kCursorRecordFound);
    EXPECT_EQ(cursor.Current().ID, 9);
    UseIndex(cursor, "BY_N");  // N runs 9..0: the index numbers them backward
    // The lowest N values 0, 1 and 2 belong to IDs 9, 8 and 7, so number 3 is ID 7. The deleted
    // record had N 6 and lies behind it.
    ASSERT_EQ(cursor.Seek(3), kCursorRecordFound);
    EXPECT_EQ(cursor.Current().ID, 7);
    EXPECT_EQ(cursor->GetRecNo(), 3);
}

TEST_F(MemoryTableThroughLocalCursorsTest, DeleteRecordsEmptiesAnUnrestrictedTableInOneStep) {
    auto table = Open(*session_, "PK");
    RowCursor& cursor = *table;
    for (int32_t id = 1; id <= 50; ++id) InsertOK(cursor, id, id % 7);
    TQVXMemoryPageManager& pages = *Table(cursor).PageManager;
    // Proves the indexes held pages before the delete; otherwise the zero checked below would show
    // nothing.
    ASSERT_GT(pages.AllocatedPageCount(), 0);
    EXPECT_TRUE(cursor->DeleteRecords());
    EXPECT_TRUE(cursor->BOF);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(Table(cursor).MemoryRecords()->Capacity, 0);
    EXPECT_EQ(pages.AllocatedPageCount(), 0) << "the indexes were emptied with the records";
    InsertOK(cursor, 7, 1);
    EXPECT_EQ(cursor->CurrentRecordID.PageNo, 0);
    EXPECT_EQ(Walk(cursor), (Ids{7}));
}

TEST_F(MemoryTableThroughLocalCursorsTest, TheAllocationStepComesFromTheCreatingCursor) {
    auto table = Open(*session_, "", 10);
    RowCursor& cursor = *table;
    // With a step of 10, 25 records need three steps, hence a capacity of 30.
    for (int32_t id = 0; id < 25; ++id) InsertOK(cursor, id, 25 - id);
    EXPECT_EQ(Table(cursor).MemoryRecords()->Capacity, 30);
}

TEST_F(MemoryTableThroughLocalCursorsTest, TwoSessionsShareOneTableObjectAndItsRecords) {
    auto other = ConnectedSession("MEMORY");
    auto first = Open(*session_);
    // Opened without definitions and under a lower-case name, it must join the table that the
    // first cursor made instead of creating another.
    RowCursor second(*other, "t", TableKind::Memory);
    second.Open();
    EXPECT_EQ((*first)->TableData, second->TableData);
    EXPECT_EQ(second->TableData->Cursors.size(), 2u);
    InsertOK(*first, 1, 10);
    InsertOK(second, 2, 20);
    EXPECT_EQ(Walk(*first), (Ids{1, 2}));
    UseIndex(second, "BY_N");
    EXPECT_EQ(Walk(second, true), (Ids{2, 1}));
    second->Close();
    // Close takes the cursor off the table's list, while the table stays open for the first one.
    EXPECT_EQ((*first)->TableData->Cursors.size(), 1u);
}

// Sessions on two threads insert into one table while a third cursor counts
// its records; the table's access lock keeps records and indexes in step.
TEST_F(MemoryTableThroughLocalCursorsTest, SessionsOnSeveralThreadsInsertIntoOneTable) {
    constexpr int32_t kPerThread = 200;
    // Opened first because it creates T; the writers open without definitions and need the table
    // to exist.
    auto reader = Open(*session_, "BY_N");
    // Each thread gets a session of its own. The sessions are declared before the writers, so the
    // cursors are destroyed before the sessions they use.
    std::unique_ptr<TQVXLocalSession> sessions[] = {ConnectedSession("MEMORY"),
                                                    ConnectedSession("MEMORY")};
    std::vector<std::unique_ptr<RowCursor>> writers;
    for (auto& session : sessions) {
        writers.push_back(std::make_unique<RowCursor>(*session, "T", TableKind::Memory));
        writers.back()->Open();
    }
    std::atomic<int32_t> refused{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            RowCursor& writer = *writers[static_cast<size_t>(t)];
            for (int32_t i = 0; i < kPerThread; ++i) {
                // Thread 0 takes the even IDs and thread 1 the odd ones, 0 to 399 together, so no
                // primary key repeats and any refusal is an error.
                const int32_t id = i * 2 + t;
                if (writer.Insert({id, "x", 1000 - id}) != kCursorNoError) ++refused;
            }
        });
    int64_t lastCount = 0;
    // The refused test is needed to end the loop: after one refused insert the count could never
    // reach 400.
    while (lastCount < 2 * kPerThread && refused == 0) {
        const int64_t count = (*reader)->GetRecordCount();
        ASSERT_GE(count, lastCount);
        lastCount = count;
        std::this_thread::yield();
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused, 0);
    // N is 1000 - id, so BY_N starts with ID 399 (N 601) and ends with ID 0 (N 1000). PK is the
    // exact reverse.
    Ids expected;
    for (int32_t id = 2 * kPerThread - 1; id >= 0; --id) expected.push_back(id);
    (*reader)->ResetRecordBitmap();
    EXPECT_EQ(Walk(*reader), expected);
    UseIndex(*reader, "PK");
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Walk(*reader), expected);
}

}  // namespace
}  // namespace qvx::testing::core
