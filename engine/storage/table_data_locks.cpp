/*
 * Keeps a per-thread list of held table locks and uses it to refuse a nesting against the rank
 * order before the thread can block. Both begin calls go through Enter, which checks and lists a
 * lock on its first begin and then lets the base class acquire it. EndAccess unlists it at the
 * last release, so each begin needs its end on the same thread.
 */
#include "engine/storage/table_data_locks.h"

#include <iterator>
#include <string>
#include <vector>

namespace qvx {

namespace {

// The table locks the thread holds, one entry per lock (its first begin; a
// re-entry is counted by the lock itself).
struct THeldLock {
    const TQVXTableLock* Lock;
    const void* Table;
    TQVXTableLockRank Rank;
};

thread_local std::vector<THeldLock> heldLocks;

const char* RankName(TQVXTableLockRank rank) {
    switch (rank) {
        case TQVXTableLockRank::CursorSection:
            return "CursorSection";
        case TQVXTableLockRank::LockSection:
            return "LockSection";
        default:
            return "AccessLock";
    }
}

}  // namespace

TQVXTableLock::TQVXTableLock(const void* owner, TQVXTableLockRank rank)
    : table_(owner), rank_(rank) {
    SetOwner(owner, "TQVXTableData");
}

int32_t TQVXTableLock::HeldByThisThread() const {
    return static_cast<int32_t>(DepthOfThisThread());
}

void TQVXTableLock::CheckOrder() const {
    for (const THeldLock& held : heldLocks) {
        // Holding LockSection (1) and asking for CursorSection (0) throws, since 1 > 0; equal
        // ranks pass.
        if (held.Table == table_ && held.Rank > rank_) {
            throw EQVXLockOrder(std::string("Table lock ") + RankName(rank_) +
                                " taken while holding " + RankName(held.Rank));
        }
    }
}

void TQVXTableLock::Enter(bool forWrite) {
    // A re-entry only counts: the thread is already listed and in order.
    const bool first = DepthOfThisThread() == 0;
    if (first) {
        CheckOrder();
        heldLocks.push_back({this, table_, rank_});
    }
    try {
        if (forWrite)
            TQVXReadWriteThreadSyncBySingleCriticalSection::BeginWrite();
        else
            TQVXReadWriteThreadSyncBySingleCriticalSection::BeginRead();
    } catch (...) {
        if (first) heldLocks.pop_back();
        throw;
    }
}

void TQVXTableLock::BeginRead() {
    Enter(false);
}
void TQVXTableLock::BeginWrite() {
    Enter(true);
}

void TQVXTableLock::EndAccess() {
    // Read before the base releases: depth 1 means this call ends the last hold.
    if (DepthOfThisThread() == 1) {
        for (auto it = heldLocks.rbegin(); it != heldLocks.rend(); ++it) {
            if (it->Lock == this) {
                // A reverse iterator's base() lies one past its element, so stepping on first
                // gives the entry itself.
                heldLocks.erase(std::next(it).base());
                break;
            }
        }
    }
    TQVXReadWriteThreadSyncBySingleCriticalSection::EndAccess();
}

}  // namespace qvx
