// Joins and grouping through the query component over the application's
// tables (the data module's definitions of ResultsDetails, Athletes and
// Countries), beside SQLite on the same rows in the same run. A disk
// database holds Scaled(200,000) ResultsDetails rows, Scaled(20,000)
// Athletes and 200 Countries with the application's indexes, and copies of
// ResultsDetails and Athletes without any index (ResultsDetailsBare,
// AthletesBare). SQLite holds the same tables, indexes and copies in a file
// beside it (rollback journal, ANALYZE run, page cache large enough for the
// file); its statements are prepared once and reset between runs.
//
//   BM_JoinIndexed     ResultsDetails JOIN Athletes ON the athlete code (the
//                      Athletes primary key serves the look-up)
//   BM_JoinBare        the same join over the copies without indexes
//   BM_JoinThree       ResultsDetails JOIN Athletes JOIN Countries
//   BM_GroupIndexed    GROUP BY Country with COUNT(*) and MIN([Position]) on
//                      ResultsDetails (key_country is led by Country)
//   BM_GroupBare       the same grouping over the copy without indexes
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
const int kAthletes = Scaled(20'000);
constexpr int kCountries = 200;

// The rows of each table, as values in field order.
std::vector<std::vector<Value>> RowsOf(const std::string& table) {
    std::vector<std::vector<Value>> rows;
    if (table == "ResultsDetails") {
        for (const ResultRow& r : MakeResultRows(kDetails, kAthletes)) rows.push_back(ResultValues(r));
        return rows;
    }
    const int count = table == "Athletes" ? kAthletes : kCountries;
    for (int i = 0; i < count; ++i) rows.push_back(TableRow(table, i));
    return rows;
}

// The statements, written the same for both sides.
const std::map<std::string, std::string>& Statements() {
    static const std::map<std::string, std::string> statements = {
        {"JoinIndexed",
         "SELECT R.Games, R.[Position], R.Score, A.LastName FROM ResultsDetails R "
         "JOIN Athletes A ON R.Athlete = A.Code"},
        {"JoinBare",
         "SELECT R.Games, R.[Position], R.Score, A.LastName FROM ResultsDetailsBare R "
         "JOIN AthletesBare A ON R.Athlete = A.Code"},
        {"JoinThree",
         "SELECT R.Games, R.[Position], A.LastName, C.Country FROM ResultsDetails R "
         "JOIN Athletes A ON R.Athlete = A.Code JOIN Countries C ON A.Country = C.Code"},
        {"GroupIndexed",
         "SELECT Country, COUNT(*), MIN([Position]) FROM ResultsDetails GROUP BY Country"},
        {"GroupBare",
         "SELECT Country, COUNT(*), MIN([Position]) FROM ResultsDetailsBare GROUP BY Country"},
    };
    return statements;
}

// ---------------------------------------------------------------- the engine

struct Engine : SqlEngine {
    static void Close(TQVXTable* table) {
        table->Close();
        delete table;
    }
    Engine() {
        for (const char* table : {"ResultsDetails", "Athletes", "Countries"}) {
            const auto rows = RowsOf(table);
            Close(FillAppTable(*this, true, table, table, true, rows));
            if (std::string(table) != "Countries")
                Close(FillAppTable(*this, true, table, std::string(table) + "Bare", false, rows));
        }
    }
};

Engine& TheEngine() { return KeptOrMade<Engine>(); }

// ---------------------------------------------------------------- SQLite

std::unique_ptr<SqliteDb>& SqliteHolder() {
    static std::unique_ptr<SqliteDb> db;
    return db;
}

SqliteDb& TheSqlite() {
    std::unique_ptr<SqliteDb>& db = SqliteHolder();
    if (db) return *db;
    db = std::make_unique<SqliteDb>(TheEngine().dir.File("results.sqlite"));
    db->Exec("PRAGMA journal_mode=DELETE");
    db->Exec("PRAGMA cache_size=-400000");
    for (const char* table : {"ResultsDetails", "Athletes", "Countries"}) {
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
    // The copies: the same columns and rows, no key and no index.
    db->Exec("CREATE TABLE ResultsDetailsBare AS SELECT * FROM ResultsDetails");
    db->Exec("CREATE TABLE AthletesBare AS SELECT * FROM Athletes");
    db->Exec("ANALYZE");
    return *db;
}

// SQLite's row count of a statement, counted once a run: the check of ours.
int64_t SqliteRows(const std::string& name) {
    static std::map<std::string, int64_t> counts;
    auto found = counts.find(name);
    if (found != counts.end()) return found->second;
    return counts[name] = SqliteRowCount(TheSqlite(), Statements().at(name));
}

// ---------------------------------------------------------------- cases

void RunOurs(benchmark::State& state, const std::string& name) {
    const int64_t expected = SqliteRows(name);
    TimeOurQuery(state, TheEngine(), "RESULTS", Statements().at(name), expected);
}

void RunSqlite(benchmark::State& state, const std::string& name) {
    const int64_t expected = SqliteRows(name);
    TimeSqliteQuery(state, TheSqlite(), Statements().at(name), expected);
}

void BM_JoinIndexedOurs(benchmark::State& state) { RunOurs(state, "JoinIndexed"); }
void BM_JoinIndexedSqlite(benchmark::State& state) { RunSqlite(state, "JoinIndexed"); }
void BM_JoinBareOurs(benchmark::State& state) { RunOurs(state, "JoinBare"); }
void BM_JoinBareSqlite(benchmark::State& state) { RunSqlite(state, "JoinBare"); }
void BM_JoinThreeOurs(benchmark::State& state) { RunOurs(state, "JoinThree"); }
void BM_JoinThreeSqlite(benchmark::State& state) { RunSqlite(state, "JoinThree"); }
void BM_GroupIndexedOurs(benchmark::State& state) { RunOurs(state, "GroupIndexed"); }
void BM_GroupIndexedSqlite(benchmark::State& state) { RunSqlite(state, "GroupIndexed"); }
void BM_GroupBareOurs(benchmark::State& state) { RunOurs(state, "GroupBare"); }
void BM_GroupBareSqlite(benchmark::State& state) { RunSqlite(state, "GroupBare"); }

// A join of 200,000 rows takes about a second on our side: few iterations.
#define QVX_JOIN_CASE(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(3)
QVX_JOIN_CASE(BM_JoinIndexedOurs);
QVX_JOIN_CASE(BM_JoinIndexedSqlite);
QVX_JOIN_CASE(BM_JoinBareOurs);
QVX_JOIN_CASE(BM_JoinBareSqlite);
QVX_JOIN_CASE(BM_JoinThreeOurs);
QVX_JOIN_CASE(BM_JoinThreeSqlite);
QVX_JOIN_CASE(BM_GroupIndexedOurs);
QVX_JOIN_CASE(BM_GroupIndexedSqlite);
QVX_JOIN_CASE(BM_GroupBareOurs);
QVX_JOIN_CASE(BM_GroupBareSqlite);
#undef QVX_JOIN_CASE

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext(
        "sqlite", std::string("SQLite ") + sqlite3_libversion() +
                      ": a file beside the disk database, the same tables and indexes (copies "
                      "without), ANALYZE run, rollback journal, cache_size -400000, prepared "
                      "statements reset between runs");
    const int result = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    // The SQLite file sits in the engine's directory: it closes first.
    SqliteHolder().reset();
    Kept<Engine>().reset();
    return result;
}
