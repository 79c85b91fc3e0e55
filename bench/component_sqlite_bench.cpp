// The table and database components on a disk file, as a program using them
// calls them, beside SQLite on a file in the same run. One table of
// Scaled(100,000) rows: ID AutoInc (primary index PK; SQLite: INTEGER PRIMARY
// KEY given no value), NUM Integer (index BY_NUM), NAME String 20 (unique
// index BY_NAME, random letters), AMOUNT Float, DAY Date.
//
// Operations (argument mode: 0 shared, 1 the database component opened
// exclusively; SQLite's locking_mode NORMAL or EXCLUSIVE beside them):
//   - Insert: every row Append/Post inside StartTransaction ... Commit(true)
//     (argument aes: 1 for AES-256 in CTS mode); SQLite: one transaction;
//   - Autocommit: Scaled(2,000) rows, each Append/Post committed on its own
//     without a flush; SQLite: autocommit with synchronous=OFF;
//   - FindKey: every row once in random order by FindKey on PK or BY_NAME
//     (argument index: 0 PK, 1 BY_NAME), NUM read from each; SQLite: one
//     prepared "SELECT * ... WHERE ID=?" (or NAME=?) statement, reset each time;
//   - Scan: First to Eof in PK or BY_NAME order, every field read; SQLite:
//     "SELECT * ... ORDER BY ID" (or NAME), every column read;
//   - Locate: Scaled(100) rows found by Locate on AMOUNT (no index); SQLite:
//     "SELECT * ... WHERE AMOUNT=? LIMIT 1";
//   - OpenThirteenTables: the application's thirteen tables (Scaled(50,000)
//     athletes, Scaled(100,000) results) opened in their initial index order
//     and the first row of each read; SQLite: the same with a LIMIT 1 query
//     each.
// SQLite's setup (printed with the context): rollback journal (DELETE),
// synchronous=FULL (OFF for autocommit), mmap_size 1 GiB, cache_size
// -262144 (256 MiB), prepared statements reused.
//
// Counters: file_bytes (the file after the operation), engine_bytes (the
// engine's memory manager in use after the operation, the table still open)
// or sqlite_bytes (sqlite3_memory_used), rss_mb (the process's resident set
// then; it includes what earlier cases left behind). QVX_BENCH_DIVIDE shrinks
// the sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_run.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "engine/foundation/memory_manager.h"
#include "platform/data/fields.h"
#include "platform/os/testing/temp_dir.h"
#include "results_components.h"
#include "results_sqlite.h"

