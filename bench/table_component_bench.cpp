// The table component against the local cursor underneath it, on a MEMORY
// table of result rows (six int32 key fields, Cnt, Athlete, Country, a
// 10-character score): 100,000 rows appended (MEMORY tables take no
// transaction, so each post stands alone on both sides), scrolled
// forward and back, Locate by the secondary index on Athlete, and the table
// restructured (a field added) with a progress event attached. The cursor's
// side of the restructure is the copy itself: every row read through one
// cursor and inserted through another into a table of the new structure;
// BM_CopyTable is the component's copy alone (the record copy routine), the
// like-for-like figure, while BM_RestructureTable adds creating the new
// table, deleting the old one and the rename.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/dataset_services.h"
#include "engine/access/definition_converters.h"
#include "engine/access/engine_start.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "memory_engine.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/component_services_support.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/variant.h"
#include "platform/data/fields.h"

namespace {

using namespace qvx;

constexpr int kRows = 100'000;
constexpr const char* kFields[] = {"Games",       "Championship", "Category", "Event",  "Round",
                                   "HeatGroupNo", "Cnt",          "Athlete",  "Country"};
constexpr int kIntFields = 9;

// A started engine, a MEMORY database component and a table component
// holding the results table (created from its definitions when opened).
struct Engine : qvx::bench::MemoryEngine {
    TQVXTable& NewTable(const std::string& name) {
        TQVXTable* table = &MemoryTable(name);
        for (const char* field : kFields) table->FieldDefs().Add(field, ftInteger, 0, false);
        table->FieldDefs().Add("Score", ftString, 10, false);
        table->IndexDefs().Add("key", "Games;Championship;Category;Event;Round;HeatGroupNo;Cnt",
                               TIndexOptions{ixPrimary});
        table->IndexDefs().Add("key_athlete", "Athlete", {});
        return *table;
    }

    // A cursor of its own on a table the component holds open.
    std::unique_ptr<TQVXLocalCursor> CursorOn(const std::string& name) {
        auto cursor = std::make_unique<TQVXLocalCursor>();
        cursor->Session = database->LocalSession();
        cursor->TableName = name;
        cursor->InMemory = true;
        cursor->Open(nullptr, nullptr, nullptr);
        cursor->RefreshDefs();
        cursor->CurrentRecordBuffer = cursor->AllocRecordBuffer();
        return cursor;
    }
};

// Row i's values: a unique seven-field key, an athlete of 1,000.
int32_t Value(int i, int field) {
    switch (field) {
        case 0:
            return 1 + i / 50'000;
        case 1:
            return 1 + i / 10'000 % 5;
        case 2:
            return 1 + i / 1'000 % 10;
        case 3:
            return 1 + i / 100 % 10;
        case 4:
            return 1 + i / 50 % 2;
        case 5:
            return 1 + i / 10 % 5;
        case 6:
            return 1 + i % 10;
        case 7:
            return 1 + (i * 7919) % 1000;
        default:
            return 1 + i % 40;
    }
}

void AppendThroughTable(Engine& engine, TQVXTable& table) {
    std::vector<TField*> fields;
    for (const char* name : kFields) fields.push_back(&table.FieldByName(name));
    TField& score = table.FieldByName("Score");
    for (int i = 0; i < kRows; ++i) {
        table.Append();
        for (int f = 0; f < kIntFields; ++f)
            fields[static_cast<size_t>(f)]->SetAsInteger(Value(i, f));
        score.SetAsString("10.25");
        table.Post();
    }
}

void InsertThroughCursor(TQVXLocalCursor& cursor, const std::vector<TQVXVariant>& values) {
    cursor.BeginInsert();
    cursor.InitRecord(cursor.CurrentRecordBuffer, true);
    for (int f = 0; f <= kIntFields; ++f)
        cursor.SetFieldValue(values[static_cast<size_t>(f)], f, nullptr, true);
    cursor.PostRecord(true);
    if (cursor.ErrorCode != kCursorNoError) throw std::runtime_error(cursor.ErrorMessage);
}

void AppendThroughCursor(Engine& engine, TQVXLocalCursor& cursor) {
    std::vector<TQVXVariant> values(kIntFields + 1);
    values[kIntFields].SetAsString("10.25");
    for (int i = 0; i < kRows; ++i) {
        for (int f = 0; f < kIntFields; ++f)
            values[static_cast<size_t>(f)].SetAsInteger(Value(i, f));
        InsertThroughCursor(cursor, values);
    }
}

void BM_AppendTable(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine;
        TQVXTable& table = engine.NewTable("RESULTS");
        table.Open();
        state.ResumeTiming();
        AppendThroughTable(engine, table);
    }
}

void BM_AppendCursor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine;
        TQVXTable& table = engine.NewTable("RESULTS");
        table.Open();
        std::unique_ptr<TQVXLocalCursor> cursor = engine.CursorOn("RESULTS");
        state.ResumeTiming();
        AppendThroughCursor(engine, *cursor);
        state.PauseTiming();
        cursor->FreeRecordBuffer(cursor->CurrentRecordBuffer);
        cursor.reset();
        state.ResumeTiming();
    }
}

// RESULTS, open and filled through the table component.
TQVXTable& OpenFilledResults(Engine& engine) {
    TQVXTable& table = engine.NewTable("RESULTS");
    table.Open();
    AppendThroughTable(engine, table);
    return table;
}

