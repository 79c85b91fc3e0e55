// The local cursor's navigation and edit protocol on MEMORY and TEMP tables:
// fetch results at the ends, record numbers, and the result codes and
// messages of insert, edit, post, cancel and delete.
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/access/tests/raised_error_test_support.h"
#include "engine/foundation/exception.h"
#include "engine/storage/memory_table_data.h"

namespace qvx::testing::core {
namespace {

// Holds one engine with a session on MEMORY and one on TEMP, and builds the small tables the tests
// share. Both builders take their fields from AddRowFields and return an open cursor, so a test
// can run the same steps on either kind of table.
class LocalCursorEditTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse, so the engine exists before either
    // session connects and outlives both. Keep it first.
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> memory_ = ConnectedSession("MEMORY");
    std::unique_ptr<TQVXLocalSession> temp_ = ConnectedSession("TEMP");

    // A MEMORY table T (unique index BY_ID) through a new cursor.
    std::unique_ptr<RowCursor> MemoryTable(const std::string& name = "T") {
        TQVXFieldDefs fields;
        AddRowFields(fields);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        // The constraint list is filled along with the index and must reach Open as well; the
        // tests that expect kCursorConstraintCheckFailed rest on this unique key.
        AddIndex(indexes, "BY_ID", {"ID"}, true, true, &constraints);
        auto cursor = std::make_unique<RowCursor>(*memory_, name, TableKind::Memory);
        cursor->Open(&fields, &indexes, &constraints);
        return cursor;
    }
    std::unique_ptr<RowCursor> TemporaryTable() {
        TQVXFieldDefs fields;
        AddRowFields(fields);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BY_ID", {"ID"}, false);
        // The name is left empty, and the definitions go through CreateTemporaryTable instead of
        // Open. No constraint definitions are passed here, unlike for the MEMORY table.
        auto cursor = std::make_unique<RowCursor>(*temp_, "", TableKind::Temporary);
        CreateTemporaryTable(*cursor, fields, indexes);
        return cursor;
    }
};

TEST_F(LocalCursorEditTest, FetchesAtTheEndsAndOnAnEmptyTable) {
    for (TableKind kind : {TableKind::Memory, TableKind::Temporary}) {
        SCOPED_TRACE(KindName(kind));
        auto table = kind == TableKind::Memory ? MemoryTable() : TemporaryTable();
        RowCursor& c = *table;
        // With no rows every one of these modes reports the end of the file, kCursorGetPrior
        // included. Once there are rows, the same call from the beginning reports kCursorAtBOF
        // instead.
        for (uint8_t mode : {kCursorGetCurrent, kCursorGetNext, kCursorGetPrior})
            EXPECT_EQ(c->GetRecord(mode), kCursorAtEOF);
        EXPECT_EQ(c->GetRecordCount(), 0);
        EXPECT_EQ(c->GetRecNo(), -1);

        for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(c.Insert({id, "r", id * 10}), 0);
        EXPECT_EQ(c->GetRecordCount(), 3);
        // SetToBegin stands before the first record, not on it. That is why the record number is
        // -1 and the first kCursorGetNext yields ID 1.
        c->SetToBegin();
        EXPECT_EQ(c->GetRecNo(), -1);
        EXPECT_EQ(c->GetRecord(kCursorGetPrior), kCursorAtBOF);
        for (int32_t id = 1; id <= 3; ++id) {
            ASSERT_EQ(c->GetRecord(kCursorGetNext), kCursorRecordFound);
            EXPECT_EQ(c.Current().ID, id);
            // Record numbers count from 1. The rows went in with ascending IDs, so number and ID
            // agree at each step.
            EXPECT_EQ(c->GetRecNo(), id);
        }
        // A fourth step runs past the last row: the number falls back to -1, as at the beginning.
        // One step back from there lands on row 3, so the end is a position after the last record
        // and no row is skipped.
        EXPECT_EQ(c->GetRecord(kCursorGetNext), kCursorAtEOF);
        EXPECT_TRUE(c->EOF_);
        EXPECT_EQ(c->GetRecNo(), -1);
        EXPECT_EQ(c->GetRecord(kCursorGetPrior), kCursorRecordFound);
        EXPECT_EQ(c.Current().ID, 3);

        // SetRecNo only chooses the position; the fetch with kCursorGetCurrent then brings that
        // record into the buffer that Current reads.
        c->SetRecNo(2);
        ASSERT_EQ(c->GetRecord(kCursorGetCurrent), kCursorRecordFound);
        EXPECT_EQ(c.Current().ID, 2);
        EXPECT_TRUE(c->RecordExists());
        c->SetRecNo(50);  // clamped to the count
        ASSERT_EQ(c->GetRecord(kCursorGetCurrent), kCursorRecordFound);
        EXPECT_EQ(c.Current().ID, 3);
    }
}

TEST_F(LocalCursorEditTest, ARefusedRecordNumberLeavesTheCursorWhereItStood) {
    auto table = MemoryTable();
    RowCursor& c = *table;
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(c.Insert({id, "r", id}), kCursorNoError);
    // A record filter makes the set the bitmap's, which knows only 1..count.
    c->OnRecordFilter.Accept = [](TQVXCursor&, const uint8_t*) { return true; };
    // The filter has to be in place before the bitmap is rebuilt from it. It accepts every row, so
    // the valid numbers are 1 to 3 and the refusal of 0 below comes from the range, not from a row
    // being filtered out.
    c->ResetRecordBitmap();
    ASSERT_EQ(c.Seek(2), kCursorRecordFound);
    c->SetToBegin();
    // Zero lies just below the valid range and raises an error instead of being clamped. The
    // checks after it show that the position did not move: still at the beginning, number -1, and
    // the next fetch gives ID 1.
    EXPECT_EQ(Raise([&] { c->SetRecNo(0); }).Code, 11326);
    EXPECT_TRUE(c->BOF);
    EXPECT_EQ(c->GetRecNo(), -1);
    ASSERT_EQ(c.Fetch(kCursorGetNext), kCursorRecordFound);
    EXPECT_EQ(c.Current().ID, 1);
}

TEST_F(LocalCursorEditTest, AnInsertWritesTheNewRecordIDAndTheInsertedFlagIntoTheBuffer) {
    auto table = MemoryTable();
    RowCursor& c = *table;
    ASSERT_EQ(c.Insert({1, "a", 1}), kCursorNoError);
    EXPECT_EQ(c->ErrorMessage, "");
    EXPECT_EQ(ReadRecordID(c.Buffer.data() + c->RecordIDOffset), c->CurrentRecordID);
    // The flag byte sits six bytes after the start of the record ID in the same buffer, so a
    // change to the layout of the record ID must keep this offset in step.
    EXPECT_EQ(c.Buffer[static_cast<size_t>(c->RecordIDOffset + 6)], kBookmarkFlagInserted);
    EXPECT_FALSE(c->BOF);
    EXPECT_FALSE(c->EOF_);
    // Fetching the current record without moving first shows that the insert left the cursor
    // standing on the new row.
    ASSERT_EQ(c->GetRecord(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(c.Current(), (Row{1, "a", 1}));
}

TEST_F(LocalCursorEditTest, AFailedConstraintCheckWritesNothing) {
    auto table = MemoryTable();
    RowCursor& c = *table;
    ASSERT_EQ(c.Insert({1, "a", 1}), kCursorNoError);
    ASSERT_EQ(c.Insert({2, "b", 2}), kCursorNoError);

    EXPECT_EQ(c.Insert({1, "dup", 9}), kCursorConstraintCheckFailed);
    EXPECT_FALSE(c->ErrorMessage.empty());
    // Editing the second record onto the first one's key.
    ASSERT_EQ(c.Seek(2), kCursorRecordFound);
    // The edit would change key 2 to 1, which the first row holds. The unique check has to cover
    // updates as well as inserts, and the refused post must leave both rows as they were.
    EXPECT_EQ(c.Edit({1, "dup", 9}), kCursorConstraintCheckFailed);
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "a", 1}, {2, "b", 2}}));
}

