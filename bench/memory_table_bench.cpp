// An in-memory table of the MEMORY database beside an SQLite in-memory
// database (":memory:"), both holding 100,000 rows shaped like result rows:
// six int32 key fields (games, championship, category, event, round, heat),
// an int32 counter, two more int32, a 10-character and a 40-character text.
// Both have a primary index on the six key fields and two secondary indexes
// (athlete; event and counter). Measured: inserting every row in random
// order, 100,000 look-ups by the primary key, and a full scan in primary-key
// order reading a field of each row.
//
// The in-memory table goes through the cursor slots a dataset uses: default
// values, constraint check, insert with its keys (where the primary index
// refuses a duplicate); look-ups are GotoKey on the primary index. SQLite runs prepared
// statements inside one transaction, in two forms: a rowid table with the
// primary key as a separate index (as the schema reads), and a table keyed
// directly on the primary key (WITHOUT ROWID), its strongest form for this
// schema. This is the like-for-like comparison: both sides pay for their
// record layer, constraint checks and indexes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/tests/memory_table_cursor.h"

namespace {

using qvx::testing::MemoryEngine;
using qvx::testing::MemoryTableCursor;
using qvx::testing::MemoryTableSession;

constexpr int kRows = 100'000;
constexpr int kKeyFields = 6;

struct Row {
    int32_t Key[kKeyFields];
    int32_t Cnt, Place, Points;
    std::string Mark, Athlete;
};

// Unique six-field keys: 5 games × 4 championships × 10 categories × 50
// events × 2 rounds × 5 heats, shuffled.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = [] {
        std::mt19937 random(2024);
        std::vector<Row> v;
        v.reserve(kRows);
        for (int g = 1; g <= 5; ++g)
            for (int c = 1; c <= 4; ++c)
                for (int cat = 1; cat <= 10; ++cat)
                    for (int ev = 1; ev <= 50; ++ev)
                        for (int rnd = 1; rnd <= 2; ++rnd)
                            for (int heat = 1; heat <= 5; ++heat) {
                                Row r{{g, c, cat, ev, rnd, heat},
                                      static_cast<int32_t>(random() % 8 + 1),
                                      static_cast<int32_t>(random() % 8 + 1),
                                      static_cast<int32_t>(random() % 1000),
                                      {},
                                      {}};
                                char mark[16];
                                std::snprintf(mark, sizeof mark, "%d.%02d",
                                              static_cast<int>(random() % 60),
                                              static_cast<int>(random() % 100));
                                r.Mark = mark;
                                r.Athlete = "ATHLETE" + std::to_string(random() % 20000) +
                                            ", First" + std::to_string(random() % 500);
                                v.push_back(std::move(r));
                            }
        std::shuffle(v.begin(), v.end(), random);
        return v;
    }();
    return rows;
}

// Lookup order: the same keys, shuffled again.
const std::vector<int>& LookupOrder() {
    static const std::vector<int> order = [] {
        std::vector<int> v(kRows);
        for (int i = 0; i < kRows; ++i) v[static_cast<size_t>(i)] = i;
        std::shuffle(v.begin(), v.end(), std::mt19937(99));
        return v;
    }();
    return order;
}

// ---------------------------------------------------------------- the in-memory table

constexpr const char* kKeyNames[kKeyFields] = {"Games", "Champ", "Cat", "Event", "Round", "HGNo"};
enum FieldNo { kCnt = 6, kPlace, kPoints, kMark, kAthlete };

struct MemoryEnvironment {
    MemoryEngine Engine;
    MemoryTableSession Session;
};

// The engine's process-wide objects are function statics that may be created
// after the benchmark's own: the benchmark's objects are released explicitly
// before main returns, never by static destruction.
std::unique_ptr<MemoryEnvironment> environment;
std::unique_ptr<MemoryTableCursor> filledCursor;

MemoryEnvironment& Environment() {
    if (!environment) environment = std::make_unique<MemoryEnvironment>();
    return *environment;
}

