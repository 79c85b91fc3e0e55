// The program's start on a results database of Scaled(50,000) athletes and
// Scaled(500,000) result rows (the sample generator's, with relays, related
// names and a photo for every hundredth athlete):
//   - ProcessToMainWindow: a new process of this program from exec to the
//     point where the main window would be shown: engine started, data module
//     made, database connected, thirteen tables opened, the athletes mirror
//     defined and filled, Settings.ini loaded;
//   - MainWindowCreation: the same without the process (in this process);
//   - AthletesSortedFill: the mirror's fill alone (the mirror defined anew
//     before each fill, untimed), against
//   - SqliteAthletesSortedFill: SQLite loading the same rows from the same
//     Athletes table of a database file (not encrypted, default page cache)
//     into an in-memory table with the same three indexes (INSERT ... SELECT
//     in one transaction, in code order or in name order; also row by row
//     through a prepared INSERT).
// The database is made once and kept under $TMPDIR (QVX_BENCH_KEEP=0 makes it
// anew); QVX_BENCH_DIVIDE shrinks the sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/settings_file.h"
#include "app/core/startup.h"
#include "app/core/testing/sample_database.h"
#include "bench_run.h"
#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "results_sqlite.h"

namespace {

using namespace qvx;
using namespace qvx::app;
using namespace qvx::bench;

std::string programPath;

// ---------------------------------------------------------------- the sample folder

std::string SampleFolder() {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/qvx_app_startup_bench_" +
           std::to_string(Scaled(50'000)) + "_" + std::to_string(Scaled(500'000));
}

TAppPaths Paths() { return TAppPaths(".", SampleFolder()); }

// The folder with the sample database, made when missing (or when
// QVX_BENCH_KEEP=0).
void MakeSampleFolder() {
    const TAppPaths paths = Paths();
    const char* keep = std::getenv("QVX_BENCH_KEEP");
    if (keep && std::string(keep) == "0") std::filesystem::remove_all(paths.DataDir());
    if (std::filesystem::exists(paths.DatabaseFile())) return;
    std::filesystem::remove_all(paths.DataDir());
    paths.MakeDataDir();
    testing::TSampleOptions options;
    options.Athletes = Scaled(50'000);
    options.RelatedPairs = Scaled(500);
    options.Countries = 48;
    options.OwnGames = 5;
    options.Championships = std::max(1, Scaled(200));
    options.ResultRows = Scaled(500'000);
    options.PhotoEvery = 100;
    std::fprintf(stderr, "making the sample database in %s ...\n", paths.DataDir().c_str());
    const auto start = std::chrono::steady_clock::now();
    const std::string temporary = paths.DatabaseFile() + ".making";
    TDataMDL module;
    const testing::TSampleSummary summary = testing::MakeSampleDatabase(
        module, temporary, SecretBuffer(kDefaultDatabasePassword), options);
    std::filesystem::rename(temporary, paths.DatabaseFile());
    std::filesystem::remove(temporary + "-journal");
    std::fprintf(stderr, "made in %.1f s: %d athletes, %d heats, %d result rows, %d relay rows\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 summary.Athletes, summary.Heats, summary.ResultRows, summary.RelayRows);
}

// The SQLite peer: the Athletes table of the sample copied row by row into a
// SQLite database file (same schema and indexes).
std::string SqliteFile() { return SampleFolder() + "/athletes.sqlite"; }

void MakeSqliteAthletes(TDataMDL& module) {
    if (std::filesystem::exists(SqliteFile())) return;
    const std::string making = SqliteFile() + ".making";
    std::filesystem::remove(making);
    {
        SqliteDb db(making);
        db.Exec("PRAGMA journal_mode=DELETE");
        const TableSpec& spec = FindTable("Athletes");
        CreateSqliteTable(db, spec);
        sqlite3_stmt* insert = db.Prepare("INSERT INTO Athletes(Code, FirstName, Country, LastName, "
                                          "LastFirst, FirstLast, Category) VALUES(?,?,?,?,?,?,?)");
        db.Exec("BEGIN");
        TQVXTable& athletes = module.Athletes();
        for (athletes.First(); !athletes.Eof(); athletes.Next()) {
            const std::string first = athletes.FieldByName("FirstName").AsString(),
                              last = athletes.FieldByName("LastName").AsString(),
                              lastFirst = athletes.FieldByName("LastFirst").AsString(),
                              firstLast = athletes.FieldByName("FirstLast").AsString();
            sqlite3_bind_int(insert, 1, athletes.FieldByName("Code").AsInteger());
            sqlite3_bind_text(insert, 2, first.data(), int(first.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, athletes.FieldByName("Country").AsInteger());
            sqlite3_bind_text(insert, 4, last.data(), int(last.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, lastFirst.data(), int(lastFirst.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, firstLast.data(), int(firstLast.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 7, athletes.FieldByName("Category").AsInteger());
            db.Step(insert);
        }
        db.Exec("COMMIT");
        sqlite3_finalize(insert);
    }
    std::filesystem::rename(making, SqliteFile());
}

// ---------------------------------------------------------------- the start

// The main window's creation and show: what a start does before the window
// appears. False with the error printed when a step failed.
bool StartLikeTheProgram(TDataMDL& module, TLiveSettings& live) {
    const TStartupOutcome outcome =
        RunStartup(module, Paths(), SecretBuffer(kDefaultDatabasePassword));
    if (!outcome.Succeeded()) {
        std::fprintf(stderr, "start failed: %s\n", outcome.Error.c_str());
        return false;
    }
    LoadSettingsOnShow(Paths().SettingsFile(), live);
    return true;
}

// The child process: start, then exit at once (status 0 when it started).
int RunChild() {
    const bool trace = std::getenv("QVX_BENCH_TRACE") != nullptr;
    const auto begin = std::chrono::steady_clock::now();
    const auto mark = [&](const char* what) {
        if (trace)
            std::fprintf(stderr, "%8.1f ms  %s\n",
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count(),
                         what);
    };
    mark("main");
    StartEngine();
    mark("engine started");
    bool started;
    {
        TDataMDL module;
        mark("data module made");
        TLiveSettings live;
        started = StartLikeTheProgram(module, live);
        mark("main window ready");
    }
    mark("data module freed");
    StopEngine();
    mark("engine stopped");
    return started ? 0 : 1;
}

double ChildStartSeconds() {
    std::string self = programPath, flag = "--startup-child";
    char* argv[] = {self.data(), flag.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start the child");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Process start to the main window, the child's exit included (its data
// module's teardown and the engine's stop are a few milliseconds at most).
void BM_ProcessToMainWindow(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(ChildStartSeconds());
}

void BM_MainWindowCreation(benchmark::State& state) {
    for (auto _ : state) {
        auto module = std::make_unique<TDataMDL>();
        TLiveSettings live;
        if (!StartLikeTheProgram(*module, live)) return state.SkipWithError("start failed");
        state.PauseTiming();
        benchmark::DoNotOptimize(module->MySQLMemTable().RecordCount());
        module.reset();  // the teardown is not part of the start
        state.ResumeTiming();
    }
}

// ---------------------------------------------------------------- the fill alone

void BM_AthletesSortedFill(benchmark::State& state) {
    TDataMDL module;
    TLiveSettings live;
    if (!StartLikeTheProgram(module, live)) return state.SkipWithError("start failed");
    int32_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        module.DefineAthletesSorted();
        state.ResumeTiming();
        module.FillAthletesSorted();
        state.PauseTiming();
        rows = module.MySQLMemTable().RecordCount();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * rows);
}

// The same rows from a SQLite file into a SQLite in-memory table with a
// primary key on code and two NOCASE indexes, made before the load.
// Argument 0: INSERT ... SELECT in the table's own (rowid, that is code)
// order, as our fill reads; 1: the same ordered by LastFirst through the
// key_name index; 2: the rows of 0 stepped one by one into a prepared INSERT.
void BM_SqliteAthletesSortedFill(benchmark::State& state) {
    const int64_t way = state.range(0);
    {
        TDataMDL module;
        TLiveSettings live;
        if (!StartLikeTheProgram(module, live)) return state.SkipWithError("start failed");
        MakeSqliteAthletes(module);
    }
    SqliteDb db(SqliteFile());
    db.Exec("ATTACH ':memory:' AS mem");
    int32_t rows = 0;
    for (auto _ : state) {
        db.Exec("DROP TABLE IF EXISTS mem.AthletesSorted");
        db.Exec("CREATE TABLE mem.AthletesSorted(code INTEGER PRIMARY KEY, firstLast CHAR(50), "
                "LastFirst CHAR(50))");
        db.Exec("CREATE INDEX mem.ByfirstLast ON AthletesSorted(firstLast COLLATE NOCASE)");
        db.Exec("CREATE INDEX mem.ByLastFirst ON AthletesSorted(LastFirst COLLATE NOCASE)");
        db.Exec("BEGIN");
        if (way == 0) {
            db.Exec("INSERT INTO mem.AthletesSorted SELECT Code, FirstLast, LastFirst FROM "
                    "main.Athletes");
        } else if (way == 1) {
            db.Exec("INSERT INTO mem.AthletesSorted SELECT Code, FirstLast, LastFirst FROM "
                    "main.Athletes ORDER BY LastFirst");
        } else {
            sqlite3_stmt* read = db.Prepare("SELECT Code, FirstLast, LastFirst FROM main.Athletes");
            sqlite3_stmt* insert = db.Prepare("INSERT INTO mem.AthletesSorted VALUES(?,?,?)");
            while (sqlite3_step(read) == SQLITE_ROW) {
                for (int c = 0; c < 3; ++c) sqlite3_bind_value(insert, c + 1, sqlite3_column_value(read, c));
                db.Step(insert);
            }
            sqlite3_finalize(read);
            sqlite3_finalize(insert);
        }
        db.Exec("COMMIT");
        state.PauseTiming();
        sqlite3_stmt* count = db.Prepare("SELECT COUNT(*) FROM mem.AthletesSorted");
        sqlite3_step(count);
        rows = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * rows);
    static const char* const kLabels[] = {
        "SQLite: INSERT ... SELECT in code order, one transaction",
        "SQLite: INSERT ... SELECT ... ORDER BY LastFirst, one transaction",
        "SQLite: SELECT in code order stepped into a prepared INSERT, one transaction"};
    state.SetLabel(kLabels[way]);
}

BENCHMARK(BM_ProcessToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MainWindowCreation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AthletesSortedFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteAthletesSortedFill)->ArgName("way")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    programPath = std::filesystem::read_symlink("/proc/self/exe").string();
    if (argc == 2 && std::string(argv[1]) == "--startup-child") return RunChild();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    StartEngine();
    int status = 0;
    try {
        MakeSampleFolder();
        benchmark::AddCustomContext("athletes", std::to_string(Scaled(50'000)));
        benchmark::AddCustomContext("result rows", std::to_string(Scaled(500'000)));
        benchmark::AddCustomContext("sqlite", std::string(sqlite3_libversion()) +
                                                  ", file database, default cache, in-memory target");
        status = RunSpecifiedBenchmarksReportingFailure();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        status = 1;
    }
    StopEngine();
    return status;
}
