// SELECT over one table through the query component, beside SQLite on the
// same rows in the same run. 100,000 rows R (ID primary, A indexed, B = ID
// mod 10, S a 12-character text without index, F a double) in a MEMORY table
// beside SQLite ":memory:", and in a disk table (shared mode) beside an
// SQLite file in the same folder (rollback journal, NORMAL locking, page
// cache large enough for the file). Every row and column of each result is
// read (integers, the double and the text). A statement holds its table's
// S lock for its run, as SQLite's statement holds its shared lock.
//
//   BM_Where*/0,1         WHERE B = 3 (10 %): 0 live (RequestLive, the table
//                         itself), 1 copied into a TEMP result table
//   BM_TopIndexed         ORDER BY A (indexed) TOP 10
//   BM_TopUnindexed       ORDER BY S (no index) TOP 10
//   BM_KeyLookup/0,1      SELECT * WHERE ID = :K prepared, re-run 10,000 times
//                         with new keys: 0 copied, 1 live
//   BM_CopyAll/0,1        every row copied (WHERE B >= 0): 0 within the TEMP
//                         table's in-memory limit, 1 with the engine's memory
//                         limit lowered so the result spills to its
//                         (encrypted, a database being open) temporary file
// The argument after the slash (where there is one) is the variant; the
// SQLite peer runs the same statement with its prepared-statement API.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_run.h"
#include "engine/access/local_cursor.h"
#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_result_writer.h"
#include "platform/data/fields.h"
#include "sql_bench_support.h"

namespace {

using namespace qvx;
using namespace qvx::bench;

constexpr int kRows = 100'000;
constexpr int kLookups = 10'000;

const std::vector<RRow>& Rows() {
    static const std::vector<RRow> rows = MakeRRows(kRows);
    return rows;
}

// ---------------------------------------------------------------- the engine

struct Engine : SqlEngine {
    Engine() {
        Fill("MEMORY");
        Fill("RESULTS");
    }

    void Fill(const std::string& database) {
        auto* table = new TQVXTable(owner.get());
        table->SetDatabaseName(database);
        table->SetTableName("R");
        DefineR(*table);
        if (database != "MEMORY") table->CreateTable();
        table->Open();
        const bool transaction = database != "MEMORY";
        if (transaction) disk->StartTransaction();
        {
            TQVXResultWriter writer(*table->Cursor());
            // A variant keeps its type once set: one per type.
            TQVXVariant integer, text, real;
            for (const RRow& r : Rows()) {
                writer.BeginRow();
                integer.SetAsInteger(r.ID), writer.SetValue(0, integer);
                integer.SetAsInteger(r.A), writer.SetValue(1, integer);
                integer.SetAsInteger(r.B), writer.SetValue(2, integer);
                text.SetAsString(r.S), writer.SetValue(3, text);
                real.SetAsDouble(r.F), writer.SetValue(4, real);
                writer.Post();
            }
        }
        if (transaction) disk->Commit(true);
        table->Close();
    }

    TQVXQuery& Query(const std::string& database, const std::string& sql, bool live) {
        auto* query = new TQVXQuery(owner.get());
        query->SetDatabaseName(database);
        query->SetSQLText(sql);
        query->SetRequestLive(live);
        return *query;
    }
};

Engine& TheEngine() { return KeptOrMade<Engine>(); }

// Every column of every row of the open query.
int64_t ReadAll(TQVXQuery& q) {
    int64_t sum = 0;
    TField* id = q.FindField("ID");
    TField* a = q.FindField("A");
    TField* b = q.FindField("B");
    TField* s = q.FindField("S");
    TField* f = q.FindField("F");
    for (q.First(); !q.Eof(); q.Next()) {
        sum += id->AsInteger() + a->AsInteger() + b->AsInteger();
        sum += static_cast<int64_t>(s->AsString().size() + f->AsFloat());
    }
    return sum;
}

// ---------------------------------------------------------------- SQLite

struct Sqlite {
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
        Exec("PRAGMA cache_size = -200000");
        Exec(SqliteRTable("R").c_str());
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO R VALUES (?, ?, ?, ?, ?)");
        for (const RRow& r : Rows()) {
            BindRRow(insert, r);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    ~Sqlite() { sqlite3_close(db); }
    void Exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return s;
    }
    // Steps the statement to its end reading every column.
    static int64_t ReadAll(sqlite3_stmt* s) {
        int64_t sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += sqlite3_column_int(s, 0) + sqlite3_column_int(s, 1) + sqlite3_column_int(s, 2);
            const unsigned char* text = sqlite3_column_text(s, 3);
            sum += static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(text)) +
                                        sqlite3_column_double(s, 4));
        }
        return sum;
    }
    sqlite3* db = nullptr;
};

std::unique_ptr<Sqlite>& SqliteHolder(bool disk) {
    static std::unique_ptr<Sqlite> memory, file;
    return disk ? file : memory;
}

Sqlite& TheSqlite(bool disk) {
    std::unique_ptr<Sqlite>& db = SqliteHolder(disk);
    if (!db)
        db = std::make_unique<Sqlite>(disk ? TheEngine().dir.File("results.sqlite") : ":memory:");
    return *db;
}

