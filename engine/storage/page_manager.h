// The page cache and abstract page store every storage engine derives from.
//
// Users reach pages only through GetPage / AddPage (pin), ReleasePage (unpin),
// FreePage, CommitPages and RollbackPages; the store below is reached only
// through the virtual slots. There is no log: a session's changed and new
// pages stay in its private dirty list until it commits (written, then shared)
// or rolls back (dropped). Clean pages are shared by all sessions in one list
// of limited length, evicted in the order they entered it.
//
// A page object is pinned by one session at a time. A session that asks for a
// shared page another session holds pinned gets a private object read from the
// store, so no session's change reaches a page under another session's pin.
// Pinned objects outlive their list: a commit that replaces them, ClearCache
// and FreePage leave them valid until their last ReleasePage.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/foundation/containers.h"
#include "engine/storage/page.h"
#include "engine/storage/page_list.h"

namespace qvx {

// SessionID for index and page calls made outside any session.
constexpr int32_t kNoSessionID = -2;

class TStream;
class TQVXPageManager;

// The table's answer whether a page read with the given change counter may
// have changed since; an empty function means "check it".
using TQVXIsChangedSince = std::function<bool(int32_t changeCounter)>;

// A change counter a caller vouches for on its thread while the scope lives:
// it was read from the store after the caller took a lock that keeps its
// pages still, so a page whose owner answers "not changed since" that counter
// is as of it. GetPage then dates pages it reads with it and decides about
// cached pages by the owner's answer alone, without reading the counter from
// the store again. Scopes nest; each belongs to one page manager.
class TQVXCounterVouch {
  public:
    TQVXCounterVouch(const TQVXPageManager& manager, int32_t changeCounter);
    ~TQVXCounterVouch();
    TQVXCounterVouch(const TQVXCounterVouch&) = delete;
    TQVXCounterVouch& operator=(const TQVXCounterVouch&) = delete;

    // The counter vouched for on this thread for the manager, if any.
    static bool Find(const TQVXPageManager& manager, int32_t& changeCounter);

  private:
    const TQVXPageManager* Manager;
    int32_t Counter;
    const TQVXCounterVouch* Outer;
};

// What a read of the store refused by TQVXCachedPagesOnly raises. Neither an
// engine error nor a std::exception, so that no handler that turns failures
// into engine errors takes it for one: it only tells the scope's owner that
// the read has to run again where the store may be read.
struct TQVXStoreReadRefused {};

// While a scope lives on a thread, the manager serves that thread's page
// requests from the pages it holds in memory only: a request that would read
// the store (a page not held, a held page its owner may see as changed, the
// store's change counter) raises TQVXStoreReadRefused instead, and the scope
// remembers that it did (also when a handler on the way swallowed it).
// Stores call RefuseStoreRead before every read of their own. Scopes nest;
// each belongs to one page manager.
class TQVXCachedPagesOnly {
  public:
    explicit TQVXCachedPagesOnly(const TQVXPageManager& manager);
    ~TQVXCachedPagesOnly();
    TQVXCachedPagesOnly(const TQVXCachedPagesOnly&) = delete;
    TQVXCachedPagesOnly& operator=(const TQVXCachedPagesOnly&) = delete;

    // Whether a read of the store was refused while the scope lived.
    bool Refused() const { return ReadRefused; }
    // Raises TQVXStoreReadRefused (and marks the scope) when a scope for the
    // manager lives on this thread; otherwise nothing.
    static void RefuseStoreRead(const TQVXPageManager& manager);
    // The same for a caller that gives its read up itself: marks the scope
    // and answers true instead of raising; false when no scope lives.
    static bool RefuseQuietly(const TQVXPageManager& manager);
    // Whether the innermost scope for the manager on this thread refused a
    // read of the store; false when no scope lives.
    static bool HasRefused(const TQVXPageManager& manager);

  private:
    const TQVXPageManager* Manager;
    const TQVXCachedPagesOnly* Outer;
    mutable bool ReadRefused = false;
};

struct TQVXPageSessionEntry {
    explicit TQVXPageSessionEntry(int32_t sessionID, int32_t capacity);

    int32_t SessionID;
    TQVXPageList DirtyPages;
    TQVXIntegerArray AllocatedPages;  // allocated since the last commit or rollback
    TQVXIntegerArray FreedPages;      // freed since then
};

// Raised by RollbackPages on a store whose pages change in place.
constexpr int32_t kRollbackInPlaceError = 20098;

class TQVXPageManager {
  public:
    TQVXPageManager();
    // Frees every page object; never fails. Owners call Close first to have
    // uncommitted pages reported.
    virtual ~TQVXPageManager();
    TQVXPageManager(const TQVXPageManager&) = delete;
    TQVXPageManager& operator=(const TQVXPageManager&) = delete;

