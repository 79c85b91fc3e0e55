// Sub-queries and set operations through the query component over the
// application's tables (the data module's definitions of ResultsDetails and
// Athletes, with their indexes), beside SQLite on the same rows in the same
// run. Scaled(200,000) ResultsDetails rows (100 championships of 2,000 rows)
// and Scaled(40,000) Athletes live in MEMORY tables beside SQLite ":memory:"
// (argument disk 0), and in a disk database beside an SQLite file in the
// same folder (disk 1: rollback journal, cache_size -400000). SQLite holds
// the same tables and indexes, ANALYZE run; its statements are prepared once
// and reset between runs, ours prepared once and opened each run.
//
//   BM_In              WHERE Athlete IN (SELECT Code FROM Athletes WHERE
//                      Category <= 2): 200,000 rows against a sub-query of
//                      20,000 (about half the rows found)
//   BM_Exists          WHERE EXISTS (SELECT ... FROM Athletes WHERE ...):
//                      every row
//   BM_ScalarIndexed   WHERE Athlete = (SELECT MAX(Code) ...): Athlete leads
//                      the index key_athlete
//   BM_ScalarScan      WHERE [Position] = (SELECT MAX(Category) ...): no
//                      index leads with Position
//   BM_Union, BM_UnionAll, BM_Intersect, BM_Except
//                      two selects of 100,000 rows each (the first half of
//                      the championships, and the second and third quarters)
//                      that share 50,000 rows
// Each case has an Ours and a Sqlite variant; every row and column of the
// result is read on both sides, and both sides must give the same number of
// rows (the counter "rows"), or the run stops with a message.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_run.h"
#include "engine/access/query_component.h"
#include "results_sqlite.h"
#include "sql_app_tables.h"
#include "sql_bench_support.h"

