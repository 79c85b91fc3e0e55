/*
 * Keeps one table's locks as byte locks in a file that all processes share: a run of one byte per
 * session for each lock type, then the record IDs that the record slots name. A lock is held by
 * locking the session's byte, so most requests take the file's guard, test the other sessions'
 * bytes, lock their own and release the guard. S works without taking the guard, and a granted X
 * simply keeps it. The file must be opened before any slot is used, since the session count taken
 * from its size fixes every position.
 */
#include "engine/disk/table_locks_file.h"

#include "engine/disk/table_lock_types.h"
#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"

namespace qvx {

namespace {

constexpr uint8_t kGuardShared = 0;
constexpr uint8_t kGuardExclusive = 1;

}  // namespace

TQVXTableLocksFile::TQVXTableLocksFile(TQVXInternalFileStore& store,
                                       const TQVXLockParams& lockParams)
    : Locked(store, ptTableLocksFile), LockParams(lockParams) {}

// SessionCount is not set here; only the two open methods derive it from the file's size.
int32_t TQVXTableLocksFile::CreateFile(int32_t sessionCount, int32_t tableID) {
    return Locked.CreateFile(int64_t{kTableLocksFileBytesPerSession} * sessionCount, tableID);
}

bool TQVXTableLocksFile::OpenFile(int32_t firstPage, uint32_t guardWaitMs) {
    // Cleared first, so that after a refused or failed open CheckSession rejects every session ID.
    SessionCount = 0;
    if (!Locked.OpenFile(firstPage, guardWaitMs)) return false;
    SessionCount = static_cast<int32_t>(Locked.GetSize() / kTableLocksFileBytesPerSession);
    return true;
}

void TQVXTableLocksFile::OpenFileHeld(int32_t firstPage) {
    SessionCount = 0;
    Locked.OpenFileHeld(firstPage);
    SessionCount = static_cast<int32_t>(Locked.GetSize() / kTableLocksFileBytesPerSession);
}

void TQVXTableLocksFile::DeleteFile() {
    Locked.DeleteFile();
    SessionCount = 0;
}

// With 10 sessions, session 3 has its "RW" byte at 3 x 10 + 3 = 33 and its record slot byte at 43.
// The record ID named by that slot starts at 6 x 3 + 5 x 10 = 68, behind the five runs of types 0
// to 4. X needs no run because the guard stands for it.
int64_t TQVXTableLocksFile::SlotPosition(int32_t sessionID, uint8_t lockType,
                                         bool recordSlot) const {
    const int64_t n = SessionCount;
    if (recordSlot) return int64_t{6} * sessionID + (int64_t{lockType} + 1) * n;
    return int64_t{lockType} * n + sessionID;
}

// An ID out of range would land in another run: with 10 sessions, "IS" of session 10 is byte 10,
// the S slot of session 0.
void TQVXTableLocksFile::CheckSession(int32_t sessionID) const {
    if (sessionID < 0 || sessionID >= SessionCount)
        throw EQVXException::CreateFmt(10809, "Error - invalid session ID = %d", sessionID);
}

bool TQVXTableLocksFile::OthersHold(uint8_t lockType, int32_t sessionID) {
    const int64_t start = SlotPosition(0, lockType, false);
    // A session ID outside the file has no slot to leave out. Clamped to -1 or to SessionCount, it
    // makes one of the two tests below cover the whole run. With 10 sessions, session 3 tests
    // slots 0 to 2 and 4 to 9.
    const int64_t own = std::clamp<int64_t>(sessionID, -1, SessionCount);
    // The runs before and after the session's own slot.
    if (own > 0 && Locked.IsRegionLocked(start, std::min<int64_t>(own, SessionCount))) return true;
    const int64_t after = std::max<int64_t>(own + 1, 0);
    return after < SessionCount && Locked.IsRegionLocked(start + after, SessionCount - after);
}

// Calls found with the record of each other session whose slot byte is locked, until found returns
// true. The test of the whole run comes first, so a table without foreign record locks costs no
// walk over the sessions. The byte must be tested before the ID is read, because a released slot
// still names its last record.
template <class Found>
bool TQVXTableLocksFile::AnyOtherRecord(int32_t sessionID, Found found) {
    if (!OthersHold(kTableLockRecordSlot, sessionID)) return false;
    uint8_t stored[kRecordIDSize];
    for (int32_t other = 0; other < SessionCount; ++other) {
        if (other == sessionID || !Locked.IsByteLocked(SlotPosition(other, kTableLockRecordSlot, false)))
            continue;
        Locked.DirectReadBuffer(stored, kRecordIDSize, SlotPosition(other, kTableLockRecordSlot, true));
        if (found(ReadRecordID(stored))) return true;
    }
    return false;
}

bool TQVXTableLocksFile::OtherHoldsRecord(int32_t sessionID, const TQVXRecordID& recordID) {
    return AnyOtherRecord(sessionID, [&](const TQVXRecordID& held) { return held == recordID; });
}

bool TQVXTableLocksFile::TakeGuard(bool exclusive) {
    // The flag only carries the wanted mode through the retry helper to LockFile.
    return RetryLockWithFlag(LockParams, exclusive ? kGuardExclusive : kGuardShared,
                             [this](uint8_t flag) { return Locked.LockFile(flag == kGuardExclusive); });
}

// ---------------------------------------------------------------- table locks

bool TQVXTableLocksFile::OthersHoldGuardOrRW(int32_t sessionID) {
    // The session's own "RW" slot is left out, so a session that writes can also take S. With 10
    // sessions, session 3 tests bytes 30 to 32 and 34 to 39.
    const int64_t start = SlotPosition(0, kTableLockRW, false);
    const int64_t own = SlotPosition(sessionID, kTableLockRW, false);
    const int64_t end = start + SessionCount;
    // The "RW" slots but the session's own, before and after it.
    const auto others = [&](auto&& test) {
        return (own > start && test(start, own - start)) ||
               (own + 1 < end && test(own + 1, end - own - 1));
    };
    // This process: the store's own table of locks, no system call.
    if (Locked.IsGuardHeld()) return true;
    if (others([this](int64_t p, int64_t n) { return Locked.IsRegionHeld(p, n); })) return true;
    // Other processes: one query over the guard and the "RW" slots together
    // while nothing between them is locked, else each on its own.
    if (Locked.IsGuardToRegionClearElsewhere(start, SessionCount)) return false;
    return Locked.IsGuardLockedElsewhere() ||
           others([this](int64_t p, int64_t n) { return Locked.IsRegionLockedElsewhere(p, n); });
}

// Takes the slot first and tests afterwards. An "RW" request tests the S slots while it holds the
// guard, so either it sees this slot or this test sees the guard or the "RW" slot. Testing first
// would let both be granted. The guard may also be held only for a moment by another request; S is
// then refused all the same and the caller has to try again.
bool TQVXTableLocksFile::LockSharedType(int32_t sessionID) {
    const int64_t slot = SlotPosition(sessionID, kTableLockS, false);
    if (!Locked.LockByte(slot)) return false;
    bool refused = true;
    try {
        // If the test raises, the slot must be released, or it would go on refusing "RW" to other
        // sessions for a lock that was never granted.
        refused = OthersHoldGuardOrRW(sessionID);
    } catch (...) {
        Locked.UnlockByte(slot);
        throw;
    }
    if (!refused) return true;
    if (!Locked.UnlockByte(slot)) throw EQVXException(10752, "Error - cannot unlock table locks file");
    return false;
}

bool TQVXTableLocksFile::LockTableType(int32_t sessionID, uint8_t lockType) {
    if (lockType == kTableLockS) {
        CheckSession(sessionID);
        return LockSharedType(sessionID);
    }
    // A single attempt without retries. It also enforces the conflict with X, whose holder keeps
    // the guard.
    if (!Locked.LockFile(true)) return false;
    bool granted = false;
    try {
        if (lockType == kTableLockX) {
            // Only the "IS" slots are tested, so X relies on every session that uses the table
            // holding "IS" beside its other types.
            granted = !OthersHold(kTableLockIS, sessionID);
        } else {
            CheckSession(sessionID);
            bool refused = false;
            switch (lockType) {
                // "IS" conflicts with X alone, and having the guard already rules X out.
                case kTableLockIS:
                    break;
                case kTableLockIRW:
                case kTableLockRW:
                    // "RW" tests the S slots under the guard; S takes its slot
                    // before it tests the guard (see LockSharedType).
                    if (lockType == kTableLockRW) refused = OthersHold(kTableLockS, sessionID);
                    refused = refused || OthersHold(kTableLockRW, sessionID);
                    refused = refused || OthersHold(kTableLockIRW, sessionID);
                    break;
                default:
                    throw EQVXException::CreateFmt(10753, "Error - invalid lock type = %d", lockType);
            }
            granted = !refused && Locked.LockByte(SlotPosition(sessionID, lockType, false));
        }
    } catch (...) {
        Locked.UnlockFile(true);
        throw;
    }
    if (granted && lockType == kTableLockX) return true;  // the guard is the X lock
    if (!Locked.UnlockFile(true)) throw EQVXException(10752, "Error - cannot unlock table locks file");
    return granted;
}

// Slot bytes are released without the guard; for X, releasing the guard is the whole unlock.
bool TQVXTableLocksFile::UnlockTableType(int32_t sessionID, uint8_t lockType) {
    if (lockType == kTableLockX) return Locked.UnlockFile(true);
    CheckSession(sessionID);
    return Locked.UnlockByte(SlotPosition(sessionID, lockType, false));
}

// ---------------------------------------------------------------- record locks

template <class Step>
bool TQVXTableLocksFile::HoldingGuard(bool exclusive, int32_t unlockCode, Step step) {
    bool result = false;
    try {
        result = step();
    } catch (...) {
        Locked.UnlockFile(exclusive);
        throw;
    }
    if (!Locked.UnlockFile(exclusive))
        throw EQVXException(unlockCode, "Error - cannot unlock table locks file");
    return result;
}

bool TQVXTableLocksFile::LockRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) {
    CheckSession(sessionID);
    if (!TakeGuard(true)) return false;
    // The test and the taking are one step under the guard.
    return HoldingGuard(true, 10771, [&] {
        if (OtherHoldsRecord(sessionID, recordID)) return false;
        const int64_t slot = SlotPosition(sessionID, kTableLockRecordSlot, false);
        if (!Locked.LockByte(slot)) return false;
        uint8_t stored[kRecordIDSize];
        WriteRecordID(stored, recordID);
        // Without the ID the locked byte would go on naming the slot's earlier record, so a failed
        // write gives the byte back.
        try {
            Locked.DirectWriteBuffer(stored, kRecordIDSize,
                                     SlotPosition(sessionID, kTableLockRecordSlot, true));
        } catch (...) {
            Locked.UnlockByte(slot);
            throw;
        }
        return true;
    });
}

