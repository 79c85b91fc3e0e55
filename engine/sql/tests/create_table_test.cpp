// CREATE TABLE through the query component: type names and lengths, the
// AutoInc and BLOB options, defaults, nullability, check bounds, primary
// keys in both forms, UNIQUE columns, foreign keys, MEMORY tables, and the
// grammar's refusals.
#include "engine/access/definition_lists.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

// Every test starts with the disk database RESULTS, creates tables by SQL, and then reads the
// stored definitions back through a TQVXTable or checks behaviour with INSERT and SELECT.
class CreateTableTest : public SqlTest {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        AddDiskDatabase("RESULTS");
    }
    // Runs one statement and returns its affected-row count, which the type test expects to be 0
    // for CREATE TABLE. Errors pass through, so refusals are caught by wrapping the call in
    // EngineErrorOf or DatabaseErrorOf.
    int32_t Exec(const std::string& sql, const std::string& database = "RESULTS") {
        TQVXQuery& query = NewQuery(database, sql);
        query.ExecSQL();
        return query.RowsAffected();
    }
    // A component for the table (not opened), owned by the test.
    TQVXTable& Component(const std::string& name, bool memory = false) {
        auto* table = new TQVXTable(owner_.get());
        table->SetDatabaseName(memory ? "MEMORY" : "RESULTS");
        if (memory) table->SetInMemory(true);
        table->SetTableName(name);
        return *table;
    }
    // The same, opened (its definitions loaded).
    TQVXTable& Open(const std::string& name, bool memory = false) {
        TQVXTable& table = Component(name, memory);
        table.Open();
        return table;
    }
    // Finds the first index whose name begins with prefix, or null. Generated names such as
    // C_PK$A$B are checked only by their beginning, so no test depends on what follows it. The
    // pointer leads into the table's own definition list and must not outlive it.
    static const TIndexDef* FindIndex(TQVXTable& t, const std::string& prefix) {
        for (int i = 0; i < t.IndexDefs().Count(); ++i)
            if (t.IndexDefs()[i].Name().rfind(prefix, 0) == 0) return &t.IndexDefs()[i];
        return nullptr;
    }
};

// All types go into one table, so a column's number is also its row in cases: C0 is CHAR(5) and C1
// is VARCHAR(20). Two pairs share a type code: VARCHAR and STRING give 2, DOUBLE and FLOAT give
// 21.
TEST_F(CreateTableTest, EveryTypeNameGivesItsTypeAndLength) {
    const struct {
        const char* declared;
        uint8_t type;
        int32_t size;
    } cases[] = {
        {"CHAR(5)", 1, 5},          {"VARCHAR(20)", 2, 20},      {"STRING(7)", 2, 7},
        {"WIDECHAR(4)", 3, 4},      {"WIDEVARCHAR(9)", 4, 9},    {"SHORTINT", 5, 0},
        {"SMALLINT", 6, 0},         {"INTEGER", 7, 0},           {"LARGEINT", 8, 0},
        {"BYTE", 9, 0},             {"WORD", 10, 0},             {"CARDINAL", 11, 0},
        {"AUTOINC", 12, 0},         {"AUTOINCSMALLINT", 14, 0},  {"SINGLE", 20, 0},
        {"DOUBLE", 21, 0},          {"FLOAT", 21, 0},            {"EXTENDED", 22, 0},
        {"BOOLEAN", 23, 0},         {"CURRENCY", 24, 0},         {"DATE", 25, 0},
        {"TIME", 26, 0},            {"DATETIME", 27, 0},         {"TIMESTAMP", 28, 0},
        {"BYTES(6)", 29, 6},        {"VARBYTES(30)", 30, 30},    {"BLOB", 31, 0},
        {"GRAPHIC", 32, 0},         {"MEMO", 33, 0},             {"FORMATTEDMEMO", 34, 0},
        {"WIDEMEMO", 35, 0},
    };
    std::string sql = "CREATE TABLE T (";
    int n = 0;
    for (const auto& c : cases) {
        // The first column gets no comma, because n is still 0: the text grows as "C0 CHAR(5)",
        // then ", C1 VARCHAR(20)".
        sql += (n ? ", C" : "C") + std::to_string(n) + " " + c.declared;
        ++n;
    }
    EXPECT_EQ(Exec(sql + ")"), 0);
    TQVXTable& t = Open("T");
    // An assertion that stops the test, since the loop below fetches definitions by position up to
    // n.
    ASSERT_EQ(t.AdvFieldDefs().GetCount(), n);
    for (int i = 0; i < n; ++i) {
        const TQVXAdvFieldDef& def = *t.AdvFieldDefs().GetItem(i);
        EXPECT_EQ(def.DataType, cases[i].type) << cases[i].declared;
        // A size of 0 in cases means the declaration has no length; the stored Size is then left
        // unchecked.
        if (cases[i].size) {
            EXPECT_EQ(def.Size, cases[i].size) << cases[i].declared;
        }
    }
}

