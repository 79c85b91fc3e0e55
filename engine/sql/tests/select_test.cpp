// SELECT over one table: projection, TOP, DISTINCT, ORDER BY, INTO, when the
// result is the table itself and when a copy, re-runs, and the errors.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/local_cursor.h"
#include "engine/foundation/tests/crc_collision_support.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

// P: ID (primary), NAME (index BY_NAME), CITY, N (index BY_N descending).
class SelectTest : public SqlTest, public ::testing::WithParamInterface<TableKind> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        if (OnDisk(GetParam())) AddDiskDatabase("RESULTS");
        TQVXTable& table = CreateTable(Database(), "P",
                         {{"ID", ftInteger, 0, true},
                          {"NAME", ftString, 20},
                          {"CITY", ftString, 20},
                          {"N", ftInteger}},
                         {{"PK", "ID", TIndexOptions{ixPrimary}},
                          {"BY_NAME", "NAME", {}},
                          {"BY_N", "N", {}, "N"}});
        // A TEMP table is named by the engine: the statements call it P.
        tableName_ = table.TableName();
        Fill(table);
    }
    // The text with "FROM P" naming the table under test.
    std::string Sql(const std::string& text) const {
        if (tableName_ == "P") return text;
        std::string out = text;
        const size_t at = out.find("FROM P");
        if (at != std::string::npos) out.replace(at, 6, "FROM [" + tableName_ + "] P");
        return out;
    }
    std::string Database() const {
        switch (GetParam()) {
            case TableKind::Memory: return "MEMORY";
            case TableKind::Temporary: return "TEMP";
            default: return "RESULTS";
        }
    }
    static void Fill(TQVXTable& t) {
        const struct {
            int id;
            const char* name;
            const char* city;
            int n;
        } rows[] = {{1, "ann", "Oslo", 3}, {2, "bob", "Bergen", 1}, {3, "Cid", "Oslo", 1},
                    {4, "dan", "Bergen", 2}, {5, "eve", "oslo", 2},  {6, "fay", "Alta", -1},
                    {7, "Ann", "Alta", 9},   {8, "gus", "Oslo", 5}};
        for (const auto& r : rows) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(r.id);
            t.FieldByName("NAME").SetAsString(r.name);
            t.FieldByName("CITY").SetAsString(r.city);
            if (r.n >= 0) t.FieldByName("N").SetAsInteger(r.n);
            t.Post();
        }
    }
    std::vector<Row> Run(const std::string& sql) { return Select(Database(), Sql(sql)); }
    TQVXQuery& Query(const std::string& sql) { return NewQuery(Database(), Sql(sql)); }
    std::string tableName_;
    std::vector<int> IDs(const std::string& sql) { return Ints(Run(sql)); }
};

TEST_P(SelectTest, ProjectionNamesItsColumns) {
    TQVXQuery& all = Query("SELECT * FROM P WHERE ID = 1");
    all.Open();
    EXPECT_EQ(FieldNames(all), (std::vector<std::string>{"ID", "NAME", "CITY", "N"}));
    EXPECT_EQ(Rows(all), (std::vector<Row>{{"1", "ann", "Oslo", "3"}}));
    // A column twice gives two columns, the second with a suffix; an alias
    // names its column, with or without AS; a computed column without one
    // is named Expr and something unique.
    TQVXQuery& q = Query("SELECT ID, ID, NAME x, CITY AS c, ID * 10 FROM P WHERE ID = 2");
    q.Open();
    const std::vector<std::string> names = FieldNames(q);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"ID", "ID_1", "x", "c"}));
    EXPECT_EQ(names[4].rfind("Expr", 0), 0u) << names[4];
    EXPECT_EQ(Rows(q), (std::vector<Row>{{"2", "2", "bob", "Bergen", "20"}}));
    // A WHERE on an alias means the aliased column.
    EXPECT_EQ(IDs("SELECT ID AS k FROM P WHERE k > 6"), (std::vector<int>{7, 8}));
    // A computed column's alias can be filtered on too.
    EXPECT_EQ(IDs("SELECT ID, N * 2 AS twice FROM P WHERE twice >= 10 ORDER BY ID"),
              (std::vector<int>{7, 8}));
}

