// Foreign keys between MEMORY tables through local cursors and the
// expression engine: the shared cases (engine/storage/tests/foreign_key_cases.h)
// and what only the local cursor does: a refused batch update takes its
// cascades back, and a refused batch delete leaves the cursor usable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/tests/local_cursor_memory_fk_support.h"
#include "engine/storage/tests/foreign_key_cases.h"

namespace qvx::testing::core {
namespace {

using ::testing::ElementsAre;

INSTANTIATE_TYPED_TEST_SUITE_P(LocalCursor, ForeignKeyCases, LocalMemoryFKTest);

// Every B row's N becomes 3: (5,1) and (5,2) would both be (5,3), so the
// batch is refused on the second and the first is undone, C's row with it.
TEST_F(LocalMemoryFKTest, ARefusedBatchUpdateTakesItsCascadesThroughACompositeKeyBack) {
    Create("B", {"A_ID", "N"}, {}, {}, 2);
    Create("C", {"ID", "B_A", "B_N"}, {{"FK_C", "B", {"B_A", "B_N"}, raRestrict, raCascade}});
    InsertAll("B", {{5, 1}, {5, 2}, {2, 1}});
    InsertAll("C", {{100, 5, 2}, {101, 5, 1}, {102, 5, std::nullopt}});
    TQVXVariant three;
    three.SetAsInteger(3);
    TQVXVariant* values[] = {&three};
    EXPECT_NE(Raise([&] { Cursor("B")->UpdateRecords({"N"}, values); }).Code, 0);
    EXPECT_THAT(Rows("B"), ElementsAre("5 1", "5 2", "2 1"));
    EXPECT_THAT(Rows("C"), ElementsAre("100 5 2", "101 5 1", "102 5 -"));
}

TEST_F(LocalMemoryFKTest, ARefusedBatchDeleteLeavesTheCursorUsable) {
    Create("P", {"ID", "N"});
    Create("C", {"ID", "P_ID"}, {{"FK_C", "P", {"P_ID"}, raRestrict}});
    InsertAll("P", {{1, 0}, {2, 0}});
    InsertAll("C", {{10, 2}});
    EXPECT_EQ(Raise([&] { Cursor("P")->DeleteRecords(); }).Code, 11455);
    EXPECT_THAT(Rows("P"), ElementsAre("2 0")) << "records before the refused one stay deleted";
    Cursor("P")->SetToBegin();
    ASSERT_EQ(Cursor("P").Fetch(kCursorGetNext), kCursorRecordFound);
    EXPECT_EQ(Cursor("P").GetInt(0), 2);
    EXPECT_EQ(Cursor("P").Fetch(kCursorGetNext), kCursorAtEOF);
}

}  // namespace
}  // namespace qvx::testing::core
