// Expression evaluation against SQLite in the same run: a typical filter
// (three comparisons, AND/OR and a LIKE) over 1,000,000 rows held in memory,
// and the parse of a 200-token condition.
//
// This engine: the rows are record buffers of a MEMORY table's layout held
// in one array; the parsed filter is pointed at each in turn and evaluated.
// Peer: SQLite in-process, ":memory:" database, one table of the same
// 1,000,000 rows (INTEGER, REAL, TEXT), the same filter compiled once as
// "SELECT count(*) FROM t WHERE ..." and stepped per iteration; default
// page cache, no index.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/access/expr_expression.h"
#include "engine/storage/tests/memory_table_cursor.h"

namespace qvx {
namespace {

// Times one filter over the same generated rows in two engines, then the parse of one long
// condition in both. The benchmarks share a single Rows object, which the first call to Data()
// builds before a timed loop starts. Each row is generated once and stored twice, as a record
// buffer and as a SQLite row, so the match counts of the two filter runs can be compared.
constexpr int kRows = 1000000;
const char* const kFilter = "(I > 100 AND F < 500.5) OR (S LIKE 'ab%' AND I <> 7)";

// Holds both copies of the data. The cursor is made from the session and declared after it, so it
// is destroyed first; keep that member order.
struct Rows {
    testing::MemoryEngine engine;
    testing::MemoryTableSession session;
    std::unique_ptr<testing::MemoryTableCursor> cursor;
    std::vector<uint8_t> data;
    int32_t stride = 0;
    sqlite3* db = nullptr;

    Rows() {
        TQVXFieldDefs fields;
        auto add = [&](const char* name, uint8_t type, int32_t size) {
            TQVXFieldDef* f = fields.AddFieldDef();
            f->Name = name;
            f->SetDataType(type, size);
        };
        // The order of these calls gives the field indexes 0, 1 and 2 used by SetFieldValue below.
        add("I", 7, 0);
        add("F", 21, 0);
        add("S", 2, 12);
        cursor = std::make_unique<testing::MemoryTableCursor>(session, "BENCH");
        cursor->CreateTable(&fields, nullptr, nullptr);
        cursor->Open(nullptr, nullptr, nullptr);
        stride = cursor->RecordBufferSize;
        data.resize(static_cast<size_t>(stride) * kRows);
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t (i INTEGER, f REAL, s TEXT)", nullptr, nullptr, nullptr);
        // One transaction spans the whole fill; without it SQLite would commit after each of the
        // million inserts.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
        // The fixed seed makes the rows the same on every run, so match counts can be compared
        // between runs.
        std::mt19937 rng(1);
        // Picked for the LIKE 'ab%' test: "abc", "abd" and "ab" match, "Abe" matches only if case
        // is ignored, and "zab" holds the letters but not at the start.
        static const char* texts[] = {"abc", "abd", "xyz", "Abe", "b", "ab", "qq", "zab"};
        for (int r = 0; r < kRows; ++r) {
            const int32_t i = static_cast<int32_t>(rng() % 200);
            // Values run from 0.25 to 999.25, so none equals the filter's 500.5: 500.25 passes and
            // 501.25 fails.
            const double f = static_cast<double>(rng() % 1000) + 0.25;
            const char* s = texts[rng() % 8];
            uint8_t* row = data.data() + static_cast<size_t>(r) * stride;
            cursor->InitRecord(row, false);
            TQVXVariant v;
            v.SetAsInteger(i);
            cursor->SetFieldValue(v, 0, row, true);
            TQVXVariant d;
            d.SetAsDouble(f);
            cursor->SetFieldValue(d, 1, row, true);
            TQVXVariant t;
            t.SetAsString(s);
            cursor->SetFieldValue(t, 2, row, true);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_double(insert, 2, f);
            // SQLITE_STATIC tells SQLite not to copy the text, which is valid because the literals
            // outlive the statement.
            sqlite3_bind_text(insert, 3, s, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // sqlite3_close refuses to close while a statement is still open, so each benchmark has to
    // finalize its own.
    ~Rows() { sqlite3_close(db); }
};

Rows& Data() {
    static Rows rows;
    return rows;
}

void BM_FilterThisEngine(benchmark::State& state) {
    Rows& rows = Data();
    TQVXExpression e;
    // Parsed once outside the loop, so that only evaluation is timed.
    e.ParseFilter(rows.cursor.get(), kFilter, false, false);
    int64_t matches = 0;
    for (auto _ : state) {
        // Cleared in each iteration, so the counter reports the matches of one pass and not a sum
        // over the iterations.
        matches = 0;
        for (int r = 0; r < kRows; ++r) {
            e.Root->SetRecordBuffer(rows.data.data() + static_cast<size_t>(r) * rows.stride);
            matches += e.EvaluateAsBoolean();
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    // The rate is rows per second and kInvert turns it into seconds per row: 10 iterations in 0.5
    // s give 0.5 / 10,000,000, which is 50 ns.
    state.counters["ns_per_row"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRows,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterThisEngine)->Unit(benchmark::kMillisecond);

void BM_FilterSqlite(benchmark::State& state) {
    Rows& rows = Data();
    sqlite3_stmt* stmt = nullptr;
    // Repeats kFilter by hand with the table's lower-case column names; change both together, or
    // the two engines no longer do the same work.
    sqlite3_prepare_v2(rows.db,
                       "SELECT count(*) FROM t WHERE (i > 100 AND f < 500.5) OR "
                       "(s LIKE 'ab%' AND i <> 7)",
                       -1, &stmt, nullptr);
    sqlite3_exec(rows.db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    int64_t matches = 0;
    for (auto _ : state) {
        // A count(*) without GROUP BY yields exactly one row, so this single step scans the whole
        // table.
        sqlite3_step(stmt);
        matches = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(matches);
    }
    sqlite3_finalize(stmt);
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["ns_per_row"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRows,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string("SQLite ") + sqlite3_libversion() + ", :memory:, no index");
}
BENCHMARK(BM_FilterSqlite)->Unit(benchmark::kMillisecond);

// 200 tokens: 20 comparisons of 5 tokens joined by AND/OR, in parentheses.
std::string LongCondition() {
    std::string text;
    for (int k = 0; k < 20; ++k) {
        // The first term gets no joiner, then odd terms get AND and even ones OR: "(I > 0) AND (I
        // > 1) OR (I > 2)".
        if (k) text += k % 2 ? " AND " : " OR ";
        text += "(I > " + std::to_string(k) + ")";
    }
    for (int k = 0; k < 20; ++k) text += " AND S <> 'x'";  // 4 tokens each
    return text;
}

void BM_ParseThisEngine(benchmark::State& state) {
    Rows& rows = Data();
    const std::string text = LongCondition();
    for (auto _ : state) {
        // Made anew in each iteration, so building and destroying the expression are both part of
        // the time.
        TQVXExpression e;
        e.ParseFilter(rows.cursor.get(), text, false, false);
        benchmark::DoNotOptimize(e.Root.get());
    }
}
BENCHMARK(BM_ParseThisEngine)->Unit(benchmark::kMicrosecond);

void BM_ParseSqlite(benchmark::State& state) {
    Rows& rows = Data();
    const std::string sql = "SELECT count(*) FROM t WHERE " + LongCondition();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(rows.db, sql.c_str(), -1, &stmt, nullptr);
        // Inside the loop, so the SQLite figure also includes freeing what was prepared.
        sqlite3_finalize(stmt);
    }
    state.SetLabel("sqlite3_prepare_v2 of SELECT count(*) FROM t WHERE <the condition>");
}
BENCHMARK(BM_ParseSqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
