/*
 * Answers from a fixed conflict table whether two lock types exclude each other, picks the count
 * of a type in a locked-table entry, and turns the time a request has waited into a priority and
 * into its next sleep. The functions keep no state between calls; callers pass in the ticks and
 * the wait budget.
 */
#include "engine/disk/table_lock_types.h"

#include <algorithm>

#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"

namespace qvx {

namespace {

// Bit h of kConflicts[r] is set when r cannot be granted while another
// session holds h.
constexpr uint8_t Bit(uint8_t t) { return static_cast<uint8_t>(1u << t); }
constexpr uint8_t kAllTypes = Bit(kTableLockIS) | Bit(kTableLockS) | Bit(kTableLockIRW) |
                              Bit(kTableLockRW) | Bit(kTableLockX);
constexpr std::array<uint8_t, kTableLockTypeCount> kConflicts = {
    /* IS  */ Bit(kTableLockX),
    /* S   */ Bit(kTableLockX) | Bit(kTableLockRW),
    /* IRW */ Bit(kTableLockX) | Bit(kTableLockIRW) | Bit(kTableLockRW),
    /* RW  */ Bit(kTableLockX) | Bit(kTableLockS) | Bit(kTableLockIRW) | Bit(kTableLockRW),
    /* 4   */ 0,
    /* X   */ kAllTypes,
};

[[noreturn]] void RaiseInvalidType(uint8_t lockType) {
    throw EQVXException::CreateFmt(10746, "Error - invalid lock type = %d", lockType);
}

}  // namespace

bool TableLockTypesConflict(uint8_t requested, uint8_t held) {
    return (kConflicts[requested] & Bit(held)) != 0;
}

int32_t& LockCounterOf(TQVXLockedTable& counters, uint8_t lockType) {
    switch (lockType) {
        case kTableLockIS: return counters.ISLocks;
        case kTableLockS: return counters.SLocks;
        case kTableLockIRW: return counters.IRWLocks;
        case kTableLockRW: return counters.RWLocks;
        case kTableLockX: return counters.XLocks;
        default: RaiseInvalidType(lockType);
    }
}

int32_t LockCounterOf(const TQVXLockedTable& counters, uint8_t lockType) {
    // The cast only reuses the switch above; the count is returned by value, so the entry is not
    // changed through it.
    return LockCounterOf(const_cast<TQVXLockedTable&>(counters), lockType);
}

uint8_t PriorityFromWait(uint32_t waitStart, uint32_t nowTick, int64_t total) {
    if (total <= 0) return 0;
    const int64_t elapsed = TickCountDiff(nowTick, waitStart);
    if (elapsed == 0) return 0;
    // With total 1000, a wait of 500 gives 1 + 127 = 128. The full budget gives 256, which would
    // wrap to 0 in the byte without the cap.
    return static_cast<uint8_t>(std::min<int64_t>(255, 1 + elapsed * 255 / total));
}

// With total 1000, delay 100 and middleDelay 50, the answer is 100 up to 499 ms, 50 from 500 to
// 749, and 0 from 750 on.
uint32_t TableLockRetryDelay(uint32_t elapsed, int64_t total, uint32_t delay,
                             uint32_t middleDelay) {
    if (elapsed < total / 2) return delay;
    if (elapsed < total / 2 + total / 4) return middleDelay;
    return 0;
}

}  // namespace qvx