    // Fails with 20097 while a session still has uncommitted pages (nothing is
    // freed then); otherwise frees every session entry and cached page.
    virtual void Close();

    // ---- slots of the store ----
    virtual void BeginAccess(bool forWrite) {}
    virtual void EndAccess() {}
    // Whether a pin or a release by the calling thread needs no access of its
    // own: the thread is inside the cache's access already (a BeginAccess of
    // its own not yet ended) and another entry would do nothing but count
    // itself in and out. False for stores whose access is no lock.
    virtual bool PinNeedsNoEntry() const { return false; }
    virtual int32_t GetPageCount() { return PageCount; }
    virtual int32_t IncrementChangeCounter(uint8_t part) { return 0; }
    virtual int32_t GetChangeCounter() { return 0; }
    virtual bool IsCounterChanged(int32_t oldCounter, int32_t newCounter, uint8_t part) {
        return oldCounter != newCounter;
    }
    virtual void LoadFromStream(TStream& stream) {}
    virtual void SaveToStream(TStream& stream) {}
    virtual void InitNewPage(TQVXPage& page) {}
    // Sets the page's PageNo to a free page number and gives it its buffer.
    virtual void AllocatePage(TQVXPage& page) = 0;
    virtual void DeallocatePage(int32_t pageNo) = 0;
    // Every number given back, all or none: a store that can return several
    // in one step overrides it.
    virtual void DeallocatePages(std::span<const int32_t> pageNos) {
        for (int32_t pageNo : pageNos) DeallocatePage(pageNo);
    }
    // Fills the page's buffer (allocating it when nil) with the stored image.
    virtual void ReadPage(TQVXPage& page) = 0;
    virtual void WritePage(TQVXPage& page) = 0;
    virtual void FlushBuffers() {}
    // A hint that the page is about to be read: a store that holds its pages
    // in memory starts loading its first lines into the processor's cache.
    // Changes nothing and never fails.
    virtual void PrefetchPage(int32_t pageNo) const {}
    // True for stores whose page objects point into the storage itself, so
    // that a change is made in place and cannot be rolled back.
    virtual bool ChangesPagesInPlace() const { return false; }
    // True for stores whose pages come from a file the engine does not alone
    // control (a crash, another program or a damaged disk may have changed
    // it): structures check a page each time the store has read it, before
    // they trust it (see TQVXPage::CheckedBy).
    virtual bool PagesNeedChecks() const { return false; }
    // Unpinned clean page objects the shared list keeps at most. A store
    // whose page objects carry no buffer of their own may keep one for every
    // page it holds, so that a visit does not build the object again.
    virtual int32_t SharedPageLimit() const { return MaxCachedPages; }
    // Bracket one commit of a session's pages (the counter bump, the page
    // writes and the deallocations), so that a store that writes in place can
    // make it one unit of work. allocatedPages are the numbers the session
    // allocated since its last commit: nothing committed refers to them, so
    // their former contents need no keeping. A durable commit is ordered on
    // the device so that a power loss at any point leaves the store whole
    // (a store without a device ignores it). EndCommit(false) follows a
    // commit that failed part-way and must not raise.
    virtual void BeginCommit(const TQVXPageList& dirtyPages, const TQVXIntegerArray& allocatedPages,
                             bool durable) {}
    virtual void EndCommit(bool completed) {}
    virtual std::string_view ClassName() const { return "TQVXPageManager"; }
    // True for stores whose ReadPage fills a buffer the page already owns
    // with the whole stored image: the buffer of an evicted shared page is
    // then kept for the next page read instead of being freed and allocated
    // (and zeroed) again.
    virtual bool RecyclesPageBuffers() const { return false; }

    // ---- the cache ----
    // The page pinned once more. 20090 when another session holds it pinned
    // and dirty.
    TQVXPage* GetPage(int32_t sessionID, int32_t pageNo,
                      const TQVXIsChangedSince& isChangedSince = {});
    // GetPage for a read that gives itself up when refused the store: where
    // GetPage would raise TQVXStoreReadRefused it answers nullptr (the scope
    // is marked all the same), which costs far less than the raise. Every
    // other failure raises as in GetPage.
    TQVXPage* GetPageOrRefuse(int32_t sessionID, int32_t pageNo,
                              const TQVXIsChangedSince& isChangedSince);
    // A new page, dirty and pinned once, in the session's dirty list.
    TQVXPage* AddPage(int32_t sessionID);
    void ReleasePage(TQVXPage* page);
    // The number is returned to the store when the session commits.
    void FreePage(int32_t sessionID, int32_t pageNo);
    // The change counter the commit gave the store; none when the session had
    // nothing to commit. A durable commit asks the store to make the commit
    // survive a power loss (see BeginCommit).
    std::optional<int32_t> CommitPages(int32_t sessionID, bool durable = false);
    void RollbackPages(int32_t sessionID);
    // Drops every unpinned shared page; pinned ones stay until released.
    void ClearCache();

