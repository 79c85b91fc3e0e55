#include "engine/storage/table_data_locks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qvx {

namespace {

// The table locks the thread holds, one entry per begin.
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
    return static_cast<int32_t>(std::count_if(heldLocks.begin(), heldLocks.end(),
                                              [&](const THeldLock& h) { return h.Lock == this; }));
}

void TQVXTableLock::CheckOrder() const {
    if (HeldByThisThread() > 0) return;  // re-entry
    for (const THeldLock& held : heldLocks) {
        if (held.Table == table_ && held.Rank > rank_) {
            throw EQVXLockOrder(std::string("Table lock ") + RankName(rank_) +
                                " taken while holding " + RankName(held.Rank));
        }
    }
}

void TQVXTableLock::Enter(bool forWrite) {
    CheckOrder();
    heldLocks.push_back({this, table_, rank_});
    try {
        if (forWrite)
            TQVXReadWriteThreadSyncBySingleCriticalSection::BeginWrite();
        else
            TQVXReadWriteThreadSyncBySingleCriticalSection::BeginRead();
    } catch (...) {
        heldLocks.pop_back();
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
    for (auto it = heldLocks.rbegin(); it != heldLocks.rend(); ++it) {
        if (it->Lock == this) {
            heldLocks.erase(std::next(it).base());
            break;
        }
    }
    TQVXReadWriteThreadSyncBySingleCriticalSection::EndAccess();
}

}  // namespace qvx
