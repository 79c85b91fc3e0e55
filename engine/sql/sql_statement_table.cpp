/*
 * Builds a table component from a query's settings and passes its ownership to the caller; with a
 * null query it gets an empty database name, no session and no event sender.
 */
#include "engine/sql/sql_statement_table.h"

#include "engine/access/query_component.h"
#include "engine/access/table_component.h"
#include "platform/text/collation.h"

namespace qvx {

std::unique_ptr<TQVXTable> NewStatementTable(TQVXQuery* query, const std::string& tableName,
                                             bool memory) {
    auto table = std::make_unique<TQVXTable>(nullptr);
    const std::string database = query != nullptr ? query->DatabaseName() : std::string();
    if (query != nullptr) table->SetSessionName(query->SessionName());
    // With memory set the TEMP test is skipped, so "TEMP" is then kept as the database name.
    if (!memory && CollateAnsi(database, "TEMP", true) == 0)
        table->SetTemporary(true);
    else
        table->SetDatabaseName(database);
    if (memory || (query != nullptr && query->InMemory())) table->SetInMemory(true);
    table->SetTableName(tableName);
    if (query != nullptr) table->EventSender = query;
    return table;
}

}  // namespace qvx
