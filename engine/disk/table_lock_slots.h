// The cross-process side of table locks: per-session lock slots of one table,
// shared by every process that opens the database. The table's locks file is
// the real implementation; the lock manager sees only this interface.
//
// Every operation answers without waiting longer than its own short guard
// wait; a refusal is a false result, not an exception.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/record_id.h"

namespace qvx {

class TQVXTableLockSlots {
  public:
    virtual ~TQVXTableLockSlots() = default;

    // Takes the session's slot of the type after testing the other sessions'
    // slots; a granted X holds the whole table until UnlockTableType (X).
    virtual bool LockTableType(int32_t sessionID, uint8_t lockType) = 0;
    virtual bool UnlockTableType(int32_t sessionID, uint8_t lockType) = 0;
    // Refused when another session holds a lock on the same record; the test
    // and the taking of the slot are one step for all processes.
    virtual bool LockRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) = 0;
    virtual bool UnlockRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) = 0;
    // The session's record slot, already taken, names another record: the
    // test of the other sessions and the new name are one step, as in
    // LockRecordSlot. Refused (the slot keeps its record) when another
    // session holds the record.
    virtual bool MoveRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) = 0;
    virtual bool IsRecordLockedByOther(int32_t sessionID, const TQVXRecordID& recordID) = 0;
    // The same question without the guard: what the other sessions' slots
    // say at this moment, for a session that takes none itself (a session
    // taking a record lock meanwhile may or may not be seen).
    virtual bool GlanceRecordLockedByOther(int32_t sessionID, const TQVXRecordID& recordID) = 0;
    // In the same way, the records the other sessions' slots hold, appended
    // to records.
    virtual void GlanceRecordsLockedByOthers(int32_t sessionID,
                                             std::vector<TQVXRecordID>& records) = 0;
};

class TQVXTableLockSlotsSource {
  public:
    virtual ~TQVXTableLockSlotsSource() = default;
    // The slots of the table whose locks file starts at locksFirstPage, or
    // nullptr when they cannot be opened now (another process holds the table
    // exclusively). Other failures raise.
    virtual std::unique_ptr<TQVXTableLockSlots> OpenTableLockSlots(int32_t locksFirstPage) = 0;
};

}  // namespace qvx
