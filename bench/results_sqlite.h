// The results schema in SQLite: the same tables, indexes and values as the
// engine's side (results_schema.h), for comparisons in the same run. Tables
// are rowid tables with the primary key as its own index, as the engine
// keeps records apart from their indexes.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "results_schema.h"

namespace qvx::bench {

class SqliteDb {
  public:
    explicit SqliteDb(const std::string& path) {
        if (sqlite3_open(path.c_str(), &Db) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Db));
    }
    ~SqliteDb() { sqlite3_close(Db); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(Db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(Db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(Db)) + " in " + sql);
        return statement;
    }
    void Step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Db));
        sqlite3_reset(statement);
    }

    sqlite3* Db = nullptr;
};

inline const char* SqlType(const FieldSpec& f) {
    switch (f.Kind) {
        case FieldKind::FixedChar:
        case FieldKind::String: return "CHAR";
        case FieldKind::Memo: return "TEXT";
        case FieldKind::Graphic: return "BLOB";
        default: return "INTEGER";
    }
}

inline std::string ColumnList(const std::vector<const char*>& columns) {
    std::string list;
    for (const char* c : columns) list += (list.empty() ? "" : ", ") + std::string(c);
    return list;
}

// CREATE TABLE with NOT NULL for required fields and the primary key, then
// one CREATE INDEX per secondary index (named table_index: SQLite's index
// names are database-wide).
inline void CreateSqliteTable(SqliteDb& db, const TableSpec& spec) {
    std::string sql = std::string("CREATE TABLE ") + spec.Name + "(";
    for (const FieldSpec& f : spec.Fields) {
        sql += std::string(f.Name) + " " + SqlType(f);
        if (f.Kind == FieldKind::FixedChar || f.Kind == FieldKind::String)
            sql += "(" + std::to_string(f.Size) + ")";
        if (f.Required) sql += " NOT NULL";
        sql += ", ";
    }
    for (const IndexSpec& i : spec.Indexes)
        if (i.Primary) sql += "PRIMARY KEY(" + ColumnList(i.Columns) + "))";
    db.Exec(sql);
    for (const IndexSpec& i : spec.Indexes)
        if (!i.Primary)
            db.Exec(std::string("CREATE INDEX ") + spec.Name + "_" + i.Name + " ON " + spec.Name +
                    "(" + ColumnList(i.Columns) + ")");
}

inline std::string InsertSql(const TableSpec& spec) {
    std::string sql = std::string("INSERT INTO ") + spec.Name + " VALUES(";
    for (size_t i = 0; i < spec.Fields.size(); ++i) sql += i ? ",?" : "?";
    return sql + ")";
}

// Binds one row; texts are bound SQLITE_STATIC (the caller keeps them alive
// until the step).
inline void BindValues(sqlite3_stmt* statement, const std::vector<Value>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        if (const auto* n = std::get_if<int32_t>(&values[i]))
            sqlite3_bind_int(statement, column, *n);
        else if (const auto* s = std::get_if<std::string>(&values[i]))
            sqlite3_bind_text(statement, column, s->data(), static_cast<int>(s->size()),
                              SQLITE_STATIC);
        else
            sqlite3_bind_null(statement, column);
    }
}

inline void BindResultRow(sqlite3_stmt* statement, const ResultRow& r) {
    sqlite3_bind_int(statement, 1, r.Games);
    sqlite3_bind_int(statement, 2, r.Championship);
    sqlite3_bind_text(statement, 3, r.Event.data(), static_cast<int>(r.Event.size()), SQLITE_STATIC);
    sqlite3_bind_int(statement, 4, r.Category);
    sqlite3_bind_int(statement, 5, r.Round);
    sqlite3_bind_int(statement, 6, r.HeatGroupNo);
    sqlite3_bind_int(statement, 7, r.Cnt);
    sqlite3_bind_int(statement, 8, r.Position);
    sqlite3_bind_int(statement, 9, r.Athlete);
    sqlite3_bind_int(statement, 10, r.Country);
    sqlite3_bind_text(statement, 11, r.Score.data(), static_cast<int>(r.Score.size()), SQLITE_STATIC);
    if (r.Comments.empty())
        sqlite3_bind_null(statement, 12);
    else
        sqlite3_bind_text(statement, 12, r.Comments.data(), static_cast<int>(r.Comments.size()),
                          SQLITE_STATIC);
}

// A new file at path (any old one removed) holding an empty ResultsDetails,
// written with the given PRAGMA synchronous level and a rollback journal.
inline std::unique_ptr<SqliteDb> NewSqliteResults(const std::string& path,
                                                  const char* synchronous) {
    std::filesystem::remove(path);
    auto db = std::make_unique<SqliteDb>(path);
    db->Exec("PRAGMA journal_mode=DELETE");
    db->Exec(std::string("PRAGMA synchronous=") + synchronous);
    CreateSqliteTable(*db, FindTable("ResultsDetails"));
    return db;
}

// Every row of InsertOrderRows in one transaction.
inline void SqliteInsertAll(SqliteDb& db) {
    sqlite3_stmt* insert = db.Prepare(InsertSql(FindTable("ResultsDetails")));
    db.Exec("BEGIN");
    for (const ResultRow& row : InsertOrderRows()) {
        BindResultRow(insert, row);
        db.Step(insert);
    }
    db.Exec("COMMIT");
    sqlite3_finalize(insert);
}

// The look-up statements: by the primary key, and by key_athlete's seven fields.
inline const char* kSqlitePrimaryLookup =
    "SELECT Position FROM ResultsDetails WHERE Games=?1 AND Championship=?2 AND Category=?3 AND "
    "Event=?4 AND Round=?5 AND HeatGroupNo=?6 AND Cnt=?7";
inline const char* kSqliteAthleteLookup =
    "SELECT Position FROM ResultsDetails WHERE Athlete=?1 AND Games=?2 AND Championship=?3 AND "
    "Event=?4 AND Category=?5 AND Round=?6 AND HeatGroupNo=?7";

inline void BindPrimaryKey(sqlite3_stmt* s, const ResultRow& r) {
    sqlite3_bind_int(s, 1, r.Games);
    sqlite3_bind_int(s, 2, r.Championship);
    sqlite3_bind_int(s, 3, r.Category);
    sqlite3_bind_text(s, 4, r.Event.data(), static_cast<int>(r.Event.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 5, r.Round);
    sqlite3_bind_int(s, 6, r.HeatGroupNo);
    sqlite3_bind_int(s, 7, r.Cnt);
}

inline void BindAthleteKey(sqlite3_stmt* s, const ResultRow& r) {
    sqlite3_bind_int(s, 1, r.Athlete);
    sqlite3_bind_int(s, 2, r.Games);
    sqlite3_bind_int(s, 3, r.Championship);
    sqlite3_bind_text(s, 4, r.Event.data(), static_cast<int>(r.Event.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 5, r.Category);
    sqlite3_bind_int(s, 6, r.Round);
    sqlite3_bind_int(s, 7, r.HeatGroupNo);
}

}  // namespace qvx::bench