namespace {

using namespace qvx;
using namespace qvx::bench;
using qvx::testing::TTempDir;

// Times the same operations on one table of generated rows through the engine's components and
// through SQLite, with both working on files in one temporary folder. Insert cases recreate their
// file in each iteration, while lookup, scan and locate cases open a filled file that is built on
// first use and shared from then on. Both sides take rows and lookup order from Items and
// LookupOrderOfItems, so they do equal work. Main starts the engine before the cases run and stops
// it before the folder is released.
std::unique_ptr<StartedEngine> engine;
std::unique_ptr<TTempDir> folder;

// Creates the folder on first use, so a run that ends at the argument check makes none. The
// reference is good until main resets folder.
const std::string& Folder() {
    if (!folder) folder = std::make_unique<TTempDir>();
    return folder->Path();
}

const char* const kSqliteSetup =
    "rollback journal (DELETE), synchronous=FULL (OFF for autocommit), mmap_size=1073741824, "
    "cache_size=-262144, prepared statements reused, locking_mode NORMAL (shared) / EXCLUSIVE";

// ---------------------------------------------------------------- the rows

struct ItemRow {
    int32_t Id;
    int32_t Num;
    std::string Name;
    double Amount;
    int32_t Day;  // days after 1899-12-30
};

// Scaled(100,000) rows in insertion order (ID is the row's number from 1,
// as the auto-increment field and SQLite's rowid give it).
const std::vector<ItemRow>& Items() {
    static const std::vector<ItemRow> rows = [] {
        // The row count is fixed when Items is first called, and the loops, checks and item counts
        // below take it from the size of the list.
        const int n = Scaled(100000);
        std::mt19937 random(20240611);
        std::vector<ItemRow> made;
        made.reserve(static_cast<size_t>(n));
        for (int32_t id = 1; id <= n; ++id) {
            ItemRow r;
            r.Id = id;
            // The unsigned product wraps at 2^32 and scatters neighbouring IDs over 0 to 49999: ID
            // 1 gives 35761 and ID 2 gives 4226. At 100,000 rows, values must repeat, which BY_NUM
            // allows as it is not unique.
            r.Num = static_cast<int32_t>((static_cast<uint32_t>(id) * 2654435761u) % 50000u);
            // Fourteen random letters, then the ID in six base-26 letters:
            // twenty characters, unique, in no order of the ID.
            r.Name.resize(20);
            for (size_t c = 0; c < 14; ++c) r.Name[c] = static_cast<char>('A' + random() % 26);
            // Writes the ID from the last position backwards, lowest digit first: ID 1 ends in
            // AAAAAB and ID 27 in AAAABB. Six letters hold 26^6, about 308 million, different IDs,
            // so the unique index cannot meet a duplicate below that.
            for (int c = 19, v = id; c >= 14; --c, v /= 26)
                r.Name[static_cast<size_t>(c)] = static_cast<char>('A' + v % 26);
            // A multiple of one eighth, which a double holds exactly, and different for each ID:
            // 0.625 for 1, 1.125 for 2. The Locate cases search by equality and rely on both.
            r.Amount = id * 0.5 + 0.125;
            // Runs through 10,000 consecutive days, 36526 to 46525, and then starts over.
            r.Day = 36526 + id % 10000;
            made.push_back(std::move(r));
        }
        return made;
    }();
    return rows;
}

// Every row's place in Items once, in a random order of its own.
const std::vector<int>& LookupOrderOfItems() {
    static const std::vector<int> order = [] {
        std::vector<int> o(Items().size());
        for (size_t i = 0; i < o.size(); ++i) o[i] = static_cast<int>(i);
        // The fixed seed makes the engine and SQLite visit the rows in the same order, in this run
        // and the next.
        std::shuffle(o.begin(), o.end(), std::mt19937(7));
        return o;
    }();
    return order;
}

int AutocommitCount() { return Scaled(2000); }
int LocateCount() { return Scaled(100); }

// Reads the first two numbers of statm, total and resident size in pages, and counts a page as
// 4096 bytes: 25,600 pages give 100. The division drops fractions. Where the file does not exist
// or cannot be parsed, the result is 0 and the benchmark goes on.
int64_t ResidentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4096 / (1 << 20);
}

// ---------------------------------------------------------------- the engine

enum Mode { kShared = 0, kExclusive = 1 };

