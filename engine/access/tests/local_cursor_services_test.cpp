// The local cursor as the storage core reaches it through the table-access
// seam: new cursors for its own scans, cursors opened on a table object, and
// the state a transaction keeps.
#include <gtest/gtest.h>

#include "engine/access/tests/local_cursor_core_support.h"
#include "engine/storage/table_data.h"

namespace qvx::testing::core {
namespace {

TEST(LocalCursorServicesTest, ANewCursorIsAnUnopenedLocalCursor) {
    std::unique_ptr<TQVXCursor> cursor(LocalCursorServicesInstance().CreateLocalCursor());
    auto* local = dynamic_cast<TQVXLocalCursor*>(cursor.get());
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->IndexID, -1);
    EXPECT_EQ(local->MemoryTableAllocBy, 1000);
    EXPECT_FALSE(local->Opened);
    EXPECT_EQ(local->Session, nullptr);
    EXPECT_EQ(local->TableData, nullptr);
    EXPECT_FALSE(local->IsInMemoryTable());
}

// A storage engine builds a new index over existing rows by reading them
// through a local cursor it opens directly on the table.
TEST(LocalCursorServicesTest, AnIndexOverExistingRowsIsBuiltThroughALocalCursor) {
    LocalEngine engine;
    auto session = ConnectedSession("MEMORY");
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor c(*session, "T", TableKind::Memory);
    c.Open(&fields);
    for (const int32_t n : {30, 10, 20}) ASSERT_EQ(c.Insert({n / 10, "r", n}), kCursorNoError);
    TQVXTableData& table = *c->TableData;

    TQVXIndexDefs added;
    TQVXIndexDef& index = AddIndex(added, "BY_N", {"N"}, false);
    table.AddIndex(index, *c);
    ASSERT_EQ(c->GetIndexDefs().GetCount(), 1);
    c->SetIndexName("BY_N");
    EXPECT_EQ(c.Rows(), (std::vector<Row>{{1, "r", 10}, {2, "r", 20}, {3, "r", 30}}));
    EXPECT_EQ(table.Cursors.size(), 1u);
}

TEST(LocalCursorServicesTest, OnlyLocalCursorsAreOpenedOnATableObject) {
    LocalEngine engine;
    auto session = ConnectedSession("MEMORY");
    TQVXFieldDefs fields;
    AddRowFields(fields);
    RowCursor c(*session, "T", TableKind::Memory);
    c.Open(&fields);
    MemoryTableCursor other(*session, "T");
    EXPECT_EQ(
        Raise([&] { LocalCursorServicesInstance().OpenOnTableData(other, *c->TableData); }).Code,
        10003);
    // A transaction's keeping of state passes over cursors of other kinds.
    LocalCursorServicesInstance().SaveState(other);
    LocalCursorServicesInstance().RestoreState(other);

    LocalCursorServicesInstance().SaveState(*c);
    EXPECT_TRUE(c->SavedPosition.has_value());
    LocalCursorServicesInstance().RestoreState(*c);
    EXPECT_FALSE(c->SavedPosition.has_value());
}

}  // namespace
}  // namespace qvx::testing::core
