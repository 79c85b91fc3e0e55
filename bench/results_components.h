// The results database through the components, as the application reaches
// it: the started engine, a database component set as the data module sets
// it (AES-256 in CTS mode with a password when encrypted; the password here
// is the benchmark's own), and a file holding the thirteen tables filled with
// the schema's generated rows.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/access/database_component.h"
#include "engine/access/engine_start.h"
#include "engine/access/local_session.h"
#include "engine/access/table_component.h"
#include "engine/access/tests/component_services_support.h"
#include "engine/disk/disk_table_data.h"
#include "results_engine.h"

namespace qvx::bench {

// The started engine with disk tables and the dataset services; stopped when
// the object goes (before main returns, never by static destruction).
class StartedEngine {
  public:
    StartedEngine() {
        StartEngine();
        InstallDiskTables();
        qvx::testing::RegisterComponentServices();
    }
    ~StartedEngine() { StopEngine(); }
    StartedEngine(const StartedEngine&) = delete;
    StartedEngine& operator=(const StartedEngine&) = delete;
};

// A database component named "Results" for the file, owned by owner.
inline TQVXDatabase& SchemaDatabaseComponent(TComponent& owner, const std::string& path,
                                             bool encrypted, bool exclusive = false) {
    auto* database = new TQVXDatabase(&owner);
    database->SetDatabaseName("Results");
    database->SetDatabaseFileName(path);
    database->Exclusive = exclusive;
    if (encrypted) {
        database->CryptoParams().CryptoAlgorithm = craRijndael_256;
        database->CryptoParams().CryptoMode = acmCTS;
        database->CryptoParams().SetPassword("benchmark passphrase");
    }
    return *database;
}

// The file at path (made once a run) holding the thirteen tables with
// Scaled(50,000) athletes and Scaled(100,000) results.
inline const std::string& SchemaDatabase(const std::string& folder, bool encrypted) {
    static std::string paths[2];
    std::string& path = paths[encrypted];
    if (path.empty()) {
        path = folder + (encrypted ? "/schema_aes.qvx" : "/schema.qvx");
        TComponent owner(nullptr);
        TQVXDatabase& database = SchemaDatabaseComponent(owner, path, encrypted);
        database.CreateDatabase();
        database.SetConnected(true);
        CreateAndFillSchema(*database.LocalSession());
    }
    return path;
}

// Opens the thirteen table components on the connected database component
// "Results" (owned by owner) with their initial indexes and reads the first
// field of each first row; false when a table shows no first row.
inline bool OpenThirteenTablesReadingFirstRows(TComponent& owner) {
    for (const TableSpec& spec : Schema()) {
        auto* table = new TQVXTable(&owner);
        table->SetDatabaseName("Results");
        table->SetTableName(spec.Name);
        table->SetIndexName(spec.InitialIndex);
        table->Open();
        table->First();
        if (table->Eof()) return false;
        benchmark::DoNotOptimize(table->FieldByName(spec.Fields[0].Name).AsString());
    }
    return true;
}

}  // namespace qvx::bench
