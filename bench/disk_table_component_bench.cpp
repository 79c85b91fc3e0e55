// The table component (TQVXTable) on the data module's ResultsDetails table in
// a disk database, against the local cursor underneath it in the same run,
// with Scaled(100,000) rows:
//   - Append: every row (in random order) appended and posted inside one
//     transaction of the database component, flushed commit; the cursor's
//     side inserts the same rows as a dataset drives it (record buffer filled
//     directly) inside one transaction of the same session;
//   - Scroll: First to Eof, then Last to Bof, in primary-key order, Position
//     read from every row (the cursor: GetRecord next, then prior);
//   - Locate: Scaled(1,000) athletes by Athlete (key_athlete leads with it);
//   - EditPost: Scaled(1,000) rows edited and posted one by one outside a
//     transaction (the table component only);
//   - Restructure: a field added to the filled table with a progress event
//     attached; the cursor's side is the copy such a restructure makes,
//     every row read through one cursor and inserted through another into a
//     table of the new structure, each row committed on its own (as the
//     component's copy runs: argument 0) or inside one transaction (1).
//   - OpenThirteenTables: the data module's start, the database component
//     connected and the thirteen table components opened in their initial
//     index order, the first row of each read (argument: 0 plain, 1 AES-256).
// QVX_BENCH_DIVIDE shrinks the sizes. The bench (disk_table_bench,
// local_cursor_bench) and table_component_bench (MEMORY tables) measure the
// layers beneath and the same component without a disk.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "engine/access/database_component.h"
#include "engine/access/dataset_services.h"
#include "engine/access/definition_converters.h"
#include "engine/access/engine_start.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/component_services_support.h"
#include "engine/disk/disk_table_data.h"
#include "engine/disk/tests/disk_table_test_support.h"
#include "engine/foundation/table_access_services.h"
#include "platform/data/fields.h"
#include "platform/os/testing/temp_dir.h"
#include "results_components.h"
#include "results_engine.h"

namespace {

using namespace qvx;
using namespace qvx::bench;
using qvx::testing::DiskTableEngine;
using qvx::testing::TTempDir;

std::unique_ptr<StartedEngine> engine;
std::unique_ptr<TTempDir> folder;

const std::string& Folder() {
    if (!folder) folder = std::make_unique<TTempDir>();
    return folder->Path();
}

// A database component connected to a new file with an empty ResultsDetails.
struct Database {
    explicit Database(const std::string& name) : Owner(std::make_unique<TComponent>(nullptr)) {
        const std::string path = Folder() + "/" + name;
        std::filesystem::remove(path);
        Component = new TQVXDatabase(Owner.get());
        Component->SetDatabaseName("Results");
        Component->SetDatabaseFileName(path);
        Component->CreateDatabase();
        Component->SetConnected(true);
        CreateTable(*Component->LocalSession(), FindTable("ResultsDetails"));
    }
    TQVXTable& OpenTable(const std::string& tableName = "ResultsDetails") {
        auto* table = new TQVXTable(Owner.get());
        table->SetDatabaseName("Results");
        table->SetTableName(tableName);
        table->SetIndexName("key");
        table->Open();
        return *table;
    }
    std::unique_ptr<TQVXLocalCursor> OpenCursor(const std::string& tableName = "ResultsDetails") {
        auto cursor = std::make_unique<TQVXLocalCursor>();
        cursor->Session = Component->LocalSession();
        cursor->TableName = tableName;
        cursor->Open(nullptr, nullptr, nullptr);
        cursor->RefreshDefs();
        cursor->CurrentRecordBuffer = cursor->AllocRecordBuffer();
        cursor->SetIndexName("key");
        return cursor;
    }
    static void Free(std::unique_ptr<TQVXLocalCursor>& cursor) {
        cursor->FreeRecordBuffer(cursor->CurrentRecordBuffer);
        cursor.reset();
    }

