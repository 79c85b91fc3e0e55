// INSERT: VALUES by position and by name, DEFAULT VALUES, INSERT ... SELECT
// with and without a column list, the refusals of malformed row sources,
// values of every common column kind, a prepared INSERT with parameters, the
// indexes an INSERT ... SELECT leaves inside a transaction and an INSERT
// undone by ROLLBACK.
#include <random>
#include <regex>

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

// INSERT ... SELECT copies a column of the target's type by its stored
// bytes: every such kind, in a select that shows its columns in another
// order than its table's, into a target whose fields lie elsewhere, with
// nulls, empty and full-length texts, gives the rows the source holds; a
// column of another kind or a shorter text still goes through its value.
TEST_F(InsertTest, SelectedColumnsOfTheTargetsKindArriveAsTheSourceHoldsThem) {
    AddDiskDatabase("RESULTS");
    const std::vector<std::pair<std::string, TFieldType>> kinds = {
        {"I", ftInteger}, {"L", ftLargeint}, {"W", ftSmallint}, {"F", ftFloat},
        {"D", ftDate},    {"TM", ftTime},    {"DT", ftDateTime}, {"CU", ftCurrency},
        {"BO", ftBoolean}};
    for (const std::string database : {"MEMORY", "RESULTS"}) {
        SCOPED_TRACE(database);
        std::vector<FieldSpec> source = {{"S", ftString, 8}, {"J", ftInteger}};
        for (const auto& [name, type] : kinds) source.push_back({name, type});
        source.push_back({"X", ftString, 12});
        CreateTable(database, "S", source);
        // The target's fields in reverse, a longer S, a shorter X and a spare.
        std::vector<FieldSpec> target = {{"Z", ftInteger}, {"I", ftInteger}, {"X", ftString, 4}};
        for (auto k = kinds.rbegin(); k != kinds.rend(); ++k)
            if (k->first != "I") target.push_back({k->first, k->second});
        target.push_back({"J", ftInteger});
        target.push_back({"S", ftString, 10});
        target.push_back({"Y", ftFloat});
        CreateTable(database, "T", target);
        const char* rows[] = {
            "('abcdefgh', 100, 1, 9007199254740993, -7, -2.5, '2024-02-29', '13:45:10', "
            "'2024-02-29 13:45:10', 12.3456, TRUE, 'twelve chars')",
            "(NULL, NULL, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
            "('', 300, 3, 0, 0, 0, '0001-01-01', '00:00:00', '1899-12-30 00:00:00', 0, FALSE, '')",
            "('x', -400, -4, -1, 32767, 1e300, '9999-12-31', '23:59:59', '2000-01-01 12:00:00', "
            "-123456.7891, TRUE, 'ab')",
        };
        for (const char* row : rows)
            ASSERT_EQ(Exec(database, std::string("INSERT INTO S VALUES ") + row), 1) << row;
        // The table itself, and a projection of it.
        EXPECT_EQ(Exec(database, "INSERT INTO T SELECT * FROM S WHERE I < 2"), 2);
        EXPECT_EQ(Exec(database,
                       "INSERT INTO T SELECT BO, DT, S, CU, J, TM, D, F, W, L, I, X FROM S WHERE I >= 2"),
                  2);
        // A list sends an integer to a float and a text to a longer one.
        EXPECT_EQ(Exec(database, "INSERT INTO T (I, Y, S) SELECT I + 10, I, X FROM S WHERE I = 3"),
                  1);
        const std::string columns = "I, J, L, W, F, D, TM, DT, CU, BO, S";
        EXPECT_EQ(Select(database, "SELECT " + columns + " FROM T WHERE I < 10 ORDER BY I"),
                  Select(database, "SELECT " + columns + " FROM S ORDER BY I"));
        EXPECT_EQ(Select(database, "SELECT X FROM T WHERE I < 10 ORDER BY I"),
                  (std::vector<Row>{{"ab"}, {"twel"}, {Cell()}, {Cell()}}));
        EXPECT_EQ(Select(database, "SELECT Y, S, Z FROM T WHERE I = 13"),
                  (std::vector<Row>{{"3", Cell(), Cell()}}));
    }
}

