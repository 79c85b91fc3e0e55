// The athlete results report's gathering (Show Report up to the preview) for
// an athlete with 1,000 result rows, 200 relays and three related names (two
// recorded as AthleteII of the athlete's relations, one as AthleteI), among
// Scaled(20,000) result rows and Scaled(2,000) relays of other athletes:
//   - Gathering: TAthleteResultsGathering::Gather, the scratch table emptied
//     and filled in one transaction committed with a flush, on the data
//     module's database (encrypted, as the program keeps it);
//   - SqliteInsertSelect: SQLite filling a table of the same shape with the
//     same rows in one transaction: DELETE, then one INSERT ... SELECT over
//     the unions (own results, relays by member slot, both directions of the
//     relation), in a database file with the same tables and indexes, WAL
//     journal, synchronous NORMAL (argument 0) or FULL (argument 1).
// Both gather the same number of rows (the counter "rows").
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/reports/athlete_results_gathering.h"
#include "app/reports/testing/athlete_results_sql.h"
#include "bench_run.h"
#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "results_sqlite.h"

namespace {

using namespace qvx;
using namespace qvx::app;
using namespace qvx::bench;

constexpr int32_t kAthlete = 1;
constexpr const char* kEvents[] = {"100M", "200M", "400M", "800M", "110MH", "LJ", "HJ", "SP"};

struct Result {
    int32_t Games, Championship;
    std::string Event;
    int32_t Category, Round, HeatGroupNo, Cnt, Position;
    // Empty for a relay team's result row, whose athletes are named in the matching Relay instead.
    std::optional<int32_t> Athlete;
    int32_t Country;
    std::string Score;
};
struct Relay {
    int32_t Games, Championship;
    std::string Event;
    int32_t Category, Round, HGNo, Cnt;
    int32_t Athletes[4], Countries[4];
};
struct Relation {
    int32_t AthleteI, AthleteII;
};

struct Rows {
    std::vector<Result> Results;
    std::vector<Relay> Relays;
    // Codes 2, 3 and 4 are the related names, and MakeRows hands out results and relay places to
    // exactly these codes. Changing a pair here means changing the arithmetic there.
    std::vector<Relation> Relations = {{kAthlete, 2}, {kAthlete, 3}, {4, kAthlete}};
};

// Yields codes 100 to 5099 for the non-negative numbers passed in, clear of codes 1 to 4, so a
// background row is never gathered for the athlete by accident. For example, 5003 gives 103.
int32_t Background(int32_t i) { return 100 + i % 5000; }

Rows MakeRows() {
    // Group numbers keep the four sets of rows apart: 1 to 1,000 for the athlete's results, from
    // 10,000 for other results, from 50,000 for the athlete's relays and from 60,000 for other
    // relays. In the first loop the division picks the related code: i = 650 gives 2 + 250 / 200 =
    // 3.
    Rows rows;
    // The athlete's 1,000 results: 400 under its own code, 200 under each related one.
    for (int32_t i = 0; i < 1000; ++i)
        rows.Results.push_back({14 + i % 5, 1 + (i / 5) % 40, kEvents[i % 8], 1, 1 + (i / 200) % 2, i + 1, 1,
                                1 + i % 8, i < 400 ? kAthlete : 2 + (i - 400) / 200, 1 + i % 30, "10.50"});
    // Eight consecutive rows share a group number and differ in Cnt, so the pair is unique for
    // each j: j = 19 gives group 10,002 and Cnt 4.
    for (int32_t j = 0; j < Scaled(20'000); ++j)
        rows.Results.push_back({14 + j % 5, 1 + (j / 5) % 40, kEvents[j % 8], 1, 1, 10'000 + j / 8, 1 + j % 8,
                                1 + j % 8, Background(j), 1 + j % 30, "11.20"});
    // 200 relays with the athlete (or a related name) in each member slot in
    // turn, and their teams' result rows; then relays of others.
    const auto relay = [&](int32_t k, int32_t groupNo, int32_t member) {
        Relay r{14 + k % 5, 1 + (k / 5) % 40, k % 2 ? "4X400" : "4X100", 1, 1, groupNo, 1, {}, {}};
        for (int s = 0; s < 4; ++s) {
            r.Athletes[s] = Background(k * 4 + s);
            r.Countries[s] = 1 + k % 30;
        }
        // Member 0 means that nobody of interest runs, and all four slots keep their background
        // codes. Otherwise k picks the slot: k = 5 replaces index 1, which is stored as Athlete2.
        if (member) r.Athletes[k % 4] = member;
        rows.Relays.push_back(r);
        // The team's row repeats the relay's games, championship, event, category, round, group
        // and Cnt, so the two can be matched. It carries no athlete, which leaves the relay slots
        // as the only place where the member appears.
        rows.Results.push_back({r.Games, r.Championship, r.Event, 1, 1, groupNo, 1, 1 + k % 8, std::nullopt,
                                1 + k % 30, "3:01.10"});
    };
    // The first 100 relays use the athlete's own code and the rest cycle through the related ones:
    // k = 100 gives 3, 101 gives 4 and 102 gives 2.
    for (int32_t k = 0; k < 200; ++k) relay(k, 50'000 + k, k < 100 ? kAthlete : 2 + k % 3);
    for (int32_t m = 0; m < Scaled(2'000); ++m) relay(m, 60'000 + m, 0);
    return rows;
}

// The process id keeps simultaneous runs out of each other's files. An unset or empty TMPDIR falls
// back to /tmp. Main deletes the whole folder at the end, so nothing else should be kept in it.
std::string Folder() {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/qvx_report_gathering_bench_" +
           std::to_string(::getpid());
}

// A new, empty database file's path.
std::string NewFile(const std::string& name) {
    std::filesystem::create_directories(Folder());
    // The side files go too, because SQLite would otherwise find a leftover journal or WAL beside
    // the new database. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(Folder() + "/" + name + suffix);
    return Folder() + "/" + name;
}

// ---------------------------------------------------------------- ours

struct Ours {
    // The engine must run before the data module is made, and the tables must be open before they
    // are filled. The destructor undoes these steps in reverse.
    Ours(const Rows& rows) {
        StartEngine();
        module = std::make_unique<TDataMDL>();
        const std::string file = NewFile("results.kvb");
        module->CreateDatabaseFile(file, SecretBuffer(kDefaultDatabasePassword));
        module->Connect(file, SecretBuffer(kDefaultDatabasePassword));
        module->OpenTables();
        module->QVXDatabase1().StartTransaction();
        TQVXTable& results = module->ResultsDetails();
        // This table and the relay table are unlinked from their master before filling, since each
        // row sets its own linking fields.
        results.SetMasterSource(nullptr);
        for (const Result& r : rows.Results) {
            results.Append();
            results.FieldByName("Games").SetAsInteger(r.Games);
            results.FieldByName("Championship").SetAsInteger(r.Championship);
            results.FieldByName("Event").SetAsString(r.Event);
            results.FieldByName("Category").SetAsInteger(r.Category);
            results.FieldByName("Round").SetAsInteger(r.Round);
            results.FieldByName("HeatGroupNo").SetAsInteger(r.HeatGroupNo);
            results.FieldByName("Cnt").SetAsInteger(r.Cnt);
            results.FieldByName("Position").SetAsInteger(r.Position);
            // A relay team's row leaves the field unassigned, the counterpart of the NULL bound on
            // the SQLite side.
            if (r.Athlete) results.FieldByName("Athlete").SetAsInteger(*r.Athlete);
            results.FieldByName("Country").SetAsInteger(r.Country);
            results.FieldByName("Score").SetAsString(r.Score);
            results.Post();
        }
        TQVXTable& relays = module->RelayDetails();
        relays.SetMasterSource(nullptr);
        for (const Relay& r : rows.Relays) {
            relays.Append();
            relays.FieldByName("Games").SetAsInteger(r.Games);
            relays.FieldByName("Championship").SetAsInteger(r.Championship);
            relays.FieldByName("Event").SetAsString(r.Event);
            relays.FieldByName("Category").SetAsInteger(r.Category);
            relays.FieldByName("Round").SetAsInteger(r.Round);
            relays.FieldByName("HGNo").SetAsInteger(r.HGNo);
            relays.FieldByName("Cnt").SetAsInteger(r.Cnt);
            for (int s = 0; s < 4; ++s) {
                relays.FieldByName("Athlete" + std::to_string(s + 1)).SetAsInteger(r.Athletes[s]);
                relays.FieldByName("Country" + std::to_string(s + 1)).SetAsInteger(r.Countries[s]);
            }
            relays.Post();
        }
        TQVXTable& relations = module->AthletesRel();
        for (const Relation& r : rows.Relations) {
            relations.Append();
            relations.FieldByName("AthleteI").SetAsInteger(r.AthleteI);
            relations.FieldByName("AthleteII").SetAsInteger(r.AthleteII);
            relations.Post();
        }
        // The load is one transaction, ended here before the gathering is created, so that Gather
        // can run its own.
        module->QVXDatabase1().Commit(true);
        gathering = std::make_unique<TAthleteResultsGathering>(module.get(), *module);
        gathering->Open();
    }
    // The gathering was given the module by pointer and reference, so it is closed and destroyed
    // first. The engine stops only when the module is gone.
    ~Ours() {
        gathering->Close();
        gathering.reset();
        module.reset();
        StopEngine();
    }

    std::unique_ptr<TDataMDL> module;
    std::unique_ptr<TAthleteResultsGathering> gathering;
};

// ---------------------------------------------------------------- SQLite

// The rows of the report as the tests' oracle states them, every choice
// open but the athlete.
std::string InsertSelect() {
    // INSERT ... SELECT pairs columns by position, so this list must keep the order and number of
    // the columns that AthleteResultsSql selects.
    return "INSERT INTO AthletesResultsTemp(Athlete, Games, Championship, Event, Category, Round, HeatGroupNo,"
           " Cnt, Position, Country, Score, Comments, AthleteII) " +
           qvx::app::testing::AthleteResultsSql();
}

struct Peer {
    // Each synchronous setting has its own file, so both peers can stay open side by side.
    Peer(const Rows& rows, bool full) : db(NewFile(full ? "peer_full.sqlite" : "peer_normal.sqlite")) {
        db.Exec("PRAGMA journal_mode=WAL");
        // In WAL mode, FULL syncs the log at each commit while NORMAL leaves that to checkpoints,
        // so the two settings bracket the cost of a durable commit. The setting belongs to the
        // connection, which db keeps for the peer's lifetime.
        db.Exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        for (const char* table : {"ResultsDetails", "RelayDetails", "AthletesRel", "AthletesResultsTemp"})
            CreateSqliteTable(db, FindTable(table));
        db.Exec("BEGIN");
        sqlite3_stmt* result = db.Prepare(
            "INSERT INTO ResultsDetails(Games, Championship, Event, Category, Round, HeatGroupNo, Cnt, Position,"
            " Athlete, Country, Score) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
        for (const Result& r : rows.Results) {
            sqlite3_bind_int(result, 1, r.Games);
            sqlite3_bind_int(result, 2, r.Championship);
            // SQLITE_STATIC makes SQLite use the string in place without copying it. That holds
            // here because the row outlives the step that reads it.
            sqlite3_bind_text(result, 3, r.Event.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(result, 4, r.Category);
            sqlite3_bind_int(result, 5, r.Round);
            sqlite3_bind_int(result, 6, r.HeatGroupNo);
            sqlite3_bind_int(result, 7, r.Cnt);
            sqlite3_bind_int(result, 8, r.Position);
            // SQLite keeps bindings from one execution to the next, so a missing athlete has to be
            // bound as NULL; otherwise the previous row's athlete would be stored again.
            if (r.Athlete)
                sqlite3_bind_int(result, 9, *r.Athlete);
            else
                sqlite3_bind_null(result, 9);
            sqlite3_bind_int(result, 10, r.Country);
            sqlite3_bind_text(result, 11, r.Score.c_str(), -1, SQLITE_STATIC);
            db.Step(result);
        }
        sqlite3_finalize(result);
        // No is a constant 1 in the SQL and takes no parameter, so the four slots start right
        // after Cnt, at parameter 8.
        sqlite3_stmt* relay = db.Prepare(
            "INSERT INTO RelayDetails(Games, Championship, Event, Category, Round, HGNo, Cnt, No, Athlete1,"
            " Country1, Athlete2, Country2, Athlete3, Country3, Athlete4, Country4)"
            " VALUES(?,?,?,?,?,?,?,1,?,?,?,?,?,?,?,?)");
        for (const Relay& r : rows.Relays) {
            sqlite3_bind_int(relay, 1, r.Games);
            sqlite3_bind_int(relay, 2, r.Championship);
            sqlite3_bind_text(relay, 3, r.Event.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(relay, 4, r.Category);
            sqlite3_bind_int(relay, 5, r.Round);
            sqlite3_bind_int(relay, 6, r.HGNo);
            sqlite3_bind_int(relay, 7, r.Cnt);
            for (int s = 0; s < 4; ++s) {
                // Each slot takes two neighbouring parameters: s = 0 fills 8 and 9, s = 3 fills 14
                // and 15.
                sqlite3_bind_int(relay, 8 + 2 * s, r.Athletes[s]);
                sqlite3_bind_int(relay, 9 + 2 * s, r.Countries[s]);
            }
            db.Step(relay);
        }
        sqlite3_finalize(relay);
        for (const Relation& r : rows.Relations)
            db.Exec("INSERT INTO AthletesRel(AthleteI, AthleteII) VALUES(" + std::to_string(r.AthleteI) + ", " +
                    std::to_string(r.AthleteII) + ")");
        db.Exec("COMMIT");
        // Runs after the load and before the statement is prepared, so the planner chooses its
        // plan from statistics of the filled tables.
        db.Exec("ANALYZE");
        gather = db.Prepare(InsertSelect());
        // Bound once; the value stays in place for every later Gather.
        sqlite3_bind_int(gather, 1, kAthlete);
    }
    // The destructor body runs before the members are destroyed, so the statement is finalized
    // while its connection is still open.
    ~Peer() { sqlite3_finalize(gather); }

    // Emptying and refilling share one transaction, so each call pays for a single commit and ends
    // with the same rows however often it is repeated.
    int64_t Gather() {
        db.Exec("BEGIN");
        db.Exec("DELETE FROM AthletesResultsTemp");
        db.Step(gather);
        db.Exec("COMMIT");
        // sqlite3_changes reports the latest INSERT, UPDATE or DELETE and is not altered by
        // COMMIT, so this is the number of rows inserted, not the number deleted.
        return sqlite3_changes(db.Db);
    }

    SqliteDb db;
    sqlite3_stmt* gather = nullptr;
};

// Both engines load this one object, which keeps their contents identical.
const Rows& TheRows() {
    static const Rows rows = MakeRows();
    return rows;
}

// Made at the first run of a case and kept until the end (the cases are run
// several times to settle their iteration counts).
std::unique_ptr<Ours> ours;
// Indexed by the benchmark argument: 0 for NORMAL, 1 for FULL.
std::unique_ptr<Peer> peers[2];

void Gathering(benchmark::State& state) {
    // Building and filling the database happens before the timed loop. GatheringEmptyingOnly uses
    // the same object, so whichever case comes first creates it.
    if (!ours) ours = std::make_unique<Ours>(TheRows());
    const TAthleteResultsChoices choices{std::to_string(kAthlete)};
    for (auto _ : state) {
        // Gather answers with a text, and anything but an empty one marks the case as failed, so a
        // refusal does not pass for a fast result.
        if (!ours->gathering->Gather(choices, nullptr).empty()) state.SkipWithError("refused");
    }
    // Counted from the scratch table as the last pass left it, for comparison with the SQLite
    // counter of the same name.
    state.counters["rows"] = ours->gathering->Scratch().RecordCount();
    state.SetLabel("data module's database file (Rijndael-256 pages), one transaction, commit with flush");
}

// Step 1 alone: the scratch table emptied (no athlete chosen).
void GatheringEmptyingOnly(benchmark::State& state) {
    if (!ours) ours = std::make_unique<Ours>(TheRows());
    for (auto _ : state) ours->gathering->Gather({}, nullptr);
    state.SetLabel("the scratch table emptied and reopened");
}

void SqliteInsertSelect(benchmark::State& state) {
    const bool full = state.range(0) == 1;
    if (!peers[full]) peers[full] = std::make_unique<Peer>(TheRows(), full);
    int64_t rows = 0;
    for (auto _ : state) rows = peers[full]->Gather();
    state.counters["rows"] = double(rows);
    state.SetLabel(full ? "SQLite file, WAL, synchronous=FULL, same indexes, ANALYZE; DELETE + INSERT...SELECT"
                        : "SQLite file, WAL, synchronous=NORMAL, same indexes, ANALYZE; DELETE + INSERT...SELECT");
}

// These cases go by wall-clock time, because waiting for the disk during a flush uses hardly any
// CPU time and would otherwise be left out.
BENCHMARK(Gathering)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GatheringEmptyingOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SqliteInsertSelect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const int status = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    // The databases are closed here and not by static destruction, so the engine stops while main
    // is still running and the files are released before their folder is deleted. The status is
    // kept until then, so a failed run also cleans up.
    ours.reset();
    peers[0].reset();
    peers[1].reset();
    std::filesystem::remove_all(Folder());
    return status;
}
