// The dataset component over MEMORY and TEMP tables: opening, the record
// buffer, navigation against a model, bookmarks, record numbers, field data
// conversions and calculated fields.
#include <gmock/gmock.h>

#include <map>
#include <random>

#include "engine/access/tests/dataset_component_test_support.h"

namespace qvx::testing::dataset {
namespace {

using ::testing::ElementsAre;

// Drives the dataset component through opening, navigation, record numbers, bookmarks and editing,
// and checks it against fixed expectations or a std::map that models the rows. The suite runs once
// for each table kind; the fixture gives every run a connected database and an empty PEOPLE table,
// and ds_ starts closed. The cursor is made when the dataset opens, so the index and database
// names have to be set before that. Several tests attach a data link to give the dataset a larger
// ring of record buffers, because the cursor and the ring can then stand on different records.
class DataSetOpenTest : public DataSetTest {};

TEST_P(DataSetOpenTest, OpensWithFieldsFromTheCursorAndTheRecordBufferLayout) {
    EXPECT_EQ(ds_->CurrentVersion(), "4.90 ");
    // The setter accepts a value and drops it, so the version reads the same before and after.
    ds_->SetCurrentVersion("9");
    EXPECT_EQ(ds_->CurrentVersion(), "4.90 ");
    ds_->Open();
    EXPECT_TRUE(ds_->Active());
    EXPECT_TRUE(ds_->IsEmpty());
    EXPECT_EQ(ds_->Database(), database_);
    EXPECT_EQ(ds_->FieldCount(), 11);
    EXPECT_EQ(ds_->FieldByName("NAME").DataType(), ftString);
    EXPECT_EQ(ds_->FieldByName("CITY").DataType(), ftWideString);
    EXPECT_EQ(ds_->FieldByName("NOTE").DataType(), ftMemo);
    EXPECT_EQ(ds_->FieldByName("STAMP").DataType(), ftTimeStamp);
    EXPECT_EQ(ds_->BookmarkSize(), 7);
    const int32_t d = ds_->Cursor()->RecordIDOffset;
    // The record ends with seven bytes that begin at RecordIDOffset, the same length as a
    // bookmark.
    EXPECT_EQ(ds_->GetRecordSize(), d + 7);
    // PK and BY_NAME, the two indexes the fixture creates with the table.
    EXPECT_EQ(ds_->IndexDefs().Count(), 2);
    EXPECT_EQ(ds_->AdvFieldDefs().GetCount(), 11);
    ds_->Close();
    EXPECT_EQ(ds_->Cursor(), nullptr);
    EXPECT_EQ(ds_->Database(), nullptr) << "closing gives the database component back";
}

// The name and the flag are tied in one direction more than the other: any name sets the flag by
// whether it is MEMORY in any letter case, and setting the flag writes that name, but clearing the
// flag leaves the name alone.
TEST_P(DataSetOpenTest, DatabaseNameAndInMemoryFollowEachOther) {
    ds_->SetDatabaseName("memory");
    EXPECT_TRUE(ds_->InMemory());
    ds_->SetDatabaseName("Other");
    EXPECT_FALSE(ds_->InMemory());
    ds_->SetInMemory(true);
    EXPECT_EQ(ds_->DatabaseName(), "MEMORY");
    ds_->SetInMemory(false);
    EXPECT_EQ(ds_->DatabaseName(), "MEMORY");
    // The fixture's own name has to be back before Open, because the cursor takes its table kind
    // from the database name.
    ds_->SetDatabaseName(DatabaseName());
    ds_->Open();
    EXPECT_EQ(DatabaseErrorOf([&] { ds_->SetDatabaseName("X"); }),
              "People: Cannot perform this operation on an open database");
}

TEST_P(DataSetOpenTest, ADatabaseThatCannotConnectCannotBeOpened) {
    auto* nowhere = new TQVXDatabase(owner_.get());
    nowhere->SetDatabaseName("NOWHERE");
    nowhere->SetDatabaseFileName("/nonexistent-folder/nowhere.qvx");
    // NewDataSet assigns the fixture's database name, so the name is replaced on the next line to
    // point at the database that cannot connect.
    TestDataSet* ds = NewDataSet("Lost");
    ds->SetDatabaseName("NOWHERE");
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { ds->Open(); }, &message), 11245);
    EXPECT_EQ(message, "Cannot open database 'NOWHERE' - Native error: 11245");
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->Database(), nullptr);
}

