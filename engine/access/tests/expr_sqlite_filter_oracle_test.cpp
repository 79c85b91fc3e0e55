// The differential proof of cursor filters: seeded random conditions set as
// the filter of a local cursor on an indexed table with memo columns, the
// rows the cursor then shows against the rows SQLite's WHERE keeps. Unlike
// the row-by-row proof (expr_sqlite_oracle_test.cpp) the condition runs
// through the record search, so the comparisons an index serves are taken out
// of it and the overlong-equality test may answer for it. The generator adds
// what that path must get right: indexed integer, word (descending index),
// double and single columns against constants of another type (2.5 against
// an integer, 0.1 against a single, numbers outside the column's range),
// texts longer than the column, NULL in either place, and the memo columns M
// and N compared, matched, measured and joined.
//
// The translation is the row-by-row proof's (its notes hold); a filter shows
// the rows whose condition is true.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "engine/access/tests/expr_sqlite_oracle_support.h"
#include "engine/access/tests/local_cursor_test_support.h"
#include "platform/os/datetime.h"
#include "platform/os/format.h"

namespace qvx::testing {
namespace {

constexpr int32_t kMemoM = 7, kMemoN = 8;

class ExprSqliteFilterOracleTest : public LocalCursorTableTest {
  protected:
    void SetUp() override {
        LocalCursorTableTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        AddSqliteCollations(db_);
        Exec("CREATE TABLE t (id INTEGER, i INTEGER, f REAL, s TEXT, l INTEGER, w INTEGER, "
             "d TEXT, m TEXT, n TEXT, g REAL)");
        CreateTable();
        Fill();
    }
    void TearDown() override {
        cursor_.reset();
        sqlite3_close(db_);
    }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }

    // T: ID, I, F, S (Varchar 6), L, W, D, M, N (memos), G (Single); every
    // column but the memos and L indexed, W descending, S both with and
    // without case.
    void CreateTable() {
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "I", 7);
        AddField(fields, "F", 21);
        AddField(fields, "S", 2, 6);
        AddField(fields, "L", 23);
        AddField(fields, "W", 10);
        AddField(fields, "D", 25);
        AddField(fields, "M", 33);
        AddField(fields, "N", 33);
        AddField(fields, "G", 20);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BY_ID", {"ID"});
        AddIndex(indexes, "BY_I", {"I"});
        AddIndex(indexes, "BY_W", {"W"}).GetColumn(0).Descending = true;
        AddIndex(indexes, "BY_F", {"F"});
        AddIndex(indexes, "BY_G", {"G"});
        AddIndex(indexes, "BY_D", {"D"});
        AddIndex(indexes, "BY_S", {"S"});
        AddIndex(indexes, "BY_S_CI", {"S"}).GetColumn(0).CaseInsensitive = true;
        std::unique_ptr<TestCursor> creator = NewCursor();
        creator->CreateTable(&fields, &indexes, nullptr);
        cursor_ = NewCursor();
        cursor_->OpenAndLoad();
    }

    void Put(int32_t fieldNo, const TQVXVariant& v) {
        TestCursor& c = *cursor_;
        if (v.IsNull())
            SetFieldNull(c.CurrentRecordBuffer, fieldNo, true);
        else
            c.SetFieldValue(v, fieldNo, c.CurrentRecordBuffer, true);
    }
    void PutMemo(int32_t fieldNo, const std::optional<std::string>& text) {
        if (!text) return;
        TestCursor& c = *cursor_;
        IQVXLocalBLOBStream* stream = c.OpenBLOB(true, fieldNo, bomWrite);
        stream->WriteBuffer(text->data(), static_cast<int32_t>(text->size()));
        stream->Modified = true;
        c.CloseBLOB(fieldNo);
    }

