// DROP TABLE, CREATE INDEX and DROP INDEX through the query component: the
// index options reach the table, IF [NOT] EXISTS, a missing table is no
// error for DROP TABLE, and the grammar's refusals.
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

class SchemaIndexTest : public SqlTest {
  protected:
    void Exec(const std::string& database, const std::string& sql) {
        TQVXQuery& query = NewQuery(database, sql);
        query.ExecSQL();
        EXPECT_EQ(query.RowsAffected(), 0) << sql;
    }
    // A closed disk table T (A, B) of the RESULTS database.
    TQVXTable& DiskTable() {
        AddDiskDatabase("RESULTS");
        TQVXTable& t = CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftString, 10}});
        t.AppendRecord({Variant(2), Variant("b")});
        t.AppendRecord({Variant(1), Variant("A")});
        t.Close();
        return t;
    }
};

TEST_F(SchemaIndexTest, CreateIndexCarriesItsOptionsAndDropIndexRemovesIt) {
    TQVXTable& t = DiskTable();
    Exec("RESULTS", "CREATE UNIQUE INDEX BY_AB ON T (A DESC, B NOCASE)");
    Exec("RESULTS", "CREATE INDEX IF NOT EXISTS BY_AB ON T (B)");  // present: nothing happens
    t.Open();
    ASSERT_GE(t.IndexDefs().IndexOf("BY_AB"), 0);
    const TIndexDef& def = t.IndexDefs().Find("BY_AB");
    EXPECT_EQ(def.Fields, "A;B");
    EXPECT_EQ(def.DescFields, "A");
    EXPECT_EQ(def.CaseInsFields, "B");
    EXPECT_TRUE(def.Options.Contains(ixUnique));
    t.Close();
    Exec("RESULTS", "DROP INDEX T.BY_AB");
    Exec("RESULTS", "DROP INDEX IF EXISTS T.BY_AB");
    EXPECT_NE(EngineErrorOf([&] { Exec("RESULTS", "DROP INDEX T.BY_AB"); }), 0);
    t.Open();
    EXPECT_LT(t.IndexDefs().IndexOf("BY_AB"), 0);
    EXPECT_EQ(t.RecordCount(), 2);
}

// Another session holding the table open refuses every schema statement on
// it (with a short lock wait, so the refusal comes at once); once it closes
// the table, DROP TABLE removes it, and a missing table is no error.
TEST_F(SchemaIndexTest, SchemaStatementsAreRefusedWhileAnotherSessionHasTheTableOpen) {
    AddShortWaitDiskDatabase();
    CreateTable("RESULTS", "T", {{"A", ftInteger}, {"B", ftString, 10}}).Close();
    TQVXTable* held = &OpenInOtherSession("T").Table;

    const struct {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"DROP TABLE T", 30250},
        {"ALTER TABLE T ADD (C INTEGER)", 30265},
        {"ALTER TABLE T RENAME TO U", 30265},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineErrorOf([&] { Exec("RESULTS", c.sql); }), c.code) << c.sql;
    for (const char* sql : {"CREATE INDEX BY_A ON T (A)", "DROP INDEX T.BY_A"})
        EXPECT_NE(DatabaseErrorOf([&] { Exec("RESULTS", sql); }), "") << sql;
    EXPECT_EQ(held->FieldCount(), 2);
    EXPECT_EQ(held->IndexDefs().Count(), 0);
    held->Close();

    Exec("RESULTS", "DROP TABLE T RESTRICT");
    EXPECT_FALSE(held->Exists());
    Exec("RESULTS", "DROP TABLE T CASCADE");
}

TEST_F(SchemaIndexTest, MalformedStatementsAreRefused) {
    DiskTable();
    const struct {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"CREATE UNIQUE TABLE X (A INTEGER)", 30268},
        {"CREATE INDEX IF EXISTS I ON T (A)", 11237},
        {"CREATE INDEX I T (A)", 30271},
        {"CREATE INDEX I ON T A", 30273},
        {"CREATE INDEX I ON T (A", 30059},
        {"DROP INDEX T", 30279},
        {"DROP INDEX T I", 30280},
        {"DROP INDEX IF NOT T.I", 11242},
        {"DROP TABLE T X", 30246},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineErrorOf([&] { Exec("RESULTS", c.sql); }), c.code) << c.sql;
}

}  // namespace
}  // namespace qvx::testing::sql
