// INSERT: VALUES by position and by name, DEFAULT VALUES, INSERT ... SELECT
// with and without a column list, the refusals of malformed row sources,
// values of every common column kind, a prepared INSERT with parameters and
// an INSERT undone by ROLLBACK.
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class InsertTest : public SqlTest {
  protected:
    int32_t Exec(const std::string& database, const std::string& sql) {
        TQVXQuery& query = NewQuery(database, sql);
        query.ExecSQL();
        return query.RowsAffected();
    }
    TQVXTable& Target(const std::string& database = "MEMORY") {
        return CreateTable(database, "T",
                           {{"A", ftInteger}, {"B", ftString, 20}, {"C", ftFloat}});
    }
};

TEST_F(InsertTest, ValuesGoByPositionOrByNameAndDefaultValuesAddsOneRow) {
    Target();
    EXPECT_EQ(Exec("MEMORY", "INSERT INTO T VALUES (1, 'it''s', -2.5)"), 1);
    EXPECT_EQ(Exec("MEMORY", "INSERT INTO T (C, A) VALUES (0.25, 2)"), 1);
    EXPECT_EQ(Exec("MEMORY", "INSERT INTO T (B) VALUES (NULL)"), 1);
    EXPECT_EQ(Exec("MEMORY", "INSERT INTO T DEFAULT VALUES"), 1);
    const std::vector<Row> rows = Select("MEMORY", "SELECT A, B, C FROM T");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Row{"1", "it's", "-2.5"}));
    EXPECT_EQ(rows[1], (Row{"2", Cell(), "0.25"}));
    EXPECT_EQ(rows[2], (Row{Cell(), Cell(), Cell()}));
    EXPECT_EQ(rows[3], (Row{Cell(), Cell(), Cell()}));
}

TEST_F(InsertTest, MalformedRowSourcesAreRefusedAndAddNothing) {
    Target();
    const struct {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"INSERT INTO T VALUE (1, 'a')", 30214},     // no row of defaults for a typo
        {"INSERT INTO T (A) VALUES (1, 2)", 30215},  // counts differ
        {"INSERT INTO T (A, B) VALUES (1)", 30215},
        {"INSERT INTO T", 30209},
        {"INSERT T VALUES (1)", 30206},
        {"INSERT INTO T (A B) VALUES (1, 2)", 30212},
        {"INSERT INTO T VALUES (1 2)", 30212},
        {"INSERT INTO T VALUES (1,", 30059},  // the expression parser's end
        {"INSERT INTO T (A) DEFAULT VALUES", 30214},
        {"INSERT INTO T (Z) VALUES (1)", 11590},
        {"INSERT INTO T VALUES (1, 'a', 2, 3)", 30215},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineErrorOf([&] { Exec("MEMORY", c.sql); }), c.code) << c.sql;
    EXPECT_TRUE(Select("MEMORY", "SELECT A FROM T").empty());
}

TEST_F(InsertTest, SelectGoesByNameOrToTheListedColumnsInOrder) {
    Target();
    TQVXTable& s = CreateTable("MEMORY", "S", {{"B", ftString, 20}, {"A", ftInteger}});
    for (int i = 1; i <= 3; ++i) {
        s.Append();
        s.FieldByName("A").SetAsInteger(i);
        s.FieldByName("B").SetAsString("s" + std::to_string(i));
        s.Post();
    }
    EXPECT_EQ(Exec("MEMORY", "INSERT INTO T SELECT B, A FROM S WHERE A > 1"), 2);
    // With a list the select's columns go in order, whatever their names.
    EXPECT_EQ(Exec("MEMORY", "INSERT INTO T (A, B) SELECT A * 10, B FROM S WHERE A = 1"), 1);
    EXPECT_EQ(Exec("MEMORY", "INSERT INTO T (C) SELECT A FROM S WHERE A > 5"), 0);
    EXPECT_EQ(EngineErrorOf([&] { Exec("MEMORY", "INSERT INTO T (A) SELECT A, B FROM S"); }),
              30215);
    const std::vector<Row> rows = Select("MEMORY", "SELECT A, B FROM T");
    EXPECT_EQ(rows, (std::vector<Row>{{"2", "s2"}, {"3", "s3"}, {"10", "s1"}}));
}

