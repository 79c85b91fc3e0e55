// The differential proof of the expression engine: seeded random conditions
// from the grammar, evaluated on every row of a small typed table by this
// engine and by SQLite (in-process, in memory), with a translation of the
// dialect in between. Results are compared three-valued (null, false, true).
//
// Translation:
//   a op b (strict nulls)  coalesce((a) op (b), 0); for <> coalesce(..., 1)
//   text comparisons       COLLATE QVX / QVXCI, SQLite collations calling this
//                          engine's collation service (the locale order itself
//                          is not under test here)
//   text IN, BETWEEN       always case-insensitive: COLLATE QVXCI
//   LIKE                   case_sensitive_like on for case-sensitive filters
//   a + b, a - b           the typed value's addition: CASE WHEN b IS NULL THEN NULL
//                          WHEN a IS NULL THEN b ELSE a + b END (a null left operand
//                          takes the right value)
//   a || b                 nullif(coalesce(a,'') || coalesce(b,''), ''): text addition
//                          reads a null as an empty text
//   empty text results     nullif(..., ''): an empty text is null in this engine
//   POS(x, s), LENGTH(s)   coalesce(instr(s, x), 0), coalesce(length(s), 0)
//   TRIM(s)                trim(s, char(9, 32)): characters up to the space go
//   SUBSTRING(s, i, n)     substr(s, i, n)
//
// Kept out, because the two are meant to differ:
//   nulls inside IN lists and BETWEEN bounds (never generated): SQLite's NOT IN
//     with a null item is null, this engine skips null items
//   AVG of integers: this engine gives the integer quotient
//   SUM of no rows / of only nulls: this engine gives null / 0
//   SUBSTRING from below 1: this engine counts it as 1, SQLite shortens the text
//   + on text: this engine concatenates, SQLite adds numbers
//   locale collation: SQLite has none; both sides use the collation service
//   division by zero: this engine raises, SQLite gives null (only divisors 1-4)
//   ROUND, and MOD of floats: the typed value rounds floats to integers its own way
//   dates: SQLite holds D as 'YYYY-MM-DD' text; its parts come from strftime
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "engine/access/tests/expr_sqlite_oracle_support.h"
#include "engine/access/tests/expr_test_support.h"
#include "platform/os/datetime.h"
#include "platform/os/format.h"
#include "platform/text/collation.h"

namespace qvx::testing {
namespace {

class ExprSqliteOracleTest : public ExprTableTest {
  protected:
    void SetUp() override {
        ExprTableTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        AddSqliteCollations(db_);
        Exec("CREATE TABLE t (id INTEGER, i INTEGER, f REAL, s TEXT, l INTEGER, w INTEGER, d TEXT)");
        std::mt19937_64 rng(7);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        static const char* texts[] = {"abc", "ABC", "Abd", "b", "ab", " x ", "x y", "aa%", "_b"};
        for (int id = 1; id <= 36; ++id) {
            ExprRow row;
            row.ID = id;
            if (pick(0, 5)) row.I = pick(-5, 9);
            if (pick(0, 5)) row.F = pick(-6, 6) * 0.5;
            if (pick(0, 5)) row.S = texts[pick(0, 8)];
            if (pick(0, 3)) row.L = pick(0, 1) == 1;
            row.W = static_cast<uint16_t>(pick(0, 9));
            int year = 0, month = 0, day = 0;
            if (pick(0, 5)) {
                row.D = DayNumberOf(2020, 1, 1) + pick(0, 2500);
                DecodeDayNumber(*row.D, year, month, day);
            }
            Insert(row);
            std::ostringstream sql;
            sql << "INSERT INTO t VALUES (" << id << ", "
                << (row.I ? std::to_string(*row.I) : "NULL") << ", ";
            if (row.F) sql << *row.F; else sql << "NULL";
            sql << ", " << (row.S ? "'" + *row.S + "'" : "NULL") << ", "
                << (row.L ? (*row.L ? "1" : "0") : "NULL") << ", " << *row.W << ", ";
            if (row.D)
                sql << "'" << Format("%.4d-%.2d-%.2d", year, month, day) << "'";
            else
                sql << "NULL";
            sql << ")";
            Exec(sql.str());
        }
    }
    void TearDown() override {
        sqlite3_close(db_);
        ExprTableTest::TearDown();
    }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // "n", "0" or "1" per row, in ID order.
    std::string Ours(const std::string& text, bool caseInsensitive) {
        TQVXExpression e;
        e.ParseFilter(cursor_.get(), text, caseInsensitive, false);
        std::string out;
        cursor_->SetToBegin();
        while (cursor_->GetRecord(kCursorGetNext) == kCursorRecordFound) {
            TQVXVariant* v = e.Evaluate(true);
            out += v->IsNull() ? 'n' : (v->GetAsBoolean() ? '1' : '0');
        }
        return out;
    }
    std::string Theirs(const std::string& condition) {
        const std::string sql = "SELECT (" + condition + ") FROM t ORDER BY id";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "SQLite refused: " << sql << ": " << sqlite3_errmsg(db_);
            return {};
        }
        std::string out;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out += sqlite3_column_type(stmt, 0) == SQLITE_NULL
                       ? 'n'
                       : (sqlite3_column_int64(stmt, 0) != 0 ? '1' : '0');
        sqlite3_finalize(stmt);
        return out;
    }

