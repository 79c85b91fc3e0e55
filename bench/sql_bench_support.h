// What the SQL benchmarks share: the engine with its databases, kept until
// main ends it, and the rows of the five-column table R on both sides.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::bench {

// The engine started, with the databases "MEMORY" and "TEMP" connected and a
// new disk database "RESULTS" in a folder of its own (where a peer's SQLite
// file goes too).
struct SqlEngine {
    SqlEngine() {
        StartEngine();
        owner = std::make_unique<TComponent>(nullptr);
        for (const char* name : {"MEMORY", "TEMP"}) {
            auto* database = new TQVXDatabase(owner.get());
            database->SetDatabaseName(name);
            database->SetConnected(true);
        }
        disk = new TQVXDatabase(owner.get());
        disk->SetDatabaseName("RESULTS");
        disk->SetDatabaseFileName(dir.File("results.qvx"));
        disk->CreateDatabase();
        disk->SetConnected(true);
    }
    ~SqlEngine() {
        owner.reset();
        StopEngine();
    }
    SqlEngine(const SqlEngine&) = delete;
    SqlEngine& operator=(const SqlEngine&) = delete;

    qvx::testing::TTempDir dir;
    std::unique_ptr<TComponent> owner;
    TQVXDatabase* disk = nullptr;
};

// An object made at its first use and kept until main resets Kept<T>(): the
// engine's table locks use thread-local state that is gone by the time
// static objects are destroyed.
template <typename T>
std::unique_ptr<T>& Kept() {
    static std::unique_ptr<T> value;
    return value;
}

template <typename T>
T& KeptOrMade() {
    std::unique_ptr<T>& value = Kept<T>();
    if (!value) value = std::make_unique<T>();
    return *value;
}

// ---------------------------------------------------------------- the table R

// A row of R: ID primary (1, 2, ...), A indexed (a shuffle of 0..n-1), B = ID
// mod 10, S a 12-character text without index, F a double.
struct RRow {
    int32_t ID, A, B;
    std::string S;
    double F;
};

inline std::string RText(uint64_t n) {
    std::string text(12, 'a');
    for (char& c : text) {
        c = static_cast<char>('a' + n % 26);
        n /= 26;
        n += 7;
    }
    return text;
}

inline std::vector<RRow> MakeRRows(int count) {
    std::vector<RRow> out;
    std::vector<int32_t> a(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) a[static_cast<size_t>(i)] = i;
    std::mt19937_64 rng(7);
    std::shuffle(a.begin(), a.end(), rng);
    for (int i = 0; i < count; ++i)
        out.push_back({i + 1, a[static_cast<size_t>(i)], (i + 1) % 10, RText(rng()),
                       (i % 1000) * 0.25});
    return out;
}

// R's fields and indexes (PK on ID, BY_A on A) on a closed table component.
inline void DefineR(TQVXTable& table) {
    table.FieldDefs().Add("ID", ftInteger, 0, true);
    table.FieldDefs().Add("A", ftInteger, 0, false);
    table.FieldDefs().Add("B", ftInteger, 0, false);
    table.FieldDefs().Add("S", ftString, 12, false);
    table.FieldDefs().Add("F", ftFloat, 0, false);
    table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
    table.IndexDefs().Add("BY_A", "A", {});
}

// SQLite's R of the given name: a rowid table with the same index.
inline std::string SqliteRTable(const std::string& name) {
    return "CREATE TABLE " + name + " (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER, S TEXT, F REAL);"
           "CREATE INDEX " + name + "_BY_A ON " + name + " (A)";
}

// Binds the row to "INSERT INTO R VALUES (?, ?, ?, ?, ?)" (the text static:
// the row outlives the step).
inline void BindRRow(sqlite3_stmt* insert, const RRow& r) {
    sqlite3_bind_int(insert, 1, r.ID);
    sqlite3_bind_int(insert, 2, r.A);
    sqlite3_bind_int(insert, 3, r.B);
    sqlite3_bind_text(insert, 4, r.S.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 5, r.F);
}

}  // namespace qvx::bench