TEST_F(LocalCursorEditTest, EditPostCancelAndDeleteOnAMemoryTable) {
    auto table = MemoryTable();
    RowCursor& c = *table;
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(c.Insert({id, "r", id}), kCursorNoError);
    ASSERT_EQ(c.Seek(2), kCursorRecordFound);
    ASSERT_EQ(c.Edit({2, "edited", 20}), kCursorNoError);
    EXPECT_EQ(c->ErrorMessage, "");

    c->BeginEdit();
    ASSERT_EQ(c->ErrorCode, kCursorNoError);
    // Put changes only the cursor's own image. Since CancelEdit comes before any post, the stored
    // row keeps the values 2, "edited", 20 from the edit before.
    c.Put({2, "abandoned", 0});
    // The argument tells whether an insert is being cancelled; here it is an edit, hence false.
    c->CancelEdit(false);
    EXPECT_EQ(c->ErrorCode, kCursorNoError);
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "r", 1}, {2, "edited", 20}, {3, "r", 3}}));

    // Seek again, so that the delete does not depend on where listing the rows left the cursor.
    ASSERT_EQ(c.Seek(2), kCursorRecordFound);
    ASSERT_EQ(c.Delete(), kCursorNoError);
    // The cursor stands on the next record.
    ASSERT_EQ(c->GetRecord(kCursorGetCurrent), kCursorRecordFound);
    EXPECT_EQ(c.Current().ID, 3);
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "r", 1}, {3, "r", 3}}));
}

