// A new results database: the file with the data module's settings, every
// table of the schema, and the starting rows.
#include <memory>

#include "app/core/data_module.h"
#include "app/core/starting_rows.h"
#include "app/core/table_definitions.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// Values go in by field name between Append and Post, so nothing is stored until every listed
// field is set; a failing field or Post throws out through AddStartingRows to the rollback.
void AddRow(TQVXTable& table, std::initializer_list<std::pair<const char*, Variant>> values) {
    table.Append();
    for (const auto& [field, value] : values) table.FieldByName(field).SetValue(value);
    table.Post();
}

// Runs inside the transaction of CreateDatabaseFile. Each table is open only while its own rows
// are added; if a row throws, the table stays open until the caller's Disconnect closes it.
void AddStartingRows(TDataMDL& module) {
    TQVXTable& games = module.Games();
    games.Open();
    for (const TStartingGames& row : StartingGames())
        AddRow(games, {{"Code", Variant(row.Code)}, {"Game", Variant(row.Game)}});
    games.Close();

    TQVXTable& events = module.Events();
    events.Open();
    for (const TStartingEvent& row : StartingEvents())
        AddRow(events, {{"Code", Variant(row.Code)},
                        {"Title", Variant(row.Title)},
                        {"IsRace", Variant(row.IsRace)},
                        {"IsRelay", Variant(row.IsRelay)}});
    events.Close();

    // Categories and Rounds share one shape, Code plus a name, and differ just in what the name
    // field is called.
    const auto addCodes = [](TQVXTable& table, const char* nameField,
                             const std::vector<TStartingCode>& rows) {
        table.Open();
        for (const TStartingCode& row : rows)
            AddRow(table, {{"Code", Variant(row.Code)}, {nameField, Variant(row.Name)}});
        table.Close();
    };
    addCodes(module.Categories(), "Category", StartingCategories());
    addCodes(module.Rounds(), "Round", StartingRounds());
}

}  // namespace

void TDataMDL::CreateDatabaseFile(const std::string& fileName, const SecretBuffer& password) {
    Disconnect();
    database_->SetDatabaseFileName(fileName);
    // Creating the file and connecting to it share one password step, so the component's copy is
    // wiped before the first table is made.
    RunWithPassword(password, [&] {
        database_->CreateDatabase();
        database_->SetConnected(true);
    });
    try {
        for (const TSchemaTable& schema : ResultsTables()) Table(schema.Name).CreateTable();
        {
            // The scratch table is none of the thirteen and has no shared component, so a local
            // one defines it and is gone before the transaction starts.
            TQVXTable scratch(nullptr);
            scratch.SetDatabaseName(std::string(kResultsDatabaseName));
            scratch.SetTableName(std::string(kAthletesResultsTempName));
            DefineTable(scratch, AthletesResultsTempTable());
            scratch.CreateTable();
        }
        // The starting rows go in as one commit.
        database_->StartTransaction();
        try {
            AddStartingRows(*this);
            database_->Commit(true);
        } catch (...) {
            // Commit may be what threw, so the rollback depends on a transaction still being open.
            if (database_->InTransaction()) database_->Rollback();
            throw;
        }
    } catch (...) {
        Disconnect();
        throw;
    }
    Disconnect();
}

}  // namespace qvx::app