// COPY, open and empty: RESULTS' fields and one more, "Extra".
TQVXTable& OpenEmptyCopy(Engine& engine) {
    TQVXTable& copy = engine.NewTable("COPY");
    copy.FieldDefs().Add("Extra", ftInteger, 0, false);
    copy.Open();
    return copy;
}

// A filled table for a reading benchmark (filled outside the timing).
struct Filled {
    Filled() : table(OpenFilledResults(engine)) { cursor = engine.CursorOn("RESULTS"); }
    ~Filled() { cursor->FreeRecordBuffer(cursor->CurrentRecordBuffer); }
    Engine engine;
    TQVXTable& table;
    std::unique_ptr<TQVXLocalCursor> cursor;
};

void BM_ScrollTable(benchmark::State& state) {
    Filled filled;
    TQVXTable& table = filled.table;
    table.SetIndexName("key");
    TField& cnt = table.FieldByName("Cnt");
    for (auto _ : state) {
        int64_t sum = 0;
        for (table.First(); !table.Eof(); table.Next()) sum += cnt.AsInteger();
        for (table.Last(); !table.Bof(); table.Prior()) sum += cnt.AsInteger();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ScrollCursor(benchmark::State& state) {
    Filled filled;
    TQVXLocalCursor& cursor = *filled.cursor;
    cursor.SetIndexName("key");
    TQVXVariant value;
    for (auto _ : state) {
        int64_t sum = 0;
        cursor.SetToBegin();
        while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            cursor.GetFieldValue(value, 6, false, true);
            sum += value.GetAsInteger();
        }
        cursor.SetToEnd();
        while (cursor.GetRecord(kCursorGetPrior) == kCursorRecordFound) {
            cursor.GetFieldValue(value, 6, false, true);
            sum += value.GetAsInteger();
        }
        benchmark::DoNotOptimize(sum);
    }
}

constexpr int kLocates = 1'000;

void BM_LocateTable(benchmark::State& state) {
    Filled filled;
    TQVXTable& table = filled.table;
    for (auto _ : state) {
        int found = 0;
        for (int a = 1; a <= kLocates; ++a)
            found += table.Locate("Athlete", Variant(a), {}) ? 1 : 0;
        if (found != kLocates) state.SkipWithError("an athlete was not found");
    }
}

void BM_LocateCursor(benchmark::State& state) {
    Filled filled;
    TQVXLocalCursor& cursor = *filled.cursor;
    const std::vector<std::string> names = {"Athlete"};
    TQVXVariant value;
    TQVXVariant* values[] = {&value};
    for (auto _ : state) {
        int found = 0;
        for (int a = 1; a <= kLocates; ++a) {
            value.SetAsInteger(a);
            found += cursor.Locate(names, values, false, false) ? 1 : 0;
        }
        if (found != kLocates) state.SkipWithError("an athlete was not found");
    }
}

void BM_RestructureTable(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine;
        TQVXTable& table = OpenFilledResults(engine);
        TQVXAdvFieldDef& extra = *table.RestructureFieldDefs().Add();
        extra.Name = "Extra";
        extra.DataType = table.RestructureFieldDefs().Find("Cnt")->DataType;
        table.Close();
        int reports = 0;
        table.OnProgress = [&](TComponent*, double, TQVXTableOperation, bool&) { ++reports; };
        state.ResumeTiming();
        std::string log;
        if (!table.RestructureTable(log)) state.SkipWithError(log.c_str());
        benchmark::DoNotOptimize(reports);
    }
}

// The copy at the heart of the restructure, alone: every row through the
// record copy routine into a table of the new structure.
void BM_CopyTable(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine;
        TQVXTable& table = OpenFilledResults(engine);
        TQVXTable& copy = OpenEmptyCopy(engine);
        int reports = 0;
        copy.OnProgress = [&](TComponent*, double, TQVXTableOperation, bool&) { ++reports; };
        state.ResumeTiming();
        std::string log;
        CopyDataSetRecords(table, copy, false, tbopRestructure, log);
        if (!log.empty()) state.SkipWithError(log.c_str());
        benchmark::DoNotOptimize(reports);
    }
}

void BM_RestructureCursor(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Engine engine;
        OpenFilledResults(engine);
        OpenEmptyCopy(engine);
        std::unique_ptr<TQVXLocalCursor> from = engine.CursorOn("RESULTS");
        std::unique_ptr<TQVXLocalCursor> to = engine.CursorOn("COPY");
        std::vector<TQVXVariant> values(kIntFields + 1);
        state.ResumeTiming();
        from->SetToBegin();
        while (from->GetRecord(kCursorGetNext) == kCursorRecordFound) {
            for (int f = 0; f <= kIntFields; ++f)
                from->GetFieldValue(values[static_cast<size_t>(f)], f, true, true);
            InsertThroughCursor(*to, values);
        }
        state.PauseTiming();
        from->FreeRecordBuffer(from->CurrentRecordBuffer);
        to->FreeRecordBuffer(to->CurrentRecordBuffer);
        from.reset();
        to.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_AppendTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendCursor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScrollTable)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollCursor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LocateTable)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LocateCursor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RestructureTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestructureCursor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
