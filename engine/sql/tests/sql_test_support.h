// The SQL layer's tests: a started engine (which installs the SQL processor)
// with database components for "MEMORY" and "TEMP" and, when a test asks,
// for disk files of its own directory; tables made through table components;
// queries and what they return, as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/query_component.h"
#include "engine/access/session_component.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/raised_error_test_support.h"
#include "engine/access/tests/table_component_test_support.h"
#include "engine/access/tests/table_kind_test_support.h"
#include "engine/foundation/exception.h"
#include "platform/data/fields.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::testing::sql {

struct FieldSpec {
    std::string Name;
    TFieldType Type;
    int32_t Size = 0;
    bool Required = false;
};

struct IndexSpec {
    std::string Name;
    std::string Fields;
    TIndexOptions Options = {};
    std::string DescFields = std::string();
    std::string CaseInsFields = std::string();
};

// One value of a row as text; nullopt for null.
using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;

// The table component tests' engine: MEMORY and TEMP database components,
// disk databases on request (AddDiskDatabase), the test's directory.
class SqlTest : public table::TableComponentTest {
  protected:
    // Creates and opens a table in database ("MEMORY", "TEMP" or a disk
    // database's name); the component stays open (a TEMP table lives while
    // one is open) and belongs to the test.
    TQVXTable& CreateTable(const std::string& database, const std::string& name,
                           const std::vector<FieldSpec>& fields,
                           const std::vector<IndexSpec>& indexes = {}) {
        auto* table = new TQVXTable(owner_.get());
        if (database == "TEMP")
            table->SetTemporary(true);
        else
            table->SetDatabaseName(database);
        table->SetTableName(name);
        for (const FieldSpec& f : fields) table->FieldDefs().Add(f.Name, f.Type, f.Size, f.Required);
        for (const IndexSpec& i : indexes) {
            TIndexDef& def = table->IndexDefs().Add(i.Name, i.Fields, i.Options);
            def.DescFields = i.DescFields;
            def.CaseInsFields = i.CaseInsFields;
        }
        if (database != "MEMORY") table->CreateTable();
        table->Open();
        return *table;
    }

    // The disk database RESULTS, whose locks are tried only briefly so that
    // a refusal comes at once (its session takes the settings on connecting).
    TQVXDatabase& AddShortWaitDiskDatabase() {
        auto* database = new TQVXDatabase(owner_.get());
        database->SetDatabaseName("RESULTS");
        ConfigureDiskFile(*database, "RESULTS", "");
        database->LockParams().SetRetryCount(3);
        database->LockParams().SetDelay(1);
        database->CreateDatabase();
        database->SetConnected(true);
        return *database;
    }
    // A second session "Other" with its database component "OTHER" on the
    // file of RESULTS, and the named table opened there.
    struct OtherSessionTable {
        TQVXDatabase& Database;
        TQVXTable& Table;
    };
    OtherSessionTable OpenInOtherSession(const std::string& tableName) {
        auto* session = new TQVXSession(owner_.get());
        session->SetSessionName("Other");
        session->SetActive(true);
        auto* other = new TQVXDatabase(owner_.get());
        other->SetSessionName("Other");
        other->SetDatabaseName("OTHER");
        ConfigureDiskFile(*other, "RESULTS", "");
        other->SetConnected(true);
        auto* table = new TQVXTable(owner_.get());
        table->SetSessionName("Other");
        table->SetDatabaseName("OTHER");
        table->SetTableName(tableName);
        table->Open();
        return {*other, *table};
    }

    // A query of the test on database (not opened).
    TQVXQuery& NewQuery(const std::string& database, const std::string& sql) {
        auto* query = new TQVXQuery(owner_.get());
        query->SetDatabaseName(database);
        query->SetSQLText(sql);
        return *query;
    }

    // Every row of an open dataset from the first, each field as text.
    static std::vector<Row> Rows(TDataSet& dataSet) {
        std::vector<Row> rows;
        dataSet.First();
        while (!dataSet.Eof()) {
            Row row;
            for (int i = 0; i < dataSet.FieldCount(); ++i) {
                TField* field = dataSet.Fields()[i];
                row.push_back(field->IsNull() ? Cell() : Cell(field->AsString()));
            }
            rows.push_back(std::move(row));
            dataSet.Next();
        }
        return rows;
    }
    // The field names of an open dataset.
    static std::vector<std::string> FieldNames(TDataSet& dataSet) {
        std::vector<std::string> names;
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            names.push_back(dataSet.Fields()[i]->FieldName());
        return names;
    }
    // Opens the text's query on database and returns its rows.
    std::vector<Row> Select(const std::string& database, const std::string& sql) {
        TQVXQuery& query = NewQuery(database, sql);
        query.Open();
        std::vector<Row> rows = Rows(query);
        query.Close();
        return rows;
    }
    // A prepared run: the integer parameter set, prepared when not yet,
    // opened; its rows, sorted when asked.
    static std::vector<Row> RunPrepared(TQVXQuery& query, const std::string& param, int value,
                                        bool sorted) {
        query.ParamByName(param).SetAsInteger(value);
        if (!query.Prepared()) query.Prepare();
        query.Open();
        std::vector<Row> rows = Rows(query);
        query.Close();
        if (sorted) std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The walk of an index of a table of database: each entry's key over
    // fields (a name ending in '~' upper-cased, for NOCASE parts) and its
    // row's id field; the ids of equal keys in ascending order, as the index
    // keeps no order among them.
    std::vector<std::pair<std::string, int>> IndexWalk(const std::string& table,
                                                       const std::string& index,
                                                       const std::vector<std::string>& fields,
                                                       const std::string& id = "ID",
                                                       const std::string& database = "RESULTS") {
        auto* w = new TQVXTable(owner_.get());
        w->SetDatabaseName(database);
        w->SetTableName(table);
        w->SetIndexName(index);
        w->Open();
        std::vector<std::pair<std::string, int>> entries;
        for (w->First(); !w->Eof(); w->Next()) {
            std::string key;
            for (const std::string& name : fields) {
                const bool nocase = name.back() == '~';
                TField& field = w->FieldByName(nocase ? name.substr(0, name.size() - 1) : name);
                std::string text = field.IsNull() ? std::string("\x01") : field.AsString();
                if (nocase) std::transform(text.begin(), text.end(), text.begin(), ::toupper);
                key += text + '\x02';
            }
            entries.emplace_back(key, w->FieldByName(id).AsInteger());
        }
        w->Close();
        for (size_t from = 0; from < entries.size();) {
            size_t to = from;
            while (to < entries.size() && entries[to].first == entries[from].first) ++to;
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from),
                      entries.begin() + static_cast<std::ptrdiff_t>(to));
            from = to;
        }
        return entries;
    }
    // The rows' first column as integers (null as -1).
    static std::vector<int> Ints(const std::vector<Row>& rows, size_t column = 0) {
        std::vector<int> values;
        for (const Row& r : rows) values.push_back(r[column] ? std::stoi(*r[column]) : -1);
        return values;
    }

};

}  // namespace qvx::testing::sql
