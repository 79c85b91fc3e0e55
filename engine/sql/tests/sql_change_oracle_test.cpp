// The differential proof of INSERT, UPDATE and DELETE: seeded random
// sequences of changes over the harness's standard table, run by this
// engine and by SQLite on the same rows, compared after every statement by
// the rows affected (sqlite3_changes) and by the whole table. Runs with
// and without a record handler on the database component (which forces
// UPDATE and DELETE record by record), and on disk inside transactions that
// end in COMMIT or ROLLBACK. QVX_SQL_ORACLE_COUNT statements per case (a
// few hundred by default), QVX_SQL_ORACLE_SEED for the seed.
//
// Kept out, because the two are meant to differ:
//   INSERT ... SELECT without a column list: it matches columns by name
//     here, by position in SQLite; the select items carry the target's names
//   values that leave a column's type (a fraction into an integer column):
//     SQLite keeps the fraction, this engine casts
//   NOT NULL column W set to null: refused here, SQLite's table has no
//     such constraint; the statements never write null into W
//   the SELECT oracle's exclusions for the WHERE conditions
//   UPDATE and DELETE of a TEMP table: refused here (11393), checked as
//     refusals that change nothing
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>

#include "engine/access/database_component.h"
#include "engine/sql/tests/sql_oracle_comparer.h"
#include "engine/sql/tests/sql_oracle_loader.h"
#include "engine/sql/tests/sql_oracle_translator.h"
#include "engine/sql/tests/sql_test_support.h"

namespace qvx::testing::sql {
namespace {

using namespace oracle;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

struct ChangeCase {
    TableKind Kind;
    bool Handler;  // a record handler forces the record path
    std::string Name() const {
        return std::string(KindName(::testing::TestParamInfo<TableKind>(Kind, 0))) +
               (Handler ? "WithHandler" : "");
    }
};

// One change in both dialects.
struct Change {
    std::string Ours, Theirs;
};

class ChangeGenerator {
  public:
    ChangeGenerator(uint64_t seed, std::string ourTable)
        : rng_(seed), ours_(std::move(ourTable)) {}

    Change Next() {
        ExprOracleOptions options;
        options.PlainText = true;
        options.Dates = false;
        ExprOracleGenerator expressions(rng_(), options);
        const OraclePair where = expressions.Condition(Pick(0, 2));
        const bool withWhere = Pick(0, 5) != 0;
        const std::string ourWhere = withWhere ? " WHERE " + where.Ours : "";
        const std::string theirWhere = withWhere ? " WHERE " + where.Theirs : "";
        switch (Pick(0, 9)) {
            case 0:
            case 1: {  // one row by position
                const std::string id = std::to_string(nextId_++), i = Int(), w = std::to_string(Pick(0, 9)),
                                  f = Half(), s = Word(), l = Pick(0, 1) ? "1" : "0";
                return {"INSERT INTO " + ours_ + " VALUES (" + id + ", " + i + ", " + w + ", " + f +
                            ", " + s + ", " + (l == "1" ? "TRUE" : "FALSE") + ")",
                        "INSERT INTO T VALUES (" + id + ", " + i + ", " + w + ", " + f + ", " + s +
                            ", " + l + ")"};
            }
            case 2: {  // by name, some columns
                const std::string id = std::to_string(nextId_++), w = std::to_string(Pick(0, 9));
                const std::string text = "(S, W, ID) VALUES (" + Word() + ", " + w + ", " + id + ")";
                return {"INSERT INTO " + ours_ + " " + text, "INSERT INTO T " + text};
            }
            case 3: {  // from a select of the table itself
                const std::string shift = std::to_string(nextId_);
                nextId_ += 1000;
                const std::string items = "ID + " + shift + " AS ID, I AS I, W AS W, F AS F, S AS S, L AS L";
                return {"INSERT INTO " + ours_ + " SELECT " + items + " FROM " + ours_ + ourWhere,
                        "INSERT INTO T SELECT " + items + " FROM T" + theirWhere};
            }
            case 4:
            case 5:
            case 6: {
                static const char* const kSets[] = {
                    "I = 1",          "I = NULL",        "S = 'zz'",     "F = -1.5",
                    "I = I + 10",     "I = W, W = ID - ID + 3", "F = F * 2", "W = W + 1",
                    "S = UPPER(S), I = 2"};
                const std::string set = kSets[Pick(0, 8)];
                // A null left operand of + takes the right value here
                // (null + 10 is 10); SQLite's sum is null.
                std::string theirSet = set == std::string("I = I + 10")
                                           ? "I = CASE WHEN I IS NULL THEN 10 ELSE I + 10 END"
                                           : set;
                return {"UPDATE " + ours_ + " SET " + set + ourWhere,
                        "UPDATE T SET " + theirSet + theirWhere};
            }
            default:
                return {"DELETE FROM " + ours_ + ourWhere, "DELETE FROM T" + theirWhere};
        }
    }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string Int() { return Pick(0, 5) == 0 ? "NULL" : std::to_string(Pick(-5, 9)); }
    std::string Half() {
        if (Pick(0, 5) == 0) return "NULL";
        std::string v = std::to_string(Pick(-6, 6) * 0.5);
        return v;
    }
    std::string Word() {
        std::string w = "'";
        for (int n = Pick(1, 6); n > 0; --n) w += static_cast<char>('a' + Pick(0, 25));
        return w + "'";
    }