// The select sees the rows as they were before the first row is added,
// also where it reads the target itself, directly or in a sub-query; rows of
// another table, read directly, come across whole, with a WHERE and renamed
// columns, on disk and in memory.
TEST_F(InsertTest, TheSelectSeesTheRowsAsTheyWereBeforeTheFirstRowIsAdded) {
    AddDiskDatabase("RESULTS");
    for (const std::string database : {"MEMORY", "RESULTS"}) {
        SCOPED_TRACE(database);
        TQVXTable& t = CreateTable(database, "T", {{"A", ftInteger}, {"B", ftString, 20}});
        TQVXTable& s = CreateTable(database, "S", {{"K", ftInteger}, {"N", ftString, 20}});
        for (int k : {1, 1, 2, 3}) s.AppendRecord({Variant(k), Variant("n" + std::to_string(k))});
        t.AppendRecord({Variant(3), Variant("t3")});
        const struct {
            const char* sql;
            int32_t rows;
        } cases[] = {
            {"INSERT INTO T SELECT K AS A, N AS B FROM S WHERE K < 3", 3},
            {"INSERT INTO T SELECT * FROM T", 4},
            {"INSERT INTO T (A, B) SELECT K + 10, N FROM S WHERE K IN (SELECT A FROM T)", 4},
            {"INSERT INTO T (A) SELECT K + 20 FROM S WHERE K + 20 NOT IN (SELECT A FROM T)", 4},
        };
        for (const auto& c : cases) EXPECT_EQ(Exec(database, c.sql), c.rows) << c.sql;
        EXPECT_EQ(Ints(Select(database, "SELECT A FROM T ORDER BY A")),
                  (std::vector<int>{1, 1, 1, 1, 2, 2, 3, 3, 11, 11, 12, 13, 21, 21, 22, 23}));
        EXPECT_EQ(Select(database, "SELECT B FROM T WHERE A = 2"),
                  (std::vector<Row>{{"n2"}, {"n2"}}));
        t.Close();
        s.Close();
        if (database == "RESULTS") {
            t.DeleteTable(false);
            s.DeleteTable(false);
        }
    }
}

// Known fault: a memo or BLOB written from text keeps a trailing zero byte.
TEST_F(InsertTest, ValuesAreCastToEveryCommonColumnKind) {
    AddDiskDatabase("RESULTS");
    CreateTable("RESULTS", "K",
                {{"D", ftDate},
                 {"TM", ftTime},
                 {"DT", ftDateTime},
                 {"L", ftLargeint},
                 {"M", ftMemo},
                 {"BL", ftBlob},
                 {"BO", ftBoolean},
                 {"S", ftSmallint}});
    EXPECT_EQ(Exec("RESULTS",
                   "INSERT INTO K VALUES ('2024-02-29', '13:45:10', '2024-02-29 13:45:10', "
                   "9007199254740993, 'memo ''text''', 'blob text', TRUE, -7)"),
              1);
    const std::vector<Row> rows = Select("RESULTS", "SELECT D, L, M, BO, S FROM K");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], Cell("9007199254740993"));
    EXPECT_EQ(rows[0][2], Cell("memo 'text'"));
    EXPECT_EQ(rows[0][4], Cell("-7"));
    TQVXQuery& query = NewQuery("RESULTS", "SELECT BL, D FROM K");
    query.Open();
    EXPECT_EQ(query.Fields()[0]->AsString(), "blob text");
    EXPECT_FALSE(query.Fields()[1]->IsNull());
    query.Close();
}

TEST_F(InsertTest, APreparedInsertRunsAgainWithNewParameters) {
    Target();
    TQVXQuery& query = NewQuery("MEMORY", "INSERT INTO T (A, B) VALUES (:A, :B)");
    query.ParamByName("A").SetAsInteger(0);
    query.ParamByName("B").SetAsString("x");
    query.Prepare();
    for (int i = 1; i <= 3; ++i) {
        query.ParamByName("A").SetAsInteger(i);
        query.ParamByName("B").SetAsString("v" + std::to_string(i));
        query.ExecSQL();
        EXPECT_EQ(query.RowsAffected(), 1);
    }
    query.UnPrepare();
    EXPECT_EQ(Select("MEMORY", "SELECT A, B FROM T"),
              (std::vector<Row>{{"1", "v1"}, {"2", "v2"}, {"3", "v3"}}));
}

TEST_F(InsertTest, RollbackUndoesAnInsertOfTheSameText) {
    TQVXDatabase& disk = AddDiskDatabase("RESULTS");
    Target("RESULTS");
    TQVXQuery& query = NewQuery(
        "RESULTS", "START TRANSACTION; INSERT INTO T VALUES (1, 'a', 1); ROLLBACK");
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 1);
    EXPECT_FALSE(disk.InTransaction());
    EXPECT_TRUE(Select("RESULTS", "SELECT A FROM T").empty());
}

}  // namespace
}  // namespace qvx::testing::sql