TEST_F(LocalCursorEditTest, ARecordAnotherCursorDeletedCannotBeUpdatedOrDeleted) {
    auto table = MemoryTable();
    RowCursor& c = *table;
    ASSERT_EQ(c.Insert({1, "a", 1}), kCursorNoError);
    ASSERT_EQ(c.Insert({2, "b", 2}), kCursorNoError);
    RowCursor other(*memory_, "T", TableKind::Memory);
    // Opened without definitions, because the table T already exists in the shared MEMORY
    // database.
    other.Open();
    ASSERT_EQ(other.Fetch(kCursorGetNext), kCursorRecordFound);
    c->SetToBegin();
    // Both cursors now stand on record 1. The order matters: this one must have read the record
    // before the other deletes it, or it would hold no stale image to test.
    ASSERT_EQ(c.Fetch(kCursorGetNext), kCursorRecordFound);
    ASSERT_EQ(other.Delete(), kCursorNoError);

    // Delete reports the missing record through its result code and leaves the message empty,
    // whereas BeginEdit below raises an engine error for the same record.
    EXPECT_EQ(c.Delete(), kCursorDeleteFailed);
    EXPECT_EQ(c->ErrorMessage, "");
    // An edit starts by reading the record again: one that is gone cannot be
    // edited, and the caller's image stays as it was.
    const std::vector<uint8_t> shown = c.Buffer;
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { c->BeginEdit(); }, &message), 10525);
    EXPECT_EQ(message,
              "Error loading record - record is deleted. TableName = 'T', PageNo = 0, "
              "PageItemNo = 0 - Native error: 10525");
    EXPECT_EQ(c.Buffer, shown);
    EXPECT_EQ(other.Rows(), (std::vector<Row>{{2, "b", 2}}));
}

// Another cursor changed the record after this one read it: the edit starts
// from the stored record, so a post that changes one field keeps the other
// cursor's change of another.
TEST_F(LocalCursorEditTest, AnEditStartsFromTheStoredRecordNotFromTheImageLastRead) {
    auto table = MemoryTable();
    RowCursor& c = *table;
    ASSERT_EQ(c.Insert({1, "a", 1}), kCursorNoError);
    c->SetToBegin();
    ASSERT_EQ(c.Fetch(kCursorGetNext), kCursorRecordFound);
    RowCursor other(*memory_, "T", TableKind::Memory);
    other.Open();
    ASSERT_EQ(other.Fetch(kCursorGetNext), kCursorRecordFound);
    // This cursor still shows 1 in the last field while the stored record now has 5, so the two
    // images can be told apart.
    ASSERT_EQ(other.Edit({1, "a", 5}), kCursorNoError);

    // The callback runs between the start of the edit and the post, and sets only the name. The
    // result 1, "z", 5 joins this cursor's name with the other's 5; starting from the old image
    // would have written 1 back over it.
    EXPECT_EQ(c.EditWith([&] {
        EXPECT_EQ(c.Current(), (Row{1, "a", 5})) << "the edit shows the stored record";
        TQVXVariant name;
        name.SetAsString("z");
        c->SetFieldValue(name, kName, nullptr, true);
    }),
              kCursorNoError);
    EXPECT_EQ(other.Rows(), (std::vector<Row>{{1, "z", 5}}));
}

// A MEMORY table whose record slots refuse or fail on demand.
class RefusingMemoryTable : public TQVXMemoryTableData {
  public:
    using TQVXMemoryTableData::TQVXMemoryTableData;

    bool InsertRecord(TQVXCursor*& cursor) override {
        // A refusal returns false before the base class is reached, so nothing is stored and no
        // exception is raised. The two overrides below fail by throwing, which exercises the other
        // way a table can report trouble.
        return !RefuseInsert && TQVXMemoryTableData::InsertRecord(cursor);
    }
    bool UpdateRecord(TQVXCursor& cursor) override {
        // Thrown before the base call, so the stored record is still untouched when the cursor
        // turns the exception into a result code.
        if (FailUpdate) throw EQVXException(777, "update broke");
        return TQVXMemoryTableData::UpdateRecord(cursor);
    }
    bool DeleteRecord(TQVXCursor& cursor) override {
        if (FailDelete) throw EQVXException(778, "delete broke");
        return TQVXMemoryTableData::DeleteRecord(cursor);
    }

