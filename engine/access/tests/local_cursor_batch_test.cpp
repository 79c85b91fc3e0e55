// Batch update and delete of the local cursor's current set on MEMORY tables,
// and what a batch that fails half-way leaves behind: an update is undone,
// a delete keeps what it deleted, and the cursor works on either way.
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/storage/table_data.h"

namespace qvx::testing::core {
namespace {

class LocalCursorBatchTest : public ::testing::Test {
  protected:
    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> memory_ = ConnectedSession("MEMORY");

    // T: primary key on ID, unique index on N, rows {i, "r<i>", i * 10}.
    std::unique_ptr<RowCursor> Table(int32_t rows) {
        TQVXFieldDefs fields;
        AddRowFields(fields);
        TQVXIndexDefs indexes;
        TQVXConstraintDefs constraints;
        AddIndex(indexes, "PK_T", {"ID"}, true, true, &constraints);
        AddIndex(indexes, "BY_N", {"N"}, true, false, &constraints);
        auto cursor = std::make_unique<RowCursor>(*memory_, "T", TableKind::Memory);
        cursor->Open(&fields, &indexes, &constraints);
        for (int32_t i = 1; i <= rows; ++i)
            EXPECT_EQ(cursor->Insert({i, "r" + std::to_string(i), i * 10}), kCursorNoError);
        return cursor;
    }
    static std::vector<Row> Expected(int32_t rows) {
        std::vector<Row> expected;
        for (int32_t i = 1; i <= rows; ++i)
            expected.push_back({i, "r" + std::to_string(i), i * 10});
        return expected;
    }
    // A record filter that passes the rows whose ID is in the list.
    static void PassIDs(RowCursor& cursor, std::vector<int32_t> ids) {
        cursor->OnRecordFilter.Accept = [ids](TQVXCursor& c, const uint8_t*) {
            TQVXVariant value;
            c.GetFieldValue(value, kID, true, true);
            return std::find(ids.begin(), ids.end(), value.GetAsInteger()) != ids.end();
        };
        cursor->ResetRecordBitmap();
    }
};

TEST_F(LocalCursorBatchTest, UpdateAndDeleteReachExactlyTheCurrentSet) {
    auto table = Table(5);
    RowCursor& c = *table;
    PassIDs(c, {2, 4});
    TQVXVariant name;
    name.SetAsString("batch");
    TQVXVariant* values[] = {&name};
    c->UpdateRecords({"NAME"}, values);
    c->OnRecordFilter = {};
    c->ResetRecordBitmap();
    std::vector<Row> expected = Expected(5);
    expected[1].Name = expected[3].Name = "batch";
    EXPECT_EQ(c.Rows(), expected);

    PassIDs(c, {1, 4, 5});
    EXPECT_EQ(c->GetRecordCount(), 3);
    EXPECT_TRUE(c->DeleteRecords());
    EXPECT_EQ(c->GetRecordCount(), 0);
    c->OnRecordFilter = {};
    c->ResetRecordBitmap();
    EXPECT_EQ(c.Rows(), (std::vector<Row>{expected[1], expected[2]}));

    c->DeleteRecords();
    EXPECT_EQ(c->GetRecordCount(), 0);
    EXPECT_TRUE(c.Rows().empty());
}

// N = 99 for every row: the first row takes it, the second collides with it.
TEST_F(LocalCursorBatchTest, AnUpdateThatFailsHalfWayLeavesTheTableAsItWas) {
    for (const bool restricted : {false, true}) {
        SCOPED_TRACE(restricted ? "restricted" : "whole table");
        auto table = Table(4);
        RowCursor& c = *table;
        if (restricted) PassIDs(c, {1, 2, 3, 4});
        ASSERT_EQ(c.Seek(3), kCursorRecordFound);
        const TQVXRecordID before = c->CurrentRecordID;
        TQVXVariant n;
        n.SetAsInteger(99);
        TQVXVariant* values[] = {&n};
        const RaisedError failed = Raise([&] { c->UpdateRecords({"N"}, values); });
        EXPECT_NE(failed.Code, 0);
        // The cursor stands where it stood, on its record.
        EXPECT_EQ(c->CurrentRecordID, before);
        EXPECT_EQ(c.Current(), Expected(4)[2]);
        EXPECT_EQ(c.Rows(), Expected(4));
        // The keys went back too: searches by N and new rows see the old values.
        EXPECT_EQ(c.Insert({5, "r5", 99}), kCursorNoError);
        EXPECT_EQ(c.Insert({6, "r6", 10}), kCursorConstraintCheckFailed);
        c->DeleteRecords();
        table.reset();
        TQVXLocalCursor dropper;
        dropper.Session = memory_.get();
        dropper.TableName = "T";
        dropper.InMemory = true;
        TQVXTableData* t = dropper.ObtainTableData(TQVXTableDataAccess::Find);
        ASSERT_NE(t, nullptr);
        t->DeleteTable(memory_.get(), true, false);
    }
}

// Rows stored in the reverse of the cursor's index order: the update walks
// storage order, and what it reached is what goes back.
TEST_F(LocalCursorBatchTest, AnUpdateUndoneOnACursorWithAnIndexRestoresWhatTheWalkReached) {
    auto table = Table(0);
    RowCursor& c = *table;
    for (int32_t i = 1; i <= 4; ++i) ASSERT_EQ(c.Insert({i, "r", 50 - i * 10}), kCursorNoError);
    c->SetIndexName("BY_N");
    ASSERT_NE(c->IndexID, -1);
    const std::vector<Row> inIndexOrder = {{4, "r", 10}, {3, "r", 20}, {2, "r", 30}, {1, "r", 40}};
    ASSERT_EQ(c.Rows(), inIndexOrder);
    TQVXVariant n;
    n.SetAsInteger(99);
    TQVXVariant* values[] = {&n};
    EXPECT_NE(Raise([&] { c->UpdateRecords({"N"}, values); }).Code, 0);
    EXPECT_EQ(c.Rows(), inIndexOrder);
    EXPECT_EQ(c->IndexID, c->GetIndexDefs().FindByName("BY_N")->ObjectID);
}

// P (parent) rows 1..3; C references P row 2 and restricts its delete.
TEST_F(LocalCursorBatchTest, ADeleteThatFailsHalfWayKeepsTheCursorUsable) {
    TQVXFieldDefs fields;
    AddRowFields(fields);
    TQVXIndexDefs parentIndexes;
    TQVXConstraintDefs parentConstraints;
    AddIndex(parentIndexes, "PK_P", {"ID"}, true, true, &parentConstraints);
    RowCursor parent(*memory_, "P", TableKind::Memory);
    parent.Open(&fields, &parentIndexes, &parentConstraints);
    for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(parent.Insert({i, "p", i}), kCursorNoError);

    TQVXIndexDefs childIndexes;
    TQVXConstraintDefs childConstraints;
    AddIndex(childIndexes, "PK_C", {"ID"}, true, true, &childConstraints);
    TQVXConstraintDefForeignKey& key = *childConstraints.AddForeignKey();
    key.Name = "FK_C";
    key.TableName = "P";
    key.Columns.push_back({"N", 0});
    key.DeleteAction = raRestrict;
    key.UpdateAction = raRestrict;
    RowCursor child(*memory_, "C", TableKind::Memory);
    child.Open(&fields, &childIndexes, &childConstraints);
    ASSERT_EQ(child.Insert({10, "c", 2}), kCursorNoError);

    PassIDs(parent, {1, 2, 3});
    ASSERT_EQ(parent->GetRecordCount(), 3);
    EXPECT_NE(Raise([&] { parent->DeleteRecords(); }).Code, 0);
    // The first row went before the refusal; the cursor sees what is left.
    EXPECT_EQ(parent->GetRecordCount(), 2);
    EXPECT_EQ(parent.Rows(), (std::vector<Row>{{2, "p", 2}, {3, "p", 3}}));
    EXPECT_EQ(parent.Seek(2), kCursorRecordFound);
    EXPECT_EQ(parent.Current().ID, 3);
}

}  // namespace
}  // namespace qvx::testing::core