// A memo column selected into a text column: each row gets its own row's
// text, however the select's rows are read (the table itself, filtered, or
// a copied result).
TEST_F(InsertTest, AMemoSelectedIntoATextGetsItsOwnRowsText) {
    AddDiskDatabase("RESULTS");
    for (const std::string database : {"MEMORY", "RESULTS"}) {
        SCOPED_TRACE(database);
        CreateTable(database, "S", {{"K", ftInteger}, {"M", ftMemo}});
        CreateTable(database, "T", {{"K", ftInteger}, {"X", ftString, 40}});
        const char* rows[] = {"(1, 'first memo')", "(2, NULL)", "(3, 'third, longer memo text')",
                              "(4, '')", "(5, 'fifth')"};
        for (const char* row : rows)
            ASSERT_EQ(Exec(database, std::string("INSERT INTO S VALUES ") + row), 1) << row;
        EXPECT_EQ(Exec(database, "INSERT INTO T (K, X) SELECT K, M FROM S"), 5);
        EXPECT_EQ(Exec(database, "INSERT INTO T (K, X) SELECT K + 10, M FROM S WHERE K > 2"), 3);
        EXPECT_EQ(Exec(database, "INSERT INTO T SELECT K + 20 AS K, M AS X FROM S ORDER BY K DESC"),
                  5);
        std::vector<Row> expected;
        for (const int add : {0, 10, 20}) {
            const std::vector<Row> texts = {{"first memo"}, {Cell()}, {"third, longer memo text"},
                                            {Cell()}, {"fifth"}};
            for (int k = 1; k <= 5; ++k)
                if (add != 10 || k > 2)
                    expected.push_back({std::to_string(k + add), texts[k - 1][0]});
        }
        EXPECT_EQ(Select(database, "SELECT K, X FROM T ORDER BY K"), expected);
    }
}

// Texts stored compressed on disk, copied by INSERT ... SELECT into columns
// of the same codec and mode, of another mode, into each other's columns and
// by a restructure: every row reads back with its own texts (texts of equal
// length in one row and across rows). A narrower compressed column gives
// what a narrower plain one gives.
TEST_F(InsertTest, CompressedTextsCopiedBetweenTablesReadBackAsTheirRows) {
    AddDiskDatabase("RESULTS");
    const std::string zlib6 = " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6";
    const std::string zlib9 = " BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 9";
    Exec("RESULTS",
         "CREATE TABLE S (K INTEGER, X VARCHAR(12)" + zlib6 + ", Y VARCHAR(12)" + zlib6 + ")");
    Exec("RESULTS",
         "CREATE TABLE T (K INTEGER, X VARCHAR(12)" + zlib6 + ", Y VARCHAR(12)" + zlib6 + ")");
    Exec("RESULTS", "CREATE TABLE W (K INTEGER, X VARCHAR(20)" + zlib9 + ", Y VARCHAR(12))");
    Exec("RESULTS", "CREATE TABLE NZ (X VARCHAR(6)" + zlib6 + ")");
    Exec("RESULTS", "CREATE TABLE NP (X VARCHAR(6))");
    for (const char* row : {"(1, 'Rome 1960', 'Rome 1964')", "(2, 'Rome 1964', 'Rome 1960')",
                            "(3, NULL, '')", "(4, 'Tokyo 1964', 'Tokyo 1964')"})
        ASSERT_EQ(Exec("RESULTS", std::string("INSERT INTO S VALUES ") + row), 1) << row;
    const std::vector<Row> rows = {{"1", "Rome 1960", "Rome 1964"},
                                   {"2", "Rome 1964", "Rome 1960"},
                                   {"3", Cell(), Cell()},
                                   {"4", "Tokyo 1964", "Tokyo 1964"}};
    EXPECT_EQ(Exec("RESULTS", "INSERT INTO T SELECT * FROM S"), 4);
    EXPECT_EQ(Exec("RESULTS", "INSERT INTO T (K, Y, X) SELECT K + 10, X, Y FROM S"), 4);
    EXPECT_EQ(Exec("RESULTS", "INSERT INTO W SELECT * FROM S"), 4);
    std::vector<Row> both = rows;
    for (const Row& r : rows) both.push_back({std::to_string(std::stoi(*r[0]) + 10), r[2], r[1]});
    EXPECT_EQ(Select("RESULTS", "SELECT K, X, Y FROM T ORDER BY K"), both);
    EXPECT_EQ(Select("RESULTS", "SELECT K, X, Y FROM W ORDER BY K"), rows);
    for (const char* alter : {"ALTER TABLE T ADD (G INTEGER)",
                              "ALTER TABLE T MODIFY (X VARCHAR(12) BLOBCOMPRESSIONALGORITHM ZLIB "
                              "BLOBCOMPRESSIONMODE 9)",
                              "ALTER TABLE W DROP (Y)"}) {
        Exec("RESULTS", alter);
        EXPECT_EQ(Select("RESULTS", "SELECT K, X, Y FROM T ORDER BY K"), both) << alter;
    }
    EXPECT_EQ(Select("RESULTS", "SELECT K, X FROM W ORDER BY K"),
              (std::vector<Row>{
                  {"1", "Rome 1960"}, {"2", "Rome 1964"}, {"3", Cell()}, {"4", "Tokyo 1964"}}));
    auto outcome = [&](const std::string& table) {
        std::string error;
        try {
            Exec("RESULTS", "INSERT INTO " + table + " SELECT X FROM S");
        } catch (const std::exception& e) {
            error = e.what();
        }
        return std::make_pair(error, Select("RESULTS", "SELECT X FROM " + table));
    };
    EXPECT_EQ(outcome("NZ"), outcome("NP"));
}

