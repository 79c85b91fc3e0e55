/*
 * Creates a table in two stages: Parse collects the name and column list, then Execute builds a
 * table component from them, completes its definitions and creates it.
 */
#include "engine/sql/sql_create_table.h"

#include "engine/access/definition_lists.h"
#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"

namespace qvx {

void TQVXDDLCreateTable::Parse() {
    if (!NextToken()) throw EQVXException(30249, "Blank SQL command");
    ParseTableName();
    ParseColumnList();
}

void TQVXDDLCreateTable::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    std::unique_ptr<TQVXTable> table = BuildTableComponent(query);
    // Tested outside the try block, so 30247 reaches the caller as it is instead of wrapped into
    // 30248.
    if (table->Exists())
        throw EQVXException::CreateFmt(30247, "Cannot create table. Table '%s' already exists",
                                       TableName);
    try {
        // Indexes and foreign keys must be in the component's definitions before CreateTable runs.
        AddPrimaryKeyIndex(*table);
        AddUniqueIndexes(*table);
        if (ForeignKeys) table->ForeignKeyDefs().Assign(*ForeignKeys);
        table->CreateTable();
    } catch (const std::exception& failure) {
        throw EQVXException::CreateFmt(30248, "Error creating table: '%s'",
                                       std::string(failure.what()));
    }
}

}  // namespace qvx
