// Aggregates without GROUP BY, which fold the rows of their input as they are
// read: run by this engine and by SQLite on the same rows, over a table read
// through an ascending or a descending index range, one without an index, a
// range beyond the index's values, a join, a FROM sub-query and a scalar
// sub-query, with nulls in the aggregated columns and empty inputs (one row
// of nulls and zero counts).
#include <gtest/gtest.h>

#include "engine/sql/tests/sql_two_table_oracle.h"

namespace qvx::testing::sql {
namespace {

using namespace oracle;

class WholeInputAggregateTest : public TwoTableOracleTest {
  protected:
    std::vector<OracleIndex> IndexesOf(const std::string& table) const override {
        if (table == "A") return {{"BY_I", "I"}, {"BY_S", "S", true}};
        return {};
    }
};

TEST_P(WholeInputAggregateTest, FoldedAggregatesAgreeWithSqlite) {
    const std::string all = "SELECT COUNT(*), COUNT(I), MIN(I), MAX(I), MIN(S), MAX(S) ";
    const std::vector<std::string> statements = {
        all + "FROM A",
        all + "FROM A WHERE I >= 2 AND I <= 6",
        all + "FROM A WHERE I > 1000",
        all + "FROM A WHERE I IS NULL",
        all + "FROM A WHERE S >= 'm'",
        all + "FROM A WHERE S > 'zzzzzzzzz'",
        all + "FROM B WHERE W < 5",
        all + "FROM B WHERE W > 100",
        // SUM over rows of nulls only is 0 here and null in SQLite.
        "SELECT SUM(I), SUM(W) FROM A WHERE I >= 2 AND I <= 6",
        "SELECT SUM(W) FROM B WHERE W > 100",
        "SELECT COUNT(*), MIN(A.I), MAX(B.S), SUM(B.W) FROM A JOIN B ON A.ID = B.ID WHERE B.W > 2",
        "SELECT COUNT(*), MAX(A.I) FROM A JOIN B ON A.ID = B.ID WHERE B.W > 100",
        "SELECT MAX(I) - MIN(I), COUNT(*) + 1 FROM A WHERE I < 3",
        "SELECT COUNT(*), MAX(c), MIN(c) FROM (SELECT I AS c FROM A WHERE W > 3) x",
        "SELECT ID FROM A WHERE I = (SELECT MAX(I) FROM A WHERE S < 'k')",
        "SELECT ID FROM B WHERE W = (SELECT MIN(I) FROM A WHERE I >= 4)",
        "SELECT ID FROM A WHERE I = (SELECT MAX(I) FROM A WHERE I > 1000)",
    };
    TQVXQuery& query = NewQuery(database_, "");
    OracleComparer comparer(db_, query);
    for (const std::string& sql : statements) {
        OracleStatement s;
        s.Ours = s.Theirs = sql;
        const std::string differences = comparer.Compare(s);
        EXPECT_TRUE(differences.empty()) << sql << "\n" << differences;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WholeInputAggregateTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

}  // namespace
}  // namespace qvx::testing::sql
