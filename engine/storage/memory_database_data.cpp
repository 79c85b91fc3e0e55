/*
 * Builds the process's in-memory database, passes its ownership to the engine's registry, and
 * creates tables for cursors on request.
 */
#include "engine/storage/memory_database_data.h"

#include <memory>

#include "engine/storage/cursor.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/memory_table_data.h"
#include "engine/storage/session.h"

namespace qvx {

TQVXMemoryDatabaseData::TQVXMemoryDatabaseData() {
    DatabaseName = std::string(kMemoryDatabaseName);
}

void TQVXMemoryDatabaseData::ConnectSession(TQVXBaseSession& session) {
    // Assigned before the base connect, so the base code already sees this ID.
    session.SessionID = 0;
    TQVXDatabaseData::ConnectSession(session);
}

TQVXTableData* TQVXMemoryDatabaseData::CreateTableData(TQVXCursor& cursor) {
    auto table = std::make_unique<TQVXMemoryTableData>(this, cursor.MemoryTableAllocBy);
    table->SetTableName(cursor.TableName);
    AddTableData(table.get());  // on failure the table is freed here
    // The open tables already hold this pointer, so ownership is let go here.
    return table.release();
}

TQVXMemoryDatabaseData& InstallMemoryDatabase() {
    auto database = std::make_unique<TQVXMemoryDatabaseData>();
    // Bound before the move below, which leaves the unique_ptr null.
    TQVXMemoryDatabaseData& installed = *database;
    EngineDatabases().SetMemoryDatabase(std::move(database));
    return installed;
}

}  // namespace qvx
