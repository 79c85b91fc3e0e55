// Foreign keys between MEMORY tables over the storage core's doubles of the
// local cursor and of the expression: the shared cases (foreign_key_cases.h),
// and what only these doubles reach yet: BLOB values under the actions and
// batch walks restricted by a key range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/tests/foreign_key_cases.h"
#include "engine/storage/tests/memory_foreign_key_support.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;

INSTANTIATE_TYPED_TEST_SUITE_P(CursorDouble, ForeignKeyCases, MemoryFKTest);

// Referencing rows with BLOB values: a cascaded update keeps each row's
// value, a cascaded delete releases it.
TEST_F(MemoryFKTest, ActionsOnRowsWithBLOBsKeepOrReleaseTheirValues) {
    Create("P", {"ID"});
    Create("C", {"ID", "P_ID", "BLOB_DATA"}, {{"FK_C", "P", {"P_ID"}, raCascade, raCascade}});
    InsertAll("P", {{1}, {2}});
    const int64_t handles = BLOBBlockHandles().Count();
    ASSERT_EQ(Insert("C", {10, 1}, 2, "ten"), 0);
    ASSERT_EQ(Insert("C", {11, 1}, 2, "eleven"), 0);
    ASSERT_EQ(Insert("C", {12, 2}, 2, "twelve"), 0);
    EXPECT_EQ(BLOBBlockHandles().Count(), handles + 3);

    ASSERT_EQ(Update("P", 1, 0, 5), 0);
    EXPECT_THAT(Rows("C"), ElementsAre("10 5 [ten]", "11 5 [eleven]", "12 2 [twelve]"));
    Delete("P", 5);
    EXPECT_THAT(Rows("C"), ElementsAre("12 2 [twelve]"));
    EXPECT_EQ(BLOBBlockHandles().Count(), handles + 1);
    Cursor("P").DeleteRecords();
    EXPECT_THAT(Rows("C"), ElementsAre());
    EXPECT_EQ(BLOBBlockHandles().Count(), handles);
}

// A batch update of A's rows in a key range: the changed key flows on
// through B's composite key into C.
TEST_F(MemoryFKTest, UpdateCascadeOfARangedBatchCarriesACompositeKeyDownTheChain) {
    Create("A", {"ID"});
    Create("B", {"A_ID", "N"}, {{"FK_B", "A", {"A_ID"}, raRestrict, raCascade}}, {}, 2);
    Create("C", {"ID", "B_A", "B_N"}, {{"FK_C", "B", {"B_A", "B_N"}, raRestrict, raCascade}});
    InsertAll("A", {{1}, {2}});
    InsertAll("B", {{1, 1}, {1, 2}, {2, 1}});
    InsertAll("C", {{100, 1, 2}, {101, 2, 1}, {102, 1, std::nullopt}});
    MemoryFKCursor& ranged = Cursor("A");
    ranged.SetIndexName("PK_A");
    uint8_t* key = ranged.NewKey();
    ranged.SetInt32(0, 2, key);
    ranged.SetRange(key, key, 1, 1, false, false);
    MemoryManager().FreeAndNillMem(key);
    TQVXVariant seven;
    seven.SetAsInteger(7);
    TQVXVariant* values[] = {&seven};
    ranged.UpdateRecords({"ID"}, values);
    ranged.CancelRange();
    EXPECT_THAT(Rows("A"), ElementsAre("1", "7"));
    EXPECT_THAT(Rows("B"), ElementsAre("1 1", "1 2", "7 1"));
    EXPECT_THAT(Rows("C"), ElementsAre("100 1 2", "101 7 1", "102 1 -"));
}

// A range over a tree's keys 1-2, walked through the cursor's record set:
// rows a nested cascade deletes ahead of the walk are passed over.
TEST_F(MemoryFKTest, CascadeMayDeleteRowsAheadOfARangedBatchWalk) {
    Create("T", {"ID", "PARENT"}, {{"FK_T", "T", {"PARENT"}, raCascade}});
    InsertAll("T", {{1, std::nullopt}, {2, 1}, {3, 2}, {4, std::nullopt}});
    MemoryFKCursor& ranged = Cursor("T");
    ranged.SetIndexName("PK_T");
    uint8_t* low = ranged.NewKey();
    uint8_t* high = ranged.NewKey();
    ranged.SetInt32(0, 1, low);
    ranged.SetInt32(0, 2, high);
    ranged.SetRange(low, high, 1, 1, false, false);
    MemoryManager().FreeAndNillMem(low);
    MemoryManager().FreeAndNillMem(high);
    EXPECT_EQ(Raise([&] { ranged.DeleteRecords(); }).Message, "");
    ranged.CancelRange();
    EXPECT_THAT(Rows("T"), ElementsAre("4 -"));
}

}  // namespace
}  // namespace qvx::testing
