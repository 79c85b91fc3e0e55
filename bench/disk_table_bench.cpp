// Disk tables against SQLite on a file, in the same run: the results-row table
// (12 fields, a 7-column primary key and three 7-column secondary indexes).
//   inserts of 100,000 rows in one transaction with a flushed commit
//     (SQLite: rollback journal, synchronous=FULL, one transaction, prepared statement);
//   2,000 inserts committed one by one without flush (SQLite: synchronous=OFF, autocommit);
//   point lookups through the primary key, a full scan in primary-key order,
//     shared and exclusive (SQLite: the same through its primary key);
//   the 100,000 inserts into an AES-256 database.
// The file sizes of both databases are reported as counters.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "engine/disk/tests/disk_table_test_support.h"
#include "platform/os/testing/temp_dir.h"

namespace {

using namespace qvx;
using namespace qvx::testing;

enum Field : int32_t {
    fGames,
    fChampionship,
    fEvent,
    fCategory,
    fRound,
    fHeat,
    fCnt,
    fPosition,
    fAthlete,
    fCountry,
    fScore,
    fComments
};

int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void AddIndex(TQVXIndexDefs& indexes, const std::string& name,
              std::initializer_list<const char*> fields, bool primary) {
    TQVXIndexDef& index = *indexes.AddIndexDef();
    index.Name = name;
    index.Primary = primary;
    index.SetColumnCount(static_cast<int32_t>(fields.size()));
    int32_t i = 0;
    for (const char* field : fields) index.GetColumn(i++).FieldName = field;
}

void CreateResultsDetails(TQVXBaseSession& session) {
    TQVXFieldDefs fields;
    for (const char* name : {"Games", "Championship"}) AddResultsField(fields, name, bftInt32, 0);
    AddResultsField(fields, "Event", bftFixedChar, 10);
    for (const char* name :
         {"Category", "Round", "HeatGroupNo", "Cnt", "Position", "Athlete", "Country"})
        AddResultsField(fields, name, bftInt32, 0);
    AddResultsField(fields, "Score", bftFixedChar, 10);
    AddResultsField(fields, "Comments", bftFixedChar, 40);
    TQVXIndexDefs indexes;
    AddIndex(indexes, "key",
             {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo", "Cnt"}, true);
    AddIndex(indexes, "key_athlete",
             {"Athlete", "Games", "Championship", "Event", "Category", "Round", "HeatGroupNo"},
             false);
    AddIndex(indexes, "key_country",
             {"Country", "Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"},
             false);
    AddIndex(indexes, "key_position",
             {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo", "Position"},
             false);
    TQVXConstraintDefs constraints;
    MemoryTableCursor creator(session, "ResultsDetails");
    creator.CreateTable(&fields, &indexes, &constraints);
}

struct Row {
    int32_t Games, Category, Heat, Cnt, Position, Athlete, Country;
};

Row MakeDetail(int32_t i) {
    return {1 + i / 20000,          i % 12,     (i / 8) % 500, i, 1 + i % 8,
            1 + (i * 7919) % 50000, 1 + i % 200};
}

void FillKey(MemoryTableCursor& cursor, const Row& row, uint8_t* buffer) {
    cursor.SetInt32(fGames, row.Games, buffer);
    cursor.SetInt32(fChampionship, 1, buffer);
    cursor.SetText(fEvent, "100M", buffer);
    cursor.SetInt32(fCategory, row.Category, buffer);
    cursor.SetInt32(fRound, 1, buffer);
    cursor.SetInt32(fHeat, row.Heat, buffer);
    cursor.SetInt32(fCnt, row.Cnt, buffer);
}

void InsertDetail(MemoryTableCursor& cursor, int32_t i) {
    const Row row = MakeDetail(i);
    cursor.BeginInsert();
    FillKey(cursor, row, nullptr);
    cursor.SetInt32(fPosition, row.Position);
    cursor.SetInt32(fAthlete, row.Athlete);
    cursor.SetInt32(fCountry, row.Country);
    cursor.SetText(fScore, "10.23");
    cursor.SetText(fComments, "PB");
    cursor.PostRecord(true);
}

// ---------------------------------------------------------------- the disk engine

struct DiskFixture {
    explicit DiskFixture(const std::string& password = "") {
        options.Password = password;
        options.MaxSessionCount = 8;
        DiskTableEngine::CreateDatabase(path, options);
        session = std::make_unique<DiskTableSession>(path, options);
        CreateResultsDetails(*session);
    }
    std::unique_ptr<MemoryTableCursor> Open(bool exclusive) {
        auto cursor = std::make_unique<MemoryTableCursor>(*session, "ResultsDetails");
        cursor->Exclusive = exclusive;
        cursor->Open(nullptr, nullptr, nullptr);
        return cursor;
    }
    void Fill(int32_t rows) {
        auto cursor = Open(false);
        session->StartTransaction();
        for (int32_t i = 0; i < rows; ++i) InsertDetail(*cursor, i);
        session->Commit(true);
    }

    DiskTableEngine engine;
    TTempDir folder;
    std::string path = folder.File("meet.qvx");
    DiskSessionOptions options;
    std::unique_ptr<DiskTableSession> session;
};

void DiskInsertOneTransaction(benchmark::State& state, const std::string& password) {
    int64_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<DiskFixture>(password);
        state.ResumeTiming();
        fixture->Fill(static_cast<int32_t>(state.range(0)));
        state.PauseTiming();
        size = FileSize(fixture->path);
        fixture.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DiskInsertOneTransactionFlushed(benchmark::State& state) {
    DiskInsertOneTransaction(state, "");
}
BENCHMARK(BM_DiskInsertOneTransactionFlushed)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DiskInsertOneTransactionFlushedAes256(benchmark::State& state) {
    DiskInsertOneTransaction(state, "bench password");
}
BENCHMARK(BM_DiskInsertOneTransactionFlushedAes256)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DiskInsertAutocommit(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<DiskFixture>();
        auto cursor = fixture->Open(false);
        state.ResumeTiming();
        for (int32_t i = 0; i < state.range(0); ++i) InsertDetail(*cursor, i);
        state.PauseTiming();
        cursor.reset();
        fixture.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DiskInsertAutocommit)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

DiskFixture& FilledDisk() {
    static DiskFixture* fixture = [] {
        auto* f = new DiskFixture();
        f->Fill(100000);
        return f;
    }();
    return *fixture;
}

void DiskLookups(benchmark::State& state, bool exclusive) {
    DiskFixture& fixture = FilledDisk();
    auto cursor = fixture.Open(exclusive);
    cursor->SetIndexName("key");
    std::mt19937 random(5);
    int64_t found = 0;
    for (auto _ : state) {
        const Row row = MakeDetail(static_cast<int32_t>(random() % 100000));
        uint8_t* key = cursor->PrepareGotoKey(7);
        FillKey(*cursor, row, key);
        found += cursor->GotoKey(1) ? 1 : 0;
    }
    if (found != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a row was not found");
}
void BM_DiskLookupShared(benchmark::State& state) {
    DiskLookups(state, false);
}
void BM_DiskLookupExclusive(benchmark::State& state) {
    DiskLookups(state, true);
}
BENCHMARK(BM_DiskLookupShared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskLookupExclusive)->Unit(benchmark::kMicrosecond);

void DiskScan(benchmark::State& state, bool exclusive) {
    DiskFixture& fixture = FilledDisk();
    auto cursor = fixture.Open(exclusive);
    cursor->SetIndexName("key");
    int64_t rows = 0;
    for (auto _ : state) {
        cursor->SetToBegin();
        rows = 0;
        while (cursor->GetRecord(kCursorGetNext) == kCursorRecordFound) ++rows;
    }
    if (rows != 100000) state.SkipWithError("the scan missed rows");
    state.SetItemsProcessed(state.iterations() * rows);
}
void BM_DiskScanShared(benchmark::State& state) {
    DiskScan(state, false);
}
void BM_DiskScanExclusive(benchmark::State& state) {
    DiskScan(state, true);
}
BENCHMARK(BM_DiskScanShared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskScanExclusive)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- SQLite

constexpr const char* kSqliteSchema =
    "CREATE TABLE ResultsDetails (Games INTEGER NOT NULL, Championship INTEGER NOT NULL,"
    " Event CHAR(10) NOT NULL, Category INTEGER NOT NULL, Round INTEGER NOT NULL,"
    " HeatGroupNo INTEGER NOT NULL, Cnt INTEGER NOT NULL, Position INTEGER, Athlete INTEGER,"
    " Country INTEGER NOT NULL, Score CHAR(10), Comments CHAR(40),"
    " PRIMARY KEY (Games, Championship, Category, Event, Round, HeatGroupNo, Cnt));"
    "CREATE INDEX key_athlete ON ResultsDetails (Athlete, Games, Championship, Event, Category,"
    " Round, HeatGroupNo);"
    "CREATE INDEX key_country ON ResultsDetails (Country, Games, Championship, Category, Event,"
    " Round, HeatGroupNo);"
    "CREATE INDEX key_position ON ResultsDetails (Games, Championship, Category, Event, Round,"
    " HeatGroupNo, Position);";

struct SqliteFixture {
    explicit SqliteFixture(const char* synchronous) {
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(
            db,
            (std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") + synchronous).c_str(),
            nullptr, nullptr, nullptr);
        sqlite3_exec(db, kSqliteSchema, nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(
            db, "INSERT INTO ResultsDetails VALUES (?,1,'100M',?,1,?,?,?,?,?,'10.23','PB')", -1,
            &insert, nullptr);
    }
    ~SqliteFixture() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void Insert(int32_t i) {
        const Row row = MakeDetail(i);
        sqlite3_bind_int(insert, 1, row.Games);
        sqlite3_bind_int(insert, 2, row.Category);
        sqlite3_bind_int(insert, 3, row.Heat);
        sqlite3_bind_int(insert, 4, row.Cnt);
        sqlite3_bind_int(insert, 5, row.Position);
        sqlite3_bind_int(insert, 6, row.Athlete);
        sqlite3_bind_int(insert, 7, row.Country);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    void Fill(int32_t rows) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t i = 0; i < rows; ++i) Insert(i);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }

    TTempDir folder;
    std::string path = folder.File("meet.sqlite");
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
};

void BM_SqliteInsertOneTransactionFull(benchmark::State& state) {
    int64_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<SqliteFixture>("FULL");
        state.ResumeTiming();
        fixture->Fill(static_cast<int32_t>(state.range(0)));
        state.PauseTiming();
        size = FileSize(fixture->path);
        fixture.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteInsertOneTransactionFull)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SqliteInsertAutocommitSyncOff(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<SqliteFixture>("OFF");
        state.ResumeTiming();
        for (int32_t i = 0; i < state.range(0); ++i) fixture->Insert(i);
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteInsertAutocommitSyncOff)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

SqliteFixture& FilledSqlite() {
    static SqliteFixture* fixture = [] {
        auto* f = new SqliteFixture("FULL");
        f->Fill(100000);
        return f;
    }();
    return *fixture;
}

void BM_SqliteLookup(benchmark::State& state) {
    SqliteFixture& fixture = FilledSqlite();
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(
        fixture.db,
        "SELECT * FROM ResultsDetails WHERE Games=? AND Championship=1 AND Category=?"
        " AND Event='100M' AND Round=1 AND HeatGroupNo=? AND Cnt=?",
        -1, &find, nullptr);
    std::mt19937 random(5);
    int64_t found = 0;
    for (auto _ : state) {
        const Row row = MakeDetail(static_cast<int32_t>(random() % 100000));
        sqlite3_bind_int(find, 1, row.Games);
        sqlite3_bind_int(find, 2, row.Category);
        sqlite3_bind_int(find, 3, row.Heat);
        sqlite3_bind_int(find, 4, row.Cnt);
        if (sqlite3_step(find) == SQLITE_ROW) ++found;
        sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    if (found != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a row was not found");
}
BENCHMARK(BM_SqliteLookup)->Unit(benchmark::kMicrosecond);

void BM_SqliteScanInKeyOrder(benchmark::State& state) {
    SqliteFixture& fixture = FilledSqlite();
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(fixture.db,
                       "SELECT * FROM ResultsDetails ORDER BY Games, Championship, Category, Event,"
                       " Round, HeatGroupNo, Cnt",
                       -1, &scan, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        while (sqlite3_step(scan) == SQLITE_ROW) ++rows;
        sqlite3_reset(scan);
    }
    sqlite3_finalize(scan);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SqliteScanInKeyOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
