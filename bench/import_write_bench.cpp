// The import as the confirmation window runs it, on a results database
// started like the program: a 10,000-line result file (about 590 heats, every
// tenth a relay with its member lines) parsed against the database, then
// written in one transaction with 2,000 new athletes; and the export of that
// championship (about 10,000 lines) to a file. Then archives: 6,000 and
// 60,000 heats of eight rows each (1,000 new athletes), parsed and written,
// whose write must take the same time per heat at both sizes; the time the
// process spent in the kernel during the write is counted beside it. Beside them SQLite, in the
// same run, inserts the same rows into the same tables and indexes in one
// transaction, and produces the same export lines with one join. Last, two
// copies of the program (this process and a second one, this program started
// again with --copy) each parse an archive into a championship of its own and
// press "Import Results To Database" at once: one writes, the other waits for
// its turn; the second one's time from its press to its end is set beside
// one write alone of the same size.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/startup.h"
#include "app/core/testing/sample_database.h"
#include "app/interchange/import_write.h"
#include "app/interchange/module_import_lookups.h"
#include "app/interchange/result_parser.h"
#include "app/interchange/results_export_run.h"
#include "bench/bench_run.h"
#include "bench/import_files.h"
#include "bench/results_sqlite.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"
#include "platform/os/testing/child_process.h"