// INSERT ... SELECT builds each row as a record image unless a record
// handler needs the dataset's Append and Post; both must give the same rows
// affected, defaults, errors and rows left behind by a failure part way.
TEST_F(InsertTest, ASelectGivesWhatTheRecordPathGivesAlsoWhenItFailsPartWay) {
    const char* statements[] = {
        "INSERT INTO T (A, B) SELECT K, N FROM S WHERE K < 3",
        // The fourth row repeats key 13; the three before it stay.
        "INSERT INTO T (A, B, C) SELECT K + 10, N, F FROM S",
        "INSERT INTO T (A, R) SELECT K + 20, F FROM S WHERE F IS NULL",  // R is NOT NULL
        "INSERT INTO T SELECT K + 30 AS A, N AS B FROM S WHERE F = 2",
        // Each row draws its own AutoInc value.
        "INSERT INTO U (B) SELECT N FROM S",
    };
    // Per statement: rows affected or the error's text; then the table.
    auto run = [&](bool handler) {
        Exec("MEMORY", "CREATE TABLE MEMORY S (K INTEGER, N VARCHAR(20), F FLOAT)");
        Exec("MEMORY", "CREATE TABLE MEMORY T (A INTEGER PRIMARY KEY, B VARCHAR(20) DEFAULT 'd', "
                       "C FLOAT DEFAULT 1.5, R INTEGER NOT NULL DEFAULT 0)");
        Exec("MEMORY", "CREATE TABLE MEMORY U (ID AUTOINC, B VARCHAR(20))");
        for (const char* row : {"(1, 'a', 0.5)", "(2, NULL, NULL)", "(3, '', 2)", "(3, 'dup', 1)"})
            Exec("MEMORY", std::string("INSERT INTO S VALUES ") + row);
        int64_t handled = 0;
        if (handler)
            Database("MEMORY").BeforeInsertRecord = [&](TQVXDataSet*, const std::string&,
                                                        const TQVXArrayOfTQVXVariant&,
                                                        bool&) { ++handled; };
        std::vector<std::string> outcomes;
        for (const char* sql : statements) {
            try {
                outcomes.push_back(std::to_string(Exec("MEMORY", sql)));
            } catch (const std::exception& e) {
                // The key's name ends in a number of its own in each table.
                outcomes.push_back(std::regex_replace(e.what(), std::regex("C_PK\\$A[^']*"), "C_PK$A"));
            }
        }
        // A prepared statement keeps its target open from run to run.
        TQVXQuery& prepared = NewQuery("MEMORY", "INSERT INTO T (A, B) SELECT K + :D, N FROM S "
                                                 "WHERE K = 1");
        prepared.ParamByName("D").SetAsInteger(0);
        prepared.Prepare();
        for (int d : {40, 50}) {
            prepared.ParamByName("D").SetAsInteger(d);
            prepared.ExecSQL();
            outcomes.push_back(std::to_string(prepared.RowsAffected()));
        }
        prepared.UnPrepare();
        Database("MEMORY").BeforeInsertRecord = nullptr;
        EXPECT_EQ(handled > 0, handler);
        std::vector<Row> rows = Select("MEMORY", "SELECT A, B, C, R FROM T ORDER BY A");
        for (Row& row : Select("MEMORY", "SELECT ID, B FROM U ORDER BY ID"))
            rows.push_back(std::move(row));
        Exec("MEMORY", "DROP TABLE U");
        Exec("MEMORY", "DROP TABLE T");
        Exec("MEMORY", "DROP TABLE S");
        return std::make_pair(outcomes, rows);
    };
    const auto direct = run(false);
    EXPECT_EQ(direct, run(true));
    EXPECT_EQ(direct.first[0], "2");
    EXPECT_NE(direct.first[1].find("30319"), std::string::npos) << direct.first[1];
    ASSERT_EQ(direct.second.size(), 12u);
    EXPECT_EQ(direct.second[8], (Row{"1", "a"}));
    EXPECT_EQ(direct.second[11], (Row{"4", "dup"}));
    EXPECT_EQ(direct.second[0], (Row{"1", "a", "1.5", "0"})) << "defaults of the unlisted columns";
    EXPECT_EQ(direct.second[1], (Row{"2", Cell(), "1.5", "0"})) << "a selected null stays null";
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

// Each run of a prepared statement takes the parameters as they are now,
// whatever the last run had: a value of the same size, a null in place of a
// value and back, a text of another length, a value of another type.
TEST_F(InsertTest, APreparedStatementTakesEachRunsParametersWhole) {
    Target();
    TQVXQuery& insert = NewQuery("MEMORY", "INSERT INTO T (A, B, C) VALUES (:A, :B, :C)");
    insert.Prepare();
    struct Run {
        std::optional<int> A;
        std::optional<std::string> B;
        std::optional<double> C;
    };
    const Run runs[] = {{1, "ab", 0.5},         {std::nullopt, "cd", std::nullopt},
                        {3, std::nullopt, 2.5}, {4, "abcdef", 1e10},
                        {5, "xy", -1},          {std::nullopt, std::nullopt, std::nullopt},
                        {7, "", 0.25}};
    for (const Run& run : runs) {
        if (run.A)
            insert.ParamByName("A").SetAsInteger(*run.A);
        else
            insert.ParamByName("A").Clear();
        if (run.B)
            insert.ParamByName("B").SetAsString(*run.B);
        else
            insert.ParamByName("B").Clear();
        if (run.C)
            insert.ParamByName("C").SetAsFloat(*run.C);
        else
            insert.ParamByName("C").Clear();
        insert.ExecSQL();
        EXPECT_EQ(insert.RowsAffected(), 1);
    }
    // A value of another type in the same parameter.
    insert.ParamByName("A").SetAsString("8");
    insert.ParamByName("B").SetAsInteger(9);
    insert.ParamByName("C").SetAsInteger(10);
    insert.ExecSQL();
    insert.UnPrepare();
    EXPECT_EQ(Select("MEMORY", "SELECT A, B, C FROM T"),
              (std::vector<Row>{{"1", "ab", "0.5"},
                                {Cell(), "cd", Cell()},
                                {"3", Cell(), "2.5"},
                                {"4", "abcdef", "10000000000"},
                                {"5", "xy", "-1"},
                                {Cell(), Cell(), Cell()},
                                {"7", Cell(), "0.25"},
                                {"8", "9", "10"}}));
    // A prepared select sees each run's value of the same size.
    TQVXQuery& select = NewQuery("MEMORY", "SELECT B FROM T WHERE A = :A");
    select.Prepare();
    for (const auto& [a, b] : std::vector<std::pair<int, std::string>>{{1, "ab"}, {5, "xy"}, {4, "abcdef"}}) {
        select.ParamByName("A").SetAsInteger(a);
        select.Open();
        ASSERT_FALSE(select.Eof()) << a;
        EXPECT_EQ(select.Fields()[0]->AsString(), b);
        select.Close();
    }
}

// Inside a transaction a disk insert's key constraints are refused by the
// insert itself; every refusal must name what the check outside a
// transaction names (the first broken constraint in stored order: on disk
// the range of M, the primary key A, the unique U, then the foreign key N)
// and leave nothing behind: the same statements run on a disk table outside a
// transaction and on one inside a transaction, the rows left also against a
// memory table.
TEST_F(InsertTest, RefusalsNameTheFirstBrokenConstraintInAndOutOfATransaction) {
    AddDiskDatabase("RESULTS");
    AddDiskDatabase("INSIDE");
    const char* statements[] = {
        "INSERT INTO K VALUES (1, 1, 0, 5, 0)",
        "INSERT INTO K VALUES (2, 2, 0, 5, 0)",
        "INSERT INTO K VALUES (3, 1, 0, 5, 0)",     // A repeated
        "INSERT INTO K VALUES (1, 3, 0, 5, 0)",     // U repeated
        "INSERT INTO K VALUES (1, 1, 0, 5, 0)",     // U and A repeated
        "INSERT INTO K VALUES (5, 1, 0, 5, 7)",     // A repeated, N unknown after it
        "INSERT INTO K VALUES (1, 9, 0, 5, 7)",     // U repeated, N unknown after it
        "INSERT INTO K VALUES (1, 9, 0, 500, 0)",   // M too large, U repeated after it
        "INSERT INTO K VALUES (4, 2, NULL, 5, 0)",  // A repeated, R required
        "INSERT INTO K VALUES (7, NULL, 0, 5, 0)",  // a null key
        "INSERT INTO K VALUES (2, NULL, 0, 5, 0)",  // a null key, U repeated after it
        "INSERT INTO K VALUES (8, 8, 0, 5, 0)",
        "INSERT INTO K VALUES (9, 8, 0, 5, 7)",     // A repeats a key of this transaction
    };
    auto run = [&](const std::string& database, const std::string& memory, bool transaction) {
        Exec(database, "CREATE TABLE " + memory + "P (ID INTEGER PRIMARY KEY)");
        Exec(database, "INSERT INTO P VALUES (0)");
        Exec(database, "CREATE TABLE " + memory + "K (U INTEGER UNIQUE, A INTEGER PRIMARY KEY, "
                       "R INTEGER NOT NULL, M INTEGER MAXVALUE 100, N INTEGER, "
                       "FOREIGN KEY FK_N (N) REFERENCES P)");
        Exec(database, "CREATE INDEX BY_M ON K (M)");
        // Open as in an application's window: the statements' inserts meet
        // a table the transaction has written already.
        auto* open = new TQVXTable(owner_.get());
        open->SetDatabaseName(database);
        open->SetTableName("K");
        open->Open();
        if (transaction) Database(database).StartTransaction();
        std::vector<std::string> outcomes;
        for (const char* sql : statements) {
            try {
                outcomes.push_back(std::to_string(Exec(database, sql)));
            } catch (const std::exception& e) {
                // Generated names end in a part of their own in each table.
                outcomes.push_back(std::regex_replace(e.what(), std::regex("\\$[^'$]*'"), "'"));
            }
        }
        if (transaction) Database(database).Commit();
        std::vector<Row> rows = Select(database, "SELECT U, A, R, M, N FROM K ORDER BY A");
        for (Row& row : Select(database, "SELECT U, A FROM K ORDER BY U"))
            rows.push_back(std::move(row));
        for (Row& row : Select(database, "SELECT COUNT(*) FROM K WHERE M = 5"))
            rows.push_back(std::move(row));
        return std::make_pair(outcomes, rows);
    };
    const auto outside = run("RESULTS", "", false);
    const auto inTransaction = run("INSIDE", "", true);
    EXPECT_EQ(inTransaction, outside);
    EXPECT_EQ(run("MEMORY", "MEMORY ", false).second, outside.second);
    const std::pair<int, const char*> expected[] = {
        {2, "30319"}, {3, "30320"}, {4, "30319"}, {5, "30319"},  {6, "30320"},
        {7, "30030"}, {8, "'R' must have a value"}, {9, "30330"}, {10, "30330"}, {12, "30319"}};
    for (const auto& [n, text] : expected)
        EXPECT_NE(inTransaction.first[n].find(text), std::string::npos)
            << n << ": " << inTransaction.first[n];
    ASSERT_EQ(inTransaction.second.size(), 3u + 3u + 1u);
    EXPECT_EQ(inTransaction.second.back(), (Row{"3"}));
}

// Inside a transaction INSERT ... SELECT into an empty disk table puts the
// keys of its indexes that allow duplicates in at the statement's end. After
// a rollback, a success, a refusal part way and a row inserted after that
// refusal in the same transaction, each index must hold what the same
// statements leave outside a transaction, where every key goes in with its
// row: the same keys in the same order, each with its row.
TEST_F(InsertTest, ASelectInsideATransactionLeavesEveryRowsKeysInItsIndexes) {
    TQVXDatabase& disk = AddDiskDatabase("RESULTS");
    Exec("RESULTS", "CREATE TABLE SRC (ID INTEGER, N INTEGER, S VARCHAR(8), U INTEGER)");
    for (const char* name : {"T", "R"}) {
        const std::string table(name);
        Exec("RESULTS", "CREATE TABLE " + table +
                            " (ID INTEGER PRIMARY KEY, N INTEGER, S VARCHAR(8), U INTEGER UNIQUE)");
        Exec("RESULTS", "CREATE INDEX BY_N ON " + table + " (N DESC)");
        Exec("RESULTS", "CREATE INDEX BY_SN ON " + table + " (S NOCASE, N)");
    }
    constexpr int kRows = 3'000;
    constexpr int kRefused = 2'500;  // repeats the unique U of row 10
    std::mt19937 random(7);
    const std::string letters = "aAbBc";
    auto* source = new TQVXTable(owner_.get());
    source->SetDatabaseName("RESULTS");
    source->SetTableName("SRC");
    source->Open();
    disk.StartTransaction();
    for (int id = 1; id <= kRows; ++id) {
        std::string text;
        for (size_t length = random() % 4; length > 0; --length) text += letters[random() % 5];
        const int n = static_cast<int>(random() % 41) - 20;
        source->AppendRecord({Variant(id), random() % 9 == 0 ? Variant::Null() : Variant(n),
                              random() % 11 == 0 ? Variant::Null() : Variant(text),
                              Variant(id == kRefused ? 10 : id)});
    }
    disk.Commit();
    source->Close();

    const std::pair<const char*, std::vector<std::string>> indexes[] = {
        {"BY_N", {"N"}}, {"BY_SN", {"S~", "N"}}, {"", {"ID"}}};

    // The statements' outcomes on table, in or outside a transaction.
    auto run = [&](const std::string& table, bool transaction) {
        std::vector<std::string> outcomes;
        auto exec = [&](const std::string& sql) {
            try {
                outcomes.push_back(std::to_string(Exec("RESULTS", sql)));
            } catch (const std::exception& e) {
                outcomes.push_back(std::regex_replace(e.what(), std::regex("\\$[^'$]*'"), "'"));
            }
        };
        if (transaction) {
            disk.StartTransaction();
            EXPECT_EQ(
                Exec("RESULTS", "INSERT INTO " + table + " SELECT * FROM SRC WHERE ID <= 1000"),
                1'000);
            EXPECT_EQ(IndexWalk(table, "BY_N", {"N"}).size(), 1'000u)
                << "keys in before the return";
            disk.Rollback();
            for (const auto& [index, fields] : indexes)
                EXPECT_TRUE(IndexWalk(table, index, fields).empty()) << index;
            disk.StartTransaction();
        }
        exec("INSERT INTO " + table + " SELECT * FROM SRC");
        if (transaction) {
            EXPECT_EQ(IndexWalk(table, "BY_SN", {"S~", "N"}).size(),
                      static_cast<size_t>(kRefused - 1))
                << "the rows before the refused one keep their keys";
        }
        exec("INSERT INTO " + table + " VALUES (5000, 7, 'bA', 5000)");
        if (transaction) disk.Commit();
        return outcomes;
    };
    const std::vector<std::string> outside = run("R", false);
    EXPECT_EQ(run("T", true), outside);
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_NE(outside[0].find("30320"), std::string::npos) << outside[0];
    EXPECT_EQ(outside[1], "1");
    for (const auto& [index, fields] : indexes) {
        const auto kept = IndexWalk("T", index, fields);
        EXPECT_EQ(kept.size(), static_cast<size_t>(kRefused)) << index;
        EXPECT_EQ(kept, IndexWalk("R", index, fields)) << index;
    }
}

// A disk source's rows are read past its dataset in batches, and the rows
// built from them go into the target in runs; the record path (a handler
// forces it) reads and inserts one row at a time. Over several batches, in
// storage order, through an ascending and a descending index, under a
// filter, and refused part way (in a batch after the first), in and outside
// a transaction, both must give the same outcomes and the same tables.
TEST_F(InsertTest, ASelectReadAndInsertedInBatchesGivesWhatTheRecordPathGives) {
    constexpr int kRows = 300;
    const char* statements[] = {
        "INSERT INTO T SELECT * FROM S",
        "DELETE FROM T",
        "INSERT INTO T SELECT * FROM S ORDER BY N",
        "DELETE FROM T",
        "INSERT INTO T SELECT * FROM S ORDER BY K DESC",
        "INSERT INTO T (ID, N, U) SELECT ID + 1000, N, U + 1000 FROM S WHERE N < 7 AND ID > 20",
        // The 201st row repeats the unique U of a row in T; the 200 before
        // it stay (the target has rows: no key is kept for later).
        "INSERT INTO T (ID, N, U) SELECT ID + 2000, N, U + 2000 FROM S",
        "INSERT INTO T (ID, N, U) SELECT ID + 3000, N, 5000 - U FROM S WHERE ID > 290",
    };
    auto run = [&](const std::string& database, bool handler, bool transaction) {
        TQVXDatabase& disk = AddDiskDatabase(database);
        Exec(database, "CREATE TABLE S (ID INTEGER, N INTEGER, K VARCHAR(8), U INTEGER)");
        Exec(database, "CREATE INDEX BY_N ON S (N)");
        Exec(database, "CREATE INDEX BY_K ON S (K DESC)");
        Exec(database, "CREATE TABLE T (ID INTEGER PRIMARY KEY, N INTEGER, K VARCHAR(8), "
                       "U INTEGER UNIQUE)");
        Exec(database, "CREATE INDEX BY_N ON T (N)");
        std::mt19937 random(11);
        disk.StartTransaction();
        for (int id = 1; id <= kRows; ++id) {
            const int n = static_cast<int>(random() % 13);
            const std::string k = n % 5 == 0 ? "NULL" : "'k" + std::to_string(random() % 50) + "'";
            // Row 201's U + 2000 is row 1's U.
            const int u = id == 201 ? -1999 : id;
            Exec(database, "INSERT INTO S VALUES (" + std::to_string(id) + ", " +
                               std::to_string(n) + ", " + k + ", " + std::to_string(u) + ")");
        }
        disk.Commit();
        int64_t handled = 0;
        if (handler)
            disk.BeforeInsertRecord = [&](TQVXDataSet*, const std::string&,
                                          const TQVXArrayOfTQVXVariant&, bool&) { ++handled; };
        std::vector<std::string> outcomes;
        if (transaction) disk.StartTransaction();
        for (const char* sql : statements) {
            try {
                outcomes.push_back(std::to_string(Exec(database, sql)));
            } catch (const std::exception& e) {
                outcomes.push_back(std::regex_replace(e.what(), std::regex("\\$[^'$]*'"), "'"));
            }
        }
        if (transaction) disk.Commit();
        disk.BeforeInsertRecord = nullptr;
        EXPECT_EQ(handled > 0, handler);
        std::vector<Row> rows = Select(database, "SELECT ID, N, K, U FROM T ORDER BY ID");
        for (Row& row : Select(database, "SELECT ID FROM T ORDER BY N, ID"))
            rows.push_back(std::move(row));
        return std::make_pair(outcomes, rows);
    };
    const auto byRecord = run("RECORDS", true, false);
    EXPECT_EQ(run("BATCHES", false, false), byRecord);
    EXPECT_EQ(run("INSIDE", false, true), byRecord);
    EXPECT_EQ(run("RECORDSINSIDE", true, true), byRecord);
    ASSERT_EQ(byRecord.first.size(), std::size(statements));
    for (size_t i : {0u, 2u, 4u}) EXPECT_EQ(byRecord.first[i], std::to_string(kRows)) << i;
    EXPECT_NE(byRecord.first[6].find("30320"), std::string::npos) << byRecord.first[6];
    EXPECT_EQ(byRecord.first[7], "10");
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
