// The table locks by mode that a table object takes and releases for one
// session outside a transaction: "S" shared read, "IRW" intent to edit, "RW"
// insert, update and delete (the lock types of database_data.h). Only tables
// that share their file with other processes have them (disk tables, which
// implement this beside TQVXTableData); the cursor asks its table object for
// it and does nothing for a table without.
#pragma once

#include <cstdint>

namespace qvx {

class IQVXTableModeLocks {
  public:
    virtual ~IQVXTableModeLocks() = default;
    // False when the lock was refused (or was not held, for the release).
    virtual bool LockTableInMode(uint8_t lockType, int32_t sessionID) = 0;
    virtual bool UnlockTableInMode(uint8_t lockType, int32_t sessionID) = 0;
};

}  // namespace qvx
