/*
 * Keeps the started cached reads of each thread in a chain linked through Outer, so the static
 * functions can find a read by its table without being given the object. A read goes through
 * HoldAccess, then Start, and End undoes both in reverse when the object is destroyed.
 */
#include "engine/storage/cached_read.h"

#include <utility>

#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// The innermost started cached read of this thread.
thread_local const TQVXCachedRead* tInnermostRead = nullptr;

}  // namespace

TQVXCachedRead::~TQVXCachedRead() { End(); }

void TQVXCachedRead::End() noexcept {
    // Must run before Vouch is reset, because Started() tests Vouch. A read that was not started
    // is not on the chain and leaves its head alone.
    if (Started()) tInnermostRead = Outer;
    PagesOnly.reset();
    Vouch.reset();
    if (std::exchange(HoldsPages, false)) {
        try {
            Table->GetPageManager().EndAccess();
        } catch (...) {
            // The hold's begin is this thread's: its end cannot be refused.
        }
    }
    if (Table) Table->AccessLock.EndAccess();
    Table = nullptr;
}

void TQVXCachedRead::HoldAccess(TQVXTableData& table) {
    table.AccessLock.BeginWrite();
    // Set only once the lock is taken, so if BeginWrite throws, End finds no lock to give back.
    Table = &table;
}

void TQVXCachedRead::Start(const TQVXPageManager& pages, int32_t counter) {
    Counter = static_cast<uint32_t>(counter);
    Vouch.emplace(pages, counter);
    if (!pages.Exclusive) PagesOnly.emplace(pages);
    Outer = tInnermostRead;
    tInnermostRead = this;
}

bool TQVXCachedRead::Find(const TQVXTableData& table, uint32_t& counter) {
    for (const TQVXCachedRead* r = tInnermostRead; r; r = r->Outer) {
        if (r->Table == &table) {
            counter = r->Counter;
            return true;
        }
    }
    return false;
}

void TQVXCachedRead::HoldPages(const TQVXTableData& table) {
    for (const TQVXCachedRead* r = tInnermostRead; r; r = r->Outer) {
        if (r->Table != &table) continue;
        if (r->HoldsPages || !r->Started()) return;
        r->Table->GetPageManager().BeginAccess(true);
        // Set after BeginAccess returns, so a throw there leaves no EndAccess owed.
        r->HoldsPages = true;
        return;
    }
}

void TQVXCachedRead::GiveBackPages() noexcept {
    for (const TQVXCachedRead* r = tInnermostRead; r; r = r->Outer) {
        if (!std::exchange(r->HoldsPages, false)) continue;
        try {
            r->Table->GetPageManager().EndAccess();
        } catch (...) {
            // The hold's begin is this thread's: its end cannot be refused.
        }
    }
}

}  // namespace qvx
