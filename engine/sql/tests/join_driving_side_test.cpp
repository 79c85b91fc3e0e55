// The driving side of a key join, seen through the row order of a join
// without ORDER BY: the driving side's rows come in its own order, each
// with its matches. P has 3 rows and Q 5; both carry a number key K and a
// text key T, with the same matches either way. Cases on memory and disk
// tables: indexes on either side (a case-insensitive text index serves no
// text key), sizes, LEFT and RIGHT, ties, and disk tables with
// variable-length text weighing five times their rows.
#include <gtest/gtest.h>

#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

struct DrivingCase {
    std::string Name;
    std::vector<IndexSpec> PIndexes;
    std::vector<IndexSpec> QIndexes;
    std::string Sql;
    bool PDrives;  // else Q drives
    // P's text is variable-length (else fixed, as Q's always is): a disk P
    // then weighs five times its rows; in memory it weighs its rows.
    bool PVarchar = false;
};

const std::vector<DrivingCase>& DrivingCases() {
    static const std::vector<DrivingCase> cases = {
        {"SmallerLeftDrives", {}, {}, "SELECT P.ID, Q.ID FROM P JOIN Q ON P.K = Q.K", true},
        {"SmallerRightDrives", {}, {}, "SELECT P.ID, Q.ID FROM Q JOIN P ON Q.K = P.K", true},
        {"IndexedSmallerSideIsSearched", {{"PK", "K"}}, {}, "SELECT P.ID, Q.ID FROM P JOIN Q ON P.K = Q.K",
         false},
        {"IndexedRightSideIsSearched", {{"PK", "K"}}, {}, "SELECT P.ID, Q.ID FROM Q JOIN P ON P.K = Q.K",
         false},
        {"BothIndexedSmallerDrives", {{"PK", "K"}}, {{"QK", "K"}},
         "SELECT P.ID, Q.ID FROM Q JOIN P ON P.K = Q.K", true},
        {"IndexOnAnotherKeyColumnServes", {{"PID", "ID;K"}, {"PK2", "T"}}, {},
         "SELECT P.ID, Q.ID FROM P JOIN Q ON P.T = Q.T AND P.K = Q.K", false},
        {"IndexNotLedByAKeyServesNothing", {{"PIK", "ID;K"}}, {},
         "SELECT P.ID, Q.ID FROM P JOIN Q ON P.K = Q.K", true},
        {"CaseSensitiveTextIndexServes", {{"PT", "T"}}, {}, "SELECT P.ID, Q.ID FROM P JOIN Q ON P.T = Q.T",
         false},
        {"CaseInsensitiveTextIndexServesNothing",
         {{"PT", "T", TIndexOptions{ixCaseInsensitive}}}, {},
         "SELECT P.ID, Q.ID FROM P JOIN Q ON P.T = Q.T", true},
        {"LeftJoinDrivenByTheLeft", {}, {}, "SELECT P.ID, Q.ID FROM Q LEFT JOIN P ON P.K = Q.K", false},
        {"RightJoinDrivenByTheRight", {{"QK", "K"}}, {},
         "SELECT P.ID, Q.ID FROM P RIGHT JOIN Q ON P.K = Q.K", false},
        {"TieDrivenByTheLeft", {}, {}, "SELECT P.ID, Q.ID FROM Q JOIN P ON P.K = Q.K AND Q.ID < 14",
         false},
        {"DiskVarcharWeighsFiveTimes", {}, {}, "SELECT P.ID, Q.ID FROM Q JOIN P ON P.K = Q.K", false,
         true},
    };
    return cases;
}

class JoinDrivingSideTest : public SqlTest,
                            public ::testing::WithParamInterface<std::tuple<std::string, size_t>> {};

// P drives: P's order (1, 2, 3); Q drives: Q's order (11, 12, 13).
const std::vector<Row> kPOrder = {{"1", "13"}, {"2", "12"}, {"3", "11"}};
const std::vector<Row> kQOrder = {{"3", "11"}, {"2", "12"}, {"1", "13"}};

TEST_P(JoinDrivingSideTest, DrivingSideGivesTheRowOrder) {
    const auto& [database, index] = GetParam();
    const DrivingCase& c = DrivingCases()[index];
    SCOPED_TRACE(c.Name + ": " + c.Sql);
    if (database != "MEMORY") AddDiskDatabase(database);
    TQVXTable& p = CreateTable(database, "P",
                               {{"ID", ftInteger}, {"K", ftInteger}, {"T", c.PVarchar ? ftString : ftFixedChar, 8}},
                               c.PIndexes);
    TQVXTable& q = CreateTable(database, "Q", {{"ID", ftInteger}, {"K", ftInteger}, {"T", ftFixedChar, 8}},
                               c.QIndexes);
    for (auto [id, k] : std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {3, 30}})
        p.AppendRecord({Variant(id), Variant(k), Variant("t" + std::to_string(k))});
    for (auto [id, k] : std::vector<std::pair<int, int>>{{11, 30}, {12, 20}, {13, 10}, {14, 40}, {15, 50}})
        q.AppendRecord({Variant(id), Variant(k), Variant("t" + std::to_string(k))});
    std::vector<Row> rows = Select(database, c.Sql);
    // An outer join's unmatched rows come after or between the matched ones;
    // the order of the matched rows tells the driving side.
    std::vector<Row> matched;
    for (const Row& row : rows)
        if (row[0] && row[1]) matched.push_back(row);
    const bool pDrives = c.PDrives || (c.PVarchar && database == "MEMORY");
    EXPECT_EQ(matched, pDrives ? kPOrder : kQOrder);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinDrivingSideTest,
                         ::testing::Combine(::testing::Values("MEMORY", "RESULTS"),
                                            ::testing::Range<size_t>(0, DrivingCases().size())),
                         [](const auto& info) {
                             return std::get<0>(info.param) +
                                    DrivingCases()[std::get<1>(info.param)].Name;
                         });

}  // namespace
}  // namespace qvx::testing::sql
