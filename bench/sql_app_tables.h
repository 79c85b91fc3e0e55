// The application's tables (the data module's definitions) filled on our
// side, and every column of a query's rows read on either side: what the SQL
// benchmarks over ResultsDetails, Athletes and Countries share.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/core/table_definitions.h"
#include "engine/access/database_component.h"
#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_result_writer.h"
#include "platform/data/fields.h"
#include "results_sqlite.h"
#include "results_schema.h"
#include "sql_bench_support.h"

namespace qvx::bench {

// A table of the schema's fields (with its indexes or none) under the given
// name, in the engine's disk database "RESULTS" or in "MEMORY", filled with
// the rows (values in field order); a disk database's rows go in one
// transaction. Answers the table, open and owned by the engine's owner: a
// MEMORY table lives while a component keeps it open.
inline TQVXTable* FillAppTable(SqlEngine& engine, bool onDisk, const std::string& schemaName,
                               const std::string& name, bool indexed,
                               const std::vector<std::vector<Value>>& rows) {
    auto* table = new TQVXTable(engine.owner.get());
    table->SetDatabaseName(onDisk ? "RESULTS" : "MEMORY");
    table->SetTableName(name);
    app::DefineTable(*table, FindTable(schemaName));
    if (!indexed) table->IndexDefs().Clear();
    if (onDisk) table->CreateTable();
    table->Open();
    if (onDisk) engine.disk->StartTransaction();
    {
        TQVXResultWriter writer(*table->Cursor());
        // A variant keeps its type once set: one per type.
        TQVXVariant integer, text;
        for (const std::vector<Value>& row : rows) {
            writer.BeginRow();
            for (size_t f = 0; f < row.size(); ++f) {
                const auto field = static_cast<int32_t>(f);
                if (const auto* n = std::get_if<int32_t>(&row[f])) {
                    integer.SetAsInteger(*n);
                    writer.SetValue(field, integer);
                } else if (const auto* s = std::get_if<std::string>(&row[f])) {
                    text.SetAsString(*s);
                    writer.SetValue(field, text);
                }
            }
            writer.Post();
        }
    }
    if (onDisk) engine.disk->Commit(true);
    return table;
}

// Every column of every row of the open query (integers read as integers,
// texts as texts, their lengths added to sum); answers the rows.
inline int64_t ReadAllColumns(TQVXQuery& q, int64_t& sum) {
    std::vector<TField*> numbers, texts;
    for (int i = 0; i < q.FieldCount(); ++i) {
        TField* field = q.Fields()[i];
        const bool text = field->DataType() == ftString || field->DataType() == ftFixedChar;
        (text ? texts : numbers).push_back(field);
    }
    int64_t rows = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        for (TField* f : numbers) sum += f->AsInteger();
        for (TField* f : texts) sum += static_cast<int64_t>(f->AsString().size());
        ++rows;
    }
    return rows;
}

// The same over SQLite's statement, stepped to its end and reset.
inline int64_t SqliteReadAllColumns(sqlite3_stmt* s, int64_t& sum) {
    int64_t rows = 0;
    const int columns = sqlite3_column_count(s);
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(s, c) == SQLITE_TEXT)
                sum += sqlite3_column_bytes(s, c);
            else
                sum += sqlite3_column_int(s, c);
        }
        ++rows;
    }
    if (step != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(s)));
    sqlite3_reset(s);
    return rows;
}

// SQLite's row count of the statement: what ours is checked against.
inline int64_t SqliteRowCount(SqliteDb& db, const std::string& sql) {
    sqlite3_stmt* s = db.Prepare(sql);
    int64_t sum = 0;
    const int64_t rows = SqliteReadAllColumns(s, sum);
    sqlite3_finalize(s);
    return rows;
}

// The timed loop of a query on our side: prepared once, opened, read whole
// and closed each iteration; a row count other than SQLite's stops the run.
inline void TimeOurQuery(benchmark::State& state, SqlEngine& engine, const std::string& database,
                         const std::string& sql, int64_t expected) {
    auto* q = new TQVXQuery(engine.owner.get());
    q->SetDatabaseName(database);
    q->SetSQLText(sql);
    q->Prepare();
    int64_t rows = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        q->Open();
        rows = ReadAllColumns(*q, sum);
        q->Close();
        benchmark::DoNotOptimize(sum);
        if (rows != expected)
            throw std::runtime_error(sql + ": " + std::to_string(rows) + " rows, SQLite " +
                                     std::to_string(expected));
    }
    q->UnPrepare();
    delete q;
    state.counters["rows"] = static_cast<double>(rows);
}

// The same on SQLite's side: prepared once, stepped through and reset.
inline void TimeSqliteQuery(benchmark::State& state, SqliteDb& db, const std::string& sql,
                            int64_t expected) {
    sqlite3_stmt* s = db.Prepare(sql);
    int64_t rows = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        rows = SqliteReadAllColumns(s, sum);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(s);
    if (rows != expected) throw std::runtime_error(sql + ": SQLite's row count changed");
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace qvx::bench