// A database component connected to the file in the mode, and the Items
// table component on it (open once Open is called).
struct Connection {
    Connection(const std::string& path, Mode mode, bool encrypted)
        : Owner(std::make_unique<TComponent>(nullptr)),
          Database(SchemaDatabaseComponent(*Owner, path, encrypted, mode == kExclusive)) {
        // Table is given Owner as its owner and is not deleted by Connection. Owner is declared
        // first because both the database component and the table are made with it.
        Table = new TQVXTable(Owner.get());
        Table->SetDatabaseName("Results");
        Table->SetTableName("Items");
    }
    // Makes the database file and the empty table. The database has to exist before it can be
    // connected, and the field and index definitions must be in place when CreateTable runs. The
    // table is still closed afterwards, so Open has to follow before rows can be added.
    void Create() {
        Database.CreateDatabase();
        Database.SetConnected(true);
        Table->FieldDefs().Add("ID", ftAutoInc, 0, true);
        Table->FieldDefs().Add("NUM", ftInteger, 0, false);
        Table->FieldDefs().Add("NAME", ftString, 20, false);
        Table->FieldDefs().Add("AMOUNT", ftFloat, 0, false);
        Table->FieldDefs().Add("DAY", ftDate, 0, false);
        Table->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
        Table->IndexDefs().Add("BY_NUM", "NUM", {});
        Table->IndexDefs().Add("BY_NAME", "NAME", TIndexOptions{ixUnique});
        Table->CreateTable();
    }
    // Works right after Create and on a file filled earlier. The index is chosen before the table
    // opens, so the first row read is already in that order.
    void Open(const std::string& index = "PK") {
        Database.SetConnected(true);
        Table->SetIndexName(index);
        Table->Open();
        // The field objects are looked up by name once, so that the timed loops do not pay for it.
        // Their places are 0 ID, 1 NUM, 2 NAME, 3 AMOUNT and 4 DAY, and the code below uses these
        // numbers.
        Fields = {&Table->FieldByName("ID"), &Table->FieldByName("NUM"),
                  &Table->FieldByName("NAME"), &Table->FieldByName("AMOUNT"),
                  &Table->FieldByName("DAY")};
    }
    // Needs Open first, as Fields is empty until then. Fields[0] is left unset so that the table
    // assigns the ID itself, which matches ItemRow::Id as long as rows are added in the order of
    // Items to an empty table.
    void Append(const ItemRow& r) {
        Table->Append();
        Fields[1]->SetAsInteger(r.Num);
        Fields[2]->SetAsString(r.Name);
        Fields[3]->SetAsFloat(r.Amount);
        Fields[4]->SetAsDateTime(r.Day);
        Table->Post();
    }

    std::unique_ptr<TComponent> Owner;
    TQVXDatabase& Database;
    TQVXTable* Table;
    std::vector<TField*> Fields;
};

// Clears away what an earlier case left under the same name; removing a file that is not there is
// no error. The journal goes too, because SQLite would take a leftover one for an interrupted
// transaction and roll it back into the new file.
std::string NewPath(const std::string& name) {
    const std::string path = Folder() + "/" + name;
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    return path;
}

// The file holding every row of Items (made once a run, through the
// components in one transaction).
const std::string& FilledFile() {
    static const std::string path = [] {
        const std::string p = NewPath("filled.qvx");
        // A local object, so the connection is gone when the lambda returns and the cases that
        // open the file, some of them exclusively, do not meet it.
        Connection c(p, kShared, false);
        c.Create();
        c.Open();
        c.Database.StartTransaction();
        for (const ItemRow& r : Items()) c.Append(r);
        c.Database.Commit(true);
        return p;
    }();
    return path;
}

// Called while the table is still open, so that engine_bytes includes what an open table holds.
void CountMemory(benchmark::State& state, const std::string& path) {
    state.counters["file_bytes"] = static_cast<double>(FileBytes(path));
    state.counters["engine_bytes"] = static_cast<double>(MemoryManager().MemoryUsed());
    state.counters["rss_mb"] = static_cast<double>(ResidentMegabytes());
}

void BM_OursInsert(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const bool encrypted = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewPath("insert.qvx");
        auto c = std::make_unique<Connection>(path, mode, encrypted);
        c->Create();
        c->Open();
        state.ResumeTiming();
        // The clock covers the transaction from start to commit, so the cost of writing the pages
        // out is in the figure, while creating the file and its indexes is not.
        c->Database.StartTransaction();
        for (const ItemRow& r : Items()) c->Append(r);
        c->Database.Commit(true);
        state.PauseTiming();
        // Checks off the clock that the rows arrived, so that a fast but incomplete insert is
        // reported as an error and not as a result.
        if (c->Table->RecordCount() != static_cast<int64_t>(Items().size()))
            state.SkipWithError("row count after the inserts");
        CountMemory(state, path);
        // Closes the file before the next iteration removes it and makes it anew.
        c.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Items().size()));
}