    std::mt19937_64 rng_;
    std::string ours_;
    int nextId_ = 100000;
};

class SqlChangeOracleTest : public SqlTest, public ::testing::WithParamInterface<ChangeCase> {
  protected:
    void SetUp() override {
        SqlTest::SetUp();
        const bool disk = OnDisk(GetParam().Kind);
        const std::string file = disk ? dir_.File("oracle.sqlite") : ":memory:";
        ASSERT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        RegisterOracleCollations(db_);
        SqliteExec(db_, "PRAGMA case_sensitive_like = ON");
        database_ = GetParam().Kind == TableKind::Memory      ? "MEMORY"
                    : GetParam().Kind == TableKind::Temporary ? "TEMP"
                                                              : "RESULTS";
        if (disk) AddDiskDatabase("RESULTS");
        table_ = new TQVXTable(owner_.get());
        if (GetParam().Kind == TableKind::Temporary)
            table_->SetTemporary(true);
        else
            table_->SetDatabaseName(database_);
        table_->SetTableName("T");
        OracleLoader(db_).Load(StandardTable("T", 60), *table_,
                               GetParam().Kind != TableKind::Memory,
                               EnvNumber("QVX_SQL_ORACLE_SEED", 20260401));
        ourTable_ = GetParam().Kind == TableKind::Temporary ? "[" + table_->TableName() + "]" : "T";
        if (GetParam().Handler) {
            TQVXDatabase* database = table_->Database();
            ASSERT_NE(database, nullptr);
            database->BeforeUpdateRecord = [this](TQVXDataSet*, const std::string&,
                                                  const TQVXArrayOfTQVXVariant&,
                                                  const TQVXArrayOfTQVXVariant&,
                                                  bool&) { ++handled_; };
            database->BeforeDeleteRecord = [this](TQVXDataSet*, const std::string&,
                                                  const TQVXArrayOfTQVXVariant&,
                                                  bool&) { ++handled_; };
        }
    }
    void TearDown() override {
        if (GetParam().Handler && table_->Database() != nullptr) {
            table_->Database()->BeforeUpdateRecord = nullptr;
            table_->Database()->BeforeDeleteRecord = nullptr;
        }
        sqlite3_close(db_);
        SqlTest::TearDown();
    }

