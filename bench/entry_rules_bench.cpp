// The results-entry rules on a results database of Scaled(50,000) athletes
// and Scaled(500,000) result rows (the sample generator's), each beside
// SQLite doing the same on the same rows in the same run:
//   - Keystroke: an incremental search of the athlete combo: the mirror
//     (AthletesSorted, in memory, case-insensitive index ByLastFirst) stands
//     on the first name at or after the typed text and says whether it
//     begins with it; SQLite: the same rows in an in-memory table with a
//     NOCASE index, SELECT ... WHERE LastFirst >= ?1 ORDER BY LastFirst
//     LIMIT 1.
//   - PostOnTab: a new row of a new heat posted by Tab into its comments
//     (Add New Results' rule: post, then the event's relay flag); SQLite: an
//     INSERT of the same row, autocommit, into ResultsDetails with the same
//     four indexes.
//   - PostInResults: a new row of a stored heat posted in the Results window
//     (its rule: the row stored only under a stored heat, the check and the
//     insert one step for other sessions): argument 0 with the heat not
//     being edited (check and insert in one transaction), 1 with the heat
//     being edited (its record lock held: the plain post). SQLite's peer is
//     SqlitePostOnTab's autocommit INSERT.
//   - CommentShownThenEdited: an athlete's comment read as the Athletes
//     window shows it, then an edit begun and cancelled: argument 0 without
//     the check that the record is still stored as shown, 1 with it (its
//     BLOB values compared by their bytes).
//   - RowEdited: a stored row's mark changed as the results windows change
//     it (the edit begins: the row read again under its lock and compared
//     with the row shown; the mark set; the row posted); SQLite: an UPDATE
//     of the row's mark by its key, autocommit.
//   - EventsGuard: the Events delete guard for an event without heats (the
//     worst case: every games series visited) and with heats; the walk of
//     every heat the guard replaced, for reference; SQLite: SELECT 1 FROM
//     ResultsMaster WHERE Event=?1 LIMIT 1 (a scan: no index leads with
//     Event, as in the engine).
//   - MirrorSync: what an athlete combo's search costs first to keep the
//     mirror in step with other instances: argument 0 while the file stands
//     (the change counter read), 1 after a commit of this process (the
//     counter moved: the table's row count and highest code against the
//     mirror's), 2 the whole comparison of the mirror with the table that a
//     deletion by another instance makes (for reference).
//   - WindowOpened: what a window's opening reads again of the shared tables
//     it shows (read_again.h's ReadAgainShared): argument 0 the Athletes
//     window's (Athletes, Countries, Categories and the two name lists), 1
//     View Results over the heats of the first games series found by a
//     search (a range), 2 over every heat of category 1 (a record filter over
//     all heats: the widest set a search fills again).
//   - RowAthleteShown: a result row's athlete shown in the results windows'
//     athlete box (the combo over the mirror, whose list search puts the
//     mirror in step): argument 0 an athlete the mirror holds (the mirror
//     looked at once, nothing more); 1 a code no athlete has while the file
//     stands (looked at, the change counter read, looked at again); 2 an
//     athlete added to the table since the mirror was last in step, as
//     another instance adds one (looked at, the mirror put in step, looked
//     at again); SQLite: the athlete's LastFirst by code from the mirror's
//     rows in its memory.
// SQLite runs on a file of its own (WAL, synchronous=NORMAL: its strongest
// ordinary setup for many small commits), 64 MiB page cache.
// The database is made once and kept under $TMPDIR (QVX_BENCH_KEEP=0 makes it
// anew; a copy of the start-up benchmark's database is taken when there is
// one); QVX_BENCH_DIVIDE shrinks the sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QtWidgets/QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/core/athletes_mirror.h"
#include "app/core/athletes_mirror_sync.h"
#include "app/core/data_module.h"
#include "app/core/database_password.h"
#include "app/core/delete_guards.h"
#include "app/core/heat_deletion.h"
#include "app/core/heat_entry.h"
#include "app/core/live_settings.h"
#include "app/core/name_search.h"
#include "app/core/own_table.h"
#include "app/core/read_again.h"
#include "app/core/results_search.h"
#include "app/core/startup.h"
#include "app/core/testing/sample_database.h"
#include "app_sample.h"
#include "bench_run.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "platform/ui/lookup_combo.h"
#include "results_sqlite.h"