void BM_OursAutocommit(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const size_t count = static_cast<size_t>(AutocommitCount());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewPath("autocommit.qvx");
        auto c = std::make_unique<Connection>(path, mode, false);
        c->Create();
        c->Open();
        state.ResumeTiming();
        // No transaction is started, so each Post commits by itself. The index is not checked, so
        // AutocommitCount must not exceed the size of Items.
        for (size_t i = 0; i < count; ++i) c->Append(Items()[i]);
        state.PauseTiming();
        CountMemory(state, path);
        c.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void BM_OursFindKey(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const bool byName = state.range(1) != 0;
    Connection c(FilledFile(), mode, false);
    c.Open(byName ? "BY_NAME" : "PK");
    const std::vector<ItemRow>& rows = Items();
    int64_t sum = 0;
    for (auto _ : state) {
        // One iteration looks up the whole table, so the time shown is for all rows; items per
        // second gives the rate of single lookups.
        for (int i : LookupOrderOfItems()) {
            const ItemRow& r = rows[static_cast<size_t>(i)];
            const bool found = byName ? c.Table->FindKey({Variant(r.Name)})
                                      : c.Table->FindKey({Variant(r.Id)});
            if (!found) return state.SkipWithError("a key was not found");
            // Reading NUM makes the case include fetching the row and not just finding the key.
            // The sum is handed to DoNotOptimize so that the reads are kept.
            sum += c.Fields[1]->AsInteger();
        }
    }
    benchmark::DoNotOptimize(sum);
    CountMemory(state, FilledFile());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

void BM_OursScan(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const bool byName = state.range(1) != 0;
    Connection c(FilledFile(), mode, false);
    c.Open(byName ? "BY_NAME" : "PK");
    const auto expected = static_cast<int64_t>(Items().size());
    for (auto _ : state) {
        int64_t rows = 0;
        double sum = 0;
        size_t text = 0;
        for (c.Table->First(); !c.Table->Eof(); c.Table->Next(), ++rows) {
            sum += c.Fields[0]->AsInteger() + c.Fields[1]->AsInteger() + c.Fields[3]->AsFloat() +
                   c.Fields[4]->AsDateTime();
            text += c.Fields[2]->AsString().size();
        }
        // Comparing the count catches a scan that stops early, which would otherwise look like a
        // faster one.
        if (rows != expected) return state.SkipWithError("the scan missed rows");
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(text);
    }
    CountMemory(state, FilledFile());
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_OursLocate(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    Connection c(FilledFile(), mode, false);
    c.Open();
    const std::vector<ItemRow>& rows = Items();
    const std::vector<int>& order = LookupOrderOfItems();
    int64_t sum = 0;
    for (auto _ : state) {
        // Takes the first LocateCount entries of the shuffled order, so the rows lie scattered
        // over the table. The time depends on where they lie, and SQLite gets the same ones.
        for (int i = 0; i < LocateCount(); ++i) {
            const ItemRow& r = rows[static_cast<size_t>(order[static_cast<size_t>(i)])];
            if (!c.Table->Locate("AMOUNT", Variant(r.Amount), {}))
                return state.SkipWithError("a row was not found");
            sum += c.Fields[0]->AsInteger();
        }
    }
    benchmark::DoNotOptimize(sum);
    CountMemory(state, FilledFile());
    state.SetItemsProcessed(state.iterations() * LocateCount());
}

void BM_OursOpenThirteenTables(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const bool encrypted = state.range(1) != 0;
    // Fetched before the loop, so that building the file, if it has to be built, is not timed.
    const std::string& path = SchemaDatabase(Folder(), encrypted);
    for (auto _ : state) {
        auto owner = std::make_unique<TComponent>(nullptr);
        TQVXDatabase& database =
            SchemaDatabaseComponent(*owner, path, encrypted, mode == kExclusive);
        database.SetConnected(true);
        if (!OpenThirteenTablesReadingFirstRows(*owner))
            return state.SkipWithError("no first row");
        state.PauseTiming();
        CountMemory(state, path);
        // Releases the components off the clock, so the figure covers connecting, opening and the
        // first reads but not closing. It also ends this connection before the next iteration
        // opens the file again.
        owner.reset();
        state.ResumeTiming();
    }
}

// ---------------------------------------------------------------- SQLite

const char* LockingMode(Mode mode) { return mode == kExclusive ? "EXCLUSIVE" : "NORMAL"; }

// Most of these settings belong to the connection and not to the file, so they are made again at
// each opening. In EXCLUSIVE mode, SQLite takes its lock when it first uses the file and keeps it
// until the connection closes, so a case must let go of db before another connection can use that
// file.
std::unique_ptr<SqliteDb> OpenSqlite(const std::string& path, Mode mode, const char* synchronous) {
    auto db = std::make_unique<SqliteDb>(path);
    db->Exec("PRAGMA journal_mode=DELETE");
    db->Exec(std::string("PRAGMA synchronous=") + synchronous);
    // Mapped pages are read from the file's mapping and not through SQLite's allocator, so they
    // show in rss_mb rather than in sqlite_bytes.
    db->Exec("PRAGMA mmap_size=1073741824");
    db->Exec("PRAGMA cache_size=-262144");
    db->Exec(std::string("PRAGMA locking_mode=") + LockingMode(mode));
    return db;
}

void CreateSqliteItems(SqliteDb& db) {
    // An INTEGER PRIMARY KEY is the rowid itself, so ID needs no index of its own and just NUM and
    // NAME get one, for the same three search paths as PK, BY_NUM and BY_NAME.
    db.Exec("CREATE TABLE Items(ID INTEGER PRIMARY KEY, NUM INTEGER, NAME VARCHAR(20), "
            "AMOUNT REAL, DAY INTEGER)");
    db.Exec("CREATE INDEX Items_BY_NUM ON Items(NUM)");
    db.Exec("CREATE UNIQUE INDEX Items_BY_NAME ON Items(NAME)");
}

// ID is left to SQLite (the next rowid), as the engine's auto-increment.
void BindItem(sqlite3_stmt* s, const ItemRow& r) {
    // In an empty table filled in the order of Items, the numbers SQLite hands out are 1, 2, 3 and
    // so on, equal to ItemRow::Id. The lookup by ID counts on that.
    sqlite3_bind_null(s, 1);
    sqlite3_bind_int(s, 2, r.Num);
    // The name is not copied, so the row must stay alive until the statement has run; rows from
    // the static Items list do.
    sqlite3_bind_text(s, 3, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
    sqlite3_bind_double(s, 4, r.Amount);
    sqlite3_bind_int(s, 5, r.Day);
}

constexpr const char* kSqliteInsert = "INSERT INTO Items VALUES(?1, ?2, ?3, ?4, ?5)";

const std::string& FilledSqlite() {
    static const std::string path = [] {
        const std::string p = NewPath("filled.sqlite");
        auto db = OpenSqlite(p, kShared, "FULL");
        CreateSqliteItems(*db);
        // Prepared after the table is created, since SQLite compiles a statement against the
        // existing schema.
        sqlite3_stmt* insert = db->Prepare(kSqliteInsert);
        db->Exec("BEGIN");
        for (const ItemRow& r : Items()) {
            BindItem(insert, r);
            db->Step(insert);
        }
        db->Exec("COMMIT");
        // Finalized before db goes out of scope, because an open statement would stand in the way
        // of closing the connection.
        sqlite3_finalize(insert);
        return p;
    }();
    return path;
}

void CountSqliteMemory(benchmark::State& state, const std::string& path) {
    state.counters["file_bytes"] = static_cast<double>(FileBytes(path));
    // Counts the allocations of the whole SQLite library in this process, not of one connection.
    state.counters["sqlite_bytes"] = static_cast<double>(sqlite3_memory_used());
    state.counters["rss_mb"] = static_cast<double>(ResidentMegabytes());
}

void BM_SqliteInsert(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewPath("insert.sqlite");
        auto db = OpenSqlite(path, mode, "FULL");
        CreateSqliteItems(*db);
        sqlite3_stmt* insert = db->Prepare(kSqliteInsert);
        state.ResumeTiming();
        // The same span as in BM_OursInsert: begin, rows and commit are timed, while opening,
        // creating and preparing are not.
        db->Exec("BEGIN");
        for (const ItemRow& r : Items()) {
            BindItem(insert, r);
            db->Step(insert);
        }
        db->Exec("COMMIT");
        state.PauseTiming();
        sqlite3_finalize(insert);
        CountSqliteMemory(state, path);
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Items().size()));
}

void BM_SqliteAutocommit(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const size_t count = static_cast<size_t>(AutocommitCount());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = NewPath("autocommit.sqlite");
        // OFF means that SQLite does not wait for the disk at a commit, to match the engine's
        // commits without a flush.
        auto db = OpenSqlite(path, mode, "OFF");
        CreateSqliteItems(*db);
        sqlite3_stmt* insert = db->Prepare(kSqliteInsert);
        state.ResumeTiming();
        for (size_t i = 0; i < count; ++i) {
            BindItem(insert, Items()[i]);
            db->Step(insert);
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        CountSqliteMemory(state, path);
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void BM_SqliteFindKey(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const bool byName = state.range(1) != 0;
    auto db = OpenSqlite(FilledSqlite(), mode, "FULL");
    // SELECT * with a read of one column mirrors the engine's case, where FindKey moves to the row
    // and NUM alone is read.
    sqlite3_stmt* s = db->Prepare(byName ? "SELECT * FROM Items WHERE NAME=?1"
                                         : "SELECT * FROM Items WHERE ID=?1");
    const std::vector<ItemRow>& rows = Items();
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i : LookupOrderOfItems()) {
            const ItemRow& r = rows[static_cast<size_t>(i)];
            if (byName)
                sqlite3_bind_text(s, 1, r.Name.data(), static_cast<int>(r.Name.size()),
                                  SQLITE_STATIC);
            else
                sqlite3_bind_int(s, 1, r.Id);
            if (sqlite3_step(s) != SQLITE_ROW) {
                // The statement is a plain pointer with no owner, so an early return has to
                // finalize it by hand, before db is destroyed.
                sqlite3_finalize(s);
                return state.SkipWithError("a key was not found");
            }
            // Column 1 is NUM, the same value that BM_OursFindKey sums. It is read before the
            // reset, which ends access to the current row.
            sum += sqlite3_column_int(s, 1);
            sqlite3_reset(s);
        }
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
    CountSqliteMemory(state, FilledSqlite());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}

void BM_SqliteScan(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const bool byName = state.range(1) != 0;
    auto db = OpenSqlite(FilledSqlite(), mode, "FULL");
    sqlite3_stmt* s = db->Prepare(byName ? "SELECT * FROM Items ORDER BY NAME"
                                         : "SELECT * FROM Items ORDER BY ID");
    const auto expected = static_cast<int64_t>(Items().size());
    for (auto _ : state) {
        int64_t rows = 0;
        double sum = 0;
        size_t text = 0;
        // Column numbers follow CREATE TABLE and match the places in Connection::Fields. NAME,
        // column 2, is fetched both as a length and as text, so that the string itself is asked
        // for too.
        for (; sqlite3_step(s) == SQLITE_ROW; ++rows) {
            sum += sqlite3_column_int(s, 0) + sqlite3_column_int(s, 1) +
                   sqlite3_column_double(s, 3) + sqlite3_column_int(s, 4);
            text += static_cast<size_t>(sqlite3_column_bytes(s, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(s, 2));
        }
        // Rewinds the statement for the next iteration, which would otherwise not start at the
        // first row.
        sqlite3_reset(s);
        if (rows != expected) {
            sqlite3_finalize(s);
            return state.SkipWithError("the scan missed rows");
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(text);
    }
    sqlite3_finalize(s);
    CountSqliteMemory(state, FilledSqlite());
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_SqliteLocate(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    auto db = OpenSqlite(FilledSqlite(), mode, "FULL");
    sqlite3_stmt* s = db->Prepare("SELECT * FROM Items WHERE AMOUNT=?1 LIMIT 1");
    const std::vector<ItemRow>& rows = Items();
    const std::vector<int>& order = LookupOrderOfItems();
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < LocateCount(); ++i) {
            // AMOUNT has no index, so SQLite tests row after row, and LIMIT 1 lets it stop at the
            // first match. Comparing doubles for equality works because the stored amounts are
            // exact.
            sqlite3_bind_double(s, 1, rows[static_cast<size_t>(order[static_cast<size_t>(i)])].Amount);
            if (sqlite3_step(s) != SQLITE_ROW) {
                sqlite3_finalize(s);
                return state.SkipWithError("a row was not found");
            }
            sum += sqlite3_column_int(s, 0);
            sqlite3_reset(s);
        }
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
    CountSqliteMemory(state, FilledSqlite());
    state.SetItemsProcessed(state.iterations() * LocateCount());
}

void BM_SqliteOpenThirteenTables(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const std::string& path = SqliteSchemaDatabase(Folder());
    for (auto _ : state) {
        // Each iteration opens a new connection, and the opening and its settings are timed, as
        // connecting the database component is on the engine's side.
        auto db = std::make_unique<SqliteDb>(path);
        db->Exec("PRAGMA mmap_size=1073741824");
        db->Exec("PRAGMA cache_size=-262144");
        db->Exec(std::string("PRAGMA locking_mode=") + LockingMode(mode));
        if (!SqliteReadThirteenFirstRows(*db)) return state.SkipWithError("no first row");
        state.PauseTiming();
        CountSqliteMemory(state, path);
        db.reset();
        state.ResumeTiming();
    }
}

// Ours and SQLite side by side for each operation and mode. Whole-operation
// cases run one operation an iteration; use --benchmark_repetitions for more.
void Modes(benchmark::internal::Benchmark* b) { b->ArgName("mode")->Arg(kShared)->Arg(kExclusive); }
// Registers the four combinations of mode and index. The names become part of the case's name, as
// in BM_OursScan/mode:1/by_name:0, which is what a filter on the command line has to match.
void ModesAndIndexes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "by_name"});
    for (int mode : {kShared, kExclusive})
        for (int index : {0, 1}) b->Args({mode, index});
}
void ModesAndCiphers(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "aes"});
    for (int mode : {kShared, kExclusive})
        for (int aes : {0, 1}) b->Args({mode, aes});
}

