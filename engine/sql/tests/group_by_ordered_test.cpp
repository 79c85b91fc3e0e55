// Grouping a table through an index led by the group columns: groups come
// as runs in index order (seen without ORDER BY), and give the rows of the
// same grouping over an unindexed copy, with WHERE, HAVING, nulls and a
// prepared re-run. A text group column is never read in index order.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class GroupByOrderedTest : public SqlTest, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        if (GetParam() != "MEMORY") AddDiskDatabase(GetParam());
        const std::vector<FieldSpec> fields = {
            {"ID", ftInteger}, {"G", ftInteger}, {"H", ftInteger}, {"V", ftInteger}, {"T", ftString, 10}};
        TQVXTable& x = CreateTable(GetParam(), "X", fields, {{"XGH", "H;G"}, {"XT", "T"}});
        TQVXTable& y = CreateTable(GetParam(), "Y", fields);
        for (int n = 1; n <= 120; ++n) {
            // G falls as rows are added and is null every eleventh row.
            const Variant g = n % 11 == 0 ? Variant() : Variant(9 - n % 9);
            const std::vector<Variant> row = {Variant(n), g, Variant(n % 2), Variant(n * 7 % 13),
                                              Variant(n % 3 == 0 ? "b" : "a")};
            x.AppendRecord(row);
            y.AppendRecord(row);
        }
    }
};

TEST_P(GroupByOrderedTest, IndexOrderGivesTheRowsOfTheUnindexedCopy) {
    const std::vector<std::string> statements = {
        "SELECT H, G, COUNT(*), SUM(V), MIN(V), MAX(ID), AVG(V) FROM Z GROUP BY G, H",
        "SELECT G, H, COUNT(V) FROM Z WHERE V > 4 GROUP BY H, G HAVING COUNT(*) > 2",
        "SELECT H, G, MAX(V) - MIN(V) FROM Z WHERE ID > 1000 GROUP BY H, G",
        "SELECT DISTINCT H FROM Z GROUP BY G, H",
        "SELECT T, COUNT(*) FROM Z GROUP BY T",
    };
    for (const std::string& sql : statements) {
        std::string indexed = sql, plain = sql;
        indexed.replace(indexed.find(" Z"), 2, " X");
        plain.replace(plain.find(" Z"), 2, " Y");
        SCOPED_TRACE(indexed);
        std::vector<Row> got = Select(GetParam(), indexed);
        std::vector<Row> expected = Select(GetParam(), plain);
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_P(GroupByOrderedTest, GroupsComeInIndexOrder) {
    // Through the index (H, G): H, then G rising, the null group first.
    const std::vector<Row> rows = Select(GetParam(), "SELECT H, G FROM X GROUP BY G, H");
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], (Row{"0", std::nullopt}));
    EXPECT_EQ(rows[1], (Row{"0", "1"}));
    EXPECT_EQ(rows[10], (Row{"1", std::nullopt}));
    EXPECT_EQ(rows[19], (Row{"1", "9"}));
    // The copy without indexes: groups in order of their first row.
    EXPECT_EQ(Select(GetParam(), "SELECT H, G FROM Y GROUP BY G, H")[0], (Row{"1", "8"}));
}

TEST_P(GroupByOrderedTest, PreparedReRunsGiveEachRunsGroups) {
    TQVXQuery& indexed = NewQuery(GetParam(), "SELECT G, H, COUNT(*), SUM(V) FROM X WHERE V < :V GROUP BY G, H");
    TQVXQuery& plain = NewQuery(GetParam(), "SELECT G, H, COUNT(*), SUM(V) FROM Y WHERE V < :V GROUP BY G, H");
    for (int v : {5, 13, 0, 9}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(RunPrepared(indexed, "V", v, true), RunPrepared(plain, "V", v, true));
    }
    indexed.UnPrepare();
    plain.UnPrepare();
}

INSTANTIATE_TEST_SUITE_P(Tables, GroupByOrderedTest, ::testing::Values("MEMORY", "RESULTS"));

}  // namespace
}  // namespace qvx::testing::sql
