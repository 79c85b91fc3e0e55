// The local cursor on a disk table, each operation measured three ways in the
// same run: through TQVXLocalCursor as a dataset drives it ("Cursor"),
// through the table object's slots directly with the storage tests' cursor
// doing the same steps ("TableData": the layer beneath, so the ratio is the
// cursor's own overhead), and through SQLite's equivalent statement on a file
// ("Sqlite"). The table is the data module's ResultsDetails with
// Scaled(100,000) rows; both engine sides share one local session.
//   - Insert: every row in random order inside one transaction, flushed commit
//     (SQLite: rollback journal, synchronous=FULL, one transaction, prepared).
//   - Scan: every row in primary-key order, Position read from each.
//   - Filter: the filter text set, then every matching row in primary-key
//     order; argument 0 "[Position] = 3" (no index leads with Position,
//     1/8 of the rows), 1 "Country = 17" (key_country leads with it, 1/200).
//   - Locate: argument 0 on Athlete (key_athlete leads with it), Scaled(1,000)
//     values; 1 on Score (no index), Scaled(100) values; the first match in
//     primary-key order (SQLite: WHERE ... ORDER BY the key LIMIT 1).
// Reads take the warm cache; argument "exclusive" opens the table shared (0)
// or exclusively (1). QVX_BENCH_DIVIDE shrinks the sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "engine/access/expr_expression.h"
#include "engine/access/expr_services.h"
#include "engine/access/local_blob_stream.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_cursor_services.h"
#include "engine/access/local_session.h"
#include "engine/access/tests/local_engine_support.h"
#include "engine/disk/disk_database_data.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/tests/disk_table_test_support.h"
#include "engine/storage/memory_database_data.h"
#include "engine/storage/temp_database_data.h"
#include "platform/os/testing/temp_dir.h"
#include "results_engine.h"
#include "results_sqlite.h"

