// The table component's tests: a started engine with database components for
// "MEMORY" and "TEMP" (and, when a test asks, for disk files in a directory of
// its own), and table components whose tables are made from their stored
// field and index definitions.
//
// The standard table: ID Integer (required, primary index PK), NAME String 20
// (index BY_NAME), CITY String 20, N Integer (index BY_CITY_N on CITY;N).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/access/database_component.h"
#include "engine/access/dataset_services.h"
#include "engine/access/definition_converters.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/component_services_support.h"
#include "engine/access/tests/raised_error_test_support.h"
#include "engine/access/tests/table_kind_test_support.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "platform/data/fields.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::testing::table {

using Row = std::tuple<int32_t, std::string, std::string, std::optional<int32_t>>;

class TableComponentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartEngine();
        RegisterComponentServices();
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

    virtual bool Temporary() const { return false; }
    // Tables of a disk file are created before they open.
    virtual bool Disk() const { return false; }
    virtual std::string DatabaseName() const { return Temporary() ? "TEMP" : "MEMORY"; }

    // A connected component for a new disk file of the test's directory,
    // AES-256 encrypted when a password is given.
    TQVXDatabase& AddDiskDatabase(const std::string& name, const std::string& password = "") {
        auto* database = new TQVXDatabase(owner_.get());
        database->SetDatabaseName(name);
        ConfigureDiskFile(*database, name, password);
        database->CreateDatabase();
        database->SetConnected(true);
        return *database;
    }
    // Points a component at the disk file called name with that password.
    void ConfigureDiskFile(TQVXDatabase& database, const std::string& name,
                           const std::string& password) const {
        database.SetDatabaseFileName(dir_.File(name + ".qvx"));
        database.CryptoParams().CryptoAlgorithm = password.empty() ? craNone : craRijndael_256;
        database.CryptoParams().SetPassword(password);
    }

    // A closed component for tableName in the test's database.
    TQVXTable* NewTable(const std::string& componentName, const std::string& tableName) {
        auto* table = new TQVXTable(owner_.get());
        table->SetName(componentName);
        if (Temporary())
            table->SetTemporary(true);
        else
            table->SetDatabaseName(DatabaseName());
        table->SetTableName(tableName);
        return table;
    }

    static void DefineStandard(TQVXTable& table, bool cityIndex = true) {
        table.FieldDefs().Add("ID", ftInteger, 0, true);
        table.FieldDefs().Add("NAME", ftString, 20, false);
        table.FieldDefs().Add("CITY", ftString, 20, false);
        table.FieldDefs().Add("N", ftInteger, 0, false);
        table.IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary});
        table.IndexDefs().Add("BY_NAME", "NAME", {});
        if (cityIndex) table.IndexDefs().Add("BY_CITY_N", "CITY;N", {});
    }

    // The standard table, open: an in-memory table is made by opening it
    // with its definitions, a temporary one is created first (and lives as
    // long as a component holds it open).
    TQVXTable* OpenStandard(const std::string& componentName = "People",
                            const std::string& tableName = "PEOPLE") {
        TQVXTable* table = NewTable(componentName, tableName);
        DefineStandard(*table);
        if (Temporary() || Disk()) table->CreateTable();
        table->Open();
        if (Temporary()) {
            // The table goes with its last cursor: a keeper holds it open
            // while the component under test closes and opens again.
            TQVXTable* keeper = NewTable(componentName + "Keeper", table->TableName());
            keeper->Open();
        }
        return table;
    }

    static void Fill(TQVXTable& table, const std::vector<Row>& rows) {
        for (const auto& [id, name, city, n] : rows) {
            table.Append();
            table.FieldByName("ID").SetAsInteger(id);
            table.FieldByName("NAME").SetAsString(name);
            table.FieldByName("CITY").SetAsString(city);
            if (n) table.FieldByName("N").SetAsInteger(*n);
            table.Post();
        }
    }

    static std::vector<Row> StandardRows() {
        return {{1, "ann", "Oslo", 3},   {2, "bob", "Bergen", 1}, {3, "cid", "Oslo", 1},
                {4, "dan", "Bergen", 2}, {5, "eve", "Oslo", 2},   {6, "fay", "Alta", std::nullopt}};
    }

    // ID of every record from the first one, in the table's order.
    static std::vector<int32_t> IDs(TQVXTable& table) {
        std::vector<int32_t> ids;
        table.First();
        while (!table.Eof()) {
            ids.push_back(table.FieldByName("ID").AsInteger());
            table.Next();
        }
        return ids;
    }
    static int32_t CurrentID(TQVXTable& table) { return table.FieldByName("ID").AsInteger(); }

    TQVXDatabase& Database(const std::string& name) {
        for (int i = 0; i < owner_->ComponentCount(); ++i)
            if (auto* d = dynamic_cast<TQVXDatabase*>(owner_->Components(i));
                d && d->DatabaseName() == name)
                return *d;
        throw std::runtime_error("no database component " + name);
    }

    TTempDir dir_;
    std::unique_ptr<TComponent> owner_;
};

class TableKindTest : public TableComponentTest, public ::testing::WithParamInterface<TableKind> {
  protected:
    void SetUp() override {
        TableComponentTest::SetUp();
        if (Disk()) AddDiskDatabase("RESULTS");
    }
    bool Temporary() const override { return GetParam() == TableKind::Temporary; }
    bool Disk() const override { return GetParam() == TableKind::Disk; }
    std::string DatabaseName() const override {
        return Disk() ? "RESULTS" : TableComponentTest::DatabaseName();
    }
};

}  // namespace qvx::testing::table