    std::unique_ptr<TComponent> Owner;
    TQVXDatabase* Component = nullptr;
};

// The component's fields of ResultsDetails, in table order.
std::vector<TField*> FieldsOf(TQVXTable& table) {
    std::vector<TField*> fields;
    for (const FieldSpec& f : FindTable("ResultsDetails").Fields)
        fields.push_back(&table.FieldByName(f.Name));
    return fields;
}

void AppendThroughTable(TQVXTable& table) {
    const std::vector<TField*> f = FieldsOf(table);
    for (const ResultRow& r : InsertOrderRows()) {
        table.Append();
        f[kGames]->SetAsInteger(r.Games);
        f[kChampionship]->SetAsInteger(r.Championship);
        f[kEvent]->SetAsString(r.Event);
        f[kCategory]->SetAsInteger(r.Category);
        f[kRound]->SetAsInteger(r.Round);
        f[kHeatGroupNo]->SetAsInteger(r.HeatGroupNo);
        f[kCnt]->SetAsInteger(r.Cnt);
        f[kPosition]->SetAsInteger(r.Position);
        f[kAthlete]->SetAsInteger(r.Athlete);
        f[kCountry]->SetAsInteger(r.Country);
        f[kScore]->SetAsString(r.Score);
        if (!r.Comments.empty()) f[kComments]->SetAsString(r.Comments);
        table.Post();
    }
}

void InsertThroughCursor(TQVXLocalCursor& cursor, const ResultRow& row) {
    cursor.BeginInsert();
    cursor.InitRecord(cursor.CurrentRecordBuffer, true);
    PutResultRow(cursor, cursor.CurrentRecordBuffer, row);
    cursor.OldRecordBuffer = nullptr;
    cursor.PostRecord(true);
    if (cursor.ErrorCode != kCursorNoError) throw std::runtime_error(cursor.ErrorMessage);
}

void BM_TableAppend(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Database database("append_table.qvx");
        TQVXTable& table = database.OpenTable();
        state.ResumeTiming();
        database.Component->StartTransaction();
        AppendThroughTable(table);
        database.Component->Commit(true);
        state.PauseTiming();
        if (table.RecordCount() != static_cast<int64_t>(InsertOrderRows().size()))
            state.SkipWithError("row count after the appends");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}

void BM_CursorAppend(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Database database("append_cursor.qvx");
        auto cursor = database.OpenCursor();
        state.ResumeTiming();
        database.Component->StartTransaction();
        for (const ResultRow& row : InsertOrderRows()) InsertThroughCursor(*cursor, row);
        database.Component->Commit(true);
        state.PauseTiming();
        Database::Free(cursor);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}

// A filled table, filled through the cursor outside the timing.
struct Filled {
    explicit Filled(const std::string& name) : database(name) {
        auto cursor = database.OpenCursor();
        database.Component->StartTransaction();
        for (const ResultRow& row : InsertOrderRows()) InsertThroughCursor(*cursor, row);
        database.Component->Commit(true);
        Database::Free(cursor);
    }
    Database database;
};

void BM_TableScroll(benchmark::State& state) {
    Filled filled("scroll_table.qvx");
    TQVXTable& table = filled.database.OpenTable();
    TField& position = table.FieldByName("Position");
    const auto expected = 2 * static_cast<int64_t>(InsertOrderRows().size());
    for (auto _ : state) {
        int64_t sum = 0, rows = 0;
        for (table.First(); !table.Eof(); table.Next(), ++rows) sum += position.AsInteger();
        for (table.Last(); !table.Bof(); table.Prior(), ++rows) sum += position.AsInteger();
        if (rows != expected) return state.SkipWithError("scroll missed rows");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_CursorScroll(benchmark::State& state) {
    Filled filled("scroll_cursor.qvx");
    auto cursor = filled.database.OpenCursor();
    const auto expected = 2 * static_cast<int64_t>(InsertOrderRows().size());
    for (auto _ : state) {
        int64_t sum = 0, rows = 0;
        cursor->SetToBegin();
        for (; cursor->GetRecord(kCursorGetNext) == kCursorRecordFound; ++rows)
            sum += GetInt32(*cursor, cursor->CurrentRecordBuffer, kPosition);
        cursor->SetToEnd();
        for (; cursor->GetRecord(kCursorGetPrior) == kCursorRecordFound; ++rows)
            sum += GetInt32(*cursor, cursor->CurrentRecordBuffer, kPosition);
        if (rows != expected) {
            Database::Free(cursor);
            return state.SkipWithError("scroll missed rows");
        }
        benchmark::DoNotOptimize(sum);
    }
    Database::Free(cursor);
    state.SetItemsProcessed(state.iterations() * expected);
}

std::vector<int32_t> LocateAthletes() {
    std::vector<int32_t> athletes;
    for (int i = 0, n = Scaled(1000); i < n; ++i)
        athletes.push_back(InsertOrderRows()[static_cast<size_t>(LookupOrder()[static_cast<size_t>(i)])].Athlete);
    return athletes;
}

void BM_TableLocate(benchmark::State& state) {
    Filled filled("locate_table.qvx");
    TQVXTable& table = filled.database.OpenTable();
    const std::vector<int32_t> athletes = LocateAthletes();
    for (auto _ : state)
        for (int32_t athlete : athletes)
            if (!table.Locate("Athlete", Variant(athlete), {}))
                return state.SkipWithError("an athlete was not found");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(athletes.size()));
}

void BM_CursorLocate(benchmark::State& state) {
    Filled filled("locate_cursor.qvx");
    auto cursor = filled.database.OpenCursor();
    const std::vector<int32_t> athletes = LocateAthletes();
    const std::vector<std::string> names = {"Athlete"};
    TQVXVariant value;
    TQVXVariant* values[] = {&value};
    bool found = true;
    for (auto _ : state)
        for (int32_t athlete : athletes) {
            value.SetAsInteger(athlete);
            found = found && cursor->Locate(names, values, false, false);
        }
    Database::Free(cursor);
    if (!found) return state.SkipWithError("an athlete was not found");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(athletes.size()));
}

// Edit, Position + 1, Post of Scaled(1,000) rows in key order, outside a
// transaction: each edit takes its table and record locks and each post
// commits on its own.
void BM_TableEditPost(benchmark::State& state) {
    Filled filled("edit_table.qvx");
    TQVXTable& table = filled.database.OpenTable();
    TField& position = table.FieldByName("Position");
    const int rows = Scaled(1000);
    for (auto _ : state) {
        table.First();
        for (int i = 0; i < rows; ++i, table.Next()) {
            table.Edit();
            position.SetAsInteger(position.AsInteger() + 1);
            table.Post();
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_TableRestructure(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Filled filled("restructure_table.qvx");
        TQVXTable& table = filled.database.OpenTable();
        TQVXAdvFieldDef& extra = *table.RestructureFieldDefs().Add();
        extra.Name = "Extra";
        extra.DataType = table.RestructureFieldDefs().Find("Cnt")->DataType;
        table.Close();
        int reports = 0;
        table.OnProgress = [&](TComponent*, double, TQVXTableOperation, bool&) { ++reports; };
        state.ResumeTiming();
        std::string log;
        if (!table.RestructureTable(log)) return state.SkipWithError(log.c_str());
        state.PauseTiming();
        state.counters["progress_reports"] = reports;
        table.Open();
        if (table.RecordCount() != static_cast<int64_t>(InsertOrderRows().size()))
            state.SkipWithError("row count after the restructure");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}

void BM_CursorRestructureCopy(benchmark::State& state) {
    const bool inTransaction = state.range(0) != 0;
    TableSpec wider = FindTable("ResultsDetails");
    wider.Name = "ResultsCopy";
    wider.Fields.push_back({"Extra", FieldKind::Integer, 0, false});
    for (auto _ : state) {
        state.PauseTiming();
        Filled filled("restructure_cursor.qvx");
        CreateTable(*filled.database.Component->LocalSession(), wider);
        auto from = filled.database.OpenCursor();
        auto to = filled.database.OpenCursor("ResultsCopy");
        const auto size = static_cast<size_t>(from->RecordDataSize);
        for (int32_t f = 0; f < 12; ++f)
            if (TableField(*from, f).MemoryOffset != TableField(*to, f).MemoryOffset)
                return state.SkipWithError("record layouts differ");
        state.ResumeTiming();
        if (inTransaction) filled.database.Component->StartTransaction();
        from->SetIndexName("");
        from->SetToBegin();
        while (from->GetRecord(kCursorGetNext) == kCursorRecordFound) {
            to->BeginInsert();
            to->InitRecord(to->CurrentRecordBuffer, true);
            // The twelve fields lie at the same places in both layouts.
            std::memcpy(to->CurrentRecordBuffer, from->CurrentRecordBuffer, size);
            SetFieldNull(to->CurrentRecordBuffer, 12, true);
            to->OldRecordBuffer = nullptr;
            to->PostRecord(true);
            if (to->ErrorCode != kCursorNoError) {
                state.SkipWithError(to->ErrorMessage.c_str());
                break;
            }
        }
        if (inTransaction) filled.database.Component->Commit(true);
        state.PauseTiming();
        Database::Free(from);
        Database::Free(to);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(InsertOrderRows().size()));
}

// ---- the data module's start: the database and the thirteen tables

// Connects the database component, opens the thirteen table components with
// their initial indexes and reads the first row of each (Scaled(50,000)
// athletes, Scaled(100,000) results).
void BM_ComponentsOpenThirteenTables(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const std::string& path = SchemaDatabase(Folder(), encrypted);
    for (auto _ : state) {
        auto owner = std::make_unique<TComponent>(nullptr);
        TQVXDatabase& database = SchemaDatabaseComponent(*owner, path, encrypted);
        database.SetConnected(true);
        if (!OpenThirteenTablesReadingFirstRows(*owner))
            return state.SkipWithError("no first row");
        state.PauseTiming();
        owner.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(FileBytes(path));
}

BENCHMARK(BM_ComponentsOpenThirteenTables)->ArgName("aes")->Arg(0)->Arg(1)->Iterations(10)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableAppend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CursorAppend)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLocate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorLocate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableEditPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRestructure)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CursorRestructureCopy)->ArgName("transaction")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("rows", std::to_string(InsertOrderRows().size()));
    engine = std::make_unique<StartedEngine>();
    const int status = RunSpecifiedBenchmarksReportingFailure();
    engine.reset();
    folder.reset();
    return status;
}
