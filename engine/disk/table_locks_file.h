// A table's locks file: the cross-process lock slots of its table and record
// locks. A locked internal file of page type 9 and Size 11 x N, N being the
// database's MaxSessionCount when the table was created. With 0 <= s < N:
//   t x N + s, t = 0..4   slot of session s for lock type t ("IS", S, "IRW",
//                         "RW", and 4 the record lock)
//   5 N + 6 s             the 6-byte record ID session s has locked, meaningful
//                         only while its record slot is locked
// The file's guard byte serialises the tests of all processes: table-lock and
// record-lock tests hold it exclusively, and a granted X keeps it exclusively
// until X is released (holding it is the X lock). A record unlock takes no
// guard: it never waits, and a test it meets answers as if it came just
// before the unlock.
// S alone takes no guard: it takes its slot, then tests the guard and the
// "RW" slots, and lets the slot go when either is held. An "RW" request
// holds the guard from before its test of the S slots until after it took
// its own slot, so of a racing S and "RW" at least one sees the other: when
// "RW" tested the S slots before S took its slot, S tests the guard later
// still, and finds it held or finds the "RW" slot taken.
//
// Waiting: a table-lock test tries the guard once (S tests it once); a busy
// guard refuses that attempt and the lock manager's wait (RetryCount x Delay, sleeping between
// attempts without its own lock) tries again. Record locks take the guard with
// RetryLockWithFlag. A record lock is tested and taken under one hold of the
// guard, so two processes can never both take the same record.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/disk/internal_locked_file.h"
#include "engine/disk/lock_retry.h"
#include "engine/disk/table_lock_slots.h"

namespace qvx {

constexpr int32_t kTableLocksFileBytesPerSession = 11;

class TQVXTableLocksFile : public TQVXTableLockSlots {
  public:
    // The store must outlive the object.
    TQVXTableLocksFile(TQVXInternalFileStore& store, const TQVXLockParams& lockParams);

    // Writes a new locks file for sessionCount sessions; returns its first page.
    int32_t CreateFile(int32_t sessionCount, int32_t tableID);
    // Opens the file, waiting up to guardWaitMs for its guard; false (N = 0)
    // when the guard was not granted.
    bool OpenFile(int32_t firstPage, uint32_t guardWaitMs = kLockedFileOpenWaitMs);
    // Opens the file without its guard, for the holder of the table's X lock
    // (TQVXInternalLockedDBFile::OpenFileHeld).
    void OpenFileHeld(int32_t firstPage);
    // Gives the pages back through session -2; the file must be open.
    void DeleteFile();

    // The data position of session s's slot of the lock type, or of its
    // record-ID slot (6 s + (t + 1) N, used with t = 4).
    int64_t SlotPosition(int32_t sessionID, uint8_t lockType, bool recordSlot) const;
    int32_t GetSessionCount() const { return SessionCount; }
    TQVXInternalLockedDBFile& File() { return Locked; }

    // 10809 for a session outside 0..N-1 (other than for X), 10753 for a
    // value that is no table lock type, 10752 when the guard cannot be let go.
    bool LockTableType(int32_t sessionID, uint8_t lockType) override;
    bool UnlockTableType(int32_t sessionID, uint8_t lockType) override;
    // 10771 / 10773 when the guard cannot be let go; 10774 when
    // IsRecordLockedByOther cannot take it.
    bool LockRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) override;
    bool UnlockRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) override;
    bool MoveRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) override;
    bool IsRecordLockedByOther(int32_t sessionID, const TQVXRecordID& recordID) override;
    bool GlanceRecordLockedByOther(int32_t sessionID, const TQVXRecordID& recordID) override;
    void GlanceRecordsLockedByOthers(int32_t sessionID,
                                     std::vector<TQVXRecordID>& records) override;

  private:
    void CheckSession(int32_t sessionID) const;
    // Whether a session other than sessionID holds its slot of the type.
    bool OthersHold(uint8_t lockType, int32_t sessionID);
    // S without the guard: the slot is taken first and kept only when the
    // guard (X, or another process testing) and the other sessions' "RW"
    // slots are free after it.
    bool LockSharedType(int32_t sessionID);
    bool OthersHoldGuardOrRW(int32_t sessionID);
    // Calls found(record ID) for each session other than sessionID holding
    // its record slot, until it answers true; whether one did. The caller
    // holds the guard, but for the glances.
    template <class Found>
    bool AnyOtherRecord(int32_t sessionID, Found found);
    // Whether a session other than sessionID holds a lock on the record.
    bool OtherHoldsRecord(int32_t sessionID, const TQVXRecordID& recordID);
    bool TakeGuard(bool exclusive);
    // Runs step while the guard the caller took is held, gives the guard back
    // also when step throws, and raises unlockCode when it cannot be given
    // back. Answers what step answered.
    template <class Step>
    bool HoldingGuard(bool exclusive, int32_t unlockCode, Step step);

    TQVXInternalLockedDBFile Locked;
    TQVXLockParams LockParams;
    int32_t SessionCount = 0;
};

// Opens tables' locks files for the lock manager, trying the guard without
// waiting (a table held exclusively by another process refuses the attempt).
class TQVXTableLocksFileSource : public TQVXTableLockSlotsSource {
  public:
    TQVXTableLocksFileSource(TQVXInternalFileStore& store, const TQVXLockParams& lockParams)
        : Store(store), LockParams(lockParams) {}
    std::unique_ptr<TQVXTableLockSlots> OpenTableLockSlots(int32_t locksFirstPage) override;

  private:
    TQVXInternalFileStore& Store;
    TQVXLockParams LockParams;
};

}  // namespace qvx
