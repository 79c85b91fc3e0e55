// INSERT, UPDATE and DELETE through the query component, beside SQLite's
// prepared statements on the same rows in the same run. The table T (ID
// primary, A indexed, B = ID mod 10, S a 12-character text, F a double) and
// its source Src of Scaled(100,000) rows live in a MEMORY table beside SQLite
// ":memory:" (argument disk 0), and in a disk database beside an SQLite file
// in the same folder (disk 1: rollback journal, cache_size -200000). Each
// case on each side runs in one transaction (SQLite: BEGIN/COMMIT; ours on
// disk: the database component's; a MEMORY table has none), and each
// iteration starts from the same rows, restored outside the timing.
//
//   BM_InsertValues    Scaled(100,000) executions of a prepared
//                      INSERT INTO T VALUES (:ID, :A, :B, :S, :F)
//   BM_InsertSelect    INSERT INTO T SELECT * FROM Src (100,000 rows)
//   BM_InsertSelectZlib (disk only) the same between ZSrc and ZT, whose S is
//                      stored ZLIB-compressed (mode 6); beside SQLite's plain
//                      INSERT ... SELECT above
//   BM_UpdateBatch     UPDATE T SET F = constant (the batch path: constant
//                      values, no record handler), every row
//   BM_UpdateRecord    UPDATE T SET F = F + 1 (the record path: an
//                      expression), every row
//   BM_DeleteHalf      DELETE FROM T WHERE B < 5 (half the rows)
//   BM_AlterAdd        (disk only) ALTER TABLE W ADD (G INTEGER) on a copy W
//                      of Src's 100,000 rows, against SQLite's rebuild in one
//                      transaction: CREATE TABLE with the column, INSERT ...
//                      SELECT, DROP TABLE, ALTER TABLE ... RENAME TO and the
//                      index made again; W is made anew outside the timing
// Each case has an Ours and a Sqlite variant; both must change the same
// number of rows (the counter "rows"), or the run stops with a message.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_run.h"
#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"
#include "platform/data/params.h"
#include "results_sqlite.h"
#include "sql_bench_support.h"