// One table carries every option, first checked in the definitions and then by what an INSERT
// stores or refuses. The two AUTOINC columns also cover both spellings of the option list, with
// commas in B and without them in C.
TEST_F(CreateTableTest, ColumnOptionsReachTheTable) {
    Exec("CREATE TABLE T (A VARCHAR(20) NOT NULL DEFAULT 'x', "
         "B AUTOINC(LARGEINT, INCREMENT 2, INITIALVALUE 100), "
         "C AUTOINC(SMALLINT INCREMENT -3 MINVALUE -50 MAXVALUE 70 CYCLED), "
         "D INTEGER NULL DEFAULT 2 * 3, E VARCHAR(8) DEFAULT 1 + 1, F INTEGER DEFAULT NULL, "
         "G BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, "
         "H FLOAT MINVALUE -1.5 MAXVALUE 2.25, I VARCHAR(3) MINVALUE 'b' NOMAXVALUE, "
         "J DATE DEFAULT TODATE('2/29/2024','M/D/YYYY'))");
    TQVXTable& t = Open("T");
    const TQVXAdvFieldDefs& defs = t.AdvFieldDefs();
    const TQVXAdvFieldDef& a = *defs.Find("A");
    EXPECT_EQ(a.Size, 20);
    EXPECT_TRUE(a.Required);
    EXPECT_EQ(a.DefaultValue.GetAsString(), "x");
    const TQVXAdvFieldDef& b = *defs.Find("B");
    // The type named inside the parentheses selects the AutoInc variant: LARGEINT gives 16 here,
    // and SMALLINT gives C the same 14 as the AUTOINCSMALLINT type name.
    EXPECT_EQ(b.DataType, 16);
    EXPECT_EQ(b.AutoincIncrement, 2);
    EXPECT_EQ(b.AutoincInitialValue, 100);
    const TQVXAdvFieldDef& c = *defs.Find("C");
    EXPECT_EQ(c.DataType, 14);
    EXPECT_EQ(c.AutoincIncrement, -3);
    EXPECT_EQ(c.AutoincMinValue, -50);
    EXPECT_EQ(c.AutoincMaxValue, 70);
    EXPECT_TRUE(c.AutoincCycled);
    EXPECT_FALSE(defs.Find("D")->Required);
    // Default expressions are evaluated when the table is made, and the result takes the column's
    // type: 2 * 3 is held as the integer 6, while 1 + 1 in the VARCHAR column E is held as the
    // text "2".
    EXPECT_EQ(defs.Find("D")->DefaultValue.GetAsInteger(), 6);
    EXPECT_EQ(defs.Find("E")->DefaultValue.GetAsString(), "2");
    EXPECT_TRUE(defs.Find("F")->DefaultValue.IsNull());
    const TQVXAdvFieldDef& g = *defs.Find("G");
    EXPECT_EQ(g.BlobBlockSize, 4096);
    EXPECT_EQ(g.BlobCompressionAlgorithm, 1);
    EXPECT_EQ(g.BlobCompressionMode, 6);
    const TQVXAdvFieldDef& h = *defs.Find("H");
    EXPECT_DOUBLE_EQ(h.MinValue.GetAsDouble(), -1.5);
    EXPECT_DOUBLE_EQ(h.MaxValue.GetAsDouble(), 2.25);
    EXPECT_EQ(defs.Find("I")->MinValue.GetAsString(), "b");
    // NOMAXVALUE leaves the bound null, which means no upper limit, while the lower bound 'b' of
    // the same column stays in force.
    EXPECT_TRUE(defs.Find("I")->MaxValue.IsNull());
    EXPECT_FALSE(defs.Find("J")->DefaultValue.IsNull());
    t.Close();

    // The defaults fill a new row; the bounds and NOT NULL refuse values.
    Exec("INSERT INTO T (H) VALUES (-1.5)");  // the bounds are inclusive
    // B shows 102, not 100: the first row already adds the increment 2 to the initial value 100. F
    // stays null because its default is NULL, and J shows the date parsed from '2/29/2024'.
    EXPECT_EQ(Select("RESULTS", "SELECT A, B, D, E, F, J FROM T"),
              (std::vector<Row>{{"x", "102", "6", "2", Cell(), "2024-02-29"}}));
    // Each statement breaks one rule: -1.75 is below -1.5, 2.5 is above 2.25, and 'a' sorts before
    // 'b'. The last one gives A an explicit NULL, which the default 'x' does not replace, so NOT
    // NULL refuses it.
    for (const char* refused : {"INSERT INTO T (H) VALUES (-1.75)", "INSERT INTO T (H) VALUES (2.5)",
                                "INSERT INTO T (I) VALUES ('a')", "INSERT INTO T (A) VALUES (NULL)"})
        EXPECT_NE(DatabaseErrorOf([&] { Exec(refused); }), "") << refused;
    // Only the accepted row is there, so no refused insert left anything behind.
    EXPECT_EQ(Select("RESULTS", "SELECT A FROM T").size(), 1u);
}