// The session must already hold its record slot, which is not checked here. A refusal comes before
// the write, so the slot keeps naming the old record.
bool TQVXTableLocksFile::MoveRecordSlot(int32_t sessionID, const TQVXRecordID& recordID) {
    CheckSession(sessionID);
    if (!TakeGuard(true)) return false;
    // The slot's byte stays locked; only the record it names changes.
    return HoldingGuard(true, 10771, [&] {
        if (OtherHoldsRecord(sessionID, recordID)) return false;
        uint8_t stored[kRecordIDSize];
        WriteRecordID(stored, recordID);
        Locked.DirectWriteBuffer(stored, kRecordIDSize,
                                 SlotPosition(sessionID, kTableLockRecordSlot, true));
        return true;
    });
}

bool TQVXTableLocksFile::UnlockRecordSlot(int32_t sessionID, const TQVXRecordID&) {
    CheckSession(sessionID);
    // Without the guard: letting a record go must not wait for it (a busy
    // guard would fail the release of a change already stored). A test of
    // the record slots running meanwhile sees the slot taken or free; taken,
    // it reads the record ID the slot still names, which nobody can change
    // while that test holds the guard.
    return Locked.UnlockByte(SlotPosition(sessionID, kTableLockRecordSlot, false));
}

bool TQVXTableLocksFile::IsRecordLockedByOther(int32_t sessionID, const TQVXRecordID& recordID) {
    // A busy guard raises, because false would tell the caller that the record is free.
    if (!TakeGuard(true)) throw EQVXException(10774, "Error - cannot lock table locks file");
    return HoldingGuard(true, 10773, [&] { return OtherHoldsRecord(sessionID, recordID); });
}

bool TQVXTableLocksFile::GlanceRecordLockedByOther(int32_t sessionID,
                                                   const TQVXRecordID& recordID) {
    CheckSession(sessionID);
    return OtherHoldsRecord(sessionID, recordID);
}

void TQVXTableLocksFile::GlanceRecordsLockedByOthers(int32_t sessionID,
                                                     std::vector<TQVXRecordID>& records) {
    CheckSession(sessionID);
    // Returning false keeps the walk going, so every other session's record is collected.
    AnyOtherRecord(sessionID, [&](const TQVXRecordID& held) {
        records.push_back(held);
        return false;
    });
}

// ---------------------------------------------------------------- source

std::unique_ptr<TQVXTableLockSlots> TQVXTableLocksFileSource::OpenTableLockSlots(
    int32_t locksFirstPage) {
    auto file = std::make_unique<TQVXTableLocksFile>(Store, LockParams);
    // With a guard wait of 0 a busy table gives nullptr at once, and the waiting is left to the
    // caller's retries.
    if (!file->OpenFile(locksFirstPage, 0)) return nullptr;
    return file;
}

}  // namespace qvx
