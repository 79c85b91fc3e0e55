#include "app/core/own_table.h"

#include "app/core/data_module.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// A component of the results database's table on the index, opened.
void OpenOnResults(TQVXTable& table, const std::string& tableName, const std::string& indexName) {
    table.SetDatabaseName(std::string(kResultsDatabaseName));
    table.SetTableName(tableName);
    table.SetIndexName(indexName);
    table.Open();
}

}  // namespace

TOwnTable::TOwnTable(const std::string& tableName, const std::string& indexName)
    : table_(std::make_unique<TQVXTable>(nullptr)) {
    OpenOnResults(*table_, tableName, indexName);
}

TQVXTable& OpenOwnTable(TComponent& owner, const char* tableName, const char* indexName) {
    auto* table = new TQVXTable(&owner);  // owner frees it
    OpenOnResults(*table, tableName, indexName);
    return *table;
}

TOwnTable::~TOwnTable() {
    try {
        table_->Close();
    } catch (...) {
    }
}

void RefreshIfBrowsing(TQVXTable& table) {
    if (table.Active() && table.State() == dsBrowse) table.Refresh();
}

}  // namespace qvx::app