// P has a table-level key without a name, Q a key written on its column, and R a named key, so
// generated and given index names are both covered. P and Q come first because R's foreign keys
// refer to them.
TEST_F(CreateTableTest, KeysUniqueColumnsAndForeignKeys) {
    Exec("CREATE TABLE P (A INTEGER, B VARCHAR(10), PRIMARY KEY (A DESC, B NOCASE))");
    Exec("CREATE TABLE Q (K INTEGER PRIMARY KEY DESC NOCASE, U INTEGER UNIQUE, V INTEGER UNIQUE)");
    Exec("CREATE TABLE R (K INTEGER, PA INTEGER, PB VARCHAR(10), PRIMARY KEY PK_R (K), "
         "FOREIGN KEY FK_P (PA, PB) REFERENCES P MATCH FULL ON DELETE CASCADE ON UPDATE SET NULL, "
         "FOREIGN KEY (PA) REFERENCES Q ON UPDATE NO ACTION)");

    TQVXTable& p = Open("P");
    // The generated name joins the key columns with $, while the definition's Fields joins them
    // with a semicolon. DESC and NOCASE belong to single columns: A is descending only, B is
    // case-insensitive only.
    const TIndexDef* pk = FindIndex(p, "C_PK$A$B");
    ASSERT_NE(pk, nullptr);
    EXPECT_TRUE(pk->Options.Contains(ixPrimary));
    EXPECT_EQ(pk->Fields, "A;B");
    EXPECT_EQ(pk->DescFields, "A");
    EXPECT_EQ(pk->CaseInsFields, "B");

    TQVXTable& q = Open("Q");
    const TIndexDef* qk = FindIndex(q, "C_PK$K");
    ASSERT_NE(qk, nullptr);
    // On a column-level key both DESC and NOCASE apply to that one column, so K appears in both
    // lists.
    EXPECT_EQ(qk->DescFields, "K");
    EXPECT_EQ(qk->CaseInsFields, "K");
    // Two UNIQUE columns must give two separate indexes of one field each, not one index over
    // both.
    for (const char* column : {"U", "V"}) {
        const TIndexDef* unique = FindIndex(q, std::string("C_Unique$") + column);
        ASSERT_NE(unique, nullptr) << column;
        EXPECT_TRUE(unique->Options.Contains(ixUnique));
        EXPECT_EQ(unique->Fields, column);
    }

    TQVXTable& r = Open("R");
    ASSERT_GE(r.IndexDefs().IndexOf("PK_R"), 0);
    EXPECT_TRUE(r.IndexDefs().Find("PK_R").Options.Contains(ixPrimary));
    ASSERT_EQ(r.ForeignKeyDefs().GetCount(), 2);
    const TQVXForeignKeyDef* fk = r.ForeignKeyDefs().Find("FK_P");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->Columns, "PA;PB");
    EXPECT_EQ(fk->ReferencedTable, "P");
    // The stored codes follow the clauses: MATCH FULL gives 1, ON DELETE CASCADE gives 1 and ON
    // UPDATE SET NULL gives 2.
    EXPECT_EQ(fk->MatchType, 1);
    EXPECT_EQ(fk->DeleteAction, 1);
    EXPECT_EQ(fk->UpdateAction, 2);
    // The second key was declared without a name, so it is picked by position: the comparison
    // yields index 1 when FK_P is item 0, and index 0 otherwise. The test thus depends on no order
    // of the two keys.
    const TQVXForeignKeyDef* other = r.ForeignKeyDefs().GetItem(fk == r.ForeignKeyDefs().GetItem(0));
    EXPECT_EQ(other->ReferencedTable, "Q");
    EXPECT_EQ(other->UpdateAction, 4);
    // No ON DELETE clause was written, which is stored as 0 and stays distinct from the 4 that an
    // explicit NO ACTION gives.
    EXPECT_EQ(other->DeleteAction, 0);
    p.Close();
    q.Close();
    r.Close();

    // The unique index refuses a second equal value.
    Exec("INSERT INTO Q VALUES (1, 5, 1)");
    // Only U repeats its value: K is 2 against 1 and V is 2 against 1, so the refusal can come
    // from no index but U's.
    EXPECT_NE(DatabaseErrorOf([&] { Exec("INSERT INTO Q VALUES (2, 5, 2)"); }), "");
    EXPECT_EQ(Select("RESULTS", "SELECT K FROM Q").size(), 1u);
}