    // 36 rows, the same in both databases.
    void Fill() {
        std::mt19937_64 rng(7);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        static const char* texts[] = {"abc", "ABC", "Abd", "b", "ab", " x ", "x y", "aa%", "_b"};
        static const char* memos[] = {"abc", "ABC", "ab",  "b",   "x\t", "\tb",
                                      "abc def ghi jkl mno pqr", "zoe", "x y"};
        auto quoted = [](const std::optional<std::string>& s) {
            return s ? "'" + *s + "'" : std::string("NULL");
        };
        TestCursor& c = *cursor_;
        for (int id = 1; id <= 36; ++id) {
            std::optional<int32_t> i, d;
            std::optional<double> f;
            std::optional<float> g;
            std::optional<std::string> s, m, n;
            std::optional<bool> l;
            if (pick(0, 5)) i = pick(-5, 9);
            if (pick(0, 5)) f = pick(-6, 6) * 0.5;
            if (pick(0, 5)) s = texts[pick(0, 8)];
            if (pick(0, 3)) l = pick(0, 1) == 1;
            const auto w = static_cast<uint16_t>(pick(0, 9));
            if (pick(0, 5)) d = DayNumberOf(2020, 1, 1) + pick(0, 2500);
            if (pick(0, 5)) m = memos[pick(0, 8)];
            if (pick(0, 5)) n = pick(0, 2) == 0 && m ? *m : memos[pick(0, 8)];
            if (pick(0, 5)) g = pick(0, 4) == 0 ? 0.1f : static_cast<float>(pick(-6, 6) * 0.5);

            c.BeginInsert();
            c.InitRecord(c.CurrentRecordBuffer, false);
            TQVXVariant v;
            auto put = [&](int32_t no, auto set) {
                v.Clear(0);
                set();
                Put(no, v);
            };
            put(0, [&] { v.SetAsInteger(id); });
            put(1, [&] { if (i) v.SetAsInteger(*i); });
            put(2, [&] { if (f) v.SetAsDouble(*f); });
            put(3, [&] { if (s) v.SetAsString(*s); });
            put(4, [&] { if (l) v.SetAsBoolean(*l); });
            put(5, [&] { v.SetAsWord(w); });
            put(6, [&] { if (d) v.SetAsRawDate(*d); });
            put(9, [&] { if (g) v.SetAsSingle(*g); });
            PutMemo(kMemoM, m);
            PutMemo(kMemoN, n);
            c.PostRecord(true);
            ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;

            std::ostringstream sql;
            sql.precision(17);
            sql << "INSERT INTO t VALUES (" << id << ", " << (i ? std::to_string(*i) : "NULL")
                << ", ";
            if (f) sql << *f; else sql << "NULL";
            sql << ", " << quoted(s) << ", " << (l ? (*l ? "1" : "0") : "NULL") << ", " << w
                << ", ";
            int year = 0, month = 0, day = 0;
            if (d && DecodeDayNumber(*d, year, month, day))
                sql << "'" << Format("%.4d-%.2d-%.2d", year, month, day) << "'";
            else
                sql << "NULL";
            sql << ", " << quoted(m) << ", " << quoted(n) << ", ";
            if (g) sql << static_cast<double>(*g); else sql << "NULL";
            sql << ")";
            Exec(sql.str());
        }
    }

    // The IDs of the rows the cursor shows under the filter, ascending.
    std::vector<int32_t> Ours(const std::string& text, bool caseInsensitive) {
        TestCursor& c = *cursor_;
        c.SetFilter(text, caseInsensitive, false);
        std::vector<int32_t> ids;
        TQVXVariant v;
        c.SetToBegin();
        while (c.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            c.GetFieldValue(v, 0, true, true);
            ids.push_back(v.GetAsInteger());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<int32_t> Theirs(const std::string& condition) {
        const std::string sql = "SELECT id FROM t WHERE " + condition + " ORDER BY id";
        sqlite3_stmt* stmt = nullptr;
        std::vector<int32_t> ids;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "SQLite refused: " << sql << ": " << sqlite3_errmsg(db_);
            return ids;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int(stmt, 0));
        sqlite3_finalize(stmt);
        return ids;
    }

    static std::string Text(const std::vector<int32_t>& ids) {
        std::string out;
        for (int32_t id : ids) out += std::to_string(id) + " ";
        return out;
    }

    sqlite3* db_ = nullptr;
};

TEST_P(ExprSqliteFilterOracleTest, RandomFiltersShowTheRowsSqliteKeeps) {
    const uint64_t seed = OracleEnvNumber("QVX_EXPR_FILTER_ORACLE_SEED", 20270114);
    const uint64_t count = OracleEnvNumber("QVX_EXPR_FILTER_ORACLE_COUNT", 800);
    SCOPED_TRACE("QVX_EXPR_FILTER_ORACLE_SEED=" + std::to_string(seed));
    RunExprOracle(
        seed, count, {.Memo = true, .Keys = true}, 2,
        [&](bool ci) {
            Exec(ci ? "PRAGMA case_sensitive_like = OFF" : "PRAGMA case_sensitive_like = ON");
        },
        [&](const std::string& text, bool ci) { return Text(Ours(text, ci)); },
        [&](const std::string& condition) { return Text(Theirs(condition)); });
}

INSTANTIATE_TEST_SUITE_P(Tables, ExprSqliteFilterOracleTest,
                         ::testing::Values(TableKind::Memory, TableKind::Disk), KindName);

}  // namespace
}  // namespace qvx::testing
