// The SQL layer's tests: a started engine (which installs the SQL processor)
// with database components for "MEMORY" and "TEMP" and, when a test asks,
// for disk files of its own directory; tables made through table components;
// queries and what they return, as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/raised_error_test_support.h"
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

class SqlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartEngine();
        owner_ = std::make_unique<TComponent>(nullptr);
        for (const char* name : {"MEMORY", "TEMP"}) {
            auto* database = new TQVXDatabase(owner_.get());
            database->SetDatabaseName(name);
            database->SetConnected(true);
        }
    }
    void TearDown() override {
        owner_.reset();
        StopEngine();
    }

    // A connected component for a new disk file of the test's directory.
    TQVXDatabase& AddDiskDatabase(const std::string& name) {
        auto* database = new TQVXDatabase(owner_.get());
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(dir_.File(name + ".qvx"));
        database->CreateDatabase();
        database->SetConnected(true);
        return *database;
    }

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
    // The rows' first column as integers (null as -1).
    static std::vector<int> Ints(const std::vector<Row>& rows, size_t column = 0) {
        std::vector<int> values;
        for (const Row& r : rows) values.push_back(r[column] ? std::stoi(*r[column]) : -1);
        return values;
    }

    TTempDir dir_;
    std::unique_ptr<TComponent> owner_;
};

}  // namespace qvx::testing::sql
