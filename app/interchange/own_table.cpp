/*
 * Creates a table component under the given owner and sets its database, table and index before
 * opening it, so callers can search it at once.
 */
#include "app/interchange/own_table.h"

#include <string>

#include "app/core/data_module.h"
#include "engine/access/table_component.h"

namespace qvx::app {

TQVXTable& OpenOwnTable(TComponent& owner, const char* tableName, const char* indexName) {
    auto* table = new TQVXTable(&owner);
    table->SetDatabaseName(std::string(kResultsDatabaseName));
    table->SetTableName(tableName);
    table->SetIndexName(indexName);
    table->Open();
    return *table;
}

}  // namespace qvx::app
