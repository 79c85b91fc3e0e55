// The SQL oracle's loader: one table described once, made and filled with the
// same seeded rows in this engine (through a table component, in MEMORY, TEMP
// or a disk database) and in SQLite (in memory, or in a file beside the
// disk database). Values are what both engines hold alike: integers, words,
// doubles that are halves, booleans as 0/1 there, and texts of a-z and 0-9.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/table_component.h"
#include "platform/data/fields.h"

namespace qvx::testing::sql::oracle {

enum class ColumnKind { Integer, Word, Double, Text, Boolean };

struct OracleColumn {
    std::string Name;
    ColumnKind Kind;
    int32_t Size = 0;       // texts
    bool Nullable = true;   // some rows hold null
    bool Unique = false;    // 1, 2, 3, ... in row order
};

struct OracleIndex {
    std::string Name;
    std::string Column;
    bool Descending = false;
};

struct OracleTableSpec {
    std::string Name;
    std::vector<OracleColumn> Columns;
    std::vector<OracleIndex> Indexes;
    int Rows = 0;
};

// The harness's standard table: ID (unique), I (Integer), W (Integer without
// nulls), F (Double), S (text), L (Boolean), the names the expression
// generator reads, with indexes on I, S and F (descending). W is no Word
// column here: arithmetic on an unsigned word wraps in this engine (-W of 2
// is 65534), where SQLite's integers go negative.
inline OracleTableSpec StandardTable(const std::string& name, int rows) {
    return {name,
            {{"ID", ColumnKind::Integer, 0, false, true},
             {"I", ColumnKind::Integer},
             {"W", ColumnKind::Integer, 0, false},
             {"F", ColumnKind::Double},
             {"S", ColumnKind::Text, 8},
             {"L", ColumnKind::Boolean}},
            {{"BY_I", "I"}, {"BY_S", "S"}, {"BY_F", "F", true}},
            rows};
}

inline void SqliteExec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "";
        sqlite3_free(error);
        throw std::runtime_error("SQLite refused " + sql + ": " + message);
    }
}

class OracleLoader {
  public:
    explicit OracleLoader(sqlite3* db) : db_(db) {}

    // Defines the table on the (closed, new) component, creates it in both
    // engines, opens the component and fills both with the same rows.
    void Load(const OracleTableSpec& spec, TQVXTable& ours, bool createOurs, uint64_t seed) {
        std::string create = "CREATE TABLE " + spec.Name + " (";
        for (size_t i = 0; i < spec.Columns.size(); ++i) {
            const OracleColumn& c = spec.Columns[i];
            ours.FieldDefs().Add(c.Name, FieldType(c.Kind), c.Kind == ColumnKind::Text ? c.Size : 0,
                                 !c.Nullable);
            create += (i ? ", " : "") + c.Name + " " + SqliteType(c.Kind);
        }
        SqliteExec(db_, create + ")");
        for (const OracleIndex& index : spec.Indexes) {
            TIndexDef& def = ours.IndexDefs().Add(index.Name, index.Column, {});
            if (index.Descending) def.DescFields = index.Column;
            SqliteExec(db_, "CREATE INDEX " + spec.Name + "_" + index.Name + " ON " + spec.Name +
                                " (" + index.Column + (index.Descending ? " DESC)" : ")"));
        }
        if (createOurs) ours.CreateTable();
        ours.Open();
        std::mt19937_64 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        SqliteExec(db_, "BEGIN");
        for (int row = 1; row <= spec.Rows; ++row) {
            ours.Append();
            std::string insert = "INSERT INTO " + spec.Name + " VALUES (";
            for (size_t i = 0; i < spec.Columns.size(); ++i) {
                const OracleColumn& c = spec.Columns[i];
                TField& field = ours.FieldByName(c.Name);
                insert += i ? ", " : "";
                if (c.Nullable && pick(0, 5) == 0) {
                    insert += "NULL";
                    continue;
                }
                switch (c.Kind) {
                    case ColumnKind::Integer: {
                        const int v = c.Unique ? row : pick(-5, 9);
                        field.SetAsInteger(v);
                        insert += std::to_string(v);
                        break;
                    }
                    case ColumnKind::Word: {
                        const int v = pick(0, 9);
                        field.SetAsInteger(v);
                        insert += std::to_string(v);
                        break;
                    }
                    case ColumnKind::Double: {
                        const double v = pick(-6, 6) * 0.5;
                        field.SetAsFloat(v);
                        insert += std::to_string(v);
                        break;
                    }
                    case ColumnKind::Text: {
                        const std::string v = Text(pick, c.Size);
                        field.SetAsString(v);
                        insert += "'" + v + "'";
                        break;
                    }
                    case ColumnKind::Boolean: {
                        const bool v = pick(0, 1) == 1;
                        field.SetAsBoolean(v);
                        insert += v ? "1" : "0";
                        break;
                    }
                }
            }
            ours.Post();
            SqliteExec(db_, insert + ")");
        }
        SqliteExec(db_, "COMMIT");
    }

  private:
    static TFieldType FieldType(ColumnKind kind) {
        switch (kind) {
            case ColumnKind::Integer: return ftInteger;
            case ColumnKind::Word: return ftWord;
            case ColumnKind::Double: return ftFloat;
            case ColumnKind::Text: return ftString;
            case ColumnKind::Boolean: return ftBoolean;
        }
        return ftUnknown;
    }
    static const char* SqliteType(ColumnKind kind) {
        switch (kind) {
            case ColumnKind::Double: return "REAL";
            case ColumnKind::Text: return "TEXT";
            default: return "INTEGER";
        }
    }
    // A text the expression generator's literals meet now and then.
    template <class Pick>
    static std::string Text(Pick& pick, int32_t size) {
        static const char* common[] = {"abc", "ab0", "abd", "b", "ab", "x1", "x", "bab", "c"};
        if (pick(0, 2) > 0) return common[pick(0, 8)];
        std::string text;
        for (int i = 0, n = pick(1, std::min(size, 6)); i < n; ++i) {
            const int c = pick(0, 35);
            text += static_cast<char>(c < 26 ? 'a' + c : '0' + (c - 26));
        }
        return text;
    }

    sqlite3* db_;
};

}  // namespace qvx::testing::sql::oracle
