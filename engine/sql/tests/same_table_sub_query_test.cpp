// Sub-queries that read the table of the statement around them. The nested
// statement runs before the outer cursor fetches (the outer table's lock is
// held while its condition is evaluated inside a fetch), on every kind of
// table, with and without an index on the compared column.

#include <gmock/gmock.h>

#include "engine/access/tests/raised_error_test_support.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class SameTableSubQueryTest : public SqlTest {
  protected:
    // Rows ID 1..8 with X = Z = ID % 4; X indexed when `indexed`.
    void Fill(const std::string& db, const std::string& name, bool indexed) {
        std::vector<IndexSpec> indexes = {{"PK", "ID", TIndexOptions{ixPrimary}}};
        if (indexed) indexes.push_back({"BY_X", "X", {}});
        TQVXTable& t = CreateTable(db, name, {{"ID", ftInteger, 0, true}, {"X", ftInteger}, {"Z", ftInteger}},
                                   indexes);
        for (int i = 1; i <= 8; ++i) t.AppendRecord({Variant(i), Variant(i % 4), Variant(i % 4)});
    }
    static std::string On(std::string sql, const std::string& table) {
        for (size_t at; (at = sql.find("{T}")) != std::string::npos;) sql.replace(at, 3, table);
        return sql;
    }
};

TEST_F(SameTableSubQueryTest, EveryKindOfSubQueryReadsTheOuterTable) {
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"SELECT ID FROM {T} WHERE X = (SELECT MAX(X) FROM {T}) ORDER BY ID", {3, 7}},
        {"SELECT ID FROM {T} WHERE Z = (SELECT MAX(Z) FROM {T}) ORDER BY ID", {3, 7}},
        {"SELECT ID FROM {T} WHERE X < (SELECT MAX(X) FROM {T}) ORDER BY ID", {1, 2, 4, 5, 6, 8}},
        {"SELECT ID FROM {T} WHERE ID = (SELECT MIN(ID) FROM {T})", {1}},
        {"SELECT ID FROM {T} WHERE ID > (SELECT MAX(ID) - 2 FROM {T}) ORDER BY ID", {7, 8}},
        {"SELECT ID FROM {T} WHERE X IN (SELECT X FROM {T} WHERE ID <= 2) ORDER BY ID", {1, 2, 5, 6}},
        {"SELECT ID FROM {T} WHERE X NOT IN (SELECT X FROM {T} WHERE ID <= 2) ORDER BY ID", {3, 4, 7, 8}},
        {"SELECT ID FROM {T} WHERE EXISTS (SELECT ID FROM {T} WHERE X = 3) AND ID < 3 ORDER BY ID", {1, 2}},
        {"SELECT ID FROM {T} WHERE NOT EXISTS (SELECT ID FROM {T} WHERE X = 3) AND ID < 3", {}},
        {"SELECT ID FROM {T} WHERE NOT EXISTS (SELECT ID FROM {T} WHERE X = 9) AND ID < 3 ORDER BY ID", {1, 2}},
        // Conditions that read no field of the outer table.
        {"SELECT ID FROM {T} WHERE EXISTS (SELECT ID FROM {T} WHERE X = 3) ORDER BY ID", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"SELECT ID FROM {T} WHERE NOT EXISTS (SELECT ID FROM {T} WHERE X = 3)", {}},
        {"SELECT ID FROM {T} WHERE 3 = (SELECT MAX(X) FROM {T}) AND 1 IN (SELECT X FROM {T}) ORDER BY ID",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"SELECT s.ID FROM (SELECT ID FROM {T} WHERE X = 0) s WHERE s.ID IN (SELECT ID FROM {T} WHERE ID > 4)",
         {8}},
        {"SELECT ID FROM {T} WHERE X = (SELECT MAX(X) FROM {T}) AND ID IN (SELECT ID FROM {T} WHERE X > 2) "
         "ORDER BY ID",
         {3, 7}},
        // Grouped in the order of the index on X: the index is lent to the
        // grouping before the rows are read.
        {"SELECT X FROM {T} WHERE X < (SELECT MAX(X) FROM {T}) GROUP BY X ORDER BY X", {0, 1, 2}},
    };
    AddDiskDatabase("RESULTS");
    for (const std::string db : {"MEMORY", "RESULTS"})
        for (const bool indexed : {true, false}) {
            const std::string table = std::string(indexed ? "TI" : "TN");
            Fill(db, table, indexed);
            for (const auto& [sql, expected] : cases) {
                const std::string text = On(sql, table);
                std::string message;
                std::vector<int> ids;
                EXPECT_EQ(EngineErrorOf([&] { ids = Ints(Select(db, text)); }, &message), 0)
                    << db << ": " << text << ": " << message;
                EXPECT_EQ(ids, expected) << db << ": " << text;
            }
        }
}

