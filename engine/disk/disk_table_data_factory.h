// Where a disk database gets its table objects. The disk table class is
// registered here (by the disk engine's start-up once it exists, or by a test),
// so that the database object never depends on how a table is built.
#pragma once

#include <functional>
#include <memory>

#include "engine/storage/table_data.h"

namespace qvx {

class TQVXCursor;
class TQVXDiskDatabaseData;

// Builds the table object for the cursor's table name; the database lists it.
using TQVXDiskTableDataFactory = std::function<std::unique_ptr<TQVXTableData>(
    TQVXDiskDatabaseData& database, TQVXCursor& cursor)>;

// Replaces the registered factory (an empty one unregisters it).
void SetDiskTableDataFactory(TQVXDiskTableDataFactory factory);
// A new table object from the registered factory; std::logic_error when none is.
std::unique_ptr<TQVXTableData> NewDiskTableData(TQVXDiskDatabaseData& database, TQVXCursor& cursor);

}  // namespace qvx
