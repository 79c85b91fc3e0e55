// Table lock types, which of them exclude each other, and the wait rules of a
// table lock request.
//
// Types are one byte: 0 "IS" (the table is open), 1 S (shared read), 2 "IRW"
// (a record is being edited), 3 "RW" (records are being written), 5 X
// (exclusive). Byte 4 names the record-lock slots of a table's locks file and
// is never a table lock type. A session may hold several types at once and
// each type several times; counts are kept per type.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/database_data.h"

namespace qvx {

// The record-lock slots of a locks file; not a table lock type.
constexpr uint8_t kTableLockRecordSlot = 4;
constexpr int kTableLockTypeCount = 6;  // array size indexed by type; index 4 unused

// True for 0-3 and 5.
constexpr bool IsTableLockType(uint8_t type) {
    return type <= kTableLockRW || type == kTableLockX;
}

// Whether a lock of type `requested` cannot be granted while another session
// holds `held`: "IS" conflicts with X; S with X and "RW"; "IRW" with X, "IRW"
// and "RW"; "RW" with X, S, "IRW" and "RW"; X with everything. The relation
// is symmetric. Both must be table lock types.
bool TableLockTypesConflict(uint8_t requested, uint8_t held);

// The caller's count of the type in a locked-table entry; 10746 for a value
// that is no table lock type.
int32_t& LockCounterOf(TQVXLockedTable& counters, uint8_t lockType);
int32_t LockCounterOf(const TQVXLockedTable& counters, uint8_t lockType);

// The priority of a waiter that started at waitStart, with `total` the whole
// wait budget in ms: 0 when total is 0 or no time has passed, else
// 1 + elapsed x 255 / total, at most 255.
uint8_t PriorityFromWait(uint32_t waitStart, uint32_t nowTick, int64_t total);

// The sleep before the next attempt of a waiter: `delay` during the first
// half of the budget, `middleDelay` during the next quarter, then 0.
uint32_t TableLockRetryDelay(uint32_t elapsed, int64_t total, uint32_t delay,
                             uint32_t middleDelay);

}  // namespace qvx
