#include "engine/storage/temp_database_data.h"

#include <memory>
#include <string>

#include "engine/storage/cursor.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/temp_table_data.h"
#include "engine/storage/temp_table_names.h"

namespace qvx {

TQVXTemporaryDatabaseData::TQVXTemporaryDatabaseData() {
    DatabaseName = std::string(kTemporaryDatabaseName);
}

TQVXTableData* TQVXTemporaryDatabaseData::CreateTableData(TQVXCursor& cursor) {
    auto table = std::make_unique<TQVXTemporaryTableData>(this);
    // The name is drawn and the table listed under one hold of the write
    // lock, so no other table can take the name in between.
    BeginAccess(true);
    try {
        const std::string name = NewTemporaryTableName(*this);
        table->SetTableName(name);
        cursor.TableName = name;
        AddTableData(table.get());
    } catch (...) {
        EndAccess();
        throw;
    }
    EndAccess();
    return table.release();
}

void InstallTemporaryDatabase() {
    EngineDatabases().SetTempDatabase(std::make_unique<TQVXTemporaryDatabaseData>());
}

}  // namespace qvx
