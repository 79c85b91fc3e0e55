// A read of a table served from what this process already holds in memory,
// without the table's read lock. The table offers one (BeginCachedRead) only
// when its store's change counter still reads what it read under a lock that
// kept every writer out, when it last made sure of everything it holds in
// memory for the table (its maps, its state, the pages dated with that
// counter): nothing has been committed since, so those are what the store
// holds, and the read is as it would have been at that moment.
//
// While the read runs, its thread holds the table's access lock (no
// operation of this process changes the table meanwhile), the table answers
// its freshness test by the read's counter, and the page cache refuses every
// read of the store (TQVXCachedPagesOnly): a read that needed the store, or
// found a page older than the counter, is abandoned and runs again under the
// table's read lock (RunReadStep, read_step_lock.h). Nothing read from the
// store outside a lock is ever used, so neither a torn page nor one a
// writer's crash left behind can reach the read.
//
// A file this process holds alone is the exception: no other process writes
// it, and this process writes a page to it only in a commit, whole, under
// the page cache's lock, which every read of the store takes too. A page read
// from it during the read is the page as of the counter, as a cached one is,
// so the read may read the store and is never abandoned for it (it would run
// the same reads again under the lock, which keeps out nothing more there).
//
// A read that pins many pages (a search: its index descents, the record it
// finds, that record's texts) holds the page cache's access from its start
// to the read's end (HoldPages), so that every pin and release inside
// re-enters the cache's lock by counting instead of taking and giving back
// its mutex each time.
//
// The hold never deadlocks because a thread holding it waits for no other
// lock but the last in every order (the file-access mutex of a read of a
// file held alone, whose holders take no lock), so nothing a thread waiting
// for the page cache holds can be what the holder waits for:
// - it is taken only at a search's start, after the table's access lock,
//   which every path of this process takes before the page cache;
// - inside it the read uses only its own table's index, record and text
//   managers, which no other thread uses without that access lock; the
//   record manager's lock is only ever taken for reading; the store is never
//   read (the cache refuses it) but in a file held alone, where no byte lock
//   is taken, so no file lock is waited for;
// - whatever may lead elsewhere runs only after the hold is given back
//   (GiveBackPages): a cursor's record filter (code outside the engine) and
//   every filter or search expression (it may run a sub-query, whose read of
//   another table takes that table's locks). What the read pins afterwards
//   takes the cache's mutex pin by pin, as without the hold.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/storage/page_manager.h"

namespace qvx {

class TQVXTableData;

class TQVXCachedRead {
  public:
    TQVXCachedRead() = default;
    // Ends the read's scopes, then gives the access lock back.
    ~TQVXCachedRead();
    TQVXCachedRead(const TQVXCachedRead&) = delete;
    TQVXCachedRead& operator=(const TQVXCachedRead&) = delete;

    // The table's BeginCachedRead: holds the table's access lock from now on
    // (before it decides, so that nothing it looks at can change).
    void HoldAccess(TQVXTableData& table);
    // The table's BeginCachedRead, once it offers the read: it runs as of
    // counter on the pages of the manager (from memory alone unless the
    // manager's file is held exclusively). Requires HoldAccess.
    void Start(const TQVXPageManager& pages, int32_t counter);
    bool Started() const { return Vouch.has_value(); }
    // Whether the read needed the store (and so must run again under a lock).
    bool Refused() const { return PagesOnly && PagesOnly->Refused(); }

    // The counter of the cached read this thread runs on the table, if any.
    static bool Find(const TQVXTableData& table, uint32_t& counter);

    // Inside a cached read of the table on this thread: the read holds its
    // page cache's access (BeginAccess) from now to its end; otherwise
    // nothing. Raises what BeginAccess raises (nothing is held then).
    static void HoldPages(const TQVXTableData& table);
    // Gives back the accesses this thread's cached reads hold. Pages pinned
    // stay pinned; a later HoldPages takes the access again.
    static void GiveBackPages() noexcept;

  private:
    void End() noexcept;

    TQVXTableData* Table = nullptr;
    uint32_t Counter = 0;
    // Whether the read holds an access of its table's page cache.
    mutable bool HoldsPages = false;
    const TQVXCachedRead* Outer = nullptr;
    std::optional<TQVXCounterVouch> Vouch;
    std::optional<TQVXCachedPagesOnly> PagesOnly;
};

}  // namespace qvx
