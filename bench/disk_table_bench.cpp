// Disk tables beside SQLite on a file in the same run, on the data module's
// ResultsDetails table (its twelve fields, primary key and three secondary
// indexes) with Scaled(100,000) rows inserted in random order:
//   - every row inserted in one transaction with a flushed commit (argument:
//     0 plain, 1 AES-256 in the data module's mode) against SQLite with its
//     rollback journal, synchronous=FULL, one transaction, a prepared statement;
//   - Scaled(2,000) rows each committed on its own without a flush (argument:
//     0 outside a transaction, 1 a transaction per row) against SQLite with
//     synchronous=OFF in autocommit;
//   - point look-ups of every row through the primary key and through
//     key_athlete, and a full scan in the order of each, on a warm cache
//     (argument: 0 shared, 1 exclusive; SQLite: locking_mode NORMAL with a
//     statement per look-up, or EXCLUSIVE); the shared scans also once more
//     inside the table's explicit read lock (SQLite's one statement), and
//     SQLite once more reading the primary-key scan a statement per row (a
//     shared lock per row, as the engine's shared scan takes S per call);
//   - opening a database that holds the thirteen tables with Scaled(50,000)
//     athletes and Scaled(100,000) results, and reading the first row of
//     each table in its component's initial index order (argument: 0 plain,
//     1 AES-256), against SQLite doing the same with a LIMIT 1 query each.
// Counters: file_bytes is the database file's size after the operation.
// The engine runs through the storage tests' cursor over its table objects
// (the layer under the local cursor). QVX_BENCH_DIVIDE shrinks the sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "engine/disk/tests/disk_table_test_support.h"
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

// The engine's process-wide objects are released explicitly before main
// returns, never by static destruction.
std::unique_ptr<DiskTableEngine> engine;
std::unique_ptr<TTempDir> folder;

const std::string& Folder() {
    if (!folder) folder = std::make_unique<TTempDir>();
    return folder->Path();
}