namespace {

using namespace qvx;
using namespace qvx::bench;

const int kRows = Scaled(100'000);

const std::vector<RRow>& Rows() {
    static const std::vector<RRow> rows = MakeRRows(kRows);
    return rows;
}

const char* DatabaseOf(bool disk) { return disk ? "RESULTS" : "MEMORY"; }

// ---------------------------------------------------------------- the engine

struct Engine : SqlEngine {
    Engine() {
        for (bool onDisk : {false, true}) {
            Define(onDisk, "Src");
            Define(onDisk, "T");
            // Src is filled once, by the statement measured below.
            Begin(onDisk);
            TQVXQuery& insert = Query(onDisk, "INSERT INTO Src VALUES (:ID, :A, :B, :S, :F)");
            for (const RRow& r : Rows()) {
                insert.ParamByName("ID").SetAsInteger(r.ID);
                insert.ParamByName("A").SetAsInteger(r.A);
                insert.ParamByName("B").SetAsInteger(r.B);
                insert.ParamByName("S").SetAsString(r.S);
                insert.ParamByName("F").SetAsFloat(r.F);
                insert.ExecSQL();
            }
            End(onDisk);
            delete &insert;
        }
        for (const char* name : {"ZSrc", "ZT"}) {
            TQVXQuery& create = Query(true, std::string("CREATE TABLE ") + name +
                                                " (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, "
                                                "S VARCHAR(12) BLOBCOMPRESSIONALGORITHM ZLIB "
                                                "BLOBCOMPRESSIONMODE 6, F FLOAT)");
            create.ExecSQL();
            delete &create;
            TQVXQuery& index = Query(true, std::string("CREATE INDEX BY_A ON ") + name + " (A)");
            index.ExecSQL();
            delete &index;
        }
        Run(true, "INSERT INTO ZSrc SELECT * FROM Src");
    }

    void Define(bool onDisk, const std::string& name) {
        auto* table = new TQVXTable(owner.get());
        table->SetDatabaseName(DatabaseOf(onDisk));
        table->SetTableName(name);
        DefineR(*table);
        if (onDisk) {
            table->CreateTable();
        } else {
            // A MEMORY table lives while a component keeps it open.
            table->Open();
        }
    }

    TQVXQuery& Query(bool onDisk, const std::string& sql) {
        auto* query = new TQVXQuery(owner.get());
        query->SetDatabaseName(DatabaseOf(onDisk));
        query->SetSQLText(sql);
        query->Prepare();
        return *query;
    }

    // One statement run outside the timing; answers the rows it changed.
    int64_t Run(bool onDisk, const std::string& sql) {
        TQVXQuery& q = Query(onDisk, sql);
        Begin(onDisk);
        q.ExecSQL();
        End(onDisk);
        const int64_t rows = q.RowsAffected();
        delete &q;
        return rows;
    }

    void Begin(bool onDisk) {
        if (onDisk) disk->StartTransaction();
    }
    void End(bool onDisk) {
        if (onDisk) disk->Commit(true);
    }
};

Engine& TheEngine() { return KeptOrMade<Engine>(); }

// ---------------------------------------------------------------- SQLite

std::unique_ptr<SqliteDb>& SqliteHolder(bool disk) {
    static std::unique_ptr<SqliteDb> memory, file;
    return disk ? file : memory;
}

SqliteDb& TheSqlite(bool disk) {
    std::unique_ptr<SqliteDb>& db = SqliteHolder(disk);
    if (db) return *db;
    db = std::make_unique<SqliteDb>(disk ? TheEngine().dir.File("results.sqlite") : ":memory:");
    if (disk) db->Exec("PRAGMA journal_mode=DELETE");
    db->Exec("PRAGMA cache_size=-200000");
    for (const char* name : {"Src", "T"}) db->Exec(SqliteRTable(name));
    db->Exec("BEGIN");
    sqlite3_stmt* insert = db->Prepare("INSERT INTO Src VALUES (?, ?, ?, ?, ?)");
    for (const RRow& r : Rows()) {
        BindRRow(insert, r);
        db->Step(insert);
    }
    sqlite3_finalize(insert);
    db->Exec("COMMIT");
    return *db;
}

// One statement in its own transaction; answers the rows it changed.
int64_t SqliteRun(SqliteDb& db, sqlite3_stmt* s) {
    db.Exec("BEGIN");
    db.Step(s);
    const int64_t rows = sqlite3_changes(db.Db);
    db.Exec("COMMIT");
    return rows;
}

int64_t SqliteRun(SqliteDb& db, const std::string& sql) {
    sqlite3_stmt* s = db.Prepare(sql);
    const int64_t rows = SqliteRun(db, s);
    sqlite3_finalize(s);
    return rows;
}

// ---------------------------------------------------------------- cases

// What a case does to T: the statement timed, and whether T holds Src's rows
// before it (else T is empty).
struct Case {
    std::string Sql;
    bool Filled;
};

void Check(const std::string& sql, int64_t ours, int64_t sqlite) {
    if (ours != sqlite)
        throw std::runtime_error(sql + ": " + std::to_string(ours) + " rows changed, SQLite " +
                                 std::to_string(sqlite));
}

// T emptied, then filled from Src when the case wants it, outside the timing.
void ResetOurs(bool disk, bool filled) {
    TheEngine().Run(disk, "DELETE FROM T");
    if (filled) TheEngine().Run(disk, "INSERT INTO T SELECT * FROM Src");
}

void ResetSqlite(SqliteDb& db, bool filled) {
    SqliteRun(db, "DELETE FROM T");
    if (filled) SqliteRun(db, "INSERT INTO T SELECT * FROM Src");
}

// SQLite's count of a statement's changes, counted once a run.
int64_t SqliteChanges(bool disk, const Case& c) {
    SqliteDb& db = TheSqlite(disk);
    ResetSqlite(db, c.Filled);
    return SqliteRun(db, c.Sql);
}

void RunOurs(benchmark::State& state, const Case& c) {
    const bool disk = state.range(0) == 1;
    const int64_t expected = SqliteChanges(disk, c);
    Engine& engine = TheEngine();
    TQVXQuery& q = engine.Query(disk, c.Sql);
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetOurs(disk, c.Filled);
        state.ResumeTiming();
        engine.Begin(disk);
        q.ExecSQL();
        engine.End(disk);
        rows = q.RowsAffected();
        state.PauseTiming();
        Check(c.Sql, rows, expected);
        state.ResumeTiming();
    }
    delete &q;
    state.counters["rows"] = static_cast<double>(rows);
}

void RunSqlite(benchmark::State& state, const Case& c) {
    const bool disk = state.range(0) == 1;
    const int64_t expected = SqliteChanges(disk, c);
    SqliteDb& db = TheSqlite(disk);
    sqlite3_stmt* s = db.Prepare(c.Sql);
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetSqlite(db, c.Filled);
        state.ResumeTiming();
        rows = SqliteRun(db, s);
    }
    sqlite3_finalize(s);
    Check(c.Sql, rows, expected);
    state.counters["rows"] = static_cast<double>(rows);
}

