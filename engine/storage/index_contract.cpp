/*
 * Provides the index behaviour that needs no knowledge of how keys are stored. The batch walk
 * wraps the single-ID walk, which steps through ScanNext, and a move from an unread record loads
 * that record through the host before GetRecord uses its key.
 */
#include "engine/storage/index_contract.h"

#include "engine/storage/session.h"

namespace qvx {

int32_t CursorSessionID(const TQVXCursor& cursor) {
    return cursor.Session ? cursor.Session->SessionID : -1;
}

bool ReadPositionRecord(TQVXIndexHost& host, int32_t sessionID, TQVXNavigationInfo& info) {
    TQVXNavigationInfo current = info;
    // The read works on a copy, so the caller's get mode and end flags survive for the move that
    // follows.
    current.GetMode = kGetCurrent;
    current.AtFirst = 0;
    current.AtLast = 0;
    current.SessionID = sessionID;
    try {
        host.GetRecord(current);
    } catch (const EQVXException&) {
        // A failed read counts as a missing record only if the host denies that the record exists;
        // otherwise the error passes on.
        if (host.RecordExists(info.RecordID, sessionID)) throw;
        current.Result = kNavigationNotFound;
    }
    if (current.Result != kNavigationNotFound) return true;
    info.Result = kNavigationNotFound;
    return false;
}

bool TQVXIndex::WalkRecordIDBatches(
    int32_t sessionID, bool ascending,
    const std::function<bool(std::span<const TQVXRecordID>)>& visit) {
    return WalkRecordIDs(sessionID, ascending, [&](const TQVXRecordID& recordID) {
        return visit(std::span<const TQVXRecordID>(&recordID, 1));
    });
}

bool TQVXIndex::WalkRecordIDs(int32_t sessionID, bool ascending,
                              const std::function<bool(const TQVXRecordID&)>& visit) {
    TQVXIndexScanState* state = CreateScanState();
    // Frees the scan state on every exit, including an exception from visit or ScanNext.
    struct Free {
        TQVXIndex& index;
        TQVXIndexScanState* state;
        ~Free() { index.FreeScanState(state); }
    } free{*this, state};
    TQVXRecordID recordID;
    for (bool first = true;
         ScanNext(sessionID, first, ascending, nullptr, nullptr, nullptr, recordID, state);
         first = false)
        if (!visit(recordID)) return true;
    return false;
}

void TQVXIndex::GetRecordFromUnread(int32_t sessionID, TQVXNavigationInfo& info) {
    if (ReadPositionRecord(*IndexManager, sessionID, info)) GetRecord(sessionID, info);
}

}  // namespace qvx