    // All switches start off, so the table behaves like a plain one until a test turns one on
    // through its pointer.
    bool RefuseInsert = false;
    bool FailUpdate = false;
    bool FailDelete = false;
};

TEST_F(LocalCursorEditTest, RefusalsAndFailuresOfTheTableBecomeResultCodes) {
    TQVXDatabaseData& database = *EngineDatabases().MemoryDatabase();
    auto* table = new RefusingMemoryTable(&database, 1000);
    table->SetTableName("R");
    // The table is registered under its name before the cursor opens R, so that the cursor works
    // on this object and the switches take effect.
    database.AddTableData(table);
    RowCursor creator(*memory_, "R", TableKind::Memory);
    TQVXFieldDefs fields;
    AddRowFields(fields);
    table->CreateTable(&*creator, fields, TQVXIndexDefs(), TQVXConstraintDefs());
    creator.Open();
    RowCursor& c = creator;

    ASSERT_EQ(c.Insert({1, "a", 1}), kCursorNoError);
    table->RefuseInsert = true;
    EXPECT_EQ(c.Insert({2, "b", 2}), kCursorInsertFailed);
    // The message prints a true flag as -1 and a false one as 0.
    EXPECT_EQ(c->ErrorMessage, "Error adding record, table name = R, InMemory = -1, Temporary = 0");
    // The buffer gets the record ID and the inserted flag all the same.
    EXPECT_EQ(ReadRecordID(c.Buffer.data() + c->RecordIDOffset), c->CurrentRecordID);
    EXPECT_EQ(c.Buffer[static_cast<size_t>(c->RecordIDOffset + 6)], kBookmarkFlagInserted);
    // Only the cursor's flag changes, not the table. The text turning from -1 to 0 shows that the
    // message reports the cursor's own property.
    c->InMemory = false;
    c.Insert({2, "b", 2});
    EXPECT_EQ(c->ErrorMessage, "Error adding record, table name = R, InMemory = 0, Temporary = 0");
    table->RefuseInsert = false;

    c->SetToBegin();
    ASSERT_EQ(c.Fetch(kCursorGetNext), kCursorRecordFound);
    table->FailUpdate = true;
    EXPECT_EQ(c.Edit({1, "x", 5}), kCursorUpdateFailed);
    // A match at position 0 is a prefix test, so text after the prefix does not matter. An update
    // puts "Error updating record: " before the exception's text, while the delete below begins
    // with that text directly.
    EXPECT_EQ(c->ErrorMessage.rfind("Error updating record: update broke", 0), 0u)
        << c->ErrorMessage;
    table->FailUpdate = false;

    table->FailDelete = true;
    // There is no new fetch after the failed edit. The message from the table's DeleteRecord shows
    // that the delete still reached the table from where the cursor stood.
    EXPECT_EQ(c.Delete(), kCursorDeleteFailed);
    EXPECT_EQ(c->ErrorMessage.rfind("delete broke", 0), 0u) << c->ErrorMessage;
    table->FailDelete = false;

    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "a", 1}}));
}

TEST_F(LocalCursorEditTest, ATemporaryTableRefusesEditCancelAndDeleteWithoutTouchingIt) {
    auto table = TemporaryTable();
    RowCursor& c = *table;
    ASSERT_EQ(c.Insert({1, "a", 1}), kCursorNoError);
    ASSERT_EQ(c.Insert({2, "b", 2}), kCursorNoError);
    c->SetToBegin();
    ASSERT_EQ(c.Fetch(kCursorGetNext), kCursorRecordFound);

    // A marker text that tells an untouched message from a cleared one. BeginEdit and CancelEdit
    // set only the code and keep it; DeleteRecord empties it, so it has to be tried last.
    c->ErrorMessage = "kept";
    c->BeginEdit();
    EXPECT_EQ(c->ErrorCode, kCursorEditNotSupported);
    EXPECT_EQ(c->ErrorMessage, "kept");
    c->CancelEdit(false);
    EXPECT_EQ(c->ErrorCode, kCursorCancelNotSupported);
    EXPECT_EQ(c->ErrorMessage, "kept");
    c->DeleteRecord();
    EXPECT_EQ(c->ErrorCode, kCursorDeleteNotSupported);
    EXPECT_EQ(c->ErrorMessage, "");
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "a", 1}, {2, "b", 2}}));
}

TEST_F(LocalCursorEditTest, TheUnsupportedOperationsRaise) {
    auto table = MemoryTable();
    // This operation raises instead of setting ErrorCode, so the check reads the code of the
    // raised error.
    EXPECT_EQ(Raise([&] { (*table)->UnsupportedOperation2(1, 2); }).Code, 11393);
}

}  // namespace
}  // namespace qvx::testing::core
