// First proofs that a SELECT runs end to end through the query component.
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class SelectSmokeTest : public SqlTest {};

TEST_F(SelectSmokeTest, SelectsFilteredRowsOfAMemoryTable) {
    TQVXTable& t = CreateTable("MEMORY", "T", {{"ID", ftInteger, 0, true}, {"NAME", ftString, 20}});
    for (int i = 1; i <= 5; ++i) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(i);
        t.FieldByName("NAME").SetAsString("n" + std::to_string(i));
        t.Post();
    }
    const std::vector<Row> rows = Select("MEMORY", "SELECT ID, NAME FROM T WHERE ID > 2");
    EXPECT_EQ(Ints(rows), (std::vector<int>{3, 4, 5}));
}

}  // namespace
}  // namespace qvx::testing::sql