    // Runs one text in both; the differences, empty when they agree.
    std::string Run(const Change& change, TQVXQuery& query, OracleComparer& comparer) {
        std::string ourError, theirError;
        int32_t ourRows = -1;
        try {
            query.Close();
            query.SetSQLText(change.Ours);
            query.ExecSQL();
            ourRows = query.RowsAffected();
        } catch (const std::exception& e) {
            ourError = e.what();
        }
        // A TEMP table refuses edits in place: UPDATE and DELETE must raise
        // 11393 and leave it as it was, so SQLite does not run them.
        const bool refusedHere = GetParam().Kind == TableKind::Temporary &&
                                 (change.Ours.rfind("UPDATE", 0) == 0 ||
                                  change.Ours.rfind("DELETE", 0) == 0);
        if (refusedHere && ourError.find("11393") == std::string::npos)
            return "expected refusal 11393, ours '" + ourError + "'";
        OracleStatement content;
        content.Ours = "SELECT * FROM " + ourTable_;
        content.Theirs = "SELECT * FROM T";
        if (refusedHere) return comparer.Compare(content);
        char* error = nullptr;
        int theirRows = -1;
        // sqlite3_changes keeps the last change's count across BEGIN,
        // COMMIT and ROLLBACK; the growth of the total is this text's own.
        const int64_t totalBefore = sqlite3_total_changes64(db_);
        if (sqlite3_exec(db_, change.Theirs.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
            theirRows = static_cast<int>(sqlite3_total_changes64(db_) - totalBefore);
        else
            theirError = error ? error : "?";
        sqlite3_free(error);
        if (!ourError.empty() || !theirError.empty())
            return "refusals: ours '" + ourError + "', sqlite '" + theirError + "'";
        if (ourRows != theirRows)
            return "rows affected " + std::to_string(ourRows) + " and " + std::to_string(theirRows);
        return comparer.Compare(content);
    }

    sqlite3* db_ = nullptr;
    TQVXTable* table_ = nullptr;
    std::string database_;
    std::string ourTable_;
    int handled_ = 0;
};

TEST_P(SqlChangeOracleTest, RandomChangesAgreeWithSqlite) {
    const uint64_t seed = EnvNumber("QVX_SQL_ORACLE_SEED", 20260401) +
                          static_cast<uint64_t>(GetParam().Kind) * 2 + GetParam().Handler;
    const uint64_t count = EnvNumber("QVX_SQL_ORACLE_COUNT", 200);
    SCOPED_TRACE("QVX_SQL_ORACLE_SEED=" + std::to_string(seed));
    ChangeGenerator generator(seed, ourTable_);
    std::mt19937_64 rng(seed);
    TQVXQuery& query = NewQuery(database_, "");
    TQVXQuery& inspect = NewQuery(database_, "");
    OracleComparer comparer(db_, inspect);
    const bool transactions = OnDisk(GetParam().Kind);
    bool inTransaction = false;
    int failures = 0;
    for (uint64_t n = 0; n < count && failures < 5; ++n) {
        Change change = generator.Next();
        if (transactions && std::uniform_int_distribution<int>(0, 15)(rng) == 0) {
            if (!inTransaction) {
                change = {"START TRANSACTION", "BEGIN"};
            } else {
                change = std::uniform_int_distribution<int>(0, 1)(rng) ? Change{"COMMIT", "COMMIT"}
                                                                        : Change{"ROLLBACK", "ROLLBACK"};
            }
            inTransaction = !inTransaction;
        }
        const std::string differences = Run(change, query, comparer);
        if (differences.empty()) continue;
        ++failures;
        ADD_FAILURE() << "statement " << n << "\n  ours:   " << change.Ours
                      << "\n  sqlite: " << change.Theirs << "\n" << differences;
    }
    if (inTransaction) Run({"COMMIT", "COMMIT"}, query, comparer);
    if (GetParam().Handler) {
        EXPECT_GT(handled_, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SqlChangeOracleTest,
    ::testing::Values(ChangeCase{TableKind::Memory, false}, ChangeCase{TableKind::Memory, true},
                      ChangeCase{TableKind::Temporary, false}, ChangeCase{TableKind::Disk, false},
                      ChangeCase{TableKind::Disk, true}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.Name(); });

}  // namespace
}  // namespace qvx::testing::sql