TEST_P(DataSetOpenTest, NavigatesAndCountsRecords) {
    // The rows go in as 3, 1, 2, so the order 1, 2, 3 checked below can come only from the index.
    Fill({{3, "c", 30}, {1, "a", 10}, {2, "b", std::nullopt}});
    ds_->Close();
    // IndexName is read while the cursor is being made, so it takes effect only through this close
    // and reopen.
    ds_->IndexName = "PK";
    ds_->Open();
    EXPECT_EQ(ds_->RecordCount(), 3);
    EXPECT_THAT(IDs(), ElementsAre(1, 2, 3));
    ds_->Last();
    EXPECT_EQ(CurrentID(), 3);
    EXPECT_TRUE(ds_->Eof());
    ds_->Prior();
    EXPECT_EQ(CurrentID(), 2);
    EXPECT_TRUE(ds_->FieldByName("N").IsNull());
    ds_->First();
    EXPECT_TRUE(ds_->Bof());
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "a");
    // MoveBy returns the distance really moved: from the first of three records a move by 5 covers
    // 2 and then sets Eof.
    EXPECT_EQ(ds_->MoveBy(5), 2);
    EXPECT_TRUE(ds_->Eof());
    // The active record fetched again into a buffer of the caller's.
    ds_->Prior();
    // The caller's buffer needs the full RecordBufferSize of the cursor, not only the record size.
    std::vector<uint8_t> buffer(static_cast<size_t>(ds_->Cursor()->RecordBufferSize));
    ASSERT_TRUE(ds_->GetCurrentRecord(buffer.data()));
    int32_t id = 0;
    ASSERT_TRUE(ds_->Cursor()->GetFieldData(0, &id, buffer.data()));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(CurrentID(), 2);
}

TEST_P(DataSetOpenTest, RecordNumbersAndSetRecNo) {
    // Set before Fill, which opens the dataset.
    ds_->IndexName = "PK";
    Fill({{10, "a", 1}, {20, "b", 2}, {30, "c", 3}, {40, "d", 4}});
    ds_->First();
    EXPECT_EQ(ds_->RecNo(), 1);
    // Record numbers count from 1 in index order, so number 3 is the row with ID 30.
    ds_->SetRecNo(3);
    EXPECT_EQ(CurrentID(), 30);
    EXPECT_EQ(ds_->RecNo(), 3);
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { ds_->SetRecNo(0); }, &message), 11622);
    EXPECT_EQ(message, "Invalid value = 0 for SetRecNo - Native error: 11622");
    EXPECT_EQ(CurrentID(), 30) << "a refused SetRecNo leaves the position";
    ds_->Insert();
    EXPECT_EQ(ds_->RecNo(), -1) << "no record number while inserting";
    ds_->Cancel();
}

TEST_P(DataSetOpenTest, BookmarksReturnToTheirRecordsAndCompareByRecordNumber) {
    ds_->IndexName = "PK";
    Fill({{1, "a", 1}, {2, "b", 2}, {3, "c", 3}});
    ds_->First();
    TBookmark first = ds_->GetBookmark();
    ds_->Last();
    TBookmark last = ds_->GetBookmark();
    ASSERT_EQ(first.size(), 7u);
    ds_->GotoBookmark(first);
    EXPECT_EQ(CurrentID(), 1);
    EXPECT_TRUE(ds_->BookmarkValid(first.data()));
    EXPECT_EQ(ds_->CompareBookmarks(first.data(), last.data()), -1);
    EXPECT_EQ(ds_->CompareBookmarks(last.data(), first.data()), 1);
    EXPECT_EQ(ds_->CompareBookmarks(first.data(), first.data()), 0);
    // A null bookmark sorts after any real one, and two nulls are equal.
    EXPECT_EQ(ds_->CompareBookmarks(nullptr, first.data()), 1);
    EXPECT_EQ(ds_->CompareBookmarks(first.data(), nullptr), -1);
    EXPECT_EQ(ds_->CompareBookmarks(nullptr, nullptr), 0);
    EXPECT_FALSE(ds_->BookmarkValid(nullptr));
    if (Temporary()) return;  // records of a temporary table cannot be deleted
    ds_->GotoBookmark(first);
    ds_->Delete();
    ds_->GotoBookmark(last);
    ds_->Delete();
    EXPECT_FALSE(ds_->BookmarkValid(first.data()));
    EXPECT_EQ(ds_->CompareBookmarks(first.data(), last.data()), 0)
        << "two deleted records both count as -1";
    // The cursor finds no record at the bookmark: a fetch that fails (a disk
    // table reports the freed slot as a record it cannot load).
    EXPECT_EQ(EngineErrorOf([&] { ds_->GotoBookmark(first); }), Disk() ? 10519 : 10026);
}

TEST_P(DataSetOpenTest, AFetchStartsFromTheFrameworksCurrentBufferWhateverMovedTheCursor) {
    ds_->IndexName = "PK";
    Fill({{1, "a", 1},
          {2, "b", 2},
          {3, "c", 3},
          {4, "d", 4},
          {5, "e", 5},
          {6, "f", 6},
          {7, "g", 7}});
    // Four buffers over seven rows: the ring shows records 1 to 4 after First, so moving on needs
    // real fetches.
    TDataSource source(nullptr);
    source.SetDataSet(ds_);
    TDataLink link;
    link.SetBufferCount(4);
    link.SetDataSource(&source);
    ds_->First();
    ds_->MoveBy(1);
    EXPECT_EQ(ds_->RecNo(), 2);  // the cursor now stands on record 2, the ring's last buffer is 4
    // From 2 to 5 the move passes 3 and 4 in the ring and must fetch one record after 4. A fetch
    // that went on from the cursor, left on 2 by RecNo, would bring 3 again.
    ds_->MoveBy(3);
    EXPECT_EQ(CurrentID(), 5);
    ds_->Next();
    EXPECT_EQ(CurrentID(), 6);
    link.SetDataSource(nullptr);
}

