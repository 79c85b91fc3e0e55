// The process-wide "TEMP" database: it holds the temporary tables, each under
// a name drawn for it when a cursor asks for a table.
#pragma once

#include "engine/storage/database_data.h"

namespace qvx {

class TQVXTemporaryDatabaseData : public TQVXDatabaseData {
  public:
    TQVXTemporaryDatabaseData();

    // A new temporary table under a name no open table has; the name goes
    // into the cursor's TableName and the table into the open-table list.
    TQVXTableData* CreateTableData(TQVXCursor& cursor) override;
};

// Makes a new TEMP database the engine's one (replacing any earlier one).
// Called once by the engine's start-up.
void InstallTemporaryDatabase();

}  // namespace qvx
