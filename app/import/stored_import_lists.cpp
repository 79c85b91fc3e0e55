/*
 * Rebuilds the three import lists from their stored tables, one full pass per table, turning the
 * engine's text into UTF-8 before each row's key is built.
 */
#include "app/import/stored_import_lists.h"

#include "app/core/data_module.h"
#include "app/interchange/interchange_text.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app {

namespace {

void FillStoredList(const char* tableName, const char* titleField, TImportList& list) {
    TComponent owner(nullptr);
    // Belongs to owner, so it is not deleted here.
    auto* table = new TQVXTable(&owner);
    table->SetDatabaseName(std::string(kResultsDatabaseName));
    table->SetTableName(tableName);
    table->SetIndexName("key");
    table->Open();
    // Cleared after Open, so if that throws the old rows remain.
    list.Rows.clear();
    for (table->First(); !table->Eof(); table->Next()) {
        list.Rows.push_back({ImportListKey(Utf8OfEngineText(table->FieldByName("Code").AsString()),
                                           Utf8OfEngineText(table->FieldByName(titleField).AsString())),
                             std::string()});
    }
}

}  // namespace

void FillStoredImportLists(TDataMDL&, TImportSettings& settings) {
    // Filled in turn: a throw at Categories leaves Events already replaced.
    FillStoredList("Events", "Title", settings.Events);
    FillStoredList("Categories", "Category", settings.Categories);
    FillStoredList("Rounds", "Round", settings.Rounds);
}

}  // namespace qvx::app