// A random walk of navigation, inserts, edits and deletes against a model of
// the rows in index order: after every step the dataset stands on the
// model's row and every row of the ring matches.
TEST_P(DataSetOpenTest, RandomWalkMatchesAModelOfTheRows) {
    ds_->IndexName = "PK";
    std::map<int32_t, std::string> model;
    std::vector<std::tuple<int32_t, std::string, std::optional<int32_t>>> start;
    for (int32_t id = 10; id <= 200; id += 10) {
        model[id] = "n" + std::to_string(id);
        start.emplace_back(id, model[id], id);
    }
    Fill(start);
    // A data link with a larger ring exercises the position sync between the
    // framework's buffers and the cursor.
    TDataSource source(nullptr);
    source.SetDataSet(ds_);
    TDataLink link;
    link.SetBufferCount(5);
    link.SetDataSource(&source);
    ASSERT_EQ(ds_->BufferCount(), 5);

    // A fixed seed makes the walk repeat exactly, so a step number in a failure message can be
    // reached again.
    std::mt19937 random(20261214);
    ds_->First();
    auto position = [&] {
        auto it = model.find(CurrentID());
        EXPECT_NE(it, model.end());
        return it;
    };
    for (int step = 0; step < 400; ++step) {
        // Of ten values, 0 to 2 go forward, 3 and 4 back, 5 and 6 to the ends, and 7, 8 and 9
        // insert, edit and delete. On a temporary table 8 and 9 change nothing, but the checks
        // after the step still run.
        const int action = static_cast<int>(random() % 10);
        auto it = position();
        // The lambda's expectation does not stop the test, so the loop ends here before the end
        // iterator is used.
        if (it == model.end()) break;
        if (action < 3) {
            ds_->Next();
            // On the last row Next reaches Eof but the last record stays current, so the model
            // does not move either.
            if (std::next(it) != model.end()) ++it;
        } else if (action < 5) {
            ds_->Prior();
            if (it != model.begin()) --it;
        } else if (action == 5) {
            ds_->First();
            it = model.begin();
        } else if (action == 6) {
            ds_->Last();
            it = std::prev(model.end());
        } else if (action == 7) {
            // Starts in 0 to 399 and counts up past IDs in use, since the primary key refuses
            // duplicates: with 10 and 11 taken, 10 becomes 12.
            int32_t id = static_cast<int32_t>(random() % 400);
            while (model.count(id)) ++id;
            ds_->Insert();
            ds_->FieldByName("ID").SetAsInteger(id);
            ds_->FieldByName("NAME").SetAsString("i" + std::to_string(id));
            ds_->Post();
            it = model.emplace(id, "i" + std::to_string(id)).first;
        } else if (action == 8 && !Temporary()) {
            ds_->Edit();
            ds_->FieldByName("NAME").SetAsString("e" + std::to_string(step));
            ds_->Post();
            it->second = "e" + std::to_string(step);
        } else if (action == 9 && !Temporary() && model.size() > 3) {
            ds_->Delete();
            // After a delete the dataset stands on the following row, which is what erase returns,
            // or on the new last row when the last one went. The size limit above keeps the model
            // from running empty.
            it = model.erase(it);
            if (it == model.end()) it = std::prev(model.end());
        }
        ASSERT_EQ(CurrentID(), it->first) << "step " << step << " action " << action;
        ASSERT_EQ(ds_->FieldByName("NAME").AsString(), it->second) << "step " << step;
        // Asking the record number moves the cursor to the active record
        // behind the framework's back; the next fetch must not start there.
        if (random() % 2 == 0) {
            ASSERT_EQ(ds_->RecNo(), std::distance(model.begin(), it) + 1) << "step " << step;
        }
        // The ring shown by the link holds consecutive rows of the model.
        const int active = link.ActiveRecord();
        // Steps back from the current row by the active slot's index, which gives the row expected
        // in slot 0: with slot 2 active on the fifth row, slot 0 holds the third.
        auto first = it;
        for (int i = 0; i < active && first != model.begin(); ++i) --first;
        for (int i = 0; i < link.RecordCount(); ++i) {
            // Field reads follow the link's active record, so each slot is made active for the
            // check and the old one restored before the walk goes on.
            const int saved = link.ActiveRecord();
            link.SetActiveRecord(i);
            ASSERT_NE(first, model.end());
            EXPECT_EQ(CurrentID(), first->first) << "ring slot " << i << " step " << step;
            link.SetActiveRecord(saved);
            ++first;
        }
    }
    EXPECT_EQ(ds_->RecordCount(), static_cast<int32_t>(model.size()));
    std::vector<int32_t> expected;
    for (const auto& [id, name] : model) expected.push_back(id);
    EXPECT_EQ(IDs(), expected);
    link.SetDataSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tables, DataSetOpenTest,
                         AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing::dataset
