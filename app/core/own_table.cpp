#include "app/core/own_table.h"

#include "app/core/data_module.h"
#include "engine/access/table_component.h"

namespace qvx::app {

TOwnTable::TOwnTable(const std::string& tableName, const std::string& indexName)
    : table_(std::make_unique<TQVXTable>(nullptr)) {
    table_->SetDatabaseName(std::string(kResultsDatabaseName));
    table_->SetTableName(tableName);
    table_->SetIndexName(indexName);
    table_->Open();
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