// The word MEMORY in the statement decides where the table lives, whichever database the query is
// set to. The second half covers failures after a successful parse.
TEST_F(CreateTableTest, MemoryTablesAndAnExistingTable) {
    Exec("CREATE TABLE MEMORY M (A INTEGER PRIMARY KEY, B VARCHAR(4))");
    Exec("INSERT INTO MEMORY M VALUES (1, 'a')", "RESULTS");
    // Reads the row through the MEMORY database without the keyword, which shows that both ways
    // reach the same table; the next check shows that RESULTS received no table M.
    EXPECT_EQ(Select("MEMORY", "SELECT A, B FROM M"), (std::vector<Row>{{"1", "a"}}));
    EXPECT_FALSE(Component("M").Exists());

    Exec("CREATE TABLE T (A INTEGER)");
    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { Exec("CREATE TABLE T (B INTEGER)"); }, &message), 30247);
    EXPECT_EQ(message.rfind("Cannot create table. Table 'T' already exists", 0), 0u) << message;
    // The statement is well formed, but its key names a column Z that does not exist. The failure
    // is wrapped as 30248, and table U must not remain.
    EXPECT_EQ(EngineErrorOf([&] { Exec("CREATE TABLE U (A INTEGER, PRIMARY KEY (Z))"); }, &message),
              30248);
    EXPECT_EQ(message.rfind("Error creating table: '", 0), 0u) << message;
    EXPECT_FALSE(Component("U").Exists());
}

