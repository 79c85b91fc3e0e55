// Joins whose inner side is searched through an index range per outer row:
// a small driving table O against a large table I indexed on its key, and
// the same rows through an unindexed copy J (held in memory and looked up).
// O's key is a float: 1.5 falls into the range of 1 or 2 as the integer
// index converts it, and must still match nothing. Prepared statements with
// a parameter on the inner side run again with new values: each run's rows
// are its own (the range of the last outer row must not stay on the inner
// table between runs).
#include <gtest/gtest.h>

#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class JoinIndexSeekTest : public SqlTest, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        if (GetParam() != "MEMORY") AddDiskDatabase(GetParam());
        TQVXTable& o = CreateTable(GetParam(), "O", {{"ID", ftInteger}, {"K", ftFloat}, {"W", ftInteger}});
        const std::vector<std::optional<double>> keys = {3, 1.5, std::nullopt, 7, 1, 2, 99, 0, 5, 3};
        for (size_t i = 0; i < keys.size(); ++i)
            o.AppendRecord({Variant(static_cast<int>(i) + 1), keys[i] ? Variant(*keys[i]) : Variant(),
                            Variant(static_cast<int>(i % 3))});
        // I is indexed on (K, V); within a key V falls as rows are added, so
        // the index order differs from the table's.
        TQVXTable& i = CreateTable(GetParam(), "I", {{"ID", ftInteger}, {"K", ftInteger}, {"V", ftInteger}},
                                   {{"IKV", "K;V"}});
        TQVXTable& j = CreateTable(GetParam(), "J", {{"ID", ftInteger}, {"K", ftInteger}, {"V", ftInteger}});
        for (int n = 1; n <= 200; ++n) {
            const Variant key = n % 17 == 0 ? Variant() : Variant(n % 9);
            const std::vector<Variant> row = {Variant(n), key, Variant(1000 - n)};
            i.AppendRecord(row);
            j.AppendRecord(row);
        }
    }
};

TEST_P(JoinIndexSeekTest, IndexedInnerSideGivesTheRowsOfTheUnindexedCopy) {
    const std::vector<std::string> statements = {
        "SELECT O.ID, X.ID, X.V FROM O JOIN X ON O.K = X.K ORDER BY 1, 2",
        "SELECT O.ID, X.ID FROM O JOIN X ON X.K = O.K AND X.V > O.W + 900 ORDER BY 1, 2",
        "SELECT O.ID, X.ID FROM O LEFT JOIN X ON O.K = X.K AND X.V < 850 ORDER BY 1, 2",
        "SELECT O.ID, X.ID FROM X RIGHT JOIN O ON O.K = X.K ORDER BY 1, 2",
        "SELECT O.ID, X.ID FROM O JOIN X ON O.K = X.K AND O.ID = X.ID - 100 ORDER BY 1, 2",
        "SELECT O.ID, X.ID FROM O, X WHERE O.K = X.K AND X.V >= 950 ORDER BY 1, 2",
        "SELECT O.K, COUNT(*), MAX(X.V) FROM O JOIN X ON O.K = X.K GROUP BY O.K ORDER BY 1",
    };
    for (std::string sql : statements) {
        auto with = [&](const std::string& table) {
            std::string s = sql;
            for (size_t at = s.find('X'); at != std::string::npos; at = s.find('X', at + 1))
                if ((at == 0 || s[at - 1] == ' ' || s[at - 1] == '(') &&
                    (s[at + 1] == '.' || s[at + 1] == ' ' || s[at + 1] == ','))
                    s[at] = table[0];
            return s;
        };
        SCOPED_TRACE(with("I"));
        const std::vector<Row> expected = Select(GetParam(), with("J"));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Select(GetParam(), with("I")), expected);
    }
}

TEST_P(JoinIndexSeekTest, InnerRowsComeInIndexOrder) {
    // Without ORDER BY the inner rows of each outer row come as the inner
    // side is read: through the index (V rising) only when it was searched.
    const std::vector<Row> searched = Select(GetParam(), "SELECT O.ID, I.V FROM O JOIN I ON O.K = I.K");
    const std::vector<Row> held = Select(GetParam(), "SELECT O.ID, J.V FROM O JOIN J ON O.K = J.K");
    ASSERT_EQ(searched.size(), held.size());
    ASSERT_GT(searched.size(), 2u);
    EXPECT_LT(std::stoi(*searched[0][1]), std::stoi(*searched[1][1]));
    EXPECT_GT(std::stoi(*held[0][1]), std::stoi(*held[1][1]));
}

TEST_P(JoinIndexSeekTest, PreparedReRunsGiveEachRunsRows) {
    const std::string sql = "SELECT O.ID, X.ID FROM O LEFT JOIN X ON O.K = X.K WHERE X.V > :V OR X.V IS NULL "
                            "ORDER BY 1, 2";
    const std::string inner = "SELECT O.ID, X.ID FROM O JOIN X ON O.K = X.K WHERE X.V < :V ORDER BY 1, 2";
    for (const std::string& text : {sql, inner}) {
        auto on = [&](char table) {
            std::string s = text;
            for (char& c : s)
                if (c == 'X') c = table;
            return s;
        };
        TQVXQuery& indexed = NewQuery(GetParam(), on('I'));
        TQVXQuery& plain = NewQuery(GetParam(), on('J'));
        for (int v : {990, 805, 950, 0, 1000}) {
            SCOPED_TRACE(on('I') + " V=" + std::to_string(v));
            EXPECT_EQ(RunPrepared(indexed, "V", v, false), RunPrepared(plain, "V", v, false));
        }
        indexed.UnPrepare();
        plain.UnPrepare();
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, JoinIndexSeekTest, ::testing::Values("MEMORY", "RESULTS"));

}  // namespace
}  // namespace qvx::testing::sql