namespace {

using namespace qvx;
using namespace qvx::app;
using namespace qvx::bench;

// Size of the pool of names in one generated file. The name counter wraps at this value, so a file
// that needs more than 2,000 names repeats earlier ones, and the import has to find those athletes
// again instead of creating them.
constexpr int kNewAthletes = 2000;

// Built from TMPDIR alone, with /tmp when it is unset or empty. A second process with the same
// TMPDIR therefore computes the same folder and opens the same database without being told the
// path.
std::string Folder() {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/qvx_import_write_bench";
}

// The result file of run r: its 2,000 athletes are new to the database.
std::vector<std::string> ResultLines(int run) {
    std::vector<std::string> lines;
    int athlete = 0;
    // The run number stands in front of the counter, so two runs share no name. In run 1 the first
    // call gives "Given1x0 SURNAME1x0", the 2,000th ends in 1x1999, and the 2,001st gives 1x0
    // again.
    const auto name = [&] {
        const std::string n = std::to_string(run) + "x" + std::to_string(athlete++ % kNewAthletes);
        return "Given" + n + " SURNAME" + n;
    };
    // The size is tested between heats, so the last heat is always complete and the file ends a
    // little above 10,000 lines. Ten heats make 9 * 17 + 19 = 172 lines; 58 such groups make
    // 9,976, heat 581 brings 9,993 and heat 582 ends the file at 10,010.
    for (int heat = 1; lines.size() < 10000; ++heat) {
        const bool relay = heat % 10 == 0;
        lines.push_back(std::string("Event: ") + (relay ? "4x100m" : "100m") + " Men");
        lines.push_back("Heat " + std::to_string(heat) + " Wind: +0.3 Date: 16/08/2009");
        for (int rank = 1; rank <= (relay ? 8 : 14); ++rank) {
            const char* country = kImportCountries[rank % 3];
            // Adding 10 keeps two digits after the point and makes the marks rise with the rank:
            // rank 1 gets 10.11, rank 14 gets 10.24.
            const std::string mark = " 10." + std::to_string(10 + rank);
            if (relay) {
                // A relay rank takes two lines, the team with its mark and then its four members.
                // A relay heat thus draws 8 * 4 = 32 names, against 14 for a heat of single
                // athletes.
                lines.push_back(std::to_string(rank) + ". Team (" + country + ")" + mark);
                lines.push_back(name() + ", " + name() + ", " + name() + ", " + name());
            } else {
                lines.push_back(std::to_string(rank) + ". " + name() + " (" + country + ")" + mark);
            }
        }
        lines.push_back("");
    }
    return lines;
}

// Holds the engine and the started data module for the whole benchmark process. The constructor
// wipes the folder, builds a sample database there and then starts the module on it; the
// destructor goes the other way. Only one may exist at a time, and no other process may be using
// the folder when it is made.
struct Session {
    Session() {
        StartEngine();
        // Removes what an earlier run left behind, so the imports start from the sample data alone
        // and not from a database that already holds their athletes and championships.
        std::filesystem::remove_all(Folder());
        const TAppPaths paths(Folder(), Folder() + "/data");
        paths.MakeDataDir();
        {
            // The module that builds the sample lives in a scope of its own, so it is gone before
            // the second module starts up on the same database file.
            TDataMDL maker;
            app::testing::TSampleOptions options;
            options.Athletes = 5000;
            options.Championships = 2;
            options.ResultRows = 2000;
            options.PhotoEvery = 0;
            app::testing::MakeSampleDatabase(maker, paths.DatabaseFile(),
                                             SecretBuffer(kDefaultDatabasePassword), options);
        }
        std::ofstream(Folder() + "/emptyFlag.bmp") << "BM";
        module = std::make_unique<TDataMDL>();
        const TStartupOutcome outcome =
            RunStartup(*module, paths, SecretBuffer(kDefaultDatabasePassword));
        // A failed start ends the construction here, so no case can run on a module that is not
        // open.
        if (!outcome.Succeeded()) throw std::runtime_error(outcome.Error);
    }
    ~Session() {
        // The module goes first because it works through the engine that the next line stops.
        module.reset();
        StopEngine();
    }
    // A new championship of games 14; its code.
    int32_t NewChampionship() {
        TQVXTable table(nullptr);
        table.SetDatabaseName(std::string(kResultsDatabaseName));
        table.SetTableName("Championship");
        table.Open();
        table.Append();
        table.FieldByName("Games").SetAsInteger(14);
        // Numbers run 101, 102 and so on, one per call, so the championships made here differ from
        // each other in No although they share games 14, SerNo and title.
        table.FieldByName("No").SetAsInteger(100 + ++championships);
        table.FieldByName("SerNo").SetAsInteger(1);
        table.FieldByName("Title").SetAsString("Bench");
        table.Post();
        // Code is not set above; it is read back from the record after Post. The caller passes it
        // to the parser as text, which is how the import finds its target championship.
        return table.FieldByName("Code").AsInteger();
    }
    std::unique_ptr<TDataMDL> module;
    int championships = 0;
    // Set by BM_ImportParseAndWrite after each import and read by BM_ExportChampionship. 0 means
    // that no import has run yet, and the export case then refuses to start.
    int32_t lastChampionship = 0;
};

// Made by main before the cases run and ended after them, so the data
// module is gone before the engine stops.
Session* theSession = nullptr;
Session& TheSession() { return *theSession; }

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The seconds this process has spent in the kernel.
double KernelSeconds() {
    rusage usage{};
    // RUSAGE_SELF sums the threads of the process, so kernel time spent by a background thread
    // during the write is counted too, and the figure can in principle exceed the elapsed time.
    getrusage(RUSAGE_SELF, &usage);
    // Joins whole seconds and microseconds: 2 s and 500,000 us give 2.5.
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

// What one parse and write adds, for the peer.
TImportGrids lastGrids;

// One import as the confirmation window runs it: the lines parsed into the
// grids, the grids written into the championship; the times taken.
struct TTimedImport {
    // The parsed grids stay in the result after the write, so that the caller can hand them on to
    // the SQLite peer.
    TParseOutcome Parsed;
    TImportWriteOutcome Outcome;
    // The first two are elapsed milliseconds, the third is kernel time in seconds; the counters
    // below convert between them.
    double ParseMs = 0, WriteMs = 0, WriteKernelS = 0;
};

// Parses, then writes, taking a time stamp at the border between the two. The championship must
// exist already, and its games must be 14, the value given to the parser here. Throws unless the
// write completed, so a returned result always describes a whole import.
TTimedImport ParseAndWrite(Session& session, const TImportSettings& settings, const std::vector<std::string>& lines,
                           int32_t championship) {
    TTimedImport run;
    const auto start = std::chrono::steady_clock::now();
    // Made after the clock has started, so whatever the lookups cost to set up counts as parse
    // time.
    TModuleImportLookups lookups;
    // The parser gets the module's own date format through this callback, so dates in the grids
    // have the form the running program would give them. The callback refers to the session, which
    // outlives the parser.
    const TResultParser parser(settings, lookups, [&](TDateTime d) {
        return session.module->DateFormat().Format(d);
    });
    run.Parsed = parser.Parse({"1", "14", std::to_string(championship)}, kImportFormat, lines);
    const auto parsedAt = std::chrono::steady_clock::now();
    // The kernel counter runs from the start of the process, so only the difference between this
    // reading and the one after the write belongs to the write.
    const double kernelBefore = KernelSeconds();
    run.Outcome = TImportWrite(*session.module, {false, Folder() + "/emptyFlag.bmp"}).Write(run.Parsed.Grids);
    run.WriteKernelS = KernelSeconds() - kernelBefore;
    const auto writtenAt = std::chrono::steady_clock::now();
    // Any other outcome is an error here. Without the throw, the time of a refused or broken write
    // would enter the averages as if it were a fast one.
    if (run.Outcome.Kind != TImportWriteOutcome::TKind::Completed)
        throw std::runtime_error("write failed: " + run.Outcome.Message);
    run.ParseMs = Ms(parsedAt - start);
    run.WriteMs = Ms(writtenAt - parsedAt);
    return run;
}

// Times are summed over the iterations and averaged, while the counts are those of the last
// iteration. Each iteration imports a file with new names into a new championship, and leaves its
// grids and championship code for the SQLite and export cases.
void BM_ImportParseAndWrite(benchmark::State& state) {
    Session& session = TheSession();
    const TImportSettings settings = ImportSettings();
    double parseMs = 0, writeMs = 0;
    int run = 0, athletes = 0, results = 0, relays = 0, heats = 0;
    for (auto _ : state) {
        // Making the text and the championship record is preparation and stays out of the reported
        // time; parsing and writing fall inside it.
        state.PauseTiming();
        const std::vector<std::string> lines = ResultLines(++run);
        const int32_t championship = session.NewChampionship();
        state.ResumeTiming();
        TTimedImport done = ParseAndWrite(session, settings, lines, championship);
        parseMs += done.ParseMs;
        writeMs += done.WriteMs;
        const TImportWriteOutcome& outcome = done.Outcome;
        athletes = outcome.Athletes, results = outcome.Results, relays = outcome.Relays, heats = outcome.Heats;
        session.lastChampionship = championship;
        // Moved, not copied, as the grids hold thousands of rows. It comes last in the loop
        // because done no longer has usable grids afterwards.
        lastGrids = std::move(done.Parsed.Grids);
    }
    // run starts at 0 in this call and rises once per iteration, so it is also the number of
    // iterations.
    state.counters["parse_ms"] = parseMs / run;
    state.counters["write_ms"] = writeMs / run;
    state.counters["new_athletes"] = athletes;
    state.counters["heats"] = heats;
    state.counters["results"] = results;
    state.counters["relays"] = relays;
}
// Registered ahead of the peer and export cases because they need what it leaves behind. A filter
// that selects one of those without this case makes it throw.
BENCHMARK(BM_ImportParseAndWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// An archive of state.range(0) heats of eight rows, parsed and written into
// a new championship: the write's time per heat, and its time in the kernel.
void BM_ImportArchive(benchmark::State& state) {
    Session& session = TheSession();
    const TImportSettings settings = ImportSettings();
    const int heats = static_cast<int>(state.range(0));
    // Static, so the count goes on across the two sizes: the 6,000-heat archive is run 1 and the
    // 60,000-heat archive is run 2, and they do not share a run number.
    static int run = 0;
    double parseMs = 0, writeMs = 0, kernelS = 0;
    int iterations = 0, results = 0, stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> lines = ArchiveLines(heats, ++run);
        const int32_t championship = session.NewChampionship();
        state.ResumeTiming();
        const TTimedImport done = ParseAndWrite(session, settings, lines, championship);
        parseMs += done.ParseMs;
        writeMs += done.WriteMs;
        kernelS += done.WriteKernelS;
        ++iterations;
        // The count of heats comes from the write's outcome and not from the argument, so the time
        // per heat below is divided by what was really stored.
        stored = done.Outcome.Heats, results = done.Outcome.Results;
    }
    state.counters["heats"] = stored;
    state.counters["results"] = results;
    state.counters["parse_s"] = parseMs / iterations / 1000;
    state.counters["write_s"] = writeMs / iterations / 1000;
    // Milliseconds to microseconds, then per iteration and per heat: a write of 3,000 ms for 6,000
    // heats gives 500 us. This is the figure to compare between the two sizes.
    state.counters["write_us_per_heat"] = writeMs * 1000 / iterations / stored;
    state.counters["write_kernel_s"] = kernelS / iterations;
    // Both sums cover the same iterations, so their number cancels out. 0.6 s in the kernel during
    // 3,000 ms of writing gives 0.2.
    state.counters["kernel_share"] = kernelS * 1000 / writeMs;
}
// Both sizes write into the same database, the larger one after the smaller, so the second write
// meets tables that already hold the first archive.
BENCHMARK(BM_ImportArchive)->Arg(6000)->Arg(60000)->Unit(benchmark::kSecond)->Iterations(1);

// ---------------------------------------------------------------- two copies

// This program's path, for the second copy.
std::string thisProgram;

// A press of "Import Results To Database" on parsed grids, timed to the
// write's end; whether it waited for another copy's write.
struct TPressed {
    double Ms = 0;
    bool Waited = false;
};
// The clock covers the whole Write call, including the time spent waiting for another process. The
// grids must be parsed beforehand, so that nothing but the write lies between the press and its
// end.
TPressed Press(TDataMDL& module, TImportGrids& grids) {
    TPressed pressed;
    const auto start = std::chrono::steady_clock::now();
    const TImportWriteOutcome outcome =
        TImportWrite(module, {false, Folder() + "/emptyFlag.bmp"}).Write(grids, [&](std::string_view status) {
            // rfind with position 0 tests whether the status begins with the text, so anything
            // that follows it does not matter. The status callback may come many times; the or
            // keeps Waited true once the message has been seen.
            pressed.Waited |= status.rfind(kWaitingForTurnStatus, 0) == 0;
        });
    if (outcome.Kind != TImportWriteOutcome::TKind::Completed)
        throw std::runtime_error("write failed: " + outcome.Message);
    pressed.Ms = Ms(std::chrono::steady_clock::now() - start);
    return pressed;
}

// The second copy: parses archive run `run` of `heats` heats into the
// championship, says "R", presses at "go" and answers "<ms> <waited>".
int SecondCopy(int32_t championship, int heats, int run) {
    // This process has its own engine and module on the folder the first one prepared. It must not
    // make a Session, whose constructor would delete the database in use.
    StartEngine();
    int status = 0;
    {
        // The inner scope ends the module, the parser and the lookups before StopEngine is called
        // below.
        TDataMDL module;
        const TAppPaths paths(Folder(), Folder() + "/data");
        const TStartupOutcome started = RunStartup(module, paths, SecretBuffer(kDefaultDatabasePassword));
        if (!started.Succeeded()) {
            // The parent expects the line "R"; this line differs from it, so the parent gives up
            // at once instead of waiting for its timeout.
            std::printf("S %s\n", started.Error.c_str());
            std::fflush(stdout);
            status = 1;
        } else {
            const TImportSettings settings = ImportSettings();
            TModuleImportLookups lookups;
            const TResultParser parser(settings, lookups,
                                       [&](TDateTime d) { return module.DateFormat().Format(d); });
            // Parsed before the "R" is sent, so the parent's "go" finds this copy with nothing
            // left to do but press.
            TParseOutcome parsed =
                parser.Parse({"1", "14", std::to_string(championship)}, kImportFormat, ArchiveLines(heats, run));
            std::printf("R\n");
            // Output to a pipe is held back in a buffer until it is flushed. Without the flush the
            // parent would wait for a line that never leaves this process while this process waits
            // for "go".
            std::fflush(stdout);
            std::string go;
            // Blocks until the parent sends a line. The text itself is not checked, and the end of
            // the input releases the wait as well.
            std::getline(std::cin, go);
            // A failed write is turned into a line beginning with "E " so that the parent can
            // report the reason; an exception leaving this function would give it no answer.
            try {
                const TPressed pressed = Press(module, parsed.Grids);
                // The answer is one line such as "812.4 1": the milliseconds, a space, and 1 if
                // this copy had to wait. The parent splits it at the space.
                std::printf("%.1f %d\n", pressed.Ms, pressed.Waited ? 1 : 0);
            } catch (const std::exception& e) {
                std::printf("E %s\n", e.what());
                status = 1;
            }
            std::fflush(stdout);
        }
    }
    StopEngine();
    return status;
}

// Archives of state.range(0) heats: one write alone, then two copies that
// press at once, each into a championship of its own; the time of the write
// that waited (press to end) beside the one alone.
void BM_TwoImportsAtOnce(benchmark::State& state) {
    Session& session = TheSession();
    const TImportSettings settings = ImportSettings();
    const int heats = static_cast<int>(state.range(0));
    // Starts far above the run numbers of BM_ImportArchive, which counts from 1, so the archives
    // made here do not reuse them. Each iteration takes three numbers: the write alone, the second
    // copy and this process.
    static int run = 1000;
    double aloneMs = 0, firstMs = 0, secondMs = 0;
    int iterations = 0;
    for (auto _ : state) {
        TModuleImportLookups lookups;
        const TResultParser parser(settings, lookups,
                                   [&](TDateTime d) { return session.module->DateFormat().Format(d); });
        // The timer is not paused for parsing or for starting the second copy, so the time the
        // library reports covers the whole iteration. The results to read are the counters, which
        // come from Press.
        TParseOutcome alone = parser.Parse({"1", "14", std::to_string(session.NewChampionship())}, kImportFormat,
                                           ArchiveLines(heats, ++run));
        // Measured before the second process exists, so nothing competes with this write; it is
        // the base for second_per_alone.
        aloneMs += Press(*session.module, alone.Grids).Ms;

        // This process makes both championships and passes the second one's code on the command
        // line, so the two imports have different targets.
        const int32_t theirs = session.NewChampionship();
        // With the program name these make the five arguments main looks for. The copy starts up
        // and parses while this process parses its own archive below.
        qvx::testing::TChildProcess copy(
            thisProgram, {"--copy", std::to_string(theirs), std::to_string(heats), std::to_string(++run)});
        TParseOutcome mine = parser.Parse({"1", "14", std::to_string(session.NewChampionship())}, kImportFormat,
                                          ArchiveLines(heats, ++run));
        // Both sides are parsed once this line arrives. A timeout and a start error ("S ...") are
        // both treated as a copy that did not start.
        const std::optional<std::string> ready = copy.ReadLine(qvx::testing::kAnswerTimeoutMs);
        if (!ready || *ready != "R") throw std::runtime_error("the second copy did not start");
        copy.Send("go");
        // The press follows the "go" directly so that the two writes overlap. Which of them gets
        // the turn is left open, and the code below handles either result.
        const TPressed here = Press(*session.module, mine.Grids);
        // If the copy finished first, its answer is already waiting in the pipe; otherwise this
        // blocks until its write ends or the timeout passes.
        const std::optional<std::string> there = copy.ReadLine(qvx::testing::kAnswerTimeoutMs);
        if (!there || there->rfind("E ", 0) == 0) throw std::runtime_error("second copy: " + there.value_or(""));
        TPressed other;
        // stod stops at the space, so "812.4 1" gives 812.4; the part after the space is compared
        // with "1" on the next line.
        other.Ms = std::stod(*there);
        other.Waited = there->substr(there->find(' ') + 1) == "1";
        // Exactly one side must have waited. If neither did, the writes did not meet; if both did,
        // first and second cannot be told apart. In both cases the times would say nothing about
        // taking turns.
        if (here.Waited == other.Waited) throw std::runtime_error("one copy must wait for the other");
        // The times are sorted by who waited, not by process, so secondMs holds the waiting copy's
        // time whichever side that was.
        firstMs += here.Waited ? other.Ms : here.Ms;
        secondMs += here.Waited ? here.Ms : other.Ms;
        ++iterations;
    }
    state.counters["heats"] = heats;
    state.counters["alone_s"] = aloneMs / iterations / 1000;
    state.counters["first_s"] = firstMs / iterations / 1000;
    state.counters["second_s"] = secondMs / iterations / 1000;
    // A ratio of sums over the same iterations. 1,000 ms alone and 2,000 ms for the waiting copy
    // give 2, which is one write of waiting followed by one write of its own.
    state.counters["second_per_alone"] = secondMs / aloneMs;
}
BENCHMARK(BM_TwoImportsAtOnce)->Arg(3000)->Unit(benchmark::kSecond)->Iterations(3);

// ---------------------------------------------------------------- SQLite

struct Peer {
    // Creates the schema's tables in the file at path, which must not contain them yet; the
    // callers delete the file first. With WAL and synchronous=NORMAL, SQLite does not sync the log
    // at each commit.
    explicit Peer(const std::string& path) : db(path) {
        db.Exec("PRAGMA journal_mode=WAL");
        db.Exec("PRAGMA synchronous=NORMAL");
        for (const TableSpec& table : Schema()) CreateSqliteTable(db, table);
    }
    SqliteDb db;
};

// The rows the engine's write added, inserted by SQLite in one transaction
// (athletes with their help-table rows, heats, result rows, relay rows).
void PeerWrite(Peer& peer, const TImportGrids& grids, int32_t championship, int run) {
    SqliteDb& db = peer.db;
    // Everything up to the COMMIT at the end is one transaction, as in the engine's write.
    db.Exec("BEGIN");
    // Statements are prepared once and bound again for each row, so the SQL is not parsed per row.
    // Games 14, category 1 and round 1 are written into the texts, and the join in
    // BM_SqliteExportJoin relies on the same values.
    sqlite3_stmt* athlete = db.Prepare(
        "INSERT INTO Athletes(Code, FirstName, Country, LastName, LastFirst, FirstLast, Category) VALUES(?,?,?,?,?,?,1)");
    sqlite3_stmt* findAthlete = db.Prepare("SELECT Code FROM Athletes WHERE LastFirst=?");
    sqlite3_stmt* first = db.Prepare("INSERT INTO FirstNamesHlp VALUES(?)");
    sqlite3_stmt* last = db.Prepare("INSERT INTO LastNamesHlp VALUES(?)");
    sqlite3_stmt* heat = db.Prepare(
        "INSERT INTO ResultsMaster(Games, Championship, Event, Category, Round, HeatGroupNo, DateEvent, Wind)"
        " VALUES(14,?,?,1,1,?,40041,'+0.3')");
    sqlite3_stmt* result = db.Prepare(
        "INSERT INTO ResultsDetails(Games, Championship, Event, Category, Round, HeatGroupNo, Cnt, Position,"
        " Athlete, Country, Score) VALUES(14,?,?,1,1,?,?,?,?,?,?)");
    sqlite3_stmt* relay = db.Prepare(
        "INSERT INTO RelayDetails(Games, Championship, Event, Category, Round, HGNo, Cnt, No, Athlete1, Country1,"
        " Athlete2, Country2, Athlete3, Country3, Athlete4, Country4) VALUES(14,?,?,1,1,?,?,1,?,1,?,1,?,1,?,1)");
    // Gives each run its own range of codes: run 1 begins at 1,000,001 and run 2 at 2,000,001, so
    // codes from different runs do not meet in one file.
    int nextCode = 1000000 * run;
    // Looks an athlete up by "SURNAME, Given" and inserts it when it is missing, together with one
    // row in each of the two name help tables. Returns the code in both cases. 0 can mean "not
    // found" because new codes start above 1,000,000.
    const auto findOrCreate = [&](const std::string& surname, const std::string& firstName) {
        const std::string lastFirst = surname + ", " + firstName;
        // SQLITE_TRANSIENT makes SQLite take its own copy, since the string is a local that ends
        // with this call while the statement lives on.
        sqlite3_bind_text(findAthlete, 1, lastFirst.c_str(), -1, SQLITE_TRANSIENT);
        int code = 0;
        if (sqlite3_step(findAthlete) == SQLITE_ROW) code = sqlite3_column_int(findAthlete, 0);
        // A statement that has returned a row must be reset before it can be bound again; the next
        // lookup would otherwise fail with a misuse error.
        sqlite3_reset(findAthlete);
        if (code) return code;
        code = ++nextCode;
        const std::string firstLast = firstName + ", " + surname;
        sqlite3_bind_int(athlete, 1, code);
        sqlite3_bind_text(athlete, 2, firstName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(athlete, 3, 1);
        sqlite3_bind_text(athlete, 4, surname.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(athlete, 5, lastFirst.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(athlete, 6, firstLast.c_str(), -1, SQLITE_TRANSIENT);
        db.Step(athlete);
        sqlite3_bind_text(first, 1, firstName.c_str(), -1, SQLITE_TRANSIENT);
        db.Step(first);
        sqlite3_bind_text(last, 1, surname.c_str(), -1, SQLITE_TRANSIENT);
        db.Step(last);
        return code;
    };
    std::string currentHeat;
    for (const TResultsGridRow& row : grids.Results) {
        // An empty games cell marks the end of the data, so blank rows at the end of the grid are
        // not inserted. The relay loop below stops the same way.
        if (row[kResGames].empty()) break;
        // A key such as "100M/12" names a heat within the championship. The rows of one heat stand
        // together in the grid, so comparing with the previous key is enough to insert each heat
        // once, before its first result row.
        const std::string key = row[kResEvent] + "/" + row[kResHeat];
        if (key != currentHeat) {
            currentHeat = key;
            sqlite3_bind_int(heat, 1, championship);
            sqlite3_bind_text(heat, 2, row[kResEvent].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(heat, 3, std::stoi(row[kResHeat]));
            db.Step(heat);
        }
        const bool isRelay = row[kResEvent] == "4X100";
        sqlite3_bind_int(result, 1, championship);
        sqlite3_bind_text(result, 2, row[kResEvent].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(result, 3, std::stoi(row[kResHeat]));
        sqlite3_bind_int(result, 4, std::stoi(row[kResCounter]));
        sqlite3_bind_int(result, 5, std::stoi(row[kResRank]));
        // A relay result belongs to a team and stores athlete 0; its members go into RelayDetails
        // below. That 0 matches no athlete, which is why the export query uses a left join there.
        sqlite3_bind_int(result, 6, isRelay ? 0 : findOrCreate(row[kResLast], row[kResFirst]));
        sqlite3_bind_int(result, 7, std::stoi(row[kResCountryCode]));
        sqlite3_bind_text(result, 8, row[kResMark].c_str(), -1, SQLITE_TRANSIENT);
        db.Step(result);
    }
    for (const TRelayGridRow& row : grids.Relays) {
        if (row[kResGames].empty()) break;
        sqlite3_bind_int(relay, 1, championship);
        sqlite3_bind_text(relay, 2, row[kResEvent].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(relay, 3, std::stoi(row[kResHeat]));
        sqlite3_bind_int(relay, 4, std::stoi(row[kRelCounter]));
        // Each member takes three columns, with the surname in the second and the first name in
        // the third. For m = 1 these are kRelMember + 4 and + 5, and the code goes to parameter 6.
        for (int m = 0; m < 4; ++m)
            sqlite3_bind_int(relay, 5 + m,
                             findOrCreate(row[kRelMember + 3 * m + 1], row[kRelMember + 3 * m + 2]));
        db.Step(relay);
    }
    // Finalizing also ends a statement that is still in progress, so none is open when the
    // transaction commits.
    for (sqlite3_stmt* s : {athlete, findAthlete, first, last, heat, result, relay}) sqlite3_finalize(s);
    db.Exec("COMMIT");
}

void BM_SqliteImportWrite(benchmark::State& state) {
    if (lastGrids.Results.empty()) throw std::runtime_error("run BM_ImportParseAndWrite first");
    int run = 0;
    const std::string path = Folder() + "/peer.sqlite";
    std::filesystem::remove(path);
    // Made before the loop, so creating the file and its tables is not timed.
    Peer peer(path);
    for (auto _ : state) {
        ++run;
        // Championships 1001, 1002 and so on keep the keys of heats and results apart, because
        // each iteration inserts the same grids again.
        PeerWrite(peer, lastGrids, 1000 + run, run);
    }
    state.SetLabel("SQLite WAL, synchronous=NORMAL, same tables and indexes, one transaction");
}
BENCHMARK(BM_SqliteImportWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportChampionship(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.lastChampionship) throw std::runtime_error("run BM_ImportParseAndWrite first");
    int total = 0;
    for (auto _ : state)
        total = ExportResults(*session.module, {14, session.lastChampionship, TExportDelimiter::Tab},
                              Folder() + "/export.txt");
    state.counters["lines"] = total + 1;
}
BENCHMARK(BM_ExportChampionship)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same lines from SQLite: the championship's rows with one join of the
// heats, result rows, relay teams and every name, formatted and written.
void BM_SqliteExportJoin(benchmark::State& state) {
    if (lastGrids.Results.empty()) throw std::runtime_error("run BM_ImportParseAndWrite first");
    const std::string path = Folder() + "/peer_export.sqlite";
    std::filesystem::remove(path);
    Peer peer(path);
    // Championship 7 is the code that the INSERT into Championship and the WHERE of the query
    // below use; the three must agree. The rows are written before the loop and are not timed.
    PeerWrite(peer, lastGrids, 7, 1);
    SqliteDb& db = peer.db;
    // The imported rows hold codes only. These few rows give the names, and their codes must match
    // those PeerWrite stores: the query joins games, championship, event, category and round with
    // inner joins, so a missing one would drop its results.
    db.Exec("INSERT INTO Games(Code, Game) VALUES(14, 'Bench games')");
    db.Exec("INSERT INTO Championship(Games, No, Title, Code, SerNo) VALUES(14, 1, 'Bench', 7, 1)");
    db.Exec("INSERT INTO Events(Code, Title, IsRace, IsRelay) VALUES('100M', '100 Metres', 1, 0),"
            " ('4X100', '4 x 100 Metres Relay', 1, 1)");
    db.Exec("INSERT INTO Categories VALUES(1, 'Men')");
    db.Exec("INSERT INTO Rounds VALUES(1, 'FINAL')");
    db.Exec("INSERT INTO Countries(Code, Country, Abbrv) VALUES(1, 'Norway', 'NOR'), (2, 'Sweden', 'SWE'),"
            " (3, 'Finland', 'FIN')");
    // Athletes, countries and relay rows are left joins, so a team result without an athlete and a
    // single result without members both stay. The loop addresses columns by position: 2 to 7
    // describe the heat, 15 is IsRelay, 16 to 23 are the members' names and 24 tells whether a
    // relay row was found.
    sqlite3_stmt* join = db.Prepare(
        "SELECT g.Game, c.Title, k.Category, e.Title, r.Round, m.HeatGroupNo, m.DateEvent, m.Wind,"
        " d.Position, a.FirstName, a.LastName, n.Country, n.Abbrv, d.Score, d.Comments, e.IsRelay,"
        " a1.FirstName, a1.LastName, a2.FirstName, a2.LastName, a3.FirstName, a3.LastName,"
        " a4.FirstName, a4.LastName, x.Cnt"
        " FROM ResultsMaster m JOIN Games g ON g.Code = m.Games JOIN Championship c ON c.Code = m.Championship"
        " JOIN Categories k ON k.Code = m.Category JOIN Events e ON e.Code = m.Event"
        " JOIN Rounds r ON r.Code = m.Round"
        " JOIN ResultsDetails d ON d.Games = m.Games AND d.Championship = m.Championship"
        "  AND d.Category = m.Category AND d.Event = m.Event AND d.Round = m.Round AND d.HeatGroupNo = m.HeatGroupNo"
        " LEFT JOIN Athletes a ON a.Code = d.Athlete LEFT JOIN Countries n ON n.Code = d.Country"
        " LEFT JOIN RelayDetails x ON x.Games = d.Games AND x.Championship = d.Championship"
        "  AND x.Category = d.Category AND x.Event = d.Event AND x.Round = d.Round AND x.HGNo = d.HeatGroupNo"
        "  AND x.Cnt = d.Cnt"
        " LEFT JOIN Athletes a1 ON a1.Code = x.Athlete1 LEFT JOIN Athletes a2 ON a2.Code = x.Athlete2"
        " LEFT JOIN Athletes a3 ON a3.Code = x.Athlete3 LEFT JOIN Athletes a4 ON a4.Code = x.Athlete4"
        " WHERE m.Games = 14 AND m.Championship = 7"
        " ORDER BY m.Games, m.Championship, m.Category, m.Event, m.Round, m.HeatGroupNo, d.Cnt");
    // NULL becomes an empty string. The text is copied because SQLite's pointer is valid only
    // until the next step on the statement.
    const auto text = [&](int column) {
        const unsigned char* t = sqlite3_column_text(join, column);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    int lines = 0;
    for (auto _ : state) {
        // Opened again in each iteration, which empties the file. It is closed at the end of the
        // iteration, so the final flush is part of the time.
        std::ofstream out(Folder() + "/peer_export.txt", std::ios::binary);
        std::string heat, line;
        lines = 0;
        while (sqlite3_step(join) == SQLITE_ROW) {
            if (lines == 0) out << text(0) << '\t' << text(1) << "\r\n", ++lines;
            line = text(2) + '\t' + text(3) + '\t' + text(4) + '\t' + text(5) + '\t' + text(6) + '\t' + text(7);
            // The six heat columns serve both as the printed line and as the test for a new heat.
            // This works because the ORDER BY keeps the rows of a heat together. A blank line
            // precedes every heat but the first.
            if (line != heat) {
                if (!heat.empty()) out << "\r\n", ++lines;
                heat = line;
                out << line << "\r\nRank\tAthlete\tCountry\tMark\tComments\r\n";
                lines += 2;
            }
            std::string athlete = text(9) + " " + text(10);
            // Both names are NULL for a team result, which leaves just the space between them; the
            // country's name then stands in the athlete column.
            if (athlete == " ") athlete = text(11);
            out << text(8) << '\t' << athlete << '\t' << text(12) << '\t' << text(13) << '\t' << text(14) << "\r\n";
            ++lines;
            // The member line is written only for a relay event whose left join found a row. Cnt
            // is part of the join condition, so it is NULL exactly when none was found.
            if (sqlite3_column_int(join, 15) && sqlite3_column_type(join, 24) != SQLITE_NULL) {
                out << '\t' << text(16) << ' ' << text(17) << '\t' << text(18) << ' ' << text(19) << '\t'
                    << text(20) << ' ' << text(21) << '\t' << text(22) << ' ' << text(23) << "\r\n";
                ++lines;
            }
        }
        out << "\r\n";
        ++lines;
        // Rewinds the query so that the next iteration runs it again from the first row.
        sqlite3_reset(join);
    }
    sqlite3_finalize(join);
    state.counters["lines"] = lines;
    state.SetLabel("SQLite WAL, one join of 11 tables, lines formatted and written");
}
BENCHMARK(BM_SqliteExportJoin)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Tested before anything else: the benchmark library does not see the option, and no Session
    // is made that would wipe the folder the first copy is using.
    if (argc == 5 && std::string(argv[1]) == "--copy")
        return SecondCopy(std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]));
    // The link is resolved here, in the first process, to an absolute path, so starting the second
    // copy does not depend on the working directory or on how this program was called.
    thisProgram = std::filesystem::canonical("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    // A local of main, so its destructor stops the engine after the benchmarks have run and before
    // static objects are destroyed.
    Session session;
    theSession = &session;
    const int status = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    // lastGrids is a global and would otherwise keep its contents until after the session has
    // stopped the engine.
    lastGrids = {};
    return status;
}