namespace {

using namespace qvx;
using namespace qvx::bench;
using qvx::testing::DiskSessionOptions;
using qvx::testing::DiskTableEngine;
using qvx::testing::DiskTableSession;
using qvx::testing::MemoryTableCursor;
using qvx::testing::TTempDir;

// Made and released by main and not left to static destruction, because it must exist before the
// first session connects and end before the folder is removed.
std::unique_ptr<testing::LocalEngine> engine;
std::unique_ptr<TTempDir> folder;

// The folder is made on first use and shared by all cases; main releases it after the engine.
const std::string& Folder() {
    if (!folder) folder = std::make_unique<TTempDir>();
    return folder->Path();
}

// Returns a connected session on the file at path. The options, with the exclusive flag among
// them, are set before SetConnected, since that is the call that opens the database.
std::unique_ptr<TQVXLocalSession> Connect(const std::string& path, bool exclusive = false) {
    auto session = std::make_unique<TQVXLocalSession>();
    DiskSessionOptions options;
    options.Exclusive = exclusive;
    DiskTableSession::Configure(*session, path, options);
    session->DatabaseName = "Results";
    session->SetConnected(true);
    return session;
}

// Leaves a closed database with an empty ResultsDetails table. The session used to create the
// table ends with this function, so the caller can connect again in the mode it needs, exclusive
// included.
std::string NewResultsDatabase(const std::string& name) {
    const std::string path = Folder() + "/" + name;
    // The insert cases ask for the same name again, and each needs an empty table.
    std::filesystem::remove(path);
    DiskTableEngine::CreateDatabase(path);
    auto session = Connect(path);
    CreateTable(*session, FindTable("ResultsDetails"));
    return path;
}

// A local cursor with its caller-owned record buffer, as a dataset holds it.
struct LocalResults {
    // The order matters: session, table name and exclusive mode are set before Open, and the
    // buffer can be sized only after it, when the cursor knows its record size. The session must
    // outlive this object.
    LocalResults(TQVXLocalSession& session, bool exclusive) {
        Cursor.Session = &session;
        Cursor.TableName = "ResultsDetails";
        Cursor.Exclusive = exclusive;
        Cursor.Open(nullptr, nullptr, nullptr);
        Cursor.LoadFieldDefs();
        Cursor.GetIndexDefs();
        Buffer.assign(static_cast<size_t>(Cursor.RecordBufferSize), 0);
        Cursor.CurrentRecordBuffer = Buffer.data();
        // Selects the primary-key order that the reads are defined by; the direct side sets the
        // same index in OpenSide.
        Cursor.SetIndexName("key");
    }
    ~LocalResults() {
        // The cursor does not own the buffer. The pointer is taken away before Close, and it is
        // also gone by the time the members are destroyed, when Buffer goes before Cursor.
        Cursor.CurrentRecordBuffer = nullptr;
        Cursor.Close();
    }
    // The dataset's insert: blank record with defaults, fill, post.
    void Insert(const ResultRow& row) {
        Cursor.BeginInsert();
        Cursor.InitRecord(Buffer.data(), true);
        PutResultRow(Cursor, Buffer.data(), row);
        // A new row has no earlier version to compare with or to restore.
        Cursor.OldRecordBuffer = nullptr;
        Cursor.PostRecord(true);
        // PostRecord reports a refused row through ErrorCode. Without this check a rejected insert
        // would count as a fast one.
        if (Cursor.ErrorCode != kCursorNoError) throw std::runtime_error(Cursor.ErrorMessage);
    }
    TQVXLocalCursor Cursor;
    std::vector<uint8_t> Buffer;
};

enum Side { kCursor, kTableData };

// ---------------------------------------------------------------- inserts

void EngineInsert(benchmark::State& state, Side side) {
    for (auto _ : state) {
        // Creating the database, connecting and opening the cursor are preparation. The timer runs
        // from the start of the transaction to the end of the commit.
        state.PauseTiming();
        const std::string path = NewResultsDatabase("insert.qvx");
        {
            auto session = Connect(path);
            // Just one of the two is made, according to side. Both are declared after the session,
            // so they close before it.
            std::unique_ptr<LocalResults> local;
            std::unique_ptr<MemoryTableCursor> direct;
            if (side == kCursor)
                local = std::make_unique<LocalResults>(*session, false);
            else
                direct = OpenTable(*session, "ResultsDetails");
            state.ResumeTiming();
            session->StartTransaction();
            for (const ResultRow& row : InsertOrderRows())
                side == kCursor ? local->Insert(row) : InsertResult(*direct, row);
            session->Commit(true);
            // Paused before the scope ends, so closing the cursor and the session is not timed.
            // The timer is started again after the scope because the loop expects it to be
            // running.
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}
void BM_CursorInsert(benchmark::State& state) { EngineInsert(state, kCursor); }
void BM_TableDataInsert(benchmark::State& state) { EngineInsert(state, kTableData); }

void BM_SqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = NewSqliteResults(Folder() + "/insert.sqlite", "FULL");
        state.ResumeTiming();
        SqliteInsertAll(*db);
        // Closing the database is left out of the time here as well, to match the engine cases.
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}

// ---------------------------------------------------------------- reads

const std::string& FilledDatabase() {
    // A static filled by a lambda: the table is built on the first call and shared by the later
    // read cases. The lambda's session and cursor are closed when it returns, so a reader can then
    // open the file exclusively. The callers reach this before their timed loop.
    static const std::string path = [] {
        const std::string p = NewResultsDatabase("filled.qvx");
        auto session = Connect(p);
        auto cursor = OpenTable(*session, "ResultsDetails");
        session->StartTransaction();
        for (const ResultRow& row : InsertOrderRows()) InsertResult(*cursor, row);
        session->Commit(true);
        return p;
    }();
    return path;
}

const std::string& FilledSqlite() {
    static const std::string path = [] {
        const std::string p = Folder() + "/filled.sqlite";
        // The database object is a temporary and is destroyed at the end of this statement, which
        // closes the file before anyone reads it.
        SqliteInsertAll(*NewSqliteResults(p, "FULL"));
        return p;
    }();
    return path;
}

// One engine side opened on the filled table in primary-key order.
struct OpenSide {
    OpenSide(Side side, bool exclusive) : Session(Connect(FilledDatabase(), exclusive)) {
        if (side == kCursor) {
            Local = std::make_unique<LocalResults>(*Session, exclusive);
        } else {
            Direct = OpenTable(*Session, "ResultsDetails", exclusive);
            // The cursor side needs no such call, as LocalResults has already selected this index.
            Direct->SetIndexName("key");
        }
    }
    // Gives both sides as their common base, so one scan routine reads either of them and the
    // measured difference lies below this call.
    TQVXCursor& Cursor() { return Local ? static_cast<TQVXCursor&>(Local->Cursor) : *Direct; }

    // Declared first and therefore destroyed last, after the cursor that works through it.
    std::unique_ptr<TQVXLocalSession> Session;
    std::unique_ptr<LocalResults> Local;
    std::unique_ptr<MemoryTableCursor> Direct;
};

void EngineScan(benchmark::State& state, Side side) {
    OpenSide open(side, state.range(0) != 0);
    const auto expected = static_cast<int64_t>(InsertOrderRows().size());
    int64_t sum = 0;
    // An untimed pass before the loop: it brings the pages into the cache and shows that the scan
    // finds every row. The filter and locate cases begin the same way.
    if (ScanPositions(open.Cursor(), sum) != expected) return state.SkipWithError("scan missed rows");
    for (auto _ : state)
        if (ScanPositions(open.Cursor(), sum) != expected) return state.SkipWithError("scan missed rows");
    // The sum of the positions is used here so that the compiler cannot drop the reads that
    // produce it.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * expected);
}
void BM_CursorScan(benchmark::State& state) { EngineScan(state, kCursor); }
void BM_TableDataScan(benchmark::State& state) { EngineScan(state, kTableData); }

// POSITION is a function name of the filter language: the engine's text
// brackets the field name ("Position" in double quotes would be a string).
const char* FilterText(const benchmark::State& state, bool forSqlite = false) {
    // Argument 1 of the case picks the filter; ExpectedFilterRows tests the same argument and must
    // stay in step with these texts.
    if (state.range(1) != 0) return "Country = 17";
    return forSqlite ? "Position = 3" : "[Position] = 3";
}

// Counts the matches in the rows held in memory, without the engine or SQLite, so both are checked
// against an independent number. Each comparison adds 1 or 0.
int64_t ExpectedFilterRows(const benchmark::State& state) {
    int64_t rows = 0;
    for (const ResultRow& row : InsertOrderRows())
        rows += state.range(1) == 0 ? row.Position == 3 : row.Country == 17;
    return rows;
}

// The filter set anew (its bitmap rebuilt) and every match read. The direct
// side parses the same text into the same expression the cursor makes.
int64_t FilteredScan(OpenSide& open, const char* text, int64_t& sum) {
    // Owned here because the direct cursor is only given a pointer. It has to live through the
    // scan and be taken off the cursor before this function returns.
    std::unique_ptr<TQVXExpression> expression;
    if (open.Local) {
        open.Local->Cursor.SetFilter(text, false, false);
    } else {
        expression = std::make_unique<TQVXExpression>();
        expression->ParseFilter(open.Direct.get(), text, false, false);
        open.Direct->SetFilterExpression(expression.get());
    }
    const int64_t rows = ScanPositions(open.Cursor(), sum);
    // Clearing the filter makes the next call set it from nothing again; the scan alone is not
    // what this case measures.
    if (open.Local)
        open.Local->Cursor.ClearFilter();
    else
        open.Direct->SetFilterExpression(nullptr);
    return rows;
}

void EngineFilter(benchmark::State& state, Side side) {
    OpenSide open(side, state.range(0) != 0);
    const char* text = FilterText(state);
    const int64_t expected = ExpectedFilterRows(state);
    int64_t sum = 0;
    // The first pass reports the number it got, which helps when a filter goes wrong; the timed
    // passes give just the message.
    if (const int64_t got = FilteredScan(open, text, sum); got != expected)
        return state.SkipWithError(("wrong match count " + std::to_string(got)).c_str());
    for (auto _ : state)
        if (FilteredScan(open, text, sum) != expected)
            return state.SkipWithError("wrong match count");
    benchmark::DoNotOptimize(sum);
    state.counters["matches"] = static_cast<double>(expected);
}
void BM_CursorFilter(benchmark::State& state) { EngineFilter(state, kCursor); }
void BM_TableDataFilter(benchmark::State& state) { EngineFilter(state, kTableData); }

// The Locate values: Athlete of Scaled(1,000) rows, or Score of Scaled(100).
std::vector<TQVXVariant> LocateValues(bool onScore) {
    const int count = onScore ? Scaled(100) : Scaled(1000);
    std::vector<TQVXVariant> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // LookupOrder gives positions in InsertOrderRows. The values come from rows that are in
        // the table, so each search must succeed and a miss is an error. The count must not exceed
        // the length of LookupOrder.
        const ResultRow& row = InsertOrderRows()[static_cast<size_t>(LookupOrder()[static_cast<size_t>(i)])];
        if (onScore)
            values[static_cast<size_t>(i)].SetAsString(row.Score);
        else
            values[static_cast<size_t>(i)].SetAsInteger(row.Athlete);
    }
    return values;
}

// Searches for the values one after another and stops at the first that is not found. After each
// hit it reads Position from the current record, so the cost of fetching the row is included on
// both sides.
bool LocateAll(OpenSide& open, const char* field, std::vector<TQVXVariant>& values,
               int64_t& sum) {
    for (TQVXVariant& value : values) {
        TQVXVariant* one[] = {&value};
        bool found;
        if (open.Local) {
            found = open.Local->Cursor.Locate({field}, one, false, false);
        } else {
            // Built anew for each value, so making the condition is part of the direct side's
            // time.
            TQVXExpression condition;
            condition.BuildLocateCondition(open.Direct.get(), field, one, false, false);
            found = open.Direct->LocateBy(condition);
        }
        if (!found) return false;
        sum += GetInt32(open.Cursor(), open.Cursor().CurrentRecordBuffer, kPosition);
    }
    return true;
}

void EngineLocate(benchmark::State& state, Side side) {
    OpenSide open(side, state.range(0) != 0);
    const bool onScore = state.range(1) != 0;
    const char* field = onScore ? "Score" : "Athlete";
    std::vector<TQVXVariant> values = LocateValues(onScore);
    int64_t sum = 0;
    if (!LocateAll(open, field, values, sum)) return state.SkipWithError("value not found");
    for (auto _ : state)
        if (!LocateAll(open, field, values, sum)) return state.SkipWithError("value not found");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
void BM_CursorLocate(benchmark::State& state) { EngineLocate(state, kCursor); }
void BM_TableDataLocate(benchmark::State& state) { EngineLocate(state, kTableData); }

// ---- SQLite

constexpr const char* kPrimaryOrder = "Games, Championship, Category, Event, Round, HeatGroupNo, Cnt";

std::unique_ptr<SqliteDb> OpenFilledSqlite(bool exclusive) {
    auto db = std::make_unique<SqliteDb>(FilledSqlite());
    // In EXCLUSIVE mode the connection keeps its file lock after the first read instead of
    // releasing it after each statement, which is the counterpart of opening the engine's table
    // exclusively.
    db->Exec(exclusive ? "PRAGMA locking_mode=EXCLUSIVE" : "PRAGMA locking_mode=NORMAL");
    return db;
}

// Runs a prepared query to its end, adds up its first column and returns the number of rows. The
// reset at the end lets the caller bind or run the statement again.
int64_t SqliteRows(sqlite3_stmt* s, int64_t& sum) {
    int64_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        sum += sqlite3_column_int(s, 0);
        ++rows;
    }
    sqlite3_reset(s);
    return rows;
}

// where is either empty or a condition with its leading space, as it is put straight behind the
// table name.
void SqliteQuery(benchmark::State& state, const std::string& where, int64_t expected) {
    auto db = OpenFilledSqlite(state.range(0) != 0);
    sqlite3_stmt* s = db->Prepare("SELECT Position FROM ResultsDetails" + where +
                                  " ORDER BY " + kPrimaryOrder);
    int64_t sum = 0;
    bool right = SqliteRows(s, sum) == expected;
    // After a wrong count the loop goes on without work instead of returning, so that the
    // statement is finalized before the error is reported.
    for (auto _ : state)
        if (right) right = SqliteRows(s, sum) == expected;
    sqlite3_finalize(s);
    if (!right) return state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
}

void BM_SqliteScan(benchmark::State& state) {
    const auto expected = static_cast<int64_t>(InsertOrderRows().size());
    SqliteQuery(state, "", expected);
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_SqliteFilter(benchmark::State& state) {
    const int64_t expected = ExpectedFilterRows(state);
    SqliteQuery(state, std::string(" WHERE ") + FilterText(state, true), expected);
    state.counters["matches"] = static_cast<double>(expected);
}

void BM_SqliteLocate(benchmark::State& state) {
    const bool onScore = state.range(1) != 0;
    auto db = OpenFilledSqlite(state.range(0) != 0);
    // LIMIT 1 makes SqliteRows return 1 for a hit and 0 for a miss, which is what locateAll tests.
    sqlite3_stmt* s = db->Prepare(std::string("SELECT Position FROM ResultsDetails WHERE ") +
                                  (onScore ? "Score" : "Athlete") + "=? ORDER BY " +
                                  kPrimaryOrder + " LIMIT 1");
    std::vector<TQVXVariant> values = LocateValues(onScore);
    std::vector<std::string> scores;
    // The texts are taken out before the timing. They stay in place through all runs, which
    // SQLITE_STATIC requires because SQLite then keeps just the pointer. For Athlete the entries
    // are empty and unused.
    for (TQVXVariant& v : values) scores.push_back(onScore ? v.GetAsString() : std::string());
    auto locateAll = [&](int64_t& sum) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (onScore)
                sqlite3_bind_text(s, 1, scores[i].data(), static_cast<int>(scores[i].size()),
                                  SQLITE_STATIC);
            else
                sqlite3_bind_int(s, 1, values[i].GetAsInteger());
            if (SqliteRows(s, sum) != 1) return false;
        }
        return true;
    };
    int64_t sum = 0;
    bool found = locateAll(sum);
    for (auto _ : state)
        if (found) found = locateAll(sum);
    sqlite3_finalize(s);
    if (!found) return state.SkipWithError("value not found");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

// The four combinations of open mode and case. The first number is read as range(0), the second as
// range(1).
void ReadArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"exclusive", "case"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});
    b->Unit(benchmark::kMillisecond);
}

