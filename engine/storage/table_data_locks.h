// The three locks of a table object and the one order they may be nested in:
// CursorSection, then LockSection, then AccessLock. Each is re-entrant; a
// thread that holds a later lock of a table and asks for an earlier one it
// does not hold yet is refused at once, where two threads taking them in
// opposite orders would otherwise wait for each other for ever.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "engine/foundation/rw_lock.h"

namespace qvx {

// Rank of a table lock in the nesting order.
enum class TQVXTableLockRank : uint8_t { CursorSection = 0, LockSection = 1, AccessLock = 2 };

// A table lock taken out of order by the calling thread: a fault of the code
// that takes it, not of the data.
class EQVXLockOrder : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class TQVXTableLock : public TQVXReadWriteThreadSyncBySingleCriticalSection {
  public:
    // owner: the table object; locks of different tables are not ordered.
    TQVXTableLock(const void* owner, TQVXTableLockRank rank);

    // EQVXLockOrder when the calling thread holds a later lock of the same
    // table and does not hold this one.
    void BeginRead() override;
    void BeginWrite() override;
    void EndAccess() override;

    // How often the calling thread holds this lock.
    int32_t HeldByThisThread() const;

  private:
    void CheckOrder() const;
    void Enter(bool forWrite);

    const void* table_;
    TQVXTableLockRank rank_;
};

}  // namespace qvx