DiskSessionOptions Options(bool encrypted, bool exclusive = false) {
    DiskSessionOptions options;
    if (encrypted) {
        options.Password = "benchmark passphrase";
        options.CryptoAlgorithm = craRijndael_256;
        options.CryptoMode = acmCTS;
    }
    options.Exclusive = exclusive;
    return options;
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// ---------------------------------------------------------------- the engine

// A new database file with an empty ResultsDetails table.
std::string NewResultsDatabase(const std::string& name, bool encrypted) {
    const std::string path = Folder() + "/" + name;
    std::filesystem::remove(path);
    DiskTableEngine::CreateDatabase(path, Options(encrypted));
    DiskTableSession session(path, Options(encrypted));
    CreateTable(session, FindTable("ResultsDetails"));
    return path;
}

void InsertAllInOneTransaction(const std::string& path, bool encrypted) {
    DiskTableSession session(path, Options(encrypted));
    auto cursor = OpenTable(session, "ResultsDetails");
    session.StartTransaction();
    for (const ResultRow& row : InsertOrderRows()) InsertResult(*cursor, row);
    session.Commit(true);
}

void BM_DiskInsertTransaction(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewResultsDatabase("insert.qvx", encrypted);
        state.ResumeTiming();
        InsertAllInOneTransaction(path, encrypted);
        state.PauseTiming();
        bytes = FileBytes(path);
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}

void BM_DiskInsertAutocommit(benchmark::State& state) {
    const bool ownTransaction = state.range(0) != 0;
    const int count = Scaled(2000);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewResultsDatabase("autocommit.qvx", false);
        {
            DiskTableSession session(path, Options(false));
            auto cursor = OpenTable(session, "ResultsDetails");
            state.ResumeTiming();
            for (int i = 0; i < count; ++i) {
                if (ownTransaction) session.StartTransaction();
                InsertResult(*cursor, InsertOrderRows()[static_cast<size_t>(i)]);
                if (ownTransaction) session.Commit(false);
            }
            state.PauseTiming();
            Check(cursor->GetRecordCount() == count, "row count after the inserts");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The filled database the look-ups and scans read, made once.
const std::string& FilledDatabase() {
    static const std::string path = [] {
        const std::string p = NewResultsDatabase("filled.qvx", false);
        InsertAllInOneTransaction(p, false);
        return p;
    }();
    return path;
}

struct OpenResults {
    explicit OpenResults(bool exclusive)
        : Session(FilledDatabase(), Options(false, exclusive)),
          Cursor(OpenTable(Session, "ResultsDetails", exclusive)) {}
    DiskTableSession Session;
    std::unique_ptr<MemoryTableCursor> Cursor;
};

// Every row once through the index, its Position summed; false when a key is missing.
bool LookUpAll(MemoryTableCursor& cursor, bool byAthlete, int64_t& sum) {
    cursor.SetIndexName(byAthlete ? "key_athlete" : "key");
    uint8_t* key = cursor.PrepareGotoKey(7);
    const std::vector<ResultRow>& rows = InsertOrderRows();
    for (int i : LookupOrder()) {
        const ResultRow& row = rows[static_cast<size_t>(i)];
        if (byAthlete)
            PutAthleteKey(cursor, key, row);
        else
            PutPrimaryKey(cursor, key, row);
        if (!cursor.GotoKey(sckEqual)) return false;
        sum += GetInt32(cursor, cursor.CurrentRecordBuffer, kPosition);
    }
    return true;
}

int64_t ScanAll(MemoryTableCursor& cursor, const char* index, int64_t& sum) {
    cursor.SetIndexName(index);
    return ScanPositions(cursor, sum);
}

void DiskLookup(benchmark::State& state, bool byAthlete) {
    OpenResults open(state.range(0) != 0);
    int64_t sum = 0;
    if (!LookUpAll(*open.Cursor, byAthlete, sum)) return state.SkipWithError("key not found");
    for (auto _ : state)
        if (!LookUpAll(*open.Cursor, byAthlete, sum)) return state.SkipWithError("key not found");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(LookupOrder().size()));
}
void BM_DiskLookupPrimary(benchmark::State& state) { DiskLookup(state, false); }
void BM_DiskLookupAthlete(benchmark::State& state) { DiskLookup(state, true); }

void DiskScan(benchmark::State& state, const char* index) {
    OpenResults open(state.range(0) != 0);
    const auto expected = static_cast<int64_t>(InsertOrderRows().size());
    int64_t sum = 0;
    ScanAll(*open.Cursor, index, sum);
    for (auto _ : state)
        if (ScanAll(*open.Cursor, index, sum) != expected)
            return state.SkipWithError("scan missed rows");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * expected);
}
void BM_DiskScanPrimary(benchmark::State& state) { DiskScan(state, "key"); }
void BM_DiskScanAthlete(benchmark::State& state) { DiskScan(state, "key_athlete"); }

// The shared-mode scan inside the table's explicit read lock, taken once per
// scan as SQLite's statement holds its shared lock for the whole scan.
void DiskScanLocked(benchmark::State& state, const char* index) {
    OpenResults open(false);
    MemoryTableCursor& cursor = *open.Cursor;
    const int32_t sessionID = cursor.Session->SessionID;
    const auto expected = static_cast<int64_t>(InsertOrderRows().size());
    int64_t sum = 0;
    auto lockedScan = [&] {
        cursor.Table->LockTable(sessionID);
        const int64_t rows = ScanAll(cursor, index, sum);
        cursor.Table->UnlockTable(sessionID);
        return rows;
    };
    lockedScan();
    for (auto _ : state)
        if (lockedScan() != expected) return state.SkipWithError("scan missed rows");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * expected);
}
void BM_DiskScanPrimaryLocked(benchmark::State& state) { DiskScanLocked(state, "key"); }
void BM_DiskScanAthleteLocked(benchmark::State& state) { DiskScanLocked(state, "key_athlete"); }

// ---- the thirteen tables

void FillEngineTables(const std::string& path, bool encrypted) {
    DiskTableEngine::CreateDatabase(path, Options(encrypted));
    DiskTableSession session(path, Options(encrypted));
    CreateAndFillSchema(session);
}

const std::string& SchemaDatabase(bool encrypted) {
    static std::string paths[2];
    std::string& path = paths[encrypted];
    if (path.empty()) {
        path = Folder() + (encrypted ? "/schema_aes.qvx" : "/schema.qvx");
        FillEngineTables(path, encrypted);
    }
    return path;
}

