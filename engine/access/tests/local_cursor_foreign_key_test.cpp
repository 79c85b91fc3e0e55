// Foreign keys between MEMORY tables through real local cursors: the checks
// and actions open their own cursors on the other table through the layer's
// services. P (parent, primary key ID) and C (child, N references P.ID with
// CASCADE on update and delete).
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_core_support.h"

namespace qvx::testing::core {
namespace {

class LocalCursorForeignKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQVXFieldDefs fields;
        AddRowFields(fields);
        TQVXIndexDefs parentIndexes;
        TQVXConstraintDefs parentConstraints;
        AddIndex(parentIndexes, "PK_P", {"ID"}, true, true, &parentConstraints);
        parent_.Open(&fields, &parentIndexes, &parentConstraints);

        TQVXIndexDefs childIndexes;
        TQVXConstraintDefs childConstraints;
        AddIndex(childIndexes, "PK_C", {"ID"}, true, true, &childConstraints);
        TQVXConstraintDefForeignKey& key = *childConstraints.AddForeignKey();
        key.Name = "FK_C";
        key.TableName = "P";
        key.Columns.push_back({"N", 0});
        key.DeleteAction = raCascade;
        key.UpdateAction = raCascade;
        child_.Open(&fields, &childIndexes, &childConstraints);

        for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(parent_.Insert({id, "p", 0}), 0);
        for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(child_.Insert({10 + id, "c", id}), 0);
    }

    LocalEngine engine_;
    std::unique_ptr<TQVXLocalSession> memory_ = ConnectedSession("MEMORY");
    RowCursor parent_{*memory_, "P", TableKind::Memory};
    RowCursor child_{*memory_, "C", TableKind::Memory};
};

TEST_F(LocalCursorForeignKeyTest, AChildWithoutItsParentIsRefusedByTheConstraintCheck) {
    EXPECT_EQ(child_.Insert({20, "orphan", 9}), kCursorConstraintCheckFailed);
    EXPECT_FALSE(child_->ErrorMessage.empty());
    EXPECT_EQ(child_.Insert({20, "no parent", std::nullopt}), kCursorNoError);
}

TEST_F(LocalCursorForeignKeyTest, KeyChangesAndDeletesOfTheParentReachTheChildren) {
    ASSERT_EQ(parent_.Seek(2), kCursorRecordFound);
    ASSERT_EQ(parent_.Edit({5, "p", 0}), kCursorNoError);
    EXPECT_EQ(child_.Rows(), (std::vector<Row>{{11, "c", 1}, {12, "c", 5}, {13, "c", 3}}));
    ASSERT_EQ(parent_.Seek(1), kCursorRecordFound);
    ASSERT_EQ(parent_.Delete(), kCursorNoError);
    EXPECT_EQ(child_.Rows(), (std::vector<Row>{{12, "c", 5}, {13, "c", 3}}));
}

// ID = 9 for every parent: the first takes it (and its child follows), the
// second repeats the primary key. Undoing the first brings its child back.
TEST_F(LocalCursorForeignKeyTest, AnUndoneBatchUpdateTakesItsCascadesBackToo) {
    TQVXVariant id;
    id.SetAsInteger(9);
    TQVXVariant* values[] = {&id};
    EXPECT_NE(Raise([&] { parent_->UpdateRecords({"ID"}, values); }).Code, 0);
    EXPECT_EQ(parent_.Rows(), (std::vector<Row>{{1, "p", 0}, {2, "p", 0}, {3, "p", 0}}));
    EXPECT_EQ(child_.Rows(), (std::vector<Row>{{11, "c", 1}, {12, "c", 2}, {13, "c", 3}}));
}

}  // namespace
}  // namespace qvx::testing::core
