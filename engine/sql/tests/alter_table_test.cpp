// ALTER TABLE and RENAME through the query component: every action, the
// rebuilds keeping the rows, keys added by ALTER, the wrapped failures that
// leave the table as it was, a rebuild longer than one commit batch, and the
// grammar's refusals.
#include <algorithm>
#include <random>
#include <regex>

#include "engine/access/definition_lists.h"
#include "engine/access/local_cursor.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class AlterTableTest : public SqlTest {
  protected:
    TQVXDatabase* database_ = nullptr;

    void SetUp() override {
        SqlTest::SetUp();
        database_ = &AddDiskDatabase("RESULTS");
    }
    void Exec(const std::string& sql) { NewQuery("RESULTS", sql).ExecSQL(); }
    TQVXTable& Open(const std::string& name) {
        auto* table = new TQVXTable(owner_.get());
        table->SetDatabaseName("RESULTS");
        table->SetTableName(name);
        table->Open();
        return *table;
    }
    std::vector<std::string> Fields(const std::string& name) {
        TQVXTable& t = Open(name);
        std::vector<std::string> names = FieldNames(t);
        t.Close();
        return names;
    }
    bool Exists(const std::string& name) {
        TQVXTable table(nullptr);
        table.SetDatabaseName("RESULTS");
        table.SetTableName(name);
        return table.Exists();
    }
    std::vector<std::string> TableNames() {
        std::vector<std::string> names;
        database_->GetTableNames(names);
        return names;
    }
    void ThreeRows() {
        Exec("CREATE TABLE T (A INTEGER PRIMARY KEY, B VARCHAR(10), C FLOAT)");
        Exec("INSERT INTO T VALUES (1, 'it''s', -1.5)");
        Exec("INSERT INTO T VALUES (2, NULL, 0.25)");
        Exec("INSERT INTO T VALUES (3, 'c', NULL)");
    }
};

TEST_F(AlterTableTest, EveryActionKeepsTheRows) {
    ThreeRows();
    Exec("ALTER TABLE T ADD (D INTEGER DEFAULT 7, E VARCHAR(4))");
    EXPECT_EQ(Select("RESULTS", "SELECT A, B, C, D, E FROM T"),
              (std::vector<Row>{{"1", "it's", "-1.5", "7", Cell()},
                                {"2", Cell(), "0.25", "7", Cell()},
                                {"3", "c", Cell(), "7", Cell()}}));

    Exec("ALTER TABLE T MODIFY (B VARCHAR(20) DEFAULT 'x', D LARGEINT NOT NULL)");
    TQVXTable& t = Open("T");
    EXPECT_EQ(t.AdvFieldDefs().Find("B")->Size, 20);
    EXPECT_EQ(t.AdvFieldDefs().Find("B")->DefaultValue.GetAsString(), "x");
    EXPECT_EQ(t.AdvFieldDefs().Find("D")->DataType, 8);
    EXPECT_TRUE(t.AdvFieldDefs().Find("D")->Required);
    t.Close();
    Exec("ALTER TABLE T ALTER COLUMN (C DOUBLE MINVALUE -2)");
    EXPECT_NE(DatabaseErrorOf([&] { Exec("INSERT INTO T (A, C, D) VALUES (9, -3, 1)"); }), "");

    Exec("ALTER TABLE T RENAME B TO BB");
    Exec("ALTER TABLE T RENAME COLUMN BB TO B2");
    Exec("ALTER TABLE T DROP (C)");
    Exec("ALTER TABLE T DROP COLUMN E");
    EXPECT_EQ(Fields("T"), (std::vector<std::string>{"A", "B2", "D"}));
    Exec("ALTER TABLE T DROP D");
    EXPECT_EQ(Fields("T"), (std::vector<std::string>{"A", "B2"}));

    Exec("ALTER TABLE T RENAME TO U");
    Exec("RENAME U TO V");
    Exec("RENAME TABLE V TO W");
    EXPECT_FALSE(Exists("T"));
    EXPECT_EQ(Select("RESULTS", "SELECT A, B2 FROM W"),
              (std::vector<Row>{{"1", "it's"}, {"2", Cell()}, {"3", "c"}}));
}