    // Raised whenever the bytes of a page object others may pin can have
    // changed other than through its user's own writes: a page read from the
    // store (new or again), a commit, a rollback, an emptied cache. While it
    // stands, every page held keeps the bytes it had.
    uint64_t ContentEpoch() const { return Epoch.load(std::memory_order_acquire); }
    void NoteContentChanged() { Epoch.fetch_add(1, std::memory_order_acq_rel); }

    // ---- inspection ----
    int32_t SharedPageCount() const { return SharedPages.Count(); }
    const TQVXPageList& GetSharedPages() const { return SharedPages; }
    // Pinned objects held outside the shared and dirty lists.
    int32_t HeldPageCount() const { return HeldPages.Count(); }
    int32_t SessionCount() const { return static_cast<int32_t>(Sessions.size()); }
    bool FindSession(int32_t sessionID, int32_t& index) const;
    const TQVXPageSessionEntry* GetSession(int32_t sessionID) const;

    int32_t MaxCachedPages;
    bool CheckOwnerCounters = false;
    uint16_t PageSize = 0;
    uint16_t HeaderSize = 0;
    uint16_t PageDataSize = 0;
    int32_t PageCount = 0;
    bool Exclusive = false;

  private:
    // Every pin and release asks, nearly always for the session asked last:
    // that answer is inline, the search and the new entry out of line.
    TQVXPageSessionEntry& FindOrAddSession(int32_t sessionID) {
        if (LastSession && LastSession->SessionID == sessionID) return *LastSession;
        return FindOrAddOtherSession(sessionID);
    }
    TQVXPageSessionEntry& FindOrAddOtherSession(int32_t sessionID);
    TQVXPageSessionEntry* FindSessionEntry(int32_t sessionID);
    // GetPage; quiet answers a refused read of the store with nullptr.
    TQVXPage* FetchPage(int32_t sessionID, int32_t pageNo,
                        const TQVXIsChangedSince& isChangedSince, bool quiet);
    // A new object for the page read from the store, placed in the list
    // (nullptr when quiet and the read was refused).
    TQVXPage* ReadNewPage(int32_t sessionID, int32_t pageNo, TQVXPageList& list,
                          const TQVXIsChangedSince& isChangedSince, bool quiet);
    // False when quiet and the read it needed was refused.
    bool RefreshSharedPage(TQVXPage* page, const TQVXIsChangedSince& isChangedSince, bool quiet);
    // The counter vouched for on this thread when the owner answers that its
    // pages have not changed since it.
    bool OwnerVouchedCounter(const TQVXIsChangedSince& isChangedSince, int32_t& counter) const;
    // Takes the page out of its list: an unpinned one is freed, a pinned one is
    // kept in HeldPages until its release (dropped then when discard is set).
    void RemoveFromList(TQVXPageList& list, TQVXPage* page, bool discard);
    // Puts a released dirty page at the end of its dirty session's list,
    // replacing an older object of the same number there.
    void MoveToDirtyList(TQVXPageList& from, TQVXPage* page);
    // Frees unpinned shared pages, oldest first, while more than
    // SharedPageLimit are listed. Every release asks: a list within the limit
    // is answered inline.
    void TrimSharedPages() {
        if (SharedPages.Count() > SharedPageLimit()) EvictSharedPages();
    }
    void EvictSharedPages();
    // After a completed commit that gave the data part the counter: shared
    // data pages dated one data commit earlier are dated with the counter.
    void RedateUnchangedPages(int32_t counter);
    void DiscardNumberEverywhere(TQVXPageSessionEntry& entry, int32_t pageNo);

    // The evicted page's buffer kept for the next read (RecyclesPageBuffers).
    void KeepSpareBuffer(TQVXPage& evicted);
    void FreeSpareBuffer() noexcept;

    std::atomic<uint64_t> Epoch{0};
    TQVXPageList SharedPages;
    TQVXPageList HeldPages;
    uint8_t* SpareBuffer = nullptr;
    // The entry FindOrAddSession found last (entries are only added until
    // Close drops them all).
    TQVXPageSessionEntry* LastSession = nullptr;
    std::vector<std::unique_ptr<TQVXPageSessionEntry>> Sessions;
};

}  // namespace qvx