TEST_F(SameTableSubQueryTest, ErrorsAreRaisedOnlyWhereTheValueIsNeeded) {
    AddDiskDatabase("RESULTS");
    for (const std::string db : {"MEMORY", "RESULTS"})
        for (const bool indexed : {true, false}) {
            const std::string table = std::string(indexed ? "TI" : "TN");
            const std::string empty = std::string(indexed ? "EI" : "EN");
            Fill(db, table, indexed);
            std::vector<IndexSpec> indexes = {{"PK", "ID", TIndexOptions{ixPrimary}}};
            if (indexed) indexes.push_back({"BY_X", "X", {}});
            CreateTable(db, empty, {{"ID", ftInteger, 0, true}, {"X", ftInteger}, {"Z", ftInteger}}, indexes);
            const std::vector<std::pair<std::string, int32_t>> cases = {
                // An empty outer table never needs the value: no row, no error.
                {"SELECT ID FROM " + empty + " WHERE X = (SELECT X FROM " + empty + ")", 0},
                {"SELECT ID FROM " + empty + " WHERE Z = (SELECT Z FROM " + empty + ")", 0},
                // Nor does a row an earlier conjunct refuses.
                {"SELECT ID FROM {T} WHERE Z + 0 < 0 AND Z = (SELECT Z FROM {T})", 0},
                {"SELECT ID FROM {T} WHERE X = (SELECT X FROM {T} WHERE ID = 99)", 10848},
                {"SELECT ID FROM {T} WHERE Z = (SELECT Z FROM {T} WHERE ID = 99)", 10848},
                {"SELECT ID FROM {T} WHERE X = (SELECT X FROM {T})", 10849},
                {"SELECT ID FROM {T} WHERE Z = (SELECT Z FROM {T})", 10849},
                {"SELECT ID FROM {T} WHERE X IN (SELECT NOPE FROM {T})", 10305},
                // The same for a condition that reads no field of the outer table.
                {"SELECT ID FROM " + empty + " WHERE 1 = (SELECT X FROM {T})", 0},
                {"SELECT ID FROM {T} WHERE 1 = (SELECT X FROM {T})", 10849},
                {"SELECT ID FROM {T} WHERE EXISTS (SELECT NOPE FROM {T})", 10305},
                // A reference to the outer row stays an error.
                {"SELECT ID FROM {T} o WHERE EXISTS (SELECT ID FROM {T} WHERE ID = o.X)", 30144},
            };
            for (const auto& [sql, code] : cases) {
                const std::string text = On(sql, table);
                std::string message;
                std::vector<Row> rows;
                EXPECT_EQ(EngineErrorOf([&] { rows = Select(db, text); }, &message), code)
                    << db << ": " << text << ": " << message;
                EXPECT_TRUE(rows.empty()) << db << ": " << text;
            }
        }
}