// Each statement has one mistake, and its code tells which grammar rule refused it. Similar slips
// have their own codes by place: a missing comma gives 30245 in a primary key's column list and
// 11470 in a foreign key's.
TEST_F(CreateTableTest, MalformedDefinitionsAreRefused) {
    const struct {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"CREATE TABLE", 30249},
        {"CREATE TABLE T A INTEGER", 30226},
        {"CREATE TABLE T (1 INTEGER)", 30227},
        {"CREATE TABLE T (A 'x')", 30228},
        {"CREATE TABLE T (A NUMBERS)", 30232},
        {"CREATE TABLE T (A VARCHAR)", 30233},
        {"CREATE TABLE T (A VARCHAR(X))", 30235},
        {"CREATE TABLE T (A VARCHAR(2 3))", 30236},
        {"CREATE TABLE T (A INTEGER(4))", 30229},
        {"CREATE TABLE T (A INTEGER UNIQE)", 30229},   // no table without its index
        {"CREATE TABLE T (A INTEGER NOT 5)", 30237},
        {"CREATE TABLE T (A INTEGER NOT DEFAULT)", 2011},
        {"CREATE TABLE T (A INTEGER DEFAULT 1 DEFAULT 2)", 30299},
        {"CREATE TABLE T (A AUTOINC(INCREMENT X))", 30292},
        {"CREATE TABLE T (A AUTOINC(INCREMENT 99999999999999999999))", 30291},
        {"CREATE TABLE T (A AUTOINC(FLOAT))", 30295},
        {"CREATE TABLE T (A AUTOINC(STEP 2))", 30294},
        {"CREATE TABLE T (A INTEGER, PRIMARY KEY A)", 30327},
        {"CREATE TABLE T (A INTEGER, PRIMARY KEY (5))", 30244},
        {"CREATE TABLE T (A INTEGER, PRIMARY KEY (A B))", 30245},
        {"CREATE TABLE T (A INTEGER, FOREIGN (A) REFERENCES P)", 11467},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY F A REFERENCES P)", 11468},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (5) REFERENCES P)", 11469},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A B) REFERENCES P)", 11470},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) P)", 11477},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES 5)", 11478},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES P MATCH SOME)", 11471},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES P ON INSERT CASCADE)", 11472},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES P ON DELETE CASCADE "
         "ON DELETE SET NULL)",
         11473},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES P ON DELETE SET ZERO)", 11474},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES P ON DELETE NO WAY)", 11475},
        {"CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES P ON DELETE DROP)", 11476},
        {"CREATE TABLE T (A INTEGER) X", 30246},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineErrorOf([&] { Exec(c.sql); }), c.code) << c.sql;
    // One check serves the whole list, because every case that gets as far as a table name uses T;
    // a single statement that went through would leave it behind.
    EXPECT_FALSE(Component("T").Exists());

    std::string message;
    EngineErrorOf([&] { Exec("CREATE TABLE T (A INTEGER, FOREIGN KEY (A) REFERENCES P MATCH X)"); },
                  &message);
    // Positions count from 1: "CREATE TABLE T (A INTEGER, " takes 27 characters, "FOREIGN KEY (A)
    // " 16, "REFERENCES P " 13 and "MATCH " 6, which makes 62, so X stands at column 63.
    EXPECT_EQ(message.rfind("Token 'FULL or PARTIAL' expected, but 'X' found at line 1, column 63", 0),
              0u)
        << message;
}

}  // namespace
}  // namespace qvx::testing::sql