void BM_DiskOpenThirteenTables(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const std::string& path = SchemaDatabase(encrypted);
    for (auto _ : state) {
        auto session = std::make_unique<DiskTableSession>(path, Options(encrypted));
        std::vector<std::unique_ptr<MemoryTableCursor>> cursors;
        for (const TableSpec& spec : Schema()) {
            cursors.push_back(OpenTable(*session, spec.Name));
            MemoryTableCursor& cursor = *cursors.back();
            cursor.SetIndexName(spec.InitialIndex);
            cursor.SetToBegin();
            if (cursor.GetRecord(kCursorGetNext) != kCursorRecordFound)
                return state.SkipWithError("no first row");
            benchmark::DoNotOptimize(cursor.CurrentRecordBuffer[0]);
        }
        state.PauseTiming();
        cursors.clear();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(FileBytes(path));
}

// ---------------------------------------------------------------- SQLite

void BM_SqliteInsertTransaction(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = NewSqliteResults(Folder() + "/insert.sqlite", "FULL");
        state.ResumeTiming();
        SqliteInsertAll(*db);
        state.PauseTiming();
        db.reset();
        bytes = FileBytes(Folder() + "/insert.sqlite");
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}

void BM_SqliteInsertAutocommit(benchmark::State& state) {
    const int count = Scaled(2000);
    for (auto _ : state) {
        state.PauseTiming();
        auto db = NewSqliteResults(Folder() + "/autocommit.sqlite", "OFF");
        sqlite3_stmt* insert = db->Prepare(InsertSql(FindTable("ResultsDetails")));
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            BindResultRow(insert, InsertOrderRows()[static_cast<size_t>(i)]);
            db->Step(insert);
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

const std::string& FilledSqlite() {
    static const std::string path = [] {
        auto db = NewSqliteResults(Folder() + "/filled.sqlite", "FULL");
        SqliteInsertAll(*db);
        return Folder() + "/filled.sqlite";
    }();
    return path;
}

std::unique_ptr<SqliteDb> OpenFilledSqlite(bool exclusive) {
    auto db = std::make_unique<SqliteDb>(FilledSqlite());
    db->Exec(exclusive ? "PRAGMA locking_mode=EXCLUSIVE" : "PRAGMA locking_mode=NORMAL");
    return db;
}

bool SqliteLookUpAll(sqlite3_stmt* s, bool byAthlete, int64_t& sum) {
    const std::vector<ResultRow>& rows = InsertOrderRows();
    for (int i : LookupOrder()) {
        const ResultRow& row = rows[static_cast<size_t>(i)];
        if (byAthlete)
            BindAthleteKey(s, row);
        else
            BindPrimaryKey(s, row);
        if (sqlite3_step(s) != SQLITE_ROW) return false;
        sum += sqlite3_column_int(s, 0);
        sqlite3_reset(s);
    }
    return true;
}

void SqliteLookup(benchmark::State& state, bool byAthlete) {
    auto db = OpenFilledSqlite(state.range(0) != 0);
    sqlite3_stmt* s = db->Prepare(byAthlete ? kSqliteAthleteLookup : kSqlitePrimaryLookup);
    int64_t sum = 0;
    bool found = SqliteLookUpAll(s, byAthlete, sum);
    for (auto _ : state)
        if (found) found = SqliteLookUpAll(s, byAthlete, sum);
    sqlite3_finalize(s);
    if (!found) return state.SkipWithError("key not found");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(LookupOrder().size()));
}
void BM_SqliteLookupPrimary(benchmark::State& state) { SqliteLookup(state, false); }
void BM_SqliteLookupAthlete(benchmark::State& state) { SqliteLookup(state, true); }

int64_t SqliteScanAll(sqlite3_stmt* s, int64_t& sum) {
    int64_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        sum += sqlite3_column_int(s, 0);
        ++rows;
    }
    sqlite3_reset(s);
    return rows;
}

void SqliteScan(benchmark::State& state, const char* order) {
    auto db = OpenFilledSqlite(state.range(0) != 0);
    sqlite3_stmt* s =
        db->Prepare(std::string("SELECT Position FROM ResultsDetails ORDER BY ") + order);
    const auto expected = static_cast<int64_t>(InsertOrderRows().size());
    int64_t sum = 0;
    bool complete = SqliteScanAll(s, sum) == expected;
    for (auto _ : state)
        if (complete) complete = SqliteScanAll(s, sum) == expected;
    sqlite3_finalize(s);
    if (!complete) return state.SkipWithError("scan missed rows");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * expected);
}
void BM_SqliteScanPrimary(benchmark::State& state) {
    SqliteScan(state, "Games, Championship, Category, Event, Round, HeatGroupNo, Cnt");
}
void BM_SqliteScanAthlete(benchmark::State& state) {
    SqliteScan(state, "Athlete, Games, Championship, Event, Category, Round, HeatGroupNo");
}