const Case kInsertSelect = {"INSERT INTO T SELECT * FROM Src", false};
const Case kUpdateBatch = {"UPDATE T SET F = 2.5", true};
const Case kUpdateRecord = {"UPDATE T SET F = F + 1", true};
const Case kDeleteHalf = {"DELETE FROM T WHERE B < 5", true};

void BM_InsertSelectOurs(benchmark::State& state) { RunOurs(state, kInsertSelect); }
void BM_InsertSelectSqlite(benchmark::State& state) { RunSqlite(state, kInsertSelect); }
void BM_UpdateBatchOurs(benchmark::State& state) { RunOurs(state, kUpdateBatch); }
void BM_UpdateBatchSqlite(benchmark::State& state) { RunSqlite(state, kUpdateBatch); }
void BM_UpdateRecordOurs(benchmark::State& state) { RunOurs(state, kUpdateRecord); }
void BM_UpdateRecordSqlite(benchmark::State& state) { RunSqlite(state, kUpdateRecord); }
void BM_DeleteHalfOurs(benchmark::State& state) { RunOurs(state, kDeleteHalf); }
void BM_DeleteHalfSqlite(benchmark::State& state) { RunSqlite(state, kDeleteHalf); }

// Src's rows, their texts compressed, from ZSrc into the empty ZT.
void BM_InsertSelectZlibOurs(benchmark::State& state) {
    Engine& engine = TheEngine();
    TQVXQuery& q = engine.Query(true, "INSERT INTO ZT SELECT * FROM ZSrc");
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.Run(true, "DELETE FROM ZT");
        state.ResumeTiming();
        engine.Begin(true);
        q.ExecSQL();
        engine.End(true);
        rows = q.RowsAffected();
    }
    delete &q;
    Check("INSERT INTO ZT SELECT", rows, kRows);
    state.counters["rows"] = static_cast<double>(rows);
}

// Every row of Src into the empty T, one prepared execution each.
void BM_InsertValuesOurs(benchmark::State& state) {
    const bool disk = state.range(0) == 1;
    Engine& engine = TheEngine();
    TQVXQuery& q = engine.Query(disk, "INSERT INTO T VALUES (:ID, :A, :B, :S, :F)");
    TParam& id = q.ParamByName("ID");
    TParam& a = q.ParamByName("A");
    TParam& b = q.ParamByName("B");
    TParam& s = q.ParamByName("S");
    TParam& f = q.ParamByName("F");
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetOurs(disk, false);
        state.ResumeTiming();
        rows = 0;
        engine.Begin(disk);
        for (const RRow& r : Rows()) {
            id.SetAsInteger(r.ID);
            a.SetAsInteger(r.A);
            b.SetAsInteger(r.B);
            s.SetAsString(r.S);
            f.SetAsFloat(r.F);
            q.ExecSQL();
            rows += q.RowsAffected();
        }
        engine.End(disk);
    }
    delete &q;
    Check("INSERT ... VALUES", rows, kRows);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_InsertValuesSqlite(benchmark::State& state) {
    SqliteDb& db = TheSqlite(state.range(0) == 1);
    sqlite3_stmt* insert = db.Prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)");
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetSqlite(db, false);
        state.ResumeTiming();
        rows = 0;
        db.Exec("BEGIN");
        for (const RRow& r : Rows()) {
            BindRRow(insert, r);
            db.Step(insert);
            rows += sqlite3_changes(db.Db);
        }
        db.Exec("COMMIT");
    }
    sqlite3_finalize(insert);
    Check("INSERT ... VALUES", rows, kRows);
    state.counters["rows"] = static_cast<double>(rows);
}

