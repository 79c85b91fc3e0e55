// Lock slots of tables kept in memory, for tests of the lock manager: they
// record which slots each session holds, refuse what a test asks them to,
// and report misuse (a slot taken twice, a free slot released) as failures.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/disk/table_lock_slots.h"
#include "engine/disk/table_lock_types.h"

namespace qvx::testing {

// Slot objects keep only a reference to this state, so a test can set refusals and read counters
// while other code owns the objects, and what is held outlives them. A record slot lives in two
// places: taking it fills Held and Records, moving it rewrites only the Records entry, and
// releasing it erases both. Conflicts between sessions are checked for records alone, through
// Records.
struct FakeTableSlotsState {
    std::set<std::pair<int32_t, uint8_t>> Held;  // (session, type); type 4 = record slot
    std::map<int32_t, TQVXRecordID> Records;
    bool RefuseLocks = false;
    bool FailUnlocks = false;
    // Counts refused calls too; record slots add nothing here or to UnlockCalls.
    int LockCalls = 0;
    int UnlockCalls = 0;
    int MoveCalls = 0;
    int GlanceCalls = 0;
};

class FakeTableLockSlots : public TQVXTableLockSlots {
  public:
    explicit FakeTableLockSlots(FakeTableSlotsState& state) : S(state) {}

    bool LockTableType(int32_t sessionID, uint8_t lockType) override {
        ++S.LockCalls;
        if (S.RefuseLocks) return false;
        // Only the same pair twice is misuse: sessions 1 and 2 may both hold type 3. The failure
        // is not fatal, so the call still returns true.
        if (!S.Held.insert({sessionID, lockType}).second)
            ADD_FAILURE() << "slot taken twice: session " << sessionID << " type " << int(lockType);
        return true;
    }
    bool UnlockTableType(int32_t sessionID, uint8_t lockType) override {
        ++S.UnlockCalls;
        // Returns before the erase, so the slot stays held and can be released once the flag is
        // cleared.
        if (S.FailUnlocks) return false;
        if (S.Held.erase({sessionID, lockType}) == 0)
            ADD_FAILURE() << "free slot released: session " << sessionID << " type " << int(lockType);
        return true;
    }
    bool LockRecordSlot(int32_t sessionID, const TQVXRecordID& id) override {
        if (S.RefuseLocks || IsRecordLockedByOther(sessionID, id)) return false;
        if (!S.Held.insert({sessionID, kTableLockRecordSlot}).second)
            ADD_FAILURE() << "record slot taken twice: session " << sessionID;
        S.Records[sessionID] = id;
        return true;
    }
    // The record passed in is ignored; the session alone identifies the slot.
    bool UnlockRecordSlot(int32_t sessionID, const TQVXRecordID&) override {
        if (S.FailUnlocks) return false;
        if (S.Held.erase({sessionID, kTableLockRecordSlot}) == 0)
            ADD_FAILURE() << "free record slot released: session " << sessionID;
        S.Records.erase(sessionID);
        return true;
    }
    bool MoveRecordSlot(int32_t sessionID, const TQVXRecordID& id) override {
        ++S.MoveCalls;
        // A refused move keeps the old record: if session 1 holds A and session 2 holds B, moving
        // 1 to B leaves 1 on A.
        if (S.RefuseLocks || IsRecordLockedByOther(sessionID, id)) return false;
        if (S.Held.count({sessionID, kTableLockRecordSlot}) == 0)
            ADD_FAILURE() << "free record slot moved: session " << sessionID;
        S.Records[sessionID] = id;
        return true;
    }
    bool IsRecordLockedByOther(int32_t sessionID, const TQVXRecordID& id) override {
        for (const auto& [session, held] : S.Records)
            if (session != sessionID && held == id) return true;
        return false;
    }
    bool GlanceRecordLockedByOther(int32_t sessionID, const TQVXRecordID& id) override {
        ++S.GlanceCalls;
        return IsRecordLockedByOther(sessionID, id);
    }
    // Appends to the vector without clearing it, and counts as one glance however many records it
    // adds.
    void GlanceRecordsLockedByOthers(int32_t sessionID,
                                     std::vector<TQVXRecordID>& records) override {
        ++S.GlanceCalls;
        for (const auto& [session, held] : S.Records)
            if (session != sessionID) records.push_back(held);
    }

  private:
    FakeTableSlotsState& S;
};

// One state per locks-file page.
class FakeTableLockSlotsSource : public TQVXTableLockSlotsSource {
  public:
    std::unique_ptr<TQVXTableLockSlots> OpenTableLockSlots(int32_t locksFirstPage) override {
        ++Opens;
        if (RefuseOpen) return nullptr;
        // The first open of a page creates its state, and later opens share it. Map references
        // survive later insertions, so earlier slot objects stay valid as long as this source
        // lives.
        return std::make_unique<FakeTableLockSlots>(Tables[locksFirstPage]);
    }

    std::map<int32_t, FakeTableSlotsState> Tables;
    bool RefuseOpen = false;
    int Opens = 0;
};

}  // namespace qvx::testing