void CreateMemoryTable(const std::string& name) {
    using namespace qvx;
    TQVXFieldDefs fields;
    auto add = [&](const char* fieldName, uint8_t baseType, int32_t size) {
        TQVXFieldDef* field = fields.AddFieldDef();
        field->Name = fieldName;
        field->SetDataType(BaseToAdvancedFieldType(baseType), size);
    };
    for (const char* key : kKeyNames) add(key, bftInt32, 0);
    add("Cnt", bftInt32, 0);
    add("Place", bftInt32, 0);
    add("Points", bftInt32, 0);
    add("Mark", bftString, 10);
    add("Athlete", bftString, 40);
    TQVXIndexDefs indexes;
    auto index = [&](const char* indexName, std::vector<const char*> columns, bool primary) {
        TQVXIndexDef& def = *indexes.AddIndexDef();
        def.Name = indexName;
        def.Primary = primary;
        def.SetColumnCount(static_cast<int32_t>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i)
            def.GetColumn(static_cast<int32_t>(i)).FieldName = columns[i];
        return &def;
    };
    TQVXIndexDef* primary = index("PrimaryKey", {kKeyNames, kKeyNames + kKeyFields}, true);
    index("ByAthlete", {"Athlete"}, false);
    index("ByEvent", {"Event", "Cnt"}, false);
    TQVXConstraintDefs constraints;
    Environment().Engine.Services.AddKeyConstraintFromIndexDef(*primary, constraints);
    MemoryTableCursor creator(Environment().Session, name);
    creator.CreateTable(&fields, &indexes, &constraints);
}

void InsertMemoryRows(MemoryTableCursor& cursor) {
    for (const Row& r : Rows()) {
        cursor.BeginInsert();
        for (int k = 0; k < kKeyFields; ++k) cursor.SetInt32(k, r.Key[k]);
        cursor.SetInt32(kCnt, r.Cnt);
        cursor.SetInt32(kPlace, r.Place);
        cursor.SetInt32(kPoints, r.Points);
        cursor.SetText(kMark, r.Mark);
        cursor.SetText(kAthlete, r.Athlete);
        cursor.PostRecord(true);
        if (cursor.ErrorCode != qvx::kCursorNoError) throw std::runtime_error(cursor.ErrorMessage);
    }
}

// The table the look-ups and the scan read, filled once.
MemoryTableCursor& FilledMemoryTable() {
    if (!filledCursor) {
        CreateMemoryTable("Results");
        filledCursor = std::make_unique<MemoryTableCursor>(Environment().Session, "Results");
        filledCursor->Open(nullptr, nullptr, nullptr);
        InsertMemoryRows(*filledCursor);
        filledCursor->SetIndexName("PrimaryKey");
    }
    return *filledCursor;
}