TEST_F(SameTableSubQueryTest, ALiveResultAndChangesReadTheirOwnTable) {
    // A live result is the table itself, read by the query through the
    // statement's condition; UPDATE and DELETE find their rows the same way.
    AddDiskDatabase("RESULTS");
    for (const std::string db : {"MEMORY", "RESULTS"})
        for (const bool indexed : {true, false}) {
            const std::string table = std::string(indexed ? "TI" : "TN");
            const std::string where = db + " " + table;
            Fill(db, table, indexed);
            // Runs the statement; its rows, or for a change its count.
            auto run = [&](const std::string& sql, bool live) {
                TQVXQuery& query = NewQuery(db, On(sql, table));
                std::string message;
                std::vector<int> result;
                EXPECT_EQ(EngineErrorOf(
                              [&] {
                                  if (live) {
                                      query.SetRequestLive(true);
                                      query.Open();
                                      EXPECT_FALSE(query.ReadOnly()) << where;
                                      result = Ints(Rows(query));
                                  } else {
                                      query.ExecSQL();
                                      result = {query.RowsAffected()};
                                  }
                              },
                              &message),
                          0)
                    << where << ": " << sql << ": " << message;
                return result;
            };
            EXPECT_EQ(run("SELECT * FROM {T} WHERE X = (SELECT MAX(X) FROM {T})", true), (std::vector<int>{3, 7}))
                << where;
            EXPECT_EQ(run("UPDATE {T} SET Z = 9 WHERE X = (SELECT MAX(X) FROM {T})", false), std::vector<int>{2})
                << where;
            EXPECT_EQ(run("DELETE FROM {T} WHERE ID IN (SELECT ID FROM {T} WHERE X = 0)", false), std::vector<int>{2})
                << where;
            EXPECT_EQ(Select(db, On("SELECT ID, Z FROM {T} WHERE Z = 9 OR ID IN (4, 8) ORDER BY ID", table)),
                      (std::vector<Row>{{"3", "9"}, {"7", "9"}}))
                << where;
        }
}

TEST_F(SameTableSubQueryTest, APreparedRerunReadsTheTableAgainWithTheNewValues) {
    for (const bool indexed : {true, false}) {
        const std::string table = std::string(indexed ? "TI" : "TN");
        Fill("MEMORY", table, indexed);
        // A live result is the table itself, filtered again on each run.
        for (const bool live : {false, true}) {
            const std::string where = table + (live ? " live" : "");
            TQVXQuery& query = NewQuery(
                "MEMORY", On("SELECT ID FROM {T} WHERE X = (SELECT X FROM {T} WHERE ID = :p) ORDER BY ID", table));
            query.SetRequestLive(live);
            auto run = [&](int p) {
                query.ParamByName("p").SetAsInteger(p);
                query.Open();
                std::vector<int> ids = Ints(Rows(query));
                query.Close();
                return ids;
            };
            query.ParamByName("p").SetAsInteger(1);
            query.Prepare();
            EXPECT_EQ(run(1), (std::vector<int>{1, 5})) << where;
            EXPECT_EQ(run(3), (std::vector<int>{3, 7})) << where;
            EXPECT_EQ(EngineErrorOf([&] { run(99); }), 10848) << where;
            EXPECT_EQ(run(2), (std::vector<int>{2, 6})) << where;
        }
    }
}

}  // namespace
}  // namespace qvx::testing::sql