TEST_F(AlterTableTest, KeysAndForeignKeysAddedByAlter) {
    Exec("CREATE TABLE P (K INTEGER, N VARCHAR(5))");
    Exec("INSERT INTO P VALUES (2, 'b')");
    Exec("INSERT INTO P VALUES (1, 'a')");
    Exec("ALTER TABLE P ADD PRIMARY KEY PK_P (K DESC)");
    TQVXTable& p = Open("P");
    ASSERT_GE(p.IndexDefs().IndexOf("PK_P"), 0);
    EXPECT_TRUE(p.IndexDefs().Find("PK_P").Options.Contains(ixPrimary));
    EXPECT_EQ(p.IndexDefs().Find("PK_P").DescFields, "K");
    EXPECT_EQ(p.RecordCount(), 2);
    p.Close();

    // A primary key among added columns becomes the key; its AutoInc column
    // numbers the rows as they are copied.
    Exec("CREATE TABLE C (PK INTEGER, X VARCHAR(3))");
    Exec("INSERT INTO C VALUES (1, 'x')");
    Exec("INSERT INTO C VALUES (2, 'y')");
    Exec("ALTER TABLE C ADD (ID AUTOINC PRIMARY KEY)");
    Exec("CREATE TABLE E (A INTEGER)");
    Exec("ALTER TABLE E ADD (U INTEGER UNIQUE)");
    TQVXTable& c = Open("C");
    TQVXTable& e = Open("E");
    ASSERT_EQ(c.IndexDefs().Count(), 1);
    EXPECT_EQ(c.IndexDefs()[0].Name().rfind("C_PK$ID", 0), 0u);
    EXPECT_TRUE(c.IndexDefs()[0].Options.Contains(ixPrimary));
    ASSERT_EQ(e.IndexDefs().Count(), 1);
    EXPECT_EQ(e.IndexDefs()[0].Name().rfind("C_Unique$U", 0), 0u);
    EXPECT_TRUE(e.IndexDefs()[0].Options.Contains(ixUnique));
    c.Close();
    e.Close();
    EXPECT_EQ(Select("RESULTS", "SELECT PK, X FROM C ORDER BY ID").size(), 2u);

    Exec("ALTER TABLE C ADD FOREIGN KEY FK_C (PK) REFERENCES P ON DELETE CASCADE");
    TQVXTable& withKey = Open("C");
    ASSERT_NE(withKey.ForeignKeyDefs().Find("FK_C"), nullptr);
    EXPECT_EQ(withKey.ForeignKeyDefs().Find("FK_C")->DeleteAction, 1);
    withKey.Close();
    Exec("DELETE FROM P WHERE K = 1");
    EXPECT_EQ(Select("RESULTS", "SELECT X FROM C"), (std::vector<Row>{{"y"}}));
    Exec("ALTER TABLE C DROP CONSTRAINT FK_C RESTRICT");
    TQVXTable& without = Open("C");
    EXPECT_EQ(without.ForeignKeyDefs().GetCount(), 0);
    without.Close();
}