void BM_MemoryTableInsert(benchmark::State& state) {
    // The rows are made before the clock runs, as they are for SQLite.
    benchmark::DoNotOptimize(Rows().size());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "Insert" + std::to_string(round++);
        CreateMemoryTable(name);
        auto cursor = std::make_unique<MemoryTableCursor>(Environment().Session, name);
        cursor->Open(nullptr, nullptr, nullptr);
        state.ResumeTiming();
        InsertMemoryRows(*cursor);
        state.PauseTiming();
        cursor->DeleteTable(true);
        cursor.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MemoryTableLookup(benchmark::State& state) {
    MemoryTableCursor& cursor = FilledMemoryTable();
    uint8_t* key = cursor.PrepareGotoKey(kKeyFields);
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i : LookupOrder()) {
            const Row& r = Rows()[static_cast<size_t>(i)];
            for (int k = 0; k < kKeyFields; ++k) cursor.SetInt32(k, r.Key[k], key);
            if (!cursor.GotoKey(qvx::sckEqual)) {
                state.SkipWithError("key not found");
                return;
            }
            sum += cursor.GetInt32(kPoints);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MemoryTableScan(benchmark::State& state) {
    MemoryTableCursor& cursor = FilledMemoryTable();
    for (auto _ : state) {
        int64_t rows = 0, sum = 0;
        cursor.SetToBegin();
        while (cursor.GetRecord(qvx::kCursorGetNext) == qvx::kCursorRecordFound) {
            sum += cursor.GetInt32(kPoints);
            ++rows;
        }
        if (rows != kRows) state.SkipWithError("scan missed rows");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// ---------------------------------------------------------------- SQLite

// SQLite's table forms: 0 = rowid table, 1 = WITHOUT ROWID.
enum SqliteForm { kRowidTable = 0, kWithoutRowid = 1 };

struct Sqlite {
    explicit Sqlite(SqliteForm form) {
        sqlite3_open(":memory:", &Db);
        const std::string create =
            std::string("CREATE TABLE Results(Games INT, Champ INT, Cat INT, Event INT, Round INT, "
                        "HGNo INT, Cnt INT, Place INT, Points INT, Mark VARCHAR(10), "
                        "Athlete VARCHAR(40), PRIMARY KEY(Games, Champ, Cat, Event, Round, HGNo))") +
            (form == kWithoutRowid ? " WITHOUT ROWID" : "");
        Exec(create.c_str());
        Exec("CREATE INDEX ByAthlete ON Results(Athlete)");
        Exec("CREATE INDEX ByEvent ON Results(Event, Cnt)");
    }
    ~Sqlite() { sqlite3_close(Db); }
    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    void InsertRows() {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(Db, "INSERT INTO Results VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &s,
                           nullptr);
        Exec("BEGIN");
        for (const Row& r : Rows()) {
            for (int k = 0; k < kKeyFields; ++k) sqlite3_bind_int(s, k + 1, r.Key[k]);
            sqlite3_bind_int(s, 7, r.Cnt);
            sqlite3_bind_int(s, 8, r.Place);
            sqlite3_bind_int(s, 9, r.Points);
            sqlite3_bind_text(s, 10, r.Mark.data(), static_cast<int>(r.Mark.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(s, 11, r.Athlete.data(), static_cast<int>(r.Athlete.size()),
                              SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
            sqlite3_reset(s);
        }
        Exec("COMMIT");
        sqlite3_finalize(s);
    }

    sqlite3* Db = nullptr;
};

Sqlite& FilledSqlite(SqliteForm form) {
    static std::unique_ptr<Sqlite> dbs[2];
    std::unique_ptr<Sqlite>& db = dbs[form];
    if (!db) {
        db = std::make_unique<Sqlite>(form);
        db->InsertRows();
    }
    return *db;
}

SqliteForm FormOf(const benchmark::State& state) {
    return state.range(0) != 0 ? kWithoutRowid : kRowidTable;
}

void BM_SqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Sqlite>(FormOf(state));
        state.ResumeTiming();
        db->InsertRows();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteLookup(benchmark::State& state) {
    Sqlite& db = FilledSqlite(FormOf(state));
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db.Db,
                       "SELECT Points FROM Results WHERE Games=? AND Champ=? AND Cat=? AND "
                       "Event=? AND Round=? AND HGNo=?",
                       -1, &s, nullptr);
    db.Exec("BEGIN");
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i : LookupOrder()) {
            const Row& r = Rows()[static_cast<size_t>(i)];
            for (int k = 0; k < kKeyFields; ++k) sqlite3_bind_int(s, k + 1, r.Key[k]);
            if (sqlite3_step(s) != SQLITE_ROW) {
                state.SkipWithError("key not found");
                break;
            }
            sum += sqlite3_column_int(s, 0);
            sqlite3_reset(s);
        }
    }
    db.Exec("COMMIT");
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteScan(benchmark::State& state) {
    Sqlite& db = FilledSqlite(FormOf(state));
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db.Db,
                       "SELECT Points FROM Results ORDER BY Games, Champ, Cat, Event, Round, HGNo",
                       -1, &s, nullptr);
    db.Exec("BEGIN");
    for (auto _ : state) {
        int64_t rows = 0, sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += sqlite3_column_int(s, 0);
            ++rows;
        }
        sqlite3_reset(s);
        if (rows != kRows) state.SkipWithError("scan missed rows");
        benchmark::DoNotOptimize(sum);
    }
    db.Exec("COMMIT");
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// SQLite's argument: 0 = rowid table, 1 = WITHOUT ROWID (see SqliteForm).
BENCHMARK(BM_MemoryTableInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoryTableLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryTableScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("sqlite", std::string("SQLite ") + sqlite3_libversion() +
                                              ", \":memory:\", prepared statements, one transaction");
    benchmark::AddCustomContext("sqlite_arg_0", "rowid table, primary key as its own index");
    benchmark::AddCustomContext("sqlite_arg_1", "WITHOUT ROWID: the table keyed on the primary key");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    filledCursor.reset();
    environment.reset();
    return 0;
}