// SQLite reading the primary-key scan a statement per row in NORMAL locking
// mode, so that its shared lock is taken and released for every row as the
// engine's S lock is for every call in shared mode: the next row is the first
// after the last one's key.
int64_t SqliteScanRowByRow(sqlite3_stmt* first, sqlite3_stmt* next, int64_t& sum) {
    int64_t rows = 0;
    int keys[6];
    std::string event;
    for (sqlite3_stmt* s = first; sqlite3_step(s) == SQLITE_ROW; s = next) {
        sum += sqlite3_column_int(s, 0);
        ++rows;
        for (int k = 0; k < 3; ++k) keys[k] = sqlite3_column_int(s, 1 + k);
        event.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)),
                     static_cast<size_t>(sqlite3_column_bytes(s, 4)));
        for (int k = 3; k < 6; ++k) keys[k] = sqlite3_column_int(s, 2 + k);
        sqlite3_reset(s);
        for (int k = 0; k < 3; ++k) sqlite3_bind_int(next, 1 + k, keys[k]);
        sqlite3_bind_text(next, 4, event.data(), static_cast<int>(event.size()), SQLITE_STATIC);
        for (int k = 3; k < 6; ++k) sqlite3_bind_int(next, 2 + k, keys[k]);
    }
    sqlite3_reset(first);
    sqlite3_reset(next);
    return rows;
}

void BM_SqliteScanPrimaryRowByRow(benchmark::State& state) {
    auto db = OpenFilledSqlite(false);
    const std::string columns =
        "SELECT Position, Games, Championship, Category, Event, Round, HeatGroupNo, Cnt "
        "FROM ResultsDetails ";
    const std::string order =
        " ORDER BY Games, Championship, Category, Event, Round, HeatGroupNo, Cnt LIMIT 1";
    sqlite3_stmt* first = db->Prepare(columns + order);
    sqlite3_stmt* next = db->Prepare(
        columns +
        "WHERE (Games, Championship, Category, Event, Round, HeatGroupNo, Cnt) > "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7)" +
        order);
    const auto expected = static_cast<int64_t>(InsertOrderRows().size());
    int64_t sum = 0;
    bool complete = SqliteScanRowByRow(first, next, sum) == expected;
    for (auto _ : state)
        if (complete) complete = SqliteScanRowByRow(first, next, sum) == expected;
    sqlite3_finalize(first);
    sqlite3_finalize(next);
    if (!complete) return state.SkipWithError("scan missed rows");
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_SqliteOpenThirteenTables(benchmark::State& state) {
    const std::string& path = SqliteSchemaDatabase(Folder());
    for (auto _ : state) {
        auto db = std::make_unique<SqliteDb>(path);
        if (!SqliteReadThirteenFirstRows(*db)) return state.SkipWithError("no first row");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(FileBytes(path));
}

// Whole-operation benchmarks run one operation per iteration; use
// --benchmark_repetitions for several.
BENCHMARK(BM_DiskInsertTransaction)->ArgName("aes")->Arg(0)->Arg(1)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsertTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiskInsertAutocommit)->ArgName("own_transaction")->Arg(0)->Arg(1)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsertAutocommit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiskLookupPrimary)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookupPrimary)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskLookupAthlete)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookupAthlete)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskScanPrimary)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScanPrimary)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskScanAthlete)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskScanPrimaryLocked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScanPrimaryRowByRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskScanAthleteLocked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScanAthlete)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskOpenThirteenTables)->ArgName("aes")->Arg(0)->Arg(1)->Iterations(10)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteOpenThirteenTables)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("rows", std::to_string(InsertOrderRows().size()));
    benchmark::AddCustomContext("sqlite", std::string("SQLite ") + sqlite3_libversion() +
                                              ", file, rollback journal, default cache");
    benchmark::AddCustomContext("folder", Folder());
    engine = std::make_unique<DiskTableEngine>();
    const int status = RunSpecifiedBenchmarksReportingFailure();
    engine.reset();
    folder.reset();
    return status;
}
