#include "engine/storage/memory_table_loader.h"

#include <memory>

#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/memory_table_data.h"

namespace qvx {

TQVXMemoryTableData& LoadMemoryTableFromStream(TQVXDatabaseData& database, TQVXCursor& cursor,
                                               TStream& stream) {
    auto table = std::make_unique<TQVXMemoryTableData>(&database, cursor.MemoryTableAllocBy);
    table->SetTableName(ReadTableNameFromStream(stream));
    // Not in the database's list yet: a failure frees it here and nowhere else.
    table->LoadFromStream(cursor, stream);
    if (TQVXTableData* old = database.FindTableDataByName(table->TableName()))
        old->DeleteTable(cursor.Session, false, false);
    database.AddTableData(table.get());
    cursor.TableName = table->TableName();
    return *table.release();
}

}  // namespace qvx