namespace qvx::testing::sql {
namespace {

// A key join whose inner table T can be searched through its index on ID
// (T holds far more rows than the driving table R), with a sub-query over T
// itself in WHERE or ON. The join counts its sides through their filters
// (to choose the driving side, and whether to search the inner one) before
// it reads them: the sub-queries must run before that count as they do
// before a scan, or the nested statement meets T's lock (10303).
class SeekedJoinSubQueryTest : public SqlTest {
  protected:
    void Fill(const std::string& db) {
        // RI is R indexed on its key: an inner join then weighs both sides
        // by their counts before it reads them.
        TQVXTable& r = CreateTable(db, "R", {{"ID", ftInteger}, {"K", ftInteger}});
        TQVXTable& ri = CreateTable(db, "RI", {{"ID", ftInteger}, {"K", ftInteger}}, {{"RK", "K"}});
        for (int i = 1; i <= 4; ++i) {
            r.AppendRecord({Variant(i), Variant(i * 10)});
            ri.AppendRecord({Variant(i), Variant(i * 10)});
        }
        TQVXTable& t = CreateTable(db, "T", {{"ID", ftInteger, 0, true}, {"X", ftInteger}},
                                   {{"PK", "ID", TIndexOptions{ixPrimary}}});
        // X = 9 only at ID 30; ID 20's X is 5.
        for (int i = 1; i <= 100; ++i)
            t.AppendRecord({Variant(i), Variant(i == 30 ? 9 : i == 20 ? 5 : i % 5)});
    }
};

TEST_F(SeekedJoinSubQueryTest, SubQueriesOverTheInnerTableRunBeforeItsSearch) {
    const std::vector<std::pair<std::string, std::vector<Row>>> cases = {
        {"SELECT d.ID, T.ID FROM {R} d JOIN T ON d.K = T.ID WHERE T.X = (SELECT MAX(X) FROM T)", {{"3", "30"}}},
        {"SELECT d.ID, T.ID FROM {R} d JOIN T ON d.K = T.ID AND T.X = (SELECT MAX(X) FROM T)", {{"3", "30"}}},
        {"SELECT d.ID, T.ID FROM {R} d JOIN T ON d.K = T.ID WHERE T.X < (SELECT MAX(X) FROM T) ORDER BY 1",
         {{"1", "10"}, {"2", "20"}, {"4", "40"}}},
        {"SELECT d.ID, T.ID FROM {R} d LEFT JOIN T ON d.K = T.ID AND T.X < (SELECT MAX(X) FROM T) ORDER BY 1",
         {{"1", "10"}, {"2", "20"}, {"3", std::nullopt}, {"4", "40"}}},
        {"SELECT d.ID, T.ID FROM T RIGHT JOIN {R} d ON d.K = T.ID AND T.X IN (SELECT X FROM T WHERE ID = 20) "
         "ORDER BY 1",
         {{"1", std::nullopt}, {"2", "20"}, {"3", std::nullopt}, {"4", std::nullopt}}},
        {"SELECT d.ID, T.ID FROM {R} d JOIN T ON d.K = T.ID WHERE EXISTS (SELECT ID FROM T WHERE X = 9) "
         "ORDER BY 1",
         {{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}}},
        {"SELECT d.ID FROM {R} d JOIN T ON d.K = T.ID WHERE T.X NOT IN (SELECT X FROM T WHERE ID > 20) "
         "ORDER BY 1",
         {{"2"}}},
    };
    AddDiskDatabase("RESULTS");
    for (const std::string db : {"MEMORY", "RESULTS"}) {
        Fill(db);
        for (const std::string driving : {"R", "RI"}) {
            for (const auto& [sql, expected] : cases) {
                std::string text = sql;
                text.replace(text.find("{R}"), 3, driving);
                std::string message;
                std::vector<Row> rows;
                EXPECT_EQ(EngineErrorOf([&] { rows = Select(db, text); }, &message), 0)
                    << db << ": " << text << ": " << message;
                EXPECT_EQ(rows, expected) << db << ": " << text;
            }
            // The nested statement's own error comes out where the value is needed.
            const std::string failing = "SELECT d.ID FROM " + driving +
                                        " d JOIN T ON d.K = T.ID WHERE T.X < (SELECT X FROM T)";
            EXPECT_EQ(EngineErrorOf([&] { Select(db, failing); }), 10849) << db << ": " << failing;
        }
    }
}

}  // namespace
}  // namespace qvx::testing::sql
