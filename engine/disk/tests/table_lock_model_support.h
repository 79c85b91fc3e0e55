// The model that the random table-lock tests check the lock managers against:
// one session's locks on one table and the compatibility table of lock types.
#pragma once

#include <cstdint>

#include "engine/disk/table_lock_types.h"
#include "engine/foundation/record_id.h"

namespace qvx::testing {

constexpr uint8_t kModelLockTypes[] = {kTableLockIS, kTableLockS, kTableLockIRW, kTableLockRW,
                                       kTableLockX};

// One session's locks on one table, as the rules say they must be.
struct TModelLocks {
    int32_t Counts[6] = {};
    bool Slot[6] = {};  // the type's slot is held in the locks file
    bool RecordLocked = false;
    bool RecordSlot = false;
    TQVXRecordID Record;

    bool HoldsAnything() const {
        for (uint8_t t : kModelLockTypes)
            if (Counts[t] > 0) return true;
        return RecordLocked;
    }
};

// Whether a lock of type `asked` is refused beside one of type `held`.
inline bool ModelLockConflicts(uint8_t asked, uint8_t held) {
    switch (asked) {
        case kTableLockIS: return held == kTableLockX;
        case kTableLockS: return held == kTableLockX || held == kTableLockRW;
        case kTableLockIRW: return held == kTableLockX || held == kTableLockIRW || held == kTableLockRW;
        case kTableLockRW: return held != kTableLockIS;
        default: return true;
    }
}

}  // namespace qvx::testing