    sqlite3* db_ = nullptr;
};

TEST_F(ExprSqliteOracleTest, RandomConditionsAgreeWithSqliteOnEveryRow) {
    const uint64_t seed = OracleEnvNumber("QVX_EXPR_ORACLE_SEED", 20261214);
    const uint64_t count = OracleEnvNumber("QVX_EXPR_ORACLE_COUNT", 3000);
    SCOPED_TRACE("QVX_EXPR_ORACLE_SEED=" + std::to_string(seed));
    RunExprOracle(
        seed, count, {}, 3,
        [&](bool ci) {
            Exec(ci ? "PRAGMA case_sensitive_like = OFF" : "PRAGMA case_sensitive_like = ON");
        },
        [&](const std::string& text, bool ci) { return Ours(text, ci); },
        [&](const std::string& condition) { return Theirs(condition); });
}

// Aggregates driven as a grouping operator drives them (reset, one call per
// row, read), against GROUP BY. SUM of a group of nulls is 0 here, null there.
TEST_F(ExprSqliteOracleTest, AggregatesOverGroupsAgreeWithGroupBy) {
    const struct {
        const char* ours;
        const char* theirs;
        bool text;
    } aggregates[] = {
        {"SUM(F)", "coalesce(sum(f), 0)", false},
        {"SUM(I)", "coalesce(sum(i), 0)", false},
        {"SUM(DISTINCT I)", "coalesce(sum(DISTINCT i), 0)", false},
        {"AVG(F)", "avg(f)", false},
        {"COUNT(S)", "count(s)", false},
        {"COUNT(*)", "count(*)", false},
        {"COUNT(DISTINCT S)", "count(DISTINCT s COLLATE QVX)", false},
        {"MIN(I)", "min(i)", false},
        {"MAX(F)", "max(f)", false},
        {"MIN(S)", "min(s COLLATE QVXCI)", true},
        {"MAX(S)", "max(s COLLATE QVXCI)", true},
    };
    constexpr int kGroups = 5;
    for (const auto& a : aggregates) {
        SCOPED_TRACE(a.ours);
        TQVXExpression e;
        e.Cursor = cursor_.get();
        TQVXLexer lexer(a.ours);
        lexer.GetNextCommand();
        e.ParseValueExpression(lexer);
        e.Prepare();
        std::vector<std::string> ours;
        for (int group = 0; group < kGroups; ++group) {
            e.ResetAggregates();
            cursor_->SetToBegin();
            while (cursor_->GetRecord(kCursorGetNext) == kCursorRecordFound)
                if (cursor_->GetInt32(0) % kGroups == group) e.AccumulateAggregates(1);
            TQVXVariant* v = e.Evaluate(true);
            ours.push_back(v->IsNull() ? "null"
                           : a.text    ? AnsiUpperCase(v->GetAsString())
                                       : std::to_string(v->GetAsDouble()));
        }
        const std::string sql = std::string("SELECT ") + a.theirs +
                                " FROM t GROUP BY id % 5 ORDER BY id % 5";
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::vector<std::string> theirs;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (sqlite3_column_type(stmt, 0) == SQLITE_NULL)
                theirs.push_back("null");
            else if (a.text)
                theirs.push_back(AnsiUpperCase(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
            else
                theirs.push_back(std::to_string(sqlite3_column_double(stmt, 0)));
        }
        sqlite3_finalize(stmt);
        EXPECT_EQ(ours, theirs);
    }
}

}  // namespace
}  // namespace qvx::testing
