// The in-memory database "MEMORY": one per process, shared by every session,
// each of which gets SessionID 0. It has no page store of its own; each of its
// tables owns one.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/storage/database_data.h"

namespace qvx {

class TQVXMemoryDatabaseData : public TQVXDatabaseData {
  public:
    TQVXMemoryDatabaseData();

    // SessionID 0, then the base connect.
    void ConnectSession(TQVXBaseSession& session) override;
    // A new in-memory table named after the cursor's table, growing by the
    // cursor's in-memory allocation step, added to the open tables.
    TQVXTableData* CreateTableData(TQVXCursor& cursor) override;

    // Taken by every record operation of a table that takes part in a foreign
    // key, before any lock of a table: such an operation may reach the other
    // table while it holds its own (a referencing record's check reads the
    // referenced table, a referenced record's actions search and change the
    // referencing ones), so two of them running at once could each hold one
    // table and wait for the other's. Re-entrant: the actions nest.
    std::recursive_mutex ForeignKeyLock;
};

// Creates the MEMORY database and makes it the engine's (replacing any
// earlier one); returns it.
TQVXMemoryDatabaseData& InstallMemoryDatabase();

}  // namespace qvx