namespace {

using namespace qvx;
using namespace qvx::bench;

const int kDetails = Scaled(200'000);
const int kAthletes = Scaled(40'000);
// ResultsDetails holds 2,000 rows (250 heats of 8) per championship.
const int kChampionships = std::max(4, kDetails / (kRowsPerHeat * kHeatsPerChampionship));

std::vector<std::vector<Value>> RowsOf(const std::string& table) {
    std::vector<std::vector<Value>> rows;
    if (table == "ResultsDetails") {
        for (const ResultRow& r : MakeResultRows(kDetails, kAthletes)) rows.push_back(ResultValues(r));
        return rows;
    }
    for (int i = 0; i < kAthletes; ++i) rows.push_back(TableRow(table, i));
    return rows;
}

// The two members of the set operations: each a half of the rows, sharing
// a quarter.
std::string Member(int firstChampionship, int lastChampionship) {
    return "SELECT Games, Championship, Category, Event, [Round], HeatGroupNo, Cnt, Athlete, "
           "Score FROM ResultsDetails WHERE Championship >= " +
           std::to_string(firstChampionship) +
           " AND Championship <= " + std::to_string(lastChampionship);
}

std::string SetOperation(const std::string& op) {
    return Member(1, kChampionships / 2) + " " + op + " " +
           Member(kChampionships / 4 + 1, kChampionships * 3 / 4);
}

// The statements, written the same for both sides.
const std::map<std::string, std::string>& Statements() {
    static const std::map<std::string, std::string> statements = {
        {"In",
         "SELECT Games, Championship, Athlete, Score FROM ResultsDetails "
         "WHERE Athlete IN (SELECT Code FROM Athletes WHERE Category <= 2)"},
        {"Exists",
         "SELECT Games, Championship, Athlete, Score FROM ResultsDetails "
         "WHERE EXISTS (SELECT Code FROM Athletes WHERE Country = 7 AND Category = 3)"},
        {"ScalarIndexed",
         "SELECT Games, Championship, Athlete, Score FROM ResultsDetails "
         "WHERE Athlete = (SELECT MAX(Code) FROM Athletes WHERE Country = 7)"},
        {"ScalarScan",
         "SELECT Games, Championship, Athlete, Score FROM ResultsDetails "
         "WHERE [Position] = (SELECT MAX(Category) FROM Athletes WHERE Country = 7)"},
        {"Union", SetOperation("UNION")},
        {"UnionAll", SetOperation("UNION ALL")},
        {"Intersect", SetOperation("INTERSECT")},
        {"Except", SetOperation("EXCEPT")},
    };
    return statements;
}

const char* DatabaseOf(bool disk) { return disk ? "RESULTS" : "MEMORY"; }

// ---------------------------------------------------------------- the engine

struct Engine : SqlEngine {
    Engine() {
        for (const char* table : {"ResultsDetails", "Athletes"}) {
            const auto rows = RowsOf(table);
            // A MEMORY table stays open (the owner frees it at the end).
            FillAppTable(*this, false, table, table, true, rows);
            TQVXTable* onDisk = FillAppTable(*this, true, table, table, true, rows);
            onDisk->Close();
            delete onDisk;
        }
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
    db->Exec("PRAGMA cache_size=-400000");
    for (const char* table : {"ResultsDetails", "Athletes"}) {
        const TableSpec& spec = FindTable(table);
        CreateSqliteTable(*db, spec);
        db->Exec("BEGIN");
        sqlite3_stmt* insert = db->Prepare(InsertSql(spec));
        for (const std::vector<Value>& row : RowsOf(table)) {
            BindValues(insert, row);
            db->Step(insert);
        }
        sqlite3_finalize(insert);
        db->Exec("COMMIT");
    }
    db->Exec("ANALYZE");
    return *db;
}

// SQLite's row count of a statement, counted once a run: the check of ours.
int64_t SqliteRows(bool disk, const std::string& name) {
    static std::map<std::pair<bool, std::string>, int64_t> counts;
    auto found = counts.find({disk, name});
    if (found != counts.end()) return found->second;
    return counts[{disk, name}] = SqliteRowCount(TheSqlite(disk), Statements().at(name));
}

// ---------------------------------------------------------------- cases

void RunOurs(benchmark::State& state, const std::string& name) {
    const bool disk = state.range(0) == 1;
    const int64_t expected = SqliteRows(disk, name);
    TimeOurQuery(state, TheEngine(), DatabaseOf(disk), Statements().at(name), expected);
}

void RunSqlite(benchmark::State& state, const std::string& name) {
    const bool disk = state.range(0) == 1;
    const int64_t expected = SqliteRows(disk, name);
    TimeSqliteQuery(state, TheSqlite(disk), Statements().at(name), expected);
}

#define QVX_SETOP_CASE(name)                                                           \
    void BM_##name##Ours(benchmark::State& state) { RunOurs(state, #name); }           \
    void BM_##name##Sqlite(benchmark::State& state) { RunSqlite(state, #name); }       \
    BENCHMARK(BM_##name##Ours)->Apply(MemoryAndDisk);                                  \
    BENCHMARK(BM_##name##Sqlite)->Apply(MemoryAndDisk)

void MemoryAndDisk(benchmark::internal::Benchmark* b) {
    b->ArgNames({"disk"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
}

QVX_SETOP_CASE(In);
QVX_SETOP_CASE(Exists);
QVX_SETOP_CASE(ScalarIndexed);
QVX_SETOP_CASE(ScalarScan);
QVX_SETOP_CASE(Union);
QVX_SETOP_CASE(UnionAll);
QVX_SETOP_CASE(Intersect);
QVX_SETOP_CASE(Except);
#undef QVX_SETOP_CASE

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext(
        "sqlite", std::string("SQLite ") + sqlite3_libversion() +
                      ": :memory: and a file beside the disk database, the same tables and "
                      "indexes, ANALYZE run, rollback journal, cache_size -400000, prepared "
                      "statements reset between runs");
    const int result = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    // The SQLite file sits in the engine's directory: it closes first.
    SqliteHolder(true).reset();
    SqliteHolder(false).reset();
    Kept<Engine>().reset();
    return result;
}
