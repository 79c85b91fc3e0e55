// The differential proof of single-table SELECT: seeded random statements
// over the harness's standard table, run by this engine and by SQLite (in
// process) on the same rows, with parameters and prepared re-runs, on a
// MEMORY, a TEMP and a disk table (SQLite in memory, or in a file beside
// the disk database). QVX_SQL_ORACLE_COUNT statements per table kind (a
// few hundred by default), QVX_SQL_ORACLE_SEED for the seed.
//
// Kept out, because the two are meant to differ (with where else it is checked):
//   text beyond a-z and 0-9 in comparisons and order: this engine orders text
//     by its collation (ICU root), SQLite by bytes; a few mixed-case and
//     accented values' orders are written out below
//   mixed case in IN and BETWEEN: case-insensitive here, not in SQLite
//   NOCASE: the collation's case-insensitive strength, which SQLite lacks
//   + on text: it concatenates here, adds numbers in SQLite
//   nulls in IN lists and BETWEEN bounds: the expression oracle's reasons
//   empty memo parameters: null here (an empty text is null), '' in SQLite
//   TOP without ORDER BY: which rows is the scan's business: only the count is compared
//   duplicate column names: compared by position, so the names never meet
//   dates: SQLite has no date type (the expression oracle's reasons)
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "engine/sql/tests/sql_oracle_comparer.h"
#include "engine/sql/tests/sql_oracle_loader.h"
#include "engine/sql/tests/sql_oracle_translator.h"
#include "engine/sql/tests/sql_test_support.h"
#include "engine/sql/tests/sql_two_table_oracle.h"

namespace qvx::testing::sql {
namespace {

using namespace oracle;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

class SqlOracleTest : public SqlTest, public ::testing::WithParamInterface<TableKind> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        const bool disk = OnDisk(GetParam());
        const std::string file = disk ? dir_.File("oracle.sqlite") : ":memory:";
        ASSERT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        RegisterOracleCollations(db_);
        SqliteExec(db_, "PRAGMA case_sensitive_like = ON");
        database_ = GetParam() == TableKind::Memory ? "MEMORY"
                    : GetParam() == TableKind::Temporary ? "TEMP"
                                                         : "RESULTS";
        if (disk) AddDiskDatabase("RESULTS");
        auto* table = new TQVXTable(owner_.get());
        if (GetParam() == TableKind::Temporary)
            table->SetTemporary(true);
        else
            table->SetDatabaseName(database_);
        table->SetTableName("T");
        OracleLoader(db_).Load(StandardTable("T", 150), *table, GetParam() != TableKind::Memory,
                               EnvNumber("QVX_SQL_ORACLE_SEED", 20260401));
        ourTable_ = GetParam() == TableKind::Temporary ? "[" + table->TableName() + "] T" : "T";
    }
    void TearDown() override {
        sqlite3_close(db_);
        SqlTest::TearDown();
    }

    sqlite3* db_ = nullptr;
    std::string database_;
    std::string ourTable_;
};

TEST_P(SqlOracleTest, RandomSelectsAgreeWithSqlite) {
    const uint64_t seed = EnvNumber("QVX_SQL_ORACLE_SEED", 20260401) + static_cast<uint64_t>(GetParam());
    SCOPED_TRACE("QVX_SQL_ORACLE_SEED=" + std::to_string(seed));
    OracleSelectGenerator generator(seed, ourTable_, "T");
    TQVXQuery& query = NewQuery(database_, "");
    OracleComparer comparer(db_, query);
    CompareGenerated(comparer, EnvNumber("QVX_SQL_ORACLE_COUNT", 250), [&] { return generator.Next(); });
}

INSTANTIATE_TEST_SUITE_P(Kinds, SqlOracleTest,
                         ::testing::Values(TableKind::Memory, TableKind::Temporary,
                                           TableKind::Disk),
                         KindName);

// What the oracle keeps out, written out: the collation's order of a few
// mixed-case and accented (Windows-1252) texts, ascending, descending and
// without regard to case (equal keys then by ID).
class CollationOrderTest : public SqlTest {};

TEST_F(CollationOrderTest, MixedCaseAndAccentedTextsSortByTheCollation) {
    TQVXTable& t = CreateTable("MEMORY", "C", {{"ID", ftInteger}, {"V", ftString, 8}});
    const char* values[] = {"b", "\xC1", "ab", "A", "B", "a", "\xE1", "Ab"};  // Á, á
    for (int i = 0; i < 8; ++i) t.AppendRecord({Variant(i + 1), Variant(values[i])});
    auto order = [&](const std::string& by) {
        std::vector<std::string> texts;
        for (const Row& r : Select("MEMORY", "SELECT V FROM C ORDER BY " + by)) texts.push_back(*r[0]);
        return texts;
    };
    EXPECT_EQ(order("V"), (std::vector<std::string>{"a", "A", "\xE1", "\xC1", "ab", "Ab", "b", "B"}));
    EXPECT_EQ(order("V DESC"),
              (std::vector<std::string>{"B", "b", "Ab", "ab", "\xC1", "\xE1", "A", "a"}));
    EXPECT_EQ(order("V NOCASE, ID"),
              (std::vector<std::string>{"A", "a", "\xC1", "\xE1", "ab", "Ab", "b", "B"}));
}

}  // namespace
}  // namespace qvx::testing::sql