// One iteration, because each one builds a whole file. UseRealTime reports elapsed time, which
// includes waiting for the disk; CPU time would leave that out.
BENCHMARK(BM_OursInsert)->Apply(ModesAndCiphers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsert)->Apply(Modes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursAutocommit)->Apply(Modes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteAutocommit)->Apply(Modes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// With no fixed count, the library repeats the case until the timing is steady, which is possible
// here because lookups leave the file as it was.
BENCHMARK(BM_OursFindKey)->Apply(ModesAndIndexes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFindKey)->Apply(ModesAndIndexes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursScan)->Apply(ModesAndIndexes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->Apply(ModesAndIndexes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursLocate)->Apply(Modes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLocate)->Apply(Modes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursOpenThirteenTables)->Apply(ModesAndCiphers)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteOpenThirteenTables)->Apply(Modes)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Asking for the size also builds the rows, so generating them falls before the first
    // measurement.
    benchmark::AddCustomContext("rows", std::to_string(Items().size()));
    benchmark::AddCustomContext("sqlite", std::string("SQLite ") + sqlite3_libversion() +
                                              " on a file: " + kSqliteSetup);
    benchmark::AddCustomContext("folder", Folder());
    // Started after the arguments are accepted and before any case creates a component.
    engine = std::make_unique<StartedEngine>();
    const int status = RunSpecifiedBenchmarksReportingFailure();
    // The engine goes first, while the folder with its files still exists. Both are released here
    // rather than by static destruction, and also after a case has thrown, because the call above
    // catches standard exceptions and returns a status.
    engine.reset();
    folder.reset();
    return status;
}