TEST_F(AlterTableTest, FailuresAreWrappedAndLeaveTheTableAsItWas) {
    ThreeRows();
    const std::vector<std::string> tables = TableNames();
    const struct {
        const char* sql;
        const char* inner;
    } cases[] = {
        {"ALTER TABLE T DROP (Z)", "Field 'Z' not found"},
        {"ALTER TABLE T MODIFY (Z INTEGER)", "Field 'Z' not found"},
        {"ALTER TABLE T ADD (B INTEGER)", "Field by name 'B' already exists"},
        {"ALTER TABLE T ADD (Q INTEGER DEFAULT 1 UNIQUE)", "Restructure table error"},
        {"ALTER TABLE X ADD (Q INTEGER)", ""},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(EngineErrorOf([&] { Exec(c.sql); }, &message), 30265) << c.sql;
        EXPECT_EQ(message.rfind("Error altering teble: '", 0), 0u) << message;
        EXPECT_NE(message.find(c.inner), std::string::npos) << message;
    }
    EXPECT_EQ(Fields("T"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Select("RESULTS", "SELECT A FROM T").size(), 3u);
    EXPECT_EQ(TableNames(), tables);
}

// The copy commits every 10,000 rows; a row refused after the first batch
// rolls the open batch back, the half-built table goes, the table keeps its
// rows and definitions, and the next rebuild works.
TEST_F(AlterTableTest, ARebuildLongerThanOneBatchKeepsEveryRowOrNothing) {
    Exec("CREATE TABLE T (A INTEGER, B INTEGER)");
    constexpr int kRows = 10'050;
    TQVXTable& t = Open("T");
    database_->StartTransaction();
    for (int a = 1; a <= kRows; ++a) t.AppendRecord({Variant(a), Variant(a == 10'040 ? 5 : a)});
    database_->Commit();
    t.Close();
    const std::vector<std::string> tables = TableNames();

    EXPECT_EQ(EngineErrorOf([&] { Exec("ALTER TABLE T MODIFY (B INTEGER UNIQUE)"); }), 30265);
    EXPECT_FALSE(database_->InTransaction());
    EXPECT_EQ(TableNames(), tables);
    TQVXTable& same = Open("T");
    EXPECT_EQ(same.RecordCount(), kRows);
    EXPECT_EQ(same.IndexDefs().Count(), 0);
    same.Close();

    // A non-unique index keeps its keys across the batches' commits and
    // takes them all after the last row.
    Exec("CREATE INDEX BY_B ON T (B DESC)");
    Exec("ALTER TABLE T ADD (C INTEGER DEFAULT 1)");
    EXPECT_EQ(Select("RESULTS", "SELECT COUNT(*), SUM(A), MIN(C), MAX(C) FROM T"),
              (std::vector<Row>{{std::to_string(kRows), std::to_string(kRows * (kRows + 1) / 2), "1",
                                 "1"}}));
    const auto walked = IndexWalk("T", "BY_B", {"B"}, "A");
    ASSERT_EQ(walked.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(walked.front().second, kRows) << "the largest B first";
    EXPECT_EQ(walked.back().second, 1);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.first) > std::stoi(b.first);
    }));
}

// A rebuild copies rows straight through the new table's cursor unless
// something needs the dataset's per-row work (here a BeforeInsertRecord
// handler, which must see every row). Both copies must give the same rows,
// defaults, errors and AutoInc values: the same statements run on "PLAIN"
// and on "EVENTS", whose handler changes nothing.
TEST_F(AlterTableTest, ARebuildGivesWhatTheRecordByRecordCopyGives) {
    AddDiskDatabase("PLAIN");
    TQVXDatabase& events = AddDiskDatabase("EVENTS");
    int64_t handled = 0;
    events.BeforeInsertRecord = [&](TQVXDataSet*, const std::string&,
                                    const TQVXArrayOfTQVXVariant&, bool&) { ++handled; };
    for (const char* database : {"PLAIN", "EVENTS"}) {
        NewQuery(database,
                 "CREATE TABLE T (ID AUTOINC PRIMARY KEY, N INTEGER, L LARGEINT, F FLOAT, "
                 "S VARCHAR(6), D DATE, TM TIME, DT DATETIME, B BOOLEAN, C CURRENCY)")
            .ExecSQL();
        NewQuery(database, "CREATE TABLE M (K INTEGER, X MEMO, Y BLOB, Z VARCHAR(3))").ExecSQL();
    }
    const char* statements[] = {
        "CREATE UNIQUE INDEX BY_S ON T (S NOCASE)",
        "INSERT INTO T (N, L, F, S, D, TM, DT, B, C) VALUES (1, 9007199254740993, -2.5, 'abc', "
        "'2024-02-29', '13:45:10', '2024-02-29 13:45:10', TRUE, -12.34)",
        "INSERT INTO T (N, L, F, S, D, TM, DT, B, C) VALUES (NULL, NULL, NULL, '', NULL, NULL, "
        "NULL, NULL, NULL)",
        "INSERT INTO T (N, L, F, S, D, TM, DT, B, C) VALUES (-4, -1, 1e300, 'ABd', '0001-01-01', "
        "'00:00:00', '1899-12-30 00:00:00', FALSE, 0)",
        "INSERT INTO T (N, S) VALUES (5, 'gone')",
        "DELETE FROM T WHERE N = 5",
        "INSERT INTO M VALUES (1, 'memo ''text''', 'blob text', 'z')",
        "INSERT INTO M VALUES (2, NULL, NULL, NULL)",
        // The new columns take their defaults; AutoInc goes on after the
        // highest value copied (3), though the table had given 4 already.
        "ALTER TABLE T ADD (G INTEGER DEFAULT 7, H VARCHAR(3) DEFAULT 'h', E FLOAT)",
        "INSERT INTO T (N, S) VALUES (6, 'next')",
        // A required column without a default: no row can be copied.
        "ALTER TABLE T ADD (R INTEGER NOT NULL)",
        // Texts cut to two characters: 'abc' and 'ABd' meet in the NOCASE
        // unique index.
        "ALTER TABLE T MODIFY (S VARCHAR(2))",
        "ALTER TABLE T DROP (L)",
        "ALTER TABLE T MODIFY (N VARCHAR(5))",
        // 1e300 has no INTEGER value: its field is logged as copied null.
        "ALTER TABLE T MODIFY (F INTEGER)",
        "INSERT INTO T (N, S) VALUES ('8', 'last')",
        "ALTER TABLE M ADD (W INTEGER DEFAULT 1)",
        "ALTER TABLE M DROP (Z)",
    };
    // The error's text, with the new table's random name made the same.
    auto run = [&](const char* database, const char* sql) -> std::string {
        try {
            NewQuery(database, sql).ExecSQL();
            return "";
        } catch (const std::exception& e) {
            return std::regex_replace(e.what(), std::regex("TEMP_TABLE_T_[^']*"), "TEMP_TABLE_T_");
        }
    };
    for (const char* sql : statements) {
        EXPECT_EQ(run("PLAIN", sql), run("EVENTS", sql)) << sql;
        for (const char* select : {"SELECT * FROM T ORDER BY ID", "SELECT * FROM M ORDER BY K"})
            EXPECT_EQ(Select("PLAIN", select), Select("EVENTS", select)) << sql << "\n" << select;
    }
    EXPECT_GT(handled, 0) << "the handler saw the copied rows";
    // What the statements left, read once (both databases agree above).
    EXPECT_EQ(Select("PLAIN", "SELECT ID, N, G, H FROM T ORDER BY ID"),
              (std::vector<Row>{{"1", "1", "7", "h"},
                                {"2", Cell(), "7", "h"},
                                {"3", "-4", "7", "h"},
                                {"4", "6", "7", "h"},
                                {"5", "8", "7", "h"}}));
    EXPECT_EQ(Select("PLAIN", "SELECT K, X, Y, W FROM M ORDER BY K"),
              (std::vector<Row>{{"1", "memo 'text'", "blob text", "1"},
                                {"2", Cell(), Cell(), "1"}}));
}

// The rebuild fills the new table's indexes that allow duplicates once the
// rows are copied, and CREATE INDEX fills a new index from the table's rows,
// both from the keys sorted. Each index must hold what a table whose indexes
// take every row as it is inserted holds: the same entries in the same order
// (the index keeps no order among rows of equal keys). Descending, NOCASE,
// null, repeated and multi-column keys over enough rows for inner levels.
TEST_F(AlterTableTest, IndexesFilledFromTheRowsHoldWhatRowByRowInsertsGive) {
    const char* columns = "ID INTEGER PRIMARY KEY, N INTEGER, S VARCHAR(8), F FLOAT";
    const char* indexes[] = {
        "CREATE INDEX BY_N ON %s (N DESC)",
        "CREATE INDEX BY_S ON %s (S NOCASE)",
        "CREATE INDEX BY_NS ON %s (N, S DESC)",
        "CREATE UNIQUE INDEX BY_F ON %s (F)",
    };
    auto indexOn = [](const char* pattern, const char* table) {
        std::string sql(pattern);
        return sql.replace(sql.find("%s"), 2, table);
    };
    Exec(std::string("CREATE TABLE T (") + columns + ")");
    for (const char* index : indexes) Exec(indexOn(index, "T"));
    constexpr int kRows = 4'000;
    std::mt19937 random(42);
    TQVXTable& t = Open("T");
    database_->StartTransaction();
    const std::string letters = "aAbBc";
    for (int id = 1; id <= kRows; ++id) {
        const int n = static_cast<int>(random() % 61) - 30;
        std::string text;
        for (size_t length = random() % 5; length > 0; --length) text += letters[random() % 5];
        t.AppendRecord({Variant(id), random() % 10 == 0 ? Variant::Null() : Variant(n),
                        random() % 12 == 0 ? Variant::Null() : Variant(text),
                        id == 7 ? Variant::Null() : Variant(id * 0.25 - 300.0)});
    }
    database_->Commit();
    t.Close();

    Exec("ALTER TABLE T ADD (G INTEGER DEFAULT 3)");
    Exec("UPDATE T SET G = N WHERE N > 0");
    Exec("CREATE INDEX BY_GS ON T (G DESC, S NOCASE)");
    // CREATE UNIQUE INDEX over repeated keys is refused and leaves nothing.
    EXPECT_NE(EngineErrorOf([&] { Exec("CREATE UNIQUE INDEX BY_SU ON T (S NOCASE)"); }), 0);

    // R: the same definition, its indexes made first, then the rows.
    Exec(std::string("CREATE TABLE R (") + columns + ", G INTEGER DEFAULT 3)");
    for (const char* index : indexes) Exec(indexOn(index, "R"));
    Exec("CREATE INDEX BY_GS ON R (G DESC, S NOCASE)");
    database_->StartTransaction();
    Exec("INSERT INTO R SELECT * FROM T");
    database_->Commit();

    const std::pair<const char*, std::vector<std::string>> walks[] = {
        {"BY_N", {"N"}}, {"BY_S", {"S~"}},       {"BY_NS", {"N", "S"}},
        {"BY_F", {"F"}}, {"BY_GS", {"G", "S~"}},
    };
    for (const auto& [index, fields] : walks) {
        const auto built = IndexWalk("T", index, fields);
        EXPECT_EQ(built.size(), static_cast<size_t>(kRows)) << index;
        EXPECT_EQ(built, IndexWalk("R", index, fields)) << index;
    }
    TQVXTable& indexed = Open("T");
    EXPECT_EQ(indexed.IndexDefs().Count(), 6) << "primary key and five indexes";
    indexed.Close();
}

// The keys a bulk fill keeps for a deferred index go in before a delete or a
// key change needs them there, the fill's inserts go on being kept after
// that, and a rolled-back fill ends the deferral: later inserts outside a
// transaction reach the index at once.
TEST_F(AlterTableTest, KeysKeptForADeferredIndexMeetEditsAndRollback) {
    Exec("CREATE TABLE D (ID INTEGER PRIMARY KEY, N INTEGER)");
    Exec("CREATE INDEX BY_N ON D (N)");
    const std::vector<std::string> byN = {"N"};
    auto expected = [&](const std::string& table) {
        std::vector<std::pair<std::string, int>> rows;
        for (const Row& row : Select("RESULTS", "SELECT N, ID FROM " + table + " ORDER BY N, ID"))
            rows.emplace_back(*row[0] + '\x02', std::stoi(*row[1]));
        return rows;
    };
    TQVXTable& d = Open("D");
    database_->StartTransaction();
    ASSERT_TRUE(d.Cursor()->DeferIndexKeys());
    for (int id = 1; id <= 600; ++id) d.AppendRecord({Variant(id), Variant((id * 37) % 101)});
    d.First();
    while (!d.Eof()) {
        const int id = d.FieldByName("ID").AsInteger();
        if (id % 7 == 0) {
            d.Delete();
            continue;
        }
        if (id % 5 == 0) {
            d.Edit();
            d.FieldByName("N").SetAsInteger(d.FieldByName("N").AsInteger() + 1000);
            d.Post();
        }
        d.Next();
    }
    for (int id = 601; id <= 900; ++id) d.AppendRecord({Variant(id), Variant(id % 13)});
    d.Cursor()->BuildDeferredIndexKeys();
    database_->Commit();
    d.Close();
    EXPECT_EQ(IndexWalk("D", "BY_N", byN), expected("D"));

    Exec("CREATE TABLE E (ID INTEGER PRIMARY KEY, N INTEGER)");
    Exec("CREATE INDEX BY_N ON E (N)");
    TQVXTable& e = Open("E");
    database_->StartTransaction();
    ASSERT_TRUE(e.Cursor()->DeferIndexKeys());
    for (int id = 1; id <= 50; ++id) e.AppendRecord({Variant(id), Variant(50 - id)});
    database_->Rollback();
    for (int id = 1; id <= 40; ++id) e.AppendRecord({Variant(id), Variant(id % 9)});
    e.Close();
    const auto walked = IndexWalk("E", "BY_N", byN);
    EXPECT_EQ(walked.size(), 40u);
    EXPECT_EQ(walked, expected("E"));
}

TEST_F(AlterTableTest, MalformedStatementsAreRefused) {
    ThreeRows();
    const struct {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"ALTER TABLE", 30261},
        {"ALTER INDEX T", 30151},
        {"ALTER TABLE T 5", 30253},
        {"ALTER TABLE T SELECT", 30252},
        {"ALTER TABLE T ADD C INTEGER", 30226},
        {"ALTER TABLE T ADD (Q INTEGER UNIQE)", 30229},
        {"ALTER TABLE T RENAME A B", 30352},
        {"ALTER TABLE T DROP CONSTRAINT 5", 11495},
        {"ALTER TABLE T DROP CONSTRAINT F X", 11496},
        {"ALTER TABLE T RENAME TO U X", 30246},
        {"ALTER TABLE T DROP (A B)", 30229},
        {"RENAME T U", 30355},
        {"RENAME", 30353},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineErrorOf([&] { Exec(c.sql); }), c.code) << c.sql;
    EXPECT_EQ(Fields("T"), (std::vector<std::string>{"A", "B", "C"}));
}

}  // namespace
}  // namespace qvx::testing::sql