TEST_P(SelectTest, TopTakesCountRowsFromTheStart) {
    EXPECT_EQ(IDs("SELECT TOP 5, 3 ID FROM P ORDER BY ID"), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(IDs("SELECT TOP 0 ID FROM P"), (std::vector<int>{}));
    EXPECT_EQ(IDs("SELECT TOP 3 ID FROM P WHERE N >= 1 ORDER BY N DESC, ID"),
              (std::vector<int>{7, 8, 1}));
    EXPECT_EQ(IDs("SELECT TOP 2, 7 ID FROM P ORDER BY ID DESC"), (std::vector<int>{2, 1}));
    // Without ORDER BY the count of rows is what counts.
    EXPECT_EQ(IDs("SELECT TOP 4 ID FROM P").size(), 4u);
    EXPECT_EQ(IDs("SELECT TOP 4, 7 ID FROM P").size(), 2u);
}

// TOP over ORDER BY keeps only the rows that can reach the result; rows of
// equal sort keys are taken, and shown, in the order the table is read (by
// ID here), in either direction and past a TOP start. By CITY: Alta 6 7,
// Bergen 2 4, oslo 5, Oslo 1 3 8.
TEST_P(SelectTest, TopWithOrderByTakesTiedRowsInScanOrder) {
    EXPECT_EQ(IDs("SELECT TOP 5 ID FROM P ORDER BY CITY"), (std::vector<int>{6, 7, 2, 4, 5}));
    EXPECT_EQ(IDs("SELECT TOP 3 ID FROM P ORDER BY CITY"), (std::vector<int>{6, 7, 2}));
    EXPECT_EQ(IDs("SELECT TOP 2 ID FROM P ORDER BY CITY DESC"), (std::vector<int>{1, 3}));
    EXPECT_EQ(IDs("SELECT TOP 3, 6 ID, CITY FROM P ORDER BY CITY DESC"), (std::vector<int>{4, 6, 7}));
    EXPECT_EQ(IDs("SELECT TOP 4, 2 ID FROM P WHERE ID > 1 ORDER BY CITY NOCASE"),
              (std::vector<int>{7, 2, 4, 3}));
}

TEST_P(SelectTest, OrderByNameNumberDirectionCaseAndIndex) {
    EXPECT_EQ(IDs("SELECT ID FROM P ORDER BY NAME"), (std::vector<int>{1, 7, 2, 3, 4, 5, 6, 8}));
    // Case-sensitive: "Oslo" sorts after "oslo".
    EXPECT_EQ(IDs("SELECT ID, CITY FROM P ORDER BY 2 DESC, 1"),
              (std::vector<int>{1, 3, 8, 5, 2, 4, 6, 7}));
    // NOCASE puts "oslo" among the "Oslo"s (the order of equal keys is the
    // index's own: only the keys are compared).
    std::vector<int> byCity = IDs("SELECT ID, CITY FROM P ORDER BY 2 DESC NOCASE");
    ASSERT_EQ(byCity.size(), 8u);
    std::sort(byCity.begin(), byCity.begin() + 4);
    std::sort(byCity.begin() + 4, byCity.begin() + 6);
    std::sort(byCity.begin() + 6, byCity.end());
    EXPECT_EQ(byCity, (std::vector<int>{1, 3, 5, 8, 2, 4, 6, 7}));
    EXPECT_EQ(IDs("SELECT ID, CITY FROM P ORDER BY 2 DESC NOCASE, 1 DESC"),
              (std::vector<int>{8, 5, 3, 1, 4, 2, 7, 6}));
    // A sort column not selected is not shown.
    TQVXQuery& q = Query("SELECT NAME FROM P WHERE ID < 4 ORDER BY N DESC, ID");
    q.Open();
    EXPECT_EQ(FieldNames(q), (std::vector<std::string>{"NAME"}));
    EXPECT_EQ(Rows(q), (std::vector<Row>{{"ann"}, {"bob"}, {"Cid"}}));
    // By an alias and by a column shown twice.
    EXPECT_EQ(IDs("SELECT ID AS k, ID FROM P WHERE ID < 4 ORDER BY k DESC"),
              (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(IDs("SELECT N, N FROM P WHERE N IS NOT NULL AND N < 3 ORDER BY 2 DESC"),
              (std::vector<int>{2, 2, 1, 1}));
    // BY_N is descending on N.
    EXPECT_EQ(Ints(Run("SELECT N FROM P ORDER BY INDEX BY_N")),
              (std::vector<int>{9, 5, 3, 2, 2, 1, 1, -1}));
}

TEST_P(SelectTest, DistinctLooksOnlyAtWhatIsShown) {
    EXPECT_EQ(Run("SELECT DISTINCT CITY FROM P ORDER BY CITY"),
              (std::vector<Row>{{"Alta"}, {"Bergen"}, {"oslo"}, {"Oslo"}}));
    // Rows that differ only in the hidden sort column count once.
    EXPECT_EQ(Run("SELECT DISTINCT CITY FROM P WHERE CITY = 'Oslo' ORDER BY ID").size(), 1u);
    EXPECT_EQ(Run("SELECT DISTINCT CITY, N FROM P WHERE CITY = 'Oslo'").size(), 3u);
}

TEST_P(SelectTest, ErrorsOfResolution) {
    const struct {
        const char* sql;
        int32_t code;
        const char* message;
    } cases[] = {
        {"SELECT NOPE FROM P", 10305, "Cannot find field NOPE"},
        {"SELECT P.NOPE FROM P", 10305, "Cannot find field P.NOPE"},
        {"SELECT ID, NAME FROM P ORDER BY 3", 11666,
         "Invalid field number in ORDER BY clause. FieldNo = 2, number of fields = 2"},
        {"SELECT ID FROM P ORDER BY NOPE", 30195, "Column 'NOPE' from ORDER BY clause not found"},
        {"SELECT ID FROM P ORDER BY INDEX NOPE", 11667,
         "Error - index 'NOPE' does not exist in table '%s'"},
        {"SELECT ID FROM P WHERE NOPE = 1", 30144, "Search condition is not applicable"},
        {"SELECT Q.ID FROM P", 10305, "Cannot find field Q.ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TQVXQuery& query = Query(c.sql);
        std::string message;
        EXPECT_EQ(EngineErrorOf([&] { query.Open(); }, &message), c.code);
        std::string expected = c.message;
        if (const size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, tableName_);
        EXPECT_EQ(message, expected + " - Native error: " + std::to_string(c.code));
    }
}

TEST_P(SelectTest, WithoutRequestLiveTheResultIsAReadOnlyCopy) {
    TQVXQuery& q = Query("SELECT * FROM P WHERE CITY = 'Alta'");
    q.Open();
    EXPECT_TRUE(q.ReadOnly());
    EXPECT_TRUE(q.Cursor()->IsTemporaryTable());
    EXPECT_EQ(Ints(Rows(q)), (std::vector<int>{6, 7}));
}

TEST_P(SelectTest, WithRequestLiveAnUncopiedResultIsTheTableItself) {
    if (GetParam() == TableKind::Temporary) GTEST_SKIP() << "TEMP tables refuse edits";
    TQVXQuery& q = Query("SELECT ID, NAME FROM P WHERE CITY = 'Alta'");
    q.SetRequestLive(true);
    q.Open();
    EXPECT_FALSE(q.ReadOnly());
    EXPECT_FALSE(q.Cursor()->IsTemporaryTable());
    EXPECT_EQ(FieldNames(q), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(Ints(Rows(q)), (std::vector<int>{6, 7}));
    q.First();
    q.Edit();
    q.FieldByName("NAME").SetAsString("zed");
    q.Post();
    q.Close();
    EXPECT_EQ(Run("SELECT NAME FROM P WHERE ID = 6"), (std::vector<Row>{{"zed"}}));
    // ORDER BY an indexed column still reads the table, in the index's order.
    TQVXQuery& ordered = Query("SELECT ID FROM P WHERE ID > 2 ORDER BY NAME");
    ordered.SetRequestLive(true);
    ordered.Open();
    EXPECT_FALSE(ordered.ReadOnly());
    EXPECT_EQ(FieldNames(ordered), (std::vector<std::string>{"ID"}));
    EXPECT_EQ(Ints(Rows(ordered)), (std::vector<int>{7, 3, 4, 5, 8, 6}));  // 6 is "zed" now
    // Whatever needs a copy gives a read-only one.
    for (const char* sql : {"SELECT DISTINCT CITY FROM P", "SELECT TOP 2 ID FROM P",
                            "SELECT ID + 1 FROM P", "SELECT ID FROM P ORDER BY CITY"}) {
        SCOPED_TRACE(sql);
        TQVXQuery& copy = Query(sql);
        copy.SetRequestLive(true);
        copy.Open();
        EXPECT_TRUE(copy.ReadOnly());
        EXPECT_TRUE(copy.Cursor()->IsTemporaryTable());
    }
}

TEST_P(SelectTest, IntoWritesTheRowsInOrderIntoTheTarget) {
    Run("SELECT ID, NAME INTO MEMORY SORTED FROM P WHERE ID < 6 ORDER BY NAME DESC");
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT ID FROM SORTED")), (std::vector<int>{5, 4, 3, 2, 1}));
    Run("SELECT TOP 2 ID INTO MEMORY FIRST2 FROM P ORDER BY ID DESC");
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT ID FROM FIRST2")), (std::vector<int>{8, 7}));
    // The query shows the target.
    EXPECT_EQ(Ints(Run("SELECT ID INTO MEMORY PLAIN FROM P WHERE ID > 6")),
              (std::vector<int>{7, 8}));
}

TEST_P(SelectTest, APreparedSelectRerunsWithTheNewValues) {
    for (const bool live : {false, true}) {
        if (live && GetParam() == TableKind::Temporary) continue;
        SCOPED_TRACE(live ? "live" : "copied");
        TQVXQuery& q = Query("SELECT ID FROM P WHERE CITY = :C AND N >= :M");
        q.SetRequestLive(live);
        q.ParamByName("C").SetAsString("Oslo");
        q.ParamByName("M").SetAsInteger(2);
        q.Prepare();
        q.Open();
        EXPECT_EQ(Ints(Rows(q)), (std::vector<int>{1, 8}));
        EXPECT_EQ(q.ReadOnly(), !live);
        q.Close();
        q.ParamByName("C").SetAsString("Bergen");
        q.Open();
        EXPECT_EQ(Ints(Rows(q)), (std::vector<int>{4}));
        q.Close();
        q.ParamByName("M").SetAsInteger(0);
        q.Open();
        EXPECT_EQ(Ints(Rows(q)), (std::vector<int>{2, 4}));
        q.Close();
        q.UnPrepare();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SelectTest,
                         ::testing::Values(TableKind::Memory, TableKind::Temporary,
                                           TableKind::Disk),
                         KindName);

// ---- Single cases ----

class SelectCasesTest : public SqlTest {};

TEST_F(SelectCasesTest, DistinctKeepsDifferentRowsWhoseHashesAreEqual) {
    // Rows were compared by their 32-bit hash alone.
    const auto [a, b] = CrcCollidingTexts();
    TQVXTable& t = CreateTable("MEMORY", "W", {{"S", ftString, 24}});
    for (const std::string& s : {a, b, a}) t.AppendRecord({Variant(s)});
    const std::vector<Row> rows = Select("MEMORY", "SELECT DISTINCT S FROM W");
    EXPECT_EQ(rows, (std::vector<Row>{{a}, {b}}));
}

TEST_F(SelectCasesTest, TablesThatCannotBeOpenedAreNamedInTheError) {
    std::string message;
    TQVXQuery& memory = NewQuery("MEMORY", "SELECT * FROM NOWHERE");
    EXPECT_EQ(EngineErrorOf([&] { memory.Open(); }, &message), 11505);
    EXPECT_EQ(message, "Table 'NOWHERE' does not exist - Native error: 11505");
    AddDiskDatabase("RESULTS");
    TQVXQuery& disk = NewQuery("RESULTS", "SELECT * FROM NOWHERE");
    EXPECT_EQ(EngineErrorOf([&] { disk.Open(); }, &message), 10303);
    EXPECT_EQ(message.rfind("Cannot open table or sub-query. \r\nTableName = NOWHERE\r\nDatabaseName = "
                            "RESULTS\r\nSessionName = \r\nInMemory = 0\r\nQuery SQL: \r\n\r\nError: \r\n",
                            0),
              0u)
        << message;
}

TEST_F(SelectCasesTest, TableOfAnotherDatabaseByPrefixAndInMemoryByKeyword) {
    AddDiskDatabase("RESULTS");
    TQVXTable& disk = CreateTable("RESULTS", "D", {{"V", ftInteger}});
    disk.AppendRecord({Variant(1)});
    TQVXTable& memory = CreateTable("MEMORY", "D", {{"V", ftInteger}});
    memory.AppendRecord({Variant(2)});
    EXPECT_EQ(Ints(Select("MEMORY", "SELECT V FROM RESULTS.D")), (std::vector<int>{1}));
    EXPECT_EQ(Ints(Select("RESULTS", "SELECT V FROM MEMORY D")), (std::vector<int>{2}));
    EXPECT_EQ(Ints(Select("RESULTS", "SELECT d.V FROM D AS d PASSWORD 'ignored'")),
              (std::vector<int>{1}));
}

}  // namespace
}  // namespace qvx::testing::sql
