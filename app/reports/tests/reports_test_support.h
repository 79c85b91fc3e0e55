// The reports' tests: a started data module on a small sample database, rows
// added by hand for the cases the sample lacks, and the same rows copied into
// SQLite, the independent oracle.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/testing/sample_database.h"
#include "app/core/tests/app_core_test_support.h"
#include "app/reports/testing/report_showcase_rows.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app::testing {

// A row as text: every field's text, "<null>" for null.
using TextRow = std::vector<std::string>;

inline std::string TextOf(const TField& field) { return field.IsNull() ? "<null>" : field.AsString(); }

// A combo's choice as a query parameter: a code (numeric choices) or the text
// (the event); nullopt (NULL) when nothing is chosen.
inline std::optional<Variant> CodeParameter(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return Variant(int32_t(std::stoi(text)));
}
inline std::optional<Variant> TextParameter(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return Variant(text);
}

class ReportsTest : public AppCoreTest {
  protected:
    static TSampleOptions SmallSample() {
        TSampleOptions options;
        options.Athletes = 60;
        options.RelatedPairs = 4;
        options.Championships = 3;
        options.ResultRows = 400;
        options.PhotoEvery = 10;
        return options;
    }

    // A started module on a new sample database.
    TDataMDL& StartOnSample(const TSampleOptions& options = SmallSample()) {
        Paths().MakeDataDir();
        {
            TDataMDL maker;
            summary_ = MakeSampleDatabase(maker, Paths().DatabaseFile(),
                                          SecretBuffer(kDefaultDatabasePassword), options);
        }
        return Start();
    }

    // A row posted through a component of the test's own; its Code where
    // the table has a numeric one, else 0.
    int32_t Add(const char* tableName, const TRowValues& values) { return AddTableRow(tableName, values); }

    // Every row of the table as text, fields named.
    static std::multiset<TextRow> Rows(TDataSet& table, const std::vector<std::string>& fields) {
        std::multiset<TextRow> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            TextRow row;
            for (const std::string& field : fields) row.push_back(TextOf(table.FieldByName(field)));
            rows.insert(row);
        }
        return rows;
    }

    TSampleSummary summary_;
};

// SQLite holding copies of the results tables.
class SqliteOracle {
  public:
    SqliteOracle() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    }
    ~SqliteOracle() { sqlite3_close(db_); }
    SqliteOracle(const SqliteOracle&) = delete;
    SqliteOracle& operator=(const SqliteOracle&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

    // Copies every row of the results table, the fields given, integers as
    // integers and texts as texts (nulls as NULL).
    void Copy(const char* tableName, const std::vector<std::string>& fields) {
        std::string columns, marks;
        for (const std::string& field : fields) {
            columns += (columns.empty() ? "" : ", ") + field;
            marks += marks.empty() ? "?" : ", ?";
        }
        Exec(std::string("CREATE TABLE ") + tableName + "(" + columns + ")");
        sqlite3_stmt* insert = Prepare(std::string("INSERT INTO ") + tableName + " VALUES(" + marks + ")");
        TQVXTable table(nullptr);
        table.SetDatabaseName(std::string(kResultsDatabaseName));
        table.SetTableName(tableName);
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const TField& field = table.FieldByName(fields[i]);
                const int at = static_cast<int>(i) + 1;
                if (field.IsNull())
                    sqlite3_bind_null(insert, at);
                else if (field.DataType() == ftInteger || field.DataType() == ftAutoInc)
                    sqlite3_bind_int(insert, at, field.AsInteger());
                else
                    sqlite3_bind_text(insert, at, field.AsString().c_str(), -1, SQLITE_TRANSIENT);
            }
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }

    // The rows of a query with its parameters (nullopt binds NULL), every
    // column as text, "<null>" for NULL.
    std::multiset<TextRow> Query(const std::string& sql,
                                 const std::vector<std::optional<Variant>>& parameters) {
        sqlite3_stmt* statement = Prepare(sql);
        for (size_t i = 0; i < parameters.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            if (!parameters[i])
                sqlite3_bind_null(statement, at);
            else if (parameters[i]->IsText())
                sqlite3_bind_text(statement, at, parameters[i]->Ansi.c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_int64(statement, at, parameters[i]->Integer);
        }
        std::multiset<TextRow> rows;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            TextRow row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                row.push_back(sqlite3_column_type(statement, c) == SQLITE_NULL
                                  ? "<null>"
                                  : reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
            rows.insert(row);
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        return rows;
    }

  private:
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
        return statement;
    }

    sqlite3* db_ = nullptr;
};

}  // namespace qvx::app::testing