const char* DatabaseOf(bool disk) {
    return disk ? "RESULTS" : "MEMORY";
}

// ---------------------------------------------------------------- cases

void RunOurs(benchmark::State& state, const std::string& sql, bool live) {
    const bool disk = state.range(0) == 1;
    TQVXQuery& q = TheEngine().Query(DatabaseOf(disk), sql, live);
    for (auto _ : state) {
        q.Open();
        benchmark::DoNotOptimize(ReadAll(q));
        q.Close();
    }
}

void RunSqlite(benchmark::State& state, const std::string& sql) {
    Sqlite& db = TheSqlite(state.range(0) == 1);
    for (auto _ : state) {
        sqlite3_stmt* s = db.Prepare(sql);
        benchmark::DoNotOptimize(Sqlite::ReadAll(s));
        sqlite3_finalize(s);
    }
}

void BM_WhereLive(benchmark::State& state) { RunOurs(state, "SELECT * FROM R WHERE B = 3", true); }
void BM_WhereCopied(benchmark::State& state) { RunOurs(state, "SELECT * FROM R WHERE B = 3", false); }
void BM_WhereSqlite(benchmark::State& state) { RunSqlite(state, "SELECT * FROM R WHERE B = 3"); }

void BM_TopIndexed(benchmark::State& state) {
    RunOurs(state, "SELECT TOP 10 * FROM R ORDER BY A", false);
}
void BM_TopIndexedSqlite(benchmark::State& state) {
    RunSqlite(state, "SELECT * FROM R ORDER BY A LIMIT 10");
}
void BM_TopUnindexed(benchmark::State& state) {
    RunOurs(state, "SELECT TOP 10 * FROM R ORDER BY S", false);
}
void BM_TopUnindexedSqlite(benchmark::State& state) {
    RunSqlite(state, "SELECT * FROM R ORDER BY S LIMIT 10");
}

void BM_KeyLookup(benchmark::State& state) {
    const bool disk = state.range(0) == 1;
    const bool live = state.range(1) == 1;
    TQVXQuery& q = TheEngine().Query(DatabaseOf(disk), "SELECT * FROM R WHERE ID = :K", live);
    TParam& key = q.ParamByName("K");
    q.Prepare();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kLookups; ++i) {
            key.SetAsInteger(1 + (i * 7919) % kRows);
            q.Open();
            sum += ReadAll(q);
            q.Close();
        }
        benchmark::DoNotOptimize(sum);
    }
    q.UnPrepare();
}
void BM_KeyLookupSqlite(benchmark::State& state) {
    Sqlite& db = TheSqlite(state.range(0) == 1);
    sqlite3_stmt* s = db.Prepare("SELECT * FROM R WHERE ID = ?");
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kLookups; ++i) {
            sqlite3_bind_int(s, 1, 1 + (i * 7919) % kRows);
            sum += Sqlite::ReadAll(s);
            sqlite3_reset(s);
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(s);
}

void BM_CopyAll(benchmark::State& state) {
    const bool spill = state.range(1) == 1;
    const int64_t limit = MemoryManager().MemoryLimit();
    // A limit that leaves the TEMP table far fewer records in memory than
    // the result has (a tenth of what is available goes to records).
    if (spill) MemoryManager().SetMemoryLimit(MemoryManager().MaxMemoryUsed() + 24 * 1024 * 1024);
    RunOurs(state, "SELECT * FROM R WHERE B >= 0", false);
    MemoryManager().SetMemoryLimit(limit);
}
void BM_CopyAllSqlite(benchmark::State& state) { RunSqlite(state, "SELECT * FROM R WHERE B >= 0"); }

void DiskAndMemory(benchmark::internal::Benchmark* b) {
    b->ArgNames({"disk"})->Arg(0)->Arg(1);
}

// Memory and disk, each without and with the case's variant.
constexpr char kLive[] = "live";
constexpr char kSpill[] = "spill";
template <const char* Variant>
void DiskAndVariant(benchmark::internal::Benchmark* b) {
    b->ArgNames({"disk", Variant});
    for (int disk : {0, 1})
        for (int variant : {0, 1}) b->Args({disk, variant});
}

BENCHMARK(BM_WhereLive)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_WhereCopied)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_WhereSqlite)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_TopIndexed)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_TopIndexedSqlite)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_TopUnindexed)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_TopUnindexedSqlite)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_KeyLookup)->Apply(DiskAndVariant<kLive>)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_KeyLookupSqlite)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_CopyAll)->Apply(DiskAndVariant<kSpill>)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_CopyAllSqlite)->Apply(DiskAndMemory)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext(
        "sqlite", std::string("SQLite ") + sqlite3_libversion() +
                      ": :memory: and a file beside the disk database, rowid table with the same "
                      "indexes, rollback journal, NORMAL locking, cache_size -200000, prepared "
                      "statements");
    const int result = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    // The SQLite file sits in the engine's directory: it closes first.
    SqliteHolder(true).reset();
    SqliteHolder(false).reset();
    Kept<Engine>().reset();
    return result;
}