// One iteration inserts the whole table. Real time is used because a flushed commit waits for the
// disk, and processor time would not show that wait.
BENCHMARK(BM_CursorInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableDataInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The scans have no second case, so they take the open mode alone and must not read range(1).
BENCHMARK(BM_CursorScan)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableDataScan)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorFilter)->Apply(ReadArgs);
BENCHMARK(BM_TableDataFilter)->Apply(ReadArgs);
BENCHMARK(BM_SqliteFilter)->Apply(ReadArgs);
BENCHMARK(BM_CursorLocate)->Apply(ReadArgs);
BENCHMARK(BM_TableDataLocate)->Apply(ReadArgs);
BENCHMARK(BM_SqliteLocate)->Apply(ReadArgs);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("rows", std::to_string(InsertOrderRows().size()));
    benchmark::AddCustomContext("sqlite", std::string("SQLite ") + sqlite3_libversion() +
                                              ", file, rollback journal, default cache");
    benchmark::AddCustomContext("case", "Filter: 0 Position = 3, 1 Country = 17; "
                                        "Locate: 0 Athlete (indexed), 1 Score (not indexed)");
    // Started after the arguments have been accepted, so a wrong option ends the program without
    // an engine to stop.
    engine = std::make_unique<testing::LocalEngine>();
    const int status = RunSpecifiedBenchmarksReportingFailure();
    // The engine ends before the folder is removed, so the database files are no longer in use
    // when they are deleted.
    engine.reset();
    folder.reset();
    return status;
}