// ALTER TABLE ADD on a disk table. W, a copy of Src, is dropped and made
// again before each run (its component keeps R's definition).
void BM_AlterAddOurs(benchmark::State& state) {
    Engine& engine = TheEngine();
    auto* w = new TQVXTable(engine.owner.get());
    w->SetDatabaseName("RESULTS");
    w->SetTableName("W");
    DefineR(*w);
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (w->Exists()) w->DeleteTable(false);
        w->CreateTable();
        engine.Run(true, "INSERT INTO W SELECT * FROM Src");
        TQVXQuery& alter = engine.Query(true, "ALTER TABLE W ADD (G INTEGER)");
        state.ResumeTiming();
        alter.ExecSQL();
        state.PauseTiming();
        delete &alter;
        TQVXQuery& count = engine.Query(true, "SELECT COUNT(*), COUNT(G) FROM W");
        count.Open();
        rows = count.Fields()[0]->AsInteger();
        if (count.Fields()[1]->AsInteger() != 0) throw std::runtime_error("ALTER ADD: G not null");
        delete &count;
        state.ResumeTiming();
    }
    w->DeleteTable(false);
    delete w;
    Check("ALTER TABLE W ADD", rows, kRows);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_AlterAddSqlite(benchmark::State& state) {
    SqliteDb& db = TheSqlite(true);
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.Exec("DROP TABLE IF EXISTS W");
        db.Exec(SqliteRTable("W"));
        SqliteRun(db, "INSERT INTO W SELECT * FROM Src");
        state.ResumeTiming();
        db.Exec("BEGIN;"
                "CREATE TABLE W_new (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, S TEXT, "
                "F REAL, G INTEGER);"
                "INSERT INTO W_new (ID, A, B, S, F) SELECT ID, A, B, S, F FROM W;"
                "DROP TABLE W;"
                "ALTER TABLE W_new RENAME TO W;"
                "CREATE INDEX W_BY_A ON W (A);"
                "COMMIT");
        state.PauseTiming();
        sqlite3_stmt* count = db.Prepare("SELECT COUNT(*), COUNT(G) FROM W");
        if (sqlite3_step(count) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db.Db));
        rows = sqlite3_column_int64(count, 0);
        if (sqlite3_column_int64(count, 1) != 0) throw std::runtime_error("SQLite: G not null");
        sqlite3_finalize(count);
        state.ResumeTiming();
    }
    db.Exec("DROP TABLE W");
    Check("ALTER TABLE W ADD (SQLite's rebuild)", rows, kRows);
    state.counters["rows"] = static_cast<double>(rows);
}

void DiskAndMemory(benchmark::internal::Benchmark* b) {
    b->ArgNames({"disk"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
}

BENCHMARK(BM_InsertValuesOurs)->Apply(DiskAndMemory);
BENCHMARK(BM_InsertValuesSqlite)->Apply(DiskAndMemory);
BENCHMARK(BM_InsertSelectOurs)->Apply(DiskAndMemory);
BENCHMARK(BM_InsertSelectSqlite)->Apply(DiskAndMemory);
BENCHMARK(BM_InsertSelectZlibOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpdateBatchOurs)->Apply(DiskAndMemory);
BENCHMARK(BM_UpdateBatchSqlite)->Apply(DiskAndMemory);
BENCHMARK(BM_UpdateRecordOurs)->Apply(DiskAndMemory);
BENCHMARK(BM_UpdateRecordSqlite)->Apply(DiskAndMemory);
BENCHMARK(BM_DeleteHalfOurs)->Apply(DiskAndMemory);
BENCHMARK(BM_DeleteHalfSqlite)->Apply(DiskAndMemory);
BENCHMARK(BM_AlterAddOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AlterAddSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext(
        "sqlite", std::string("SQLite ") + sqlite3_libversion() +
                      ": :memory: and a file beside the disk database, rowid table with the same "
                      "index, rollback journal, cache_size -200000, prepared statements in "
                      "BEGIN/COMMIT");
    const int result = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    // The SQLite file sits in the engine's directory: it closes first.
    SqliteHolder(true).reset();
    SqliteHolder(false).reset();
    Kept<Engine>().reset();
    return result;
}
