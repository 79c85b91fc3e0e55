// Joins against SQLite: two and three integer tables with null keys, every
// join kind, ON with extra conjuncts, USING, NATURAL, FROM lists with keys
// in WHERE; the same statements run by both (row order fixed by ORDER BY),
// with the tables indexed on their keys, without, and with only A indexed
// (A is then searched and the other side drives, FULL joins included).
// Then the errors.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <iterator>
#include <random>

#include "engine/foundation/exception.h"
#include "engine/sql/tests/sql_test_support.h"
#include "engine/sql/tests/sqlite_rows.h"

namespace qvx::testing::sql {
namespace {

struct JoinCase {
    std::string Database;
    bool Indexed;
    bool OnlyA = false;  // only A's key is indexed
};

class JoinOracleTest : public SqlTest, public ::testing::WithParamInterface<JoinCase> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        const std::string database = GetParam().Database;
        if (database != "MEMORY") AddDiskDatabase(database);
        // A: ID, K (key, some null), X; B: ID, AK (key into A.K), Y; C: ID, BID.
        std::vector<IndexSpec> none;
        auto index = [&](const char* field) {
            const bool indexed = GetParam().Indexed && (!GetParam().OnlyA || std::string(field) == "K");
            return indexed ? std::vector<IndexSpec>{{std::string("I") + field, field}} : none;
        };
        Fill(database, "A", {"ID", "K", "X"}, index("K"), 40, 7, 5);
        Fill(database, "B", {"ID", "AK", "Y"}, index("AK"), 50, 9, 6);
        Fill(database, "C", {"ID", "BID", "Z"}, index("BID"), 30, 60, 4);
    }
    void TearDown() override {
        sqlite3_close(db_);
        SqlTest::TearDown();
    }
    // rows rows: ID 1..rows, the key (ID*7 mod keys, null every fifth), a small value.
    void Fill(const std::string& database, const std::string& name,
              const std::vector<std::string>& fields, const std::vector<IndexSpec>& indexes,
              int rows, int keys, int values) {
        TQVXTable& t = CreateTable(database, name,
                                   {{fields[0], ftInteger}, {fields[1], ftInteger}, {fields[2], ftInteger}},
                                   indexes);
        std::string ddl = "CREATE TABLE " + name + "(" + fields[0] + " INTEGER, " + fields[1] +
                          " INTEGER, " + fields[2] + " INTEGER)";
        ASSERT_EQ(sqlite3_exec(db_, ddl.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        for (int i = 1; i <= rows; ++i) {
            const bool nullKey = i % 5 == 0;
            const int key = (i * 7) % keys;
            const int value = (i * 3) % values;
            t.AppendRecord({Variant(i), nullKey ? Variant() : Variant(key), Variant(value)});
            const std::string insert = "INSERT INTO " + name + " VALUES(" + std::to_string(i) + "," +
                                       (nullKey ? "NULL" : std::to_string(key)) + "," +
                                       std::to_string(value) + ")";
            ASSERT_EQ(sqlite3_exec(db_, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    // Each statement (ours, and SQLite's when written differently) gives
    // the same rows in both.
    void ExpectSameRows(const std::vector<std::pair<std::string, std::string>>& statements) {
        for (const auto& [ours, theirs] : statements) {
            SCOPED_TRACE(ours);
            std::vector<Row> expected = SqliteRows(db_, theirs.empty() ? ours : theirs);
            std::vector<Row> got;
            try {
                got = Select(GetParam().Database, ours);
            } catch (const EQVXException& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_EQ(got, expected);
        }
    }
    sqlite3* db_ = nullptr;
};

TEST_P(JoinOracleTest, JoinsAgreeWithSqlite) {
    // Ours, then SQLite's where the two are written differently.
    const std::vector<std::pair<std::string, std::string>> statements = {
        {"SELECT A.ID, B.ID FROM A JOIN B ON A.K = B.AK ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A INNER JOIN B ON B.AK = A.K ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.K = B.AK ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A RIGHT OUTER JOIN B ON A.K = B.AK ORDER BY 2, 1", ""},
        {"SELECT A.ID, B.ID FROM A FULL JOIN B ON A.K = B.AK ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A CROSS JOIN B WHERE A.ID < 4 AND B.ID < 5 ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A, B WHERE A.K = B.AK AND A.X > 1 ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID, C.ID FROM A, B, C WHERE A.K = B.AK AND C.BID = B.ID ORDER BY 1, 2, 3", ""},
        {"SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.K = B.AK AND A.X = 2 ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.K = B.AK AND B.Y > 3 ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.K = B.AK WHERE A.X = B.Y ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.K = B.AK WHERE B.ID IS NULL ORDER BY 1", ""},
        {"SELECT A.ID, B.ID FROM A FULL JOIN B ON A.K = B.AK AND A.X < B.Y ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID, C.ID FROM A JOIN B ON A.K = B.AK LEFT JOIN C ON C.BID = B.ID "
         "ORDER BY 1, 2, 3", ""},
        {"SELECT A.ID, B.ID, C.ID FROM A LEFT JOIN B ON A.K = B.AK JOIN C ON C.BID = B.ID "
         "ORDER BY 1, 2, 3", ""},
        {"SELECT A.ID, B.ID, C.ID FROM A FULL JOIN B ON A.K = B.AK FULL JOIN C ON C.BID = A.ID "
         "ORDER BY 1, 2, 3", ""},
        {"SELECT A.ID, B.ID FROM A JOIN B ON A.K = B.AK WHERE A.X + B.Y > 5 ORDER BY 1, 2", ""},
        {"SELECT A.ID, B.ID, A.X FROM A JOIN B USING (ID) ORDER BY 1", ""},
        {"SELECT A.ID, B.ID FROM A JOIN B ON A.ID = B.ID AND A.K = B.AK ORDER BY 1", ""},
        // Columns of a child join read above it only through ON, WHERE,
        // ORDER BY or an aggregate: the child must keep them.
        {"SELECT A.ID, C.ID FROM A JOIN B ON A.K = B.AK LEFT JOIN C ON C.BID = B.ID AND C.Z < A.X "
         "ORDER BY 1, 2", ""},
        {"SELECT A.ID, C.ID FROM A LEFT JOIN B ON A.K = B.AK LEFT JOIN C ON C.BID = B.ID "
         "WHERE B.Y = C.Z OR A.X = 1 ORDER BY 1, 2", ""},
        {"SELECT C.ID FROM A JOIN B ON A.K = B.AK JOIN C ON C.BID = B.ID ORDER BY A.X, B.Y, C.ID", ""},
        {"SELECT A.ID, B.ID, C.ID FROM A FULL JOIN B ON A.K = B.AK RIGHT JOIN C ON C.BID = B.ID "
         "AND C.Z < A.X ORDER BY 1, 2, 3", ""},
        {"SELECT B.Y, COUNT(*), MIN(A.X + C.Z) FROM A LEFT JOIN B ON A.K = B.AK JOIN C ON C.BID = B.ID "
         "GROUP BY B.Y ORDER BY 1", ""},
        // A column shown twice is still one column to an expression item,
        // a WHERE above the join and ORDER BY.
        {"SELECT B.AK, B.AK, 1 + B.AK FROM B JOIN A ON B.AK = A.K ORDER BY B.ID, A.ID", ""},
        {"SELECT B.ID, B.ID FROM A LEFT JOIN B ON A.X = B.Y WHERE B.ID <= 3 ORDER BY A.ID, 1", ""},
        {"SELECT C.BID, C.BID FROM C RIGHT JOIN B ON C.BID = B.AK WHERE C.BID IS NULL ORDER BY B.ID", ""},
        {"SELECT A.X, A.X AS X2, B.Y, A.X * B.Y FROM A FULL JOIN B ON A.K = B.AK "
         "WHERE A.X IS NULL OR A.X * B.Y > 3 ORDER BY X2, A.ID, B.ID", ""},
        {"SELECT A.K, A.K, COUNT(*), 1 + A.K FROM A JOIN B ON A.K = B.AK GROUP BY A.K "
         "HAVING A.K > 1 ORDER BY 2", ""},
    };
    ExpectSameRows(statements);
}

TEST_P(JoinOracleTest, GroupingAgreesWithSqlite) {
    // SQLite's SUM over no value is null here too only through this form;
    // AVG of integers is the integer quotient here.
    auto sum = [](const std::string& x) {
        return "CASE WHEN COUNT(*) = 0 THEN NULL ELSE COALESCE(SUM(" + x + "), 0) END";
    };
    const std::vector<std::pair<std::string, std::string>> statements = {
        {"SELECT K, COUNT(*) FROM A GROUP BY K ORDER BY 1", ""},
        {"SELECT K, COUNT(X), MIN(X), MAX(X) FROM A GROUP BY K ORDER BY 1", ""},
        {"SELECT K, SUM(X) FROM A GROUP BY K ORDER BY 1",
         "SELECT K, " + sum("X") + " FROM A GROUP BY K ORDER BY 1"},
        {"SELECT K, AVG(ID) FROM A GROUP BY K ORDER BY 1",
         "SELECT K, SUM(ID) / COUNT(ID) FROM A GROUP BY K ORDER BY 1"},
        {"SELECT K, X, COUNT(*) FROM A GROUP BY K, X ORDER BY 1, 2", ""},
        {"SELECT K, COUNT(*) FROM A GROUP BY K HAVING COUNT(*) > 5 ORDER BY 1", ""},
        {"SELECT K, MAX(ID) FROM A WHERE X > 1 GROUP BY K HAVING MIN(ID) < 10 ORDER BY 1", ""},
        {"SELECT COUNT(*), MIN(ID), MAX(K) FROM A", ""},
        {"SELECT COUNT(*) FROM A WHERE ID > 1000", ""},
        {"SELECT COUNT(*), MAX(X) FROM A WHERE ID > 1000", ""},
        {"SELECT K FROM A WHERE ID > 1000 GROUP BY K", ""},
        {"SELECT COUNT(*) FROM A HAVING COUNT(*) > 1", ""},
        {"SELECT COUNT(*) FROM A HAVING COUNT(*) > 100", ""},
        {"SELECT COUNT(*) + MAX(X) FROM A", ""},
        {"SELECT DISTINCT X FROM A GROUP BY K, X ORDER BY 1", ""},
        {"SELECT A.K, COUNT(B.ID), MIN(B.Y) FROM A LEFT JOIN B ON A.K = B.AK GROUP BY A.K "
         "ORDER BY 1", ""},
        {"SELECT B.Y, COUNT(*), MAX(A.X) FROM A JOIN B ON A.K = B.AK JOIN C ON C.BID = B.ID "
         "GROUP BY B.Y ORDER BY 1", ""},
    };
    ExpectSameRows(statements);
}

// Random chains of two and three tables: kinds, key order, extra ON and WHERE
// conjuncts on either side, columns shown again (as they are and in
// expressions) with WHERE conditions over them, grouping on top now and then.
TEST_P(JoinOracleTest, RandomJoinChainsAgreeWithSqlite) {
    std::mt19937 random(20261215);
    const char* kinds[] = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "INNER JOIN"};
    const char* extras[] = {"", " AND A.X > 1", " AND B.Y < 3", " AND A.X = B.Y", " AND B.Y IS NULL"};
    const char* wheres[] = {"", " WHERE A.X >= 2", " WHERE B.ID IS NULL", " WHERE A.ID < 30 OR B.Y = 1",
                            " WHERE C.Z > 0", " WHERE B.ID <= 30", " WHERE A.K IS NULL OR A.X * B.Y > 3",
                            " WHERE C.ID IS NULL OR C.Z = B.Y"};
    // Shown after the row's IDs: each repeats a column the IDs or the WHERE
    // read. A sum starts from a constant: a null plus x is x here (the
    // values' own rule), null in SQLite.
    const char* shownAgain[] = {"", ", A.ID, B.ID", ", B.ID, B.ID, 1 + B.ID", ", A.X, A.X, A.X * B.Y",
                                ", B.Y, B.Y * 2, B.Y", ", A.K, B.AK, A.K, B.AK"};
    const char* shownAgainOfC[] = {"", ", C.ID, 1 + C.ID", ", C.Z, C.Z, C.Z * A.X"};
    const char* groupShownAgain[] = {"", " A.K,", " 1 + A.K, A.K,"};
    const int count = std::getenv("QVX_LONG_TESTS") ? 3000 : 150;
    std::vector<std::pair<std::string, std::string>> statements;
    for (int n = 0; n < count; ++n) {
        auto pick = [&](auto& list) { return std::string(list[random() % std::size(list)]); };
        const bool swapKeys = random() % 2 == 0;
        std::string sql = "A " + pick(kinds) + " B ON " + (swapKeys ? "B.AK = A.K" : "A.K = B.AK") +
                          pick(extras);
        const bool three = random() % 2 == 0;
        if (three) sql += " " + pick(kinds) + " C ON C.BID = B.ID";
        std::string where = pick(wheres);
        if (!three && where.find("C.") != std::string::npos) where.clear();
        if (random() % 4 == 0) {
            const std::string again = pick(groupShownAgain);
            statements.push_back({"SELECT A.K," + again + " COUNT(*), MIN(B.Y), MAX(A.ID) FROM " + sql +
                                      where + " GROUP BY A.K ORDER BY 1", ""});
        } else {
            std::string again = pick(shownAgain);
            if (three) again += pick(shownAgainOfC);
            statements.push_back({"SELECT A.ID, B.ID" + std::string(three ? ", C.ID" : "") + again +
                                      " FROM " + sql + where + " ORDER BY 1, 2" + (three ? ", 3" : ""),
                                  ""});
        }
    }
    ExpectSameRows(statements);
}

// A prepared join and grouping whose WHERE holds parameters pushed into both
// sides run again with new values: each run gives that run's rows.
TEST_P(JoinOracleTest, PreparedJoinsRerunWithTheNewValues) {
    const std::string join = "SELECT A.ID, B.ID FROM A LEFT JOIN B ON A.K = B.AK "
                             "WHERE A.X = :X AND A.ID < :N ORDER BY 1, 2";
    const std::string group = "SELECT A.K, COUNT(*), MAX(B.Y) FROM A JOIN B ON A.K = B.AK "
                              "WHERE B.Y >= :X GROUP BY A.K ORDER BY 1";
    for (const std::string& sql : {join, group}) {
        SCOPED_TRACE(sql);
        TQVXQuery& q = NewQuery(GetParam().Database, sql);
        const bool hasN = sql == join;
        for (const auto& [x, n] : std::vector<std::pair<int, int>>{{1, 30}, {3, 40}, {0, 12}}) {
            q.ParamByName("X").SetAsInteger(x);
            if (hasN) q.ParamByName("N").SetAsInteger(n);
            if (!q.Prepared()) q.Prepare();
            q.Open();
            std::string theirs = sql;
            theirs.replace(theirs.find(":X"), 2, std::to_string(x));
            if (hasN) theirs.replace(theirs.find(":N"), 2, std::to_string(n));
            EXPECT_EQ(Rows(q), SqliteRows(db_, theirs)) << "X=" << x << " N=" << n;
            q.Close();
        }
        q.UnPrepare();
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, JoinOracleTest,
                         ::testing::Values(JoinCase{"MEMORY", true}, JoinCase{"MEMORY", false},
                                           JoinCase{"RESULTS", true}, JoinCase{"RESULTS", false},
                                           JoinCase{"MEMORY", true, true}, JoinCase{"RESULTS", true, true}),
                         [](const auto& info) {
                             return info.param.Database +
                                    (info.param.OnlyA ? "OnlyAIndexed" : info.param.Indexed ? "Indexed" : "Plain");
                         });

class JoinTest : public SqlTest {};

TEST_F(JoinTest, ColumnNamesAreMadeUniqueShownAsTheirFieldsAndErrorsCarryTheirCodes) {
    CreateTable("MEMORY", "P", {{"ID", ftInteger}, {"V", ftInteger}}).AppendRecord({Variant(1), Variant(2)});
    CreateTable("MEMORY", "Q", {{"ID", ftInteger}, {"V", ftInteger}}).AppendRecord({Variant(1), Variant(3)});
    CreateTable("MEMORY", "R", {{"ID", ftInteger}}).AppendRecord({Variant(1)});
    TQVXQuery& query = NewQuery("MEMORY", "SELECT * FROM P JOIN Q ON P.ID = Q.ID JOIN R ON R.ID = Q.ID");
    query.Open();
    EXPECT_EQ(FieldNames(query), (std::vector<std::string>{"ID", "V", "ID_1", "V_1", "ID_12"}));
    query.Close();
    // A column made unique is shown under its own name when no other shown
    // column has that name.
    const std::vector<std::pair<std::string, std::vector<std::string>>> shown = {
        {"SELECT Q.ID FROM P JOIN Q ON P.ID = Q.ID", {"ID"}},
        {"SELECT Q.V, P.ID FROM P JOIN Q ON P.ID = Q.ID", {"V", "ID"}},
        {"SELECT P.ID, Q.ID FROM P JOIN Q ON P.ID = Q.ID", {"ID", "ID_1"}},
        {"SELECT Q.ID, P.V AS W FROM P JOIN Q ON P.ID = Q.ID", {"ID", "W"}},
        {"SELECT Q.ID AS QID, Q.V FROM P JOIN Q ON P.ID = Q.ID", {"QID", "V"}},
    };
    for (const auto& [sql, names] : shown) {
        TQVXQuery& q = NewQuery("MEMORY", sql);
        q.Open();
        EXPECT_EQ(FieldNames(q), names) << sql;
        q.Close();
    }
    EXPECT_EQ(Select("MEMORY", "SELECT P.V, Q.V FROM P NATURAL JOIN Q"), std::vector<Row>{});
    EXPECT_EQ(Select("MEMORY", "SELECT * FROM P NATURAL JOIN R"),
              (std::vector<Row>{{"1", "2", "1"}}));
    auto code = [&](const std::string& sql) {
        try {
            Select("MEMORY", sql);
        } catch (const EQVXException& e) {
            return e.NativeError;
        }
        return 0;
    };
    EXPECT_EQ(code("SELECT * FROM P JOIN Q ON P.ID > Q.ID"), 10333);
    EXPECT_EQ(code("SELECT * FROM P JOIN Q ON P.ID = P.V"), 10333);  // no key between the two
    EXPECT_EQ(code("SELECT * FROM P JOIN Q USING (NOPE)"), 10331);
    EXPECT_EQ(code("SELECT * FROM P INNER LEFT JOIN Q ON P.ID = Q.ID"), 30175);
    EXPECT_EQ(code("SELECT * FROM P LEFT Q"), 30171);
    EXPECT_EQ(code("SELECT * FROM P, 3"), 30181);
    EXPECT_EQ(code("SELECT V, COUNT(*) FROM P"), 10342);
    EXPECT_EQ(code("SELECT V, COUNT(*) FROM P GROUP BY ID"), 10342);
    EXPECT_EQ(code("SELECT P.V FROM P, Q WHERE P.ID = Q.ID GROUP BY ID"), 10343);
}

}  // namespace
}  // namespace qvx::testing::sql