namespace {

using namespace qvx;
using namespace qvx::app;
using namespace qvx::bench;

std::string Folder(const char* name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/" + name + "_" +
           std::to_string(Scaled(50'000)) + "_" + std::to_string(Scaled(500'000));
}

TAppPaths Paths() { return TAppPaths(".", Folder("qvx_entry_rules_bench")); }
std::string SqliteFile() { return Paths().DataDir() + "/results.sqlite"; }

void MakeSample() {
    const TAppPaths paths = Paths();
    if (KeepSampleFolder(paths)) return;
    const std::string startupCopy = Folder("qvx_app_startup_bench") + "/Velkaro.kvb";
    if (std::filesystem::exists(startupCopy)) {
        std::filesystem::copy_file(startupCopy, paths.DatabaseFile());
        return;
    }
    const testing::TSampleOptions options = AppSampleOptions();
    std::fprintf(stderr, "making the sample database in %s ...\n", paths.DataDir().c_str());
    const std::string temporary = paths.DatabaseFile() + ".making";
    TDataMDL module;
    testing::MakeSampleDatabase(module, temporary, SecretBuffer(kDefaultDatabasePassword), options);
    std::filesystem::rename(temporary, paths.DatabaseFile());
    std::filesystem::remove(temporary + "-journal");
}

// The heats and result rows copied into SQLite with the same indexes.
void CopyTable(SqliteDb& db, const char* name) {
    const TableSpec& spec = FindTable(name);
    CreateSqliteTable(db, spec);
    sqlite3_stmt* insert = db.Prepare(InsertSql(spec));
    TOwnTable table(name, "key");
    for (table->First(); !table->Eof(); table->Next()) {
        int column = 1;
        for (const FieldSpec& f : spec.Fields) {
            const TField& field = table->FieldByName(f.Name);
            if (field.IsNull() || f.Kind == FieldKind::Memo || f.Kind == FieldKind::Graphic) {
                sqlite3_bind_null(insert, column++);
            } else if (f.Kind == FieldKind::Date) {
                sqlite3_bind_double(insert, column++, field.AsFloat());
            } else if (f.Kind == FieldKind::Boolean) {
                sqlite3_bind_int(insert, column++, field.AsBoolean() ? 1 : 0);
            } else if (f.Kind == FieldKind::FixedChar || f.Kind == FieldKind::String) {
                const std::string text = field.AsString();
                sqlite3_bind_text(insert, column++, text.data(), int(text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int(insert, column++, field.AsInteger());
            }
        }
        db.Step(insert);
    }
    sqlite3_finalize(insert);
}

void MakeSqlite() {
    if (std::filesystem::exists(SqliteFile())) return;
    const std::string making = SqliteFile() + ".making";
    std::filesystem::remove(making);
    {
        SqliteDb db(making);
        db.Exec("PRAGMA journal_mode=DELETE");
        db.Exec("BEGIN");
        CopyTable(db, "ResultsMaster");
        CopyTable(db, "ResultsDetails");
        db.Exec("COMMIT");
    }
    std::filesystem::rename(making, SqliteFile());
}

// One started program for all cases (the start is the start-up benchmark's).
struct Program {
    Program() {
        StartEngine();
        MakeSample();
        module = std::make_unique<TDataMDL>();
        const TStartupOutcome outcome =
            RunStartup(*module, Paths(), SecretBuffer(kDefaultDatabasePassword));
        if (!outcome.Succeeded()) throw std::runtime_error(outcome.Error);
        MakeSqlite();
        sqlite = std::make_unique<SqliteDb>(SqliteFile());
        sqlite->Exec("PRAGMA journal_mode=WAL");
        sqlite->Exec("PRAGMA synchronous=NORMAL");
        sqlite->Exec("PRAGMA cache_size=-65536");
        // The mirror's rows in SQLite's memory, as the program keeps them.
        sqlite->Exec("ATTACH ':memory:' AS mem");
        sqlite->Exec("CREATE TABLE mem.AthletesSorted(code INTEGER PRIMARY KEY, firstLast CHAR(50), "
                     "LastFirst CHAR(50))");
        sqlite->Exec("CREATE INDEX mem.ByLastFirst ON AthletesSorted(LastFirst COLLATE NOCASE)");
        sqlite3_stmt* insert = sqlite->Prepare("INSERT INTO mem.AthletesSorted VALUES(?,?,?)");
        sqlite->Exec("BEGIN");
        TQVXTable& mirror = module->MySQLMemTable();
        for (mirror.First(); !mirror.Eof(); mirror.Next()) {
            const std::string firstLast = mirror.FieldByName("firstLast").AsString();
            const std::string lastFirst = mirror.FieldByName("LastFirst").AsString();
            sqlite3_bind_int(insert, 1, mirror.FieldByName("code").AsInteger());
            sqlite3_bind_text(insert, 2, firstLast.data(), int(firstLast.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, lastFirst.data(), int(lastFirst.size()), SQLITE_TRANSIENT);
            sqlite->Step(insert);
            // Typed texts: the first one to four letters of every 97th name, in lower case.
            if (typed.size() < 4000 && mirror.RecNo() % 97 == 0)
                typed.push_back(AnsiLowerCaseCopy(lastFirst.substr(0, 1 + typed.size() % 4)));
        }
        sqlite->Exec("COMMIT");
        sqlite3_finalize(insert);
    }
    ~Program() {
        sqlite.reset();
        module.reset();
        StopEngine();
    }
    static std::string AnsiLowerCaseCopy(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    }
    // Made at the first use; freed by main before the process exits (the
    // engine's per-thread lock lists are gone by the time static objects die).
    static std::unique_ptr<Program>& Instance() {
        static std::unique_ptr<Program> program;
        return program;
    }
    static Program& Get() {
        if (!Instance()) Instance() = std::make_unique<Program>();
        return *Instance();
    }

    std::unique_ptr<TDataMDL> module;
    std::unique_ptr<SqliteDb> sqlite;
    std::vector<std::string> typed;
};

const char* kSqliteSetup = "SQLite: WAL, synchronous=NORMAL, 64 MiB cache; mirror in :memory:";

// ---------------------------------------------------------------- keystroke

void BM_Keystroke(benchmark::State& state) {
    Program& p = Program::Get();
    TQVXTable& mirror = p.module->MySQLMemTable();
    size_t i = 0, begins = 0;
    for (auto _ : state) {
        const TNearestName nearest = SeekNearestName(mirror, "LastFirst", p.typed[i++ % p.typed.size()]);
        begins += nearest.BeginsWithText;
    }
    state.counters["found"] = double(begins) / double(std::max<size_t>(1, i));
}

void BM_SqliteKeystroke(benchmark::State& state) {
    Program& p = Program::Get();
    sqlite3_stmt* seek = p.sqlite->Prepare(
        "SELECT code, LastFirst FROM mem.AthletesSorted WHERE LastFirst >= ?1 COLLATE NOCASE "
        "ORDER BY LastFirst COLLATE NOCASE LIMIT 1");
    size_t i = 0, begins = 0;
    for (auto _ : state) {
        const std::string& text = p.typed[i++ % p.typed.size()];
        sqlite3_bind_text(seek, 1, text.data(), int(text.size()), SQLITE_STATIC);
        if (sqlite3_step(seek) == SQLITE_ROW)
            begins += sqlite3_strnicmp(reinterpret_cast<const char*>(sqlite3_column_text(seek, 1)),
                                       text.c_str(), int(text.size())) == 0;
        sqlite3_reset(seek);
    }
    sqlite3_finalize(seek);
    state.counters["found"] = double(begins) / double(std::max<size_t>(1, i));
    state.SetLabel(kSqliteSetup);
}

// ---------------------------------------------------------------- post on Tab

// Add New Results' rules on a new heat in a games series of its own, so its
// rows are new keys among the stored ones: rows a run that stopped half-way
// left under it are deleted first, and the rows typed when it goes.
class TBenchHeatEntry {
  public:
    TBenchHeatEntry(TDataMDL& module, const THeatKey& heat) : entry_(module, settings_) {
        entry_.Opened();
        PutHeatKey(module.ResultsMaster(), heat);
        DeleteHeatRows(module, heat);
    }
    ~TBenchHeatEntry() {
        try {
            entry_.CancelResults();
            entry_.Closed();
        } catch (...) {
            // The next run deletes what is left.
        }
    }
    TNewHeatEntry& Entry() { return entry_; }

  private:
    TLiveSettings settings_;
    TNewHeatEntry entry_;
};

// A heat of the relay event.
const THeatKey kBenchHeat{900, 1, 1, "4X100", 1, 1};

// Times post() of a new row typed (not timed) into the rows, numbered 1, 2, ...
template <class Post>
void TimeRowPosts(benchmark::State& state, TQVXTable& rows, Post post) {
    int32_t cnt = 0;
    for (auto _ : state) {
        ++cnt;
        state.PauseTiming();
        rows.Append();
        rows.FieldByName("Cnt").SetAsInteger(cnt);
        rows.FieldByName("Position").SetAsInteger(cnt);
        rows.FieldByName("Athlete").SetAsInteger(1 + cnt % 1000);
        rows.FieldByName("Country").SetAsInteger(1 + cnt % 40);
        rows.FieldByName("Score").SetAsString("39.87");
        state.ResumeTiming();
        post();
    }
}

void BM_PostOnTab(benchmark::State& state) {
    Program& p = Program::Get();
    TBenchHeatEntry heat(*p.module, kBenchHeat);
    TNewHeatEntry& entry = heat.Entry();
    TimeRowPosts(state, p.module->ResultsDetails(), [&entry] { benchmark::DoNotOptimize(entry.CommentsTabbed()); });
}

void BM_SqlitePostOnTab(benchmark::State& state) {
    Program& p = Program::Get();
    sqlite3_stmt* insert = p.sqlite->Prepare(
        "INSERT INTO ResultsDetails(Games, Championship, Event, Category, Round, HeatGroupNo, Cnt, "
        "Position, Athlete, Country, Score) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    p.sqlite->Exec("DELETE FROM ResultsDetails WHERE Games = 900");
    int32_t cnt = 0;
    for (auto _ : state) {
        ++cnt;
        sqlite3_bind_int(insert, 1, kBenchHeat.Games);
        sqlite3_bind_int(insert, 2, kBenchHeat.Championship);
        sqlite3_bind_text(insert, 3, kBenchHeat.Event.data(), int(kBenchHeat.Event.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, kBenchHeat.Category);
        sqlite3_bind_int(insert, 5, kBenchHeat.Round);
        sqlite3_bind_int(insert, 6, kBenchHeat.HeatGroupNo);
        sqlite3_bind_int(insert, 7, cnt);
        sqlite3_bind_int(insert, 8, cnt);
        sqlite3_bind_int(insert, 9, 1 + cnt % 1000);
        sqlite3_bind_int(insert, 10, 1 + cnt % 40);
        sqlite3_bind_text(insert, 11, "39.87", 5, SQLITE_STATIC);
        p.sqlite->Step(insert);
    }
    sqlite3_finalize(insert);
    p.sqlite->Exec("DELETE FROM ResultsDetails WHERE Games = 900");
    state.SetLabel(kSqliteSetup);
}

// A stored heat of a games series of its own for PostInResults.
const THeatKey kStoredBenchHeat{901, 1, 1, "100M", 1, 1};

void BM_PostInResults(benchmark::State& state) {
    Program& p = Program::Get();
    TQVXTable& heats = p.module->ResultsMaster();
    TQVXTable& rows = p.module->ResultsDetails();
    DeleteHeatRows(*p.module, kStoredBenchHeat);  // left by a run that stopped half-way
    {
        TOwnTable stored("ResultsMaster", "key");
        if (!stored->FindKey(kStoredBenchHeat.Values())) {
            stored->Append();
            PutHeatKey(*stored, kStoredBenchHeat);
            stored->Post();
        }
    }
    heats.CancelRange();
    heats.FindKey(kStoredBenchHeat.Values());
    TStoredHeatEdit edit(*p.module);
    edit.Opened();
    if (state.range(0) == 1) heats.Edit();
    TimeRowPosts(state, rows, [&rows] { rows.Post(); });
    // After the loop: not timed.
    edit.DropChanges();
    edit.Closed();
    state.counters["rows"] = double(DeleteHeatRows(*p.module, kStoredBenchHeat));
    TOwnTable stored("ResultsMaster", "key");
    if (stored->FindKey(kStoredBenchHeat.Values())) stored->Delete();
}

// ---------------------------------------------------------------- a stored row edited

// A row of its own heat, stored once, stands in the shared ResultsDetails;
// each iteration changes its mark as the results windows do: the edit
// begins (the row read again under its lock and compared with the row
// shown), the mark is set, the row posted.
const THeatKey kEditedHeat{902, 1, 1, "100M", 1, 1};

void BM_RowEdited(benchmark::State& state) {
    Program& p = Program::Get();
    TBenchHeatEntry heat(*p.module, kEditedHeat);
    TQVXTable& rows = p.module->ResultsDetails();
    rows.Append();
    rows.FieldByName("Cnt").SetAsInteger(1);
    rows.FieldByName("Country").SetAsInteger(1);
    rows.FieldByName("Score").SetAsString("10.00");
    rows.Post();
    int64_t n = 0;
    for (auto _ : state) {
        rows.Edit();
        rows.FieldByName("Score").SetAsString(++n % 2 ? "10.01" : "10.00");
        rows.Post();
    }
}

// An athlete's comment shown as the Athletes window's memo box shows it (the
// value read through a read stream), then an edit begun and cancelled, on the
// athletes that have a comment in turn (the move to the next one timed alike in
// both): argument 0 on a table that edits the record as it stands, 1 on one
// that refuses a record no longer stored as shown (the data module's: the
// comment read is noted, and the edit reads the comment stored again and
// compares it).
void BM_CommentShownThenEdited(benchmark::State& state) {
    Program::Get();
    TOwnTable athletes("Athletes", "key");
    athletes->RefusesChangedRecord = state.range(0) == 1;
    TField& comments = athletes->FieldByName("Comments");
    // The next athlete with a comment (whether there is one is the record's
    // null flag, read without the value).
    const auto next = [&] {
        for (int passes = 0; passes < 2; ++passes) {
            for (athletes->Next(); !athletes->Eof(); athletes->Next())
                if (!comments.IsNull()) return true;
            athletes->First();
            if (!comments.IsNull()) return true;
        }
        return false;
    };
    athletes->First();
    if (comments.IsNull() && !next()) return state.SkipWithError("no athlete has a comment");
    int64_t shown = 0;
    for (auto _ : state) {
        shown += static_cast<int64_t>(comments.AsString().size());
        athletes->Edit();
        athletes->Cancel();
        next();
    }
    state.counters["bytes"] = double(shown) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_SqliteRowEdited(benchmark::State& state) {
    Program& p = Program::Get();
    p.sqlite->Exec("DELETE FROM ResultsDetails WHERE Games = 902");
    p.sqlite->Exec(
        "INSERT INTO ResultsDetails(Games, Championship, Event, Category, Round, HeatGroupNo, Cnt, Country, "
        "Score) VALUES(902, 1, '100M', 1, 1, 1, 1, 1, '10.00')");
    sqlite3_stmt* update = p.sqlite->Prepare(
        "UPDATE ResultsDetails SET Score = ? WHERE Games = 902 AND Championship = 1 AND Category = 1 AND "
        "Event = '100M' AND Round = 1 AND HeatGroupNo = 1 AND Cnt = 1");
    int64_t n = 0;
    for (auto _ : state) {
        sqlite3_bind_text(update, 1, ++n % 2 ? "10.01" : "10.00", 5, SQLITE_STATIC);
        p.sqlite->Step(update);
    }
    sqlite3_finalize(update);
    p.sqlite->Exec("DELETE FROM ResultsDetails WHERE Games = 902");
    state.SetLabel(kSqliteSetup);
}

// ---------------------------------------------------------------- Events guard

// Argument 0: an event without heats; 1: the first event of the sample.
void BM_EventsGuard(benchmark::State& state) {
    Program::Get();
    const char* event = state.range(0) == 0 ? "NOSUCH" : "100M";
    bool refused = false;
    for (auto _ : state) refused = GuardEventDeletion(event).has_value();
    state.counters["refused"] = refused;
}

// The walk of every heat through the shared component the guard replaced.
void BM_EventsGuardEveryHeat(benchmark::State& state) {
    Program& p = Program::Get();
    TQVXTable& heats = p.module->ResultsMaster();
    int32_t visited = 0;
    for (auto _ : state) {
        visited = 0;
        bool found = false;
        for (heats.First(); !heats.Eof() && !found; heats.Next()) {
            found = heats.FieldByName("Event").AsString() == "NOSUCH";
            ++visited;
        }
    }
    state.counters["heats"] = visited;
}

void BM_SqliteEventsGuard(benchmark::State& state) {
    Program& p = Program::Get();
    const char* event = state.range(0) == 0 ? "NOSUCH" : "100M";
    sqlite3_stmt* probe = p.sqlite->Prepare("SELECT 1 FROM ResultsMaster WHERE Event=?1 LIMIT 1");
    bool refused = false;
    for (auto _ : state) {
        sqlite3_bind_text(probe, 1, event, -1, SQLITE_STATIC);
        refused = sqlite3_step(probe) == SQLITE_ROW;
        sqlite3_reset(probe);
    }
    sqlite3_finalize(probe);
    state.counters["refused"] = refused;
    state.SetLabel(kSqliteSetup);
}

// ---------------------------------------------------------------- mirror sync

void BM_MirrorSync(benchmark::State& state) {
    Program& p = Program::Get();
    TAthletesMirrorSync sync(*p.module);
    sync.Sync();
    TOwnTable countries("Countries", "key");
    int64_t looked = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            state.PauseTiming();
            // A commit of this process: the first country's comments changed.
            countries->First();
            countries->Edit();
            countries->FieldByName("Comments").SetAsString(std::to_string(looked));
            countries->Post();
            state.ResumeTiming();
        }
        if (state.range(0) == 2) {
            TOwnTable athletes("Athletes", "key");
            benchmark::DoNotOptimize(TAthletesMirror(p.module->MySQLMemTable()).Merge(*athletes));
            ++looked;
        } else {
            looked += sync.Sync();
        }
    }
    state.counters["looked"] = double(looked) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["athletes"] = double(p.module->MySQLMemTable().RecordCount());
}

// ---------------------------------------------------------------- a window opened

void BM_WindowOpened(benchmark::State& state) {
    Program& p = Program::Get();
    TDataMDL& module = *p.module;
    TResultsSearch search(module);
    std::vector<TDataSet*> shown;
    if (state.range(0) == 0) {
        for (const char* table : {"Athletes", "Countries", "Categories", "FirstNamesHlp", "LastNamesHlp"})
            shown.push_back(&module.Table(table));
    } else {
        THeatSelection selection;
        TOwnTable heats("ResultsMaster", "key");
        heats->First();
        if (state.range(0) == 1)
            selection.Games = heats->FieldByName("Games").AsInteger();
        else
            selection.Category = 1;
        if (search.Select(selection)) throw std::runtime_error("no heats to view");
        shown = {&module.ResultsMaster(), &module.ResultsDetails()};
        state.counters["heats"] = double(module.ResultsMaster().RecordCount());
    }
    for (auto _ : state) ReadAgainShared(module, shown);
    search.Closed();
}

// ---------------------------------------------------------------- a row's athlete shown

// Every 97th athlete of the mirror, the codes a row may show.
std::vector<int32_t> MirroredCodes(TQVXTable& mirror) {
    std::vector<int32_t> codes;
    for (mirror.First(); !mirror.Eof(); mirror.Next())
        if (mirror.RecNo() % 97 == 0) codes.push_back(mirror.FieldByName("code").AsInteger());
    return codes;
}

// An athlete added through a component of its own (a commit, as another
// instance's); returns its code.
int32_t AddBenchAthlete(TQVXTable& athletes, int64_t n) {
    const std::string first = "Row" + std::to_string(n);
    athletes.Append();
    athletes.FieldByName("LastName").SetAsString("BENCHMARK");
    athletes.FieldByName("FirstName").SetAsString(first);
    athletes.FieldByName("LastFirst").SetAsString("BENCHMARK, " + first);
    athletes.FieldByName("FirstLast").SetAsString(first + ", BENCHMARK");
    athletes.FieldByName("Category").SetAsInteger(1);
    athletes.Post();
    return athletes.FieldByName("Code").AsInteger();
}

void BM_RowAthleteShown(benchmark::State& state) {
    Program& p = Program::Get();
    TQVXTable& mirror = p.module->MySQLMemTable();
    TAthletesMirrorSync sync(*p.module);
    sync.Sync();
    TDBLookupComboPlus box;
    box.SetListSource(&p.module->DSMySQLMemTable());
    box.SetKeyField("code");
    box.SetListField("LastFirst");
    box.OnListSearch = [&sync](TDBLookupComboPlus&) { sync.Sync(); };
    const std::vector<int32_t> codes = MirroredCodes(mirror);
    TOwnTable athletes("Athletes", "key");
    std::vector<int32_t> added;
    size_t i = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        int32_t code = codes[i++ % codes.size()];
        if (state.range(0) == 1) code = std::numeric_limits<int32_t>::max() - 1;
        if (state.range(0) == 2) {
            state.PauseTiming();
            code = AddBenchAthlete(*athletes, int64_t(i));
            added.push_back(code);
            state.ResumeTiming();
        }
        box.SetValue(std::to_string(code));
        shown += !box.text().isEmpty();
    }
    // After the loop: not timed.
    for (const int32_t code : added) {
        if (athletes->FindKey({Variant(code)})) athletes->Delete();
        TAthletesMirror(mirror).Remove(code);
    }
    state.counters["shown"] = double(shown) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["athletes"] = double(mirror.RecordCount());
}

void BM_SqliteRowAthleteShown(benchmark::State& state) {
    Program& p = Program::Get();
    const std::vector<int32_t> codes = MirroredCodes(p.module->MySQLMemTable());
    sqlite3_stmt* byCode = p.sqlite->Prepare("SELECT LastFirst FROM mem.AthletesSorted WHERE code = ?1");
    size_t i = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        sqlite3_bind_int(byCode, 1, codes[i++ % codes.size()]);
        shown += sqlite3_step(byCode) == SQLITE_ROW;
        sqlite3_reset(byCode);
    }
    sqlite3_finalize(byCode);
    state.counters["shown"] = double(shown) / double(std::max<int64_t>(1, state.iterations()));
    state.SetLabel(kSqliteSetup);
}

BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostOnTab)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_SqlitePostOnTab)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_PostInResults)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_RowEdited)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_SqliteRowEdited)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CommentShownThenEdited)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventsGuard)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventsGuardEveryHeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteEventsGuard)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MirrorSync)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowOpened)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowAthleteShown)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowAthleteShown)->Arg(2)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteRowAthleteShown)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The athlete box is a widget: an application without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = qvx::bench::RunSpecifiedBenchmarksReportingFailure();
    Program::Instance().reset();
    return status;
}
