#include "engine/storage/page_manager.h"

#include <utility>

#include "engine/foundation/access_scope.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/storage/page_change_counter.h"
#include "engine/storage/page_header.h"

namespace qvx {

namespace {

constexpr int32_t kPageNumberArrayStep = 16;
constexpr int32_t kPageNumberArrayMaxStep = 1024;

// Ends a commit of a session's pages: EndCommit(true) once it is complete,
// EndCommit(false) when an exception leaves it part-way.
class CommitBracket {
  public:
    CommitBracket(TQVXPageManager& m, const TQVXPageSessionEntry& entry, bool durable) : m_(m) {
        m_.BeginCommit(entry.DirtyPages, entry.AllocatedPages, durable);
    }
    ~CommitBracket() {
        if (completed_) return;
        try {
            m_.EndCommit(false);
        } catch (...) {
            // The store reports its own failure; the commit's error passes on.
        }
    }
    void Complete() {
        completed_ = true;
        m_.EndCommit(true);
    }
    CommitBracket(const CommitBracket&) = delete;
    CommitBracket& operator=(const CommitBracket&) = delete;

  private:
    TQVXPageManager& m_;
    bool completed_ = false;
};
// The innermost counter vouch of this thread.
thread_local const TQVXCounterVouch* tInnermostVouch = nullptr;
// The innermost cached-pages-only scope of this thread.
thread_local const TQVXCachedPagesOnly* tInnermostCachedOnly = nullptr;

// Empties the array and keeps its storage: a session that commits after every
// change would otherwise allocate (and zero) it again at its next new page.
void EmptyKeepingStorage(TQVXIntegerArray& numbers) {
    while (numbers.Count() > 0) numbers.Delete(numbers.Count() - 1);
}

// The cache's access for one pin or release: none of its own where the
// thread's outer access already covers it (PinNeedsNoEntry).
class TQVXPinAccess {
  public:
    explicit TQVXPinAccess(TQVXPageManager& pages)
        : Pages(pages.PinNeedsNoEntry() ? nullptr : &pages) {
        if (Pages) Pages->BeginAccess(true);
    }
    ~TQVXPinAccess() {
        if (Pages) Pages->EndAccess();
    }
    TQVXPinAccess(const TQVXPinAccess&) = delete;
    TQVXPinAccess& operator=(const TQVXPinAccess&) = delete;

  private:
    TQVXPageManager* Pages;
};

}  // namespace

TQVXCounterVouch::TQVXCounterVouch(const TQVXPageManager& manager, int32_t changeCounter)
    : Manager(&manager), Counter(changeCounter), Outer(tInnermostVouch) {
    tInnermostVouch = this;
}

TQVXCounterVouch::~TQVXCounterVouch() { tInnermostVouch = Outer; }

bool TQVXCounterVouch::Find(const TQVXPageManager& manager, int32_t& changeCounter) {
    for (const TQVXCounterVouch* v = tInnermostVouch; v; v = v->Outer) {
        if (v->Manager == &manager) {
            changeCounter = v->Counter;
            return true;
        }
    }
    return false;
}

TQVXCachedPagesOnly::TQVXCachedPagesOnly(const TQVXPageManager& manager)
    : Manager(&manager), Outer(tInnermostCachedOnly) {
    tInnermostCachedOnly = this;
}

TQVXCachedPagesOnly::~TQVXCachedPagesOnly() { tInnermostCachedOnly = Outer; }

bool TQVXCachedPagesOnly::RefuseQuietly(const TQVXPageManager& manager) {
    for (const TQVXCachedPagesOnly* s = tInnermostCachedOnly; s; s = s->Outer) {
        if (s->Manager == &manager) {
            s->ReadRefused = true;
            return true;
        }
    }
    return false;
}

bool TQVXCachedPagesOnly::HasRefused(const TQVXPageManager& manager) {
    for (const TQVXCachedPagesOnly* s = tInnermostCachedOnly; s; s = s->Outer)
        if (s->Manager == &manager) return s->ReadRefused;
    return false;
}

void TQVXCachedPagesOnly::RefuseStoreRead(const TQVXPageManager& manager) {
    if (RefuseQuietly(manager)) throw TQVXStoreReadRefused{};
}

TQVXPageSessionEntry::TQVXPageSessionEntry(int32_t sessionID, int32_t capacity)
    : SessionID(sessionID),
      DirtyPages(capacity),
      AllocatedPages(0, kPageNumberArrayStep, kPageNumberArrayMaxStep),
      FreedPages(0, kPageNumberArrayStep, kPageNumberArrayMaxStep) {}


TQVXPageManager::TQVXPageManager()
    : MaxCachedPages(kPageCacheCapacity), SharedPages(kPageCacheCapacity), HeldPages(0) {}

TQVXPageManager::~TQVXPageManager() { FreeSpareBuffer(); }

void TQVXPageManager::KeepSpareBuffer(TQVXPage& evicted) {
    if (SpareBuffer || !RecyclesPageBuffers()) return;
    SpareBuffer = evicted.TakeBuffer();
}

void TQVXPageManager::FreeSpareBuffer() noexcept {
    try {
        FreePageBuffer(SpareBuffer);
    } catch (...) {
        SpareBuffer = nullptr;  // a damaged block cannot be given back
    }
}

void TQVXPageManager::Close() {
    for (const auto& entry : Sessions) {
        if (!entry->DirtyPages.Empty()) {
            throw EQVXException::CreateFmt(
                20097, "Cannot free not commited pages, page manager classname = %s", ClassName());
        }
    }
    LastSession = nullptr;
    Sessions.clear();
    while (!SharedPages.Empty()) SharedPages.Extract(0);
    while (!HeldPages.Empty()) HeldPages.Extract(0);
    FreeSpareBuffer();
}

// ---------------------------------------------------------------- sessions

bool TQVXPageManager::FindSession(int32_t sessionID, int32_t& index) const {
    for (size_t i = 0; i < Sessions.size(); ++i) {
        if (Sessions[i]->SessionID == sessionID) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    index = -1;
    return false;
}

const TQVXPageSessionEntry* TQVXPageManager::GetSession(int32_t sessionID) const {
    int32_t i;
    return FindSession(sessionID, i) ? Sessions[static_cast<size_t>(i)].get() : nullptr;
}

TQVXPageSessionEntry* TQVXPageManager::FindSessionEntry(int32_t sessionID) {
    int32_t i;
    return FindSession(sessionID, i) ? Sessions[static_cast<size_t>(i)].get() : nullptr;
}

TQVXPageSessionEntry& TQVXPageManager::FindOrAddOtherSession(int32_t sessionID) {
    LastSession = FindSessionEntry(sessionID);
    if (!LastSession) {
        Sessions.push_back(std::make_unique<TQVXPageSessionEntry>(sessionID, MaxCachedPages));
        LastSession = Sessions.back().get();
    }
    return *LastSession;
}

// ---------------------------------------------------------------- list moves

void TQVXPageManager::RemoveFromList(TQVXPageList& list, TQVXPage* page, bool discard) {
    std::unique_ptr<TQVXPage> owned = list.Extract(page);
    if (owned->UseCount == 0) return;  // freed here
    owned->Discarded = owned->Discarded || discard;
    owned->OwnerList = &HeldPages;
    HeldPages.Append(std::move(owned));
}

void TQVXPageManager::MoveToDirtyList(TQVXPageList& from, TQVXPage* page) {
    TQVXPageSessionEntry& target = FindOrAddSession(page->DirtySession);
    if (TQVXPage* older = target.DirtyPages.Find(page->PageNo); older && older != page) {
        RemoveFromList(target.DirtyPages, older, true);
    }
    std::unique_ptr<TQVXPage> owned = from.Extract(page);
    owned->OwnerList = &target.DirtyPages;
    target.DirtyPages.Append(std::move(owned));
}

void TQVXPageManager::EvictSharedPages() {
    const int32_t limit = SharedPageLimit();
    int32_t i = 0;
    while (SharedPages.Count() > limit && i < SharedPages.Count()) {
        if (SharedPages[i]->UseCount == 0) {
            KeepSpareBuffer(*SharedPages.Extract(i));
        } else {
            ++i;
        }
    }
}

void TQVXPageManager::DiscardNumberEverywhere(TQVXPageSessionEntry& entry, int32_t pageNo) {
    while (TQVXPage* p = entry.DirtyPages.Find(pageNo)) RemoveFromList(entry.DirtyPages, p, true);
    while (TQVXPage* p = SharedPages.Find(pageNo)) RemoveFromList(SharedPages, p, true);
    for (int32_t i = 0; i < HeldPages.Count(); ++i) {
        if (HeldPages[i]->PageNo == pageNo) HeldPages[i]->Discarded = true;
    }
}

// ---------------------------------------------------------------- reading

bool TQVXPageManager::OwnerVouchedCounter(const TQVXIsChangedSince& isChangedSince,
                                          int32_t& counter) const {
    return isChangedSince && TQVXCounterVouch::Find(*this, counter) && !isChangedSince(counter);
}

TQVXPage* TQVXPageManager::ReadNewPage(int32_t sessionID, int32_t pageNo, TQVXPageList& list,
                                       const TQVXIsChangedSince& isChangedSince, bool quiet) {
    if (quiet && TQVXCachedPagesOnly::RefuseQuietly(*this)) return nullptr;
    auto owned = std::make_unique<TQVXPage>(this);
    TQVXPage* page = owned.get();
    page->PageNo = pageNo;
    page->SessionID = sessionID;
    if (SpareBuffer) {
        page->Buffer = std::exchange(SpareBuffer, nullptr);
        page->OwnsBuffer = true;
    }
    TQVXCachedPagesOnly::RefuseStoreRead(*this);
    // The counter is taken before the read: a commit by another process in
    // between then shows as a change and the page is read again later. A
    // vouched counter the owner's pages have not changed since serves as well.
    int32_t counter;
    if (!OwnerVouchedCounter(isChangedSince, counter)) counter = GetChangeCounter();
    ReadPage(*page);  // a failed read leaves nothing in the cache
    NoteContentChanged();
    page->ChangeCounter = counter;
    if (CheckOwnerCounters && page->Buffer && PageSize >= kPageHeaderSize &&
        HasPageSignature(page->Buffer)) {
        const int32_t owner = GetPageOwner(page->Buffer);
        if (owner == kPageOwnerFreeSpaceMaps) page->CounterPart = kCounterPartFreeSpaceMaps;
        if (owner == kPageOwnerTableList) page->CounterPart = kCounterPartTableList;
    }
    page->OwnerList = &list;
    list.Append(std::move(owned));
    return page;
}

bool TQVXPageManager::RefreshSharedPage(TQVXPage* page, const TQVXIsChangedSince& isChangedSince,
                                        bool quiet) {
    // The owner's answer needs no I/O: the counter is read only when it says
    // the page may have changed.
    if (isChangedSince && !isChangedSince(page->ChangeCounter)) return true;
    // Whether the page changed is the store's to tell: a thread that may not
    // read the store leaves the page as it is for a read that may.
    if (quiet && TQVXCachedPagesOnly::RefuseQuietly(*this)) return false;
    TQVXCachedPagesOnly::RefuseStoreRead(*this);
    try {
        int32_t vouched;
        if (OwnerVouchedCounter(isChangedSince, vouched)) {
            // The owner's pages are as of the vouched counter and this page is
            // older than that: read again without asking the store's counter.
            NoteContentChanged();
            page->CheckedBy = 0;
            ReadPage(*page);
            page->ChangeCounter = vouched;
        } else {
            page->RefreshIfChanged();
        }
    } catch (...) {
        // The buffer may hold part of a new image: never hand it out again.
        RemoveFromList(SharedPages, page, true);
        throw;
    }
    return true;
}

TQVXPage* TQVXPageManager::GetPage(int32_t sessionID, int32_t pageNo,
                                   const TQVXIsChangedSince& isChangedSince) {
    return FetchPage(sessionID, pageNo, isChangedSince, false);
}

TQVXPage* TQVXPageManager::GetPageOrRefuse(int32_t sessionID, int32_t pageNo,
                                           const TQVXIsChangedSince& isChangedSince) {
    return FetchPage(sessionID, pageNo, isChangedSince, true);
}

TQVXPage* TQVXPageManager::FetchPage(int32_t sessionID, int32_t pageNo,
                                     const TQVXIsChangedSince& isChangedSince, bool quiet) {
    // Every cache operation runs between BeginAccess (true) and EndAccess.
    TQVXPinAccess scope(*this);
    TQVXPageSessionEntry& entry = FindOrAddSession(sessionID);
    TQVXPage* page = entry.DirtyPages.Empty() ? nullptr : entry.DirtyPages.Find(pageNo);
    if (!page && !HeldPages.Empty()) {
        // An object this session already holds pinned outside the lists.
        for (int32_t i = 0; i < HeldPages.Count() && !page; ++i) {
            TQVXPage* p = HeldPages[i];
            if (p->PageNo == pageNo && p->SessionID == sessionID && !p->Discarded) page = p;
        }
    }
    if (!page) {
        page = SharedPages.Find(pageNo);
        if (page && page->UseCount > 0 && page->SessionID != sessionID) {
            if (page->Dirty) throw EQVXException(20090, "Page is used by other session");
            // Another session holds it: this one gets its own object with the
            // stored image, so neither sees the other's changes.
            page = ReadNewPage(sessionID, pageNo, HeldPages, isChangedSince, quiet);
        } else if (page) {
            // A page the caller holds already is not reread under its own pin.
            if (page->UseCount == 0 && !Exclusive &&
                !RefreshSharedPage(page, isChangedSince, quiet))
                return nullptr;
        } else {
            page = ReadNewPage(sessionID, pageNo, SharedPages, isChangedSince, quiet);
        }
        if (!page) return nullptr;
    }
    page->SessionID = sessionID;
    page->UseCount += 1;
    return page;
}

// ---------------------------------------------------------------- new pages

TQVXPage* TQVXPageManager::AddPage(int32_t sessionID) {
    TQVXAccessScope<TQVXPageManager> scope(*this, true);
    TQVXPageSessionEntry& entry = FindOrAddSession(sessionID);
    auto owned = std::make_unique<TQVXPage>(this);
    TQVXPage* page = owned.get();
    page->SessionID = sessionID;
    if (entry.FreedPages.Count() == 0) {
        AllocatePage(*page);
        if (page->PageNo == -1) throw EQVXException(20064, "Invalid page number");
        entry.AllocatedPages.Append(page->PageNo);
    } else {
        // The number this session freed last comes back; it was allocated
        // before this unit of work, so it is not listed as allocated.
        const int32_t last = entry.FreedPages.Count() - 1;
        const int32_t pageNo = entry.FreedPages[last];
        page->PageNo = pageNo;
        entry.FreedPages.Delete(last);
        try {
            InitNewPage(*page);
        } catch (...) {
            entry.FreedPages.Append(pageNo);
            throw;
        }
    }
    page->UseCount = 1;
    page->SetDirty(true);
    page->OwnerList = &entry.DirtyPages;
    entry.DirtyPages.Append(std::move(owned));
    return page;
}

// ---------------------------------------------------------------- release

void TQVXPageManager::ReleasePage(TQVXPage* page) {
    if (page->PageNo == -1) throw EQVXException(20065, "Invalid page number");
    TQVXPinAccess scope(*this);
    TQVXPageList* list = page->OwnerList;
    if (!list || !list->Contains(page)) {
        const TQVXPageSessionEntry* e = FindSessionEntry(page->SessionID);
        if (e && e->FreedPages.Contains(page->PageNo)) return;
        throw EQVXException(20040, "Used page was released too early");
    }
    if (page->UseCount - 1 < 0) {
        throw EQVXException::CreateFmt(10665, "Error - invalid use count = %d, pageNo = %d",
                                       page->UseCount - 1, page->PageNo);
    }
    page->UseCount -= 1;
    if (list == &HeldPages) {
        if (page->UseCount > 0) return;
        if (page->Dirty && !page->Discarded) {
            MoveToDirtyList(HeldPages, page);
        } else {
            HeldPages.Extract(page);
        }
        return;
    }
    if (list != &SharedPages) return;
    if (page->UseCount == 0 && page->Dirty) {
        MoveToDirtyList(SharedPages, page);
        return;
    }
    TrimSharedPages();
}

void TQVXPageManager::FreePage(int32_t sessionID, int32_t pageNo) {
    TQVXAccessScope<TQVXPageManager> scope(*this, true);
    TQVXPageSessionEntry& entry = FindOrAddSession(sessionID);
    entry.FreedPages.Append(pageNo);
    // Every object of the number goes, the shared one too: the freeing session
    // may have changed it in place, and neither a rollback nor a new page of
    // the same number may meet that change again. A pinned object stays valid
    // until its release and is dropped then.
    DiscardNumberEverywhere(entry, pageNo);
}

// ---------------------------------------------------------------- commit / rollback

std::optional<int32_t> TQVXPageManager::CommitPages(int32_t sessionID, bool durable) {
    TQVXAccessScope<TQVXPageManager> scope(*this, true);
    TQVXPageSessionEntry* entry = FindSessionEntry(sessionID);
    if (!entry) return std::nullopt;
    CommitBracket bracket(*this, *entry, durable);
    // A store that changes pages in place already shows every change: its
    // commit changes bytes only where it copies a page's own buffer into the
    // block, drops another object of a committed number or gives numbers back.
    const bool inPlace = ChangesPagesInPlace();
    if (!inPlace || entry->FreedPages.Count() > 0) NoteContentChanged();
    const int32_t counter = IncrementChangeCounter(kCounterPartData);
    while (!entry->DirtyPages.Empty()) {
        TQVXPage* page = entry->DirtyPages[0];
        if (!page->Dirty) {
            throw EQVXException::CreateFmt(10822, "Page is not dirty, pageNo = %d", page->PageNo);
        }
        if (page->UseCount > 0) {
            throw EQVXException::CreateFmt(10823,
                                           "Cannot remove used page, pageNo = %d, UseCount = %d",
                                           page->PageNo, page->UseCount);
        }
        if (inPlace && page->OwnsBuffer) NoteContentChanged();
        WritePage(*page);
        page->Dirty = false;
        page->ChangeCounter = counter;
        // Older shared objects of the number give way; one still pinned by
        // another session stays valid until its release.
        while (TQVXPage* old = SharedPages.Find(page->PageNo)) {
            if (inPlace) NoteContentChanged();
            RemoveFromList(SharedPages, old, false);
        }
        std::unique_ptr<TQVXPage> owned = entry->DirtyPages.Extract(0);
        owned->OwnerList = &SharedPages;
        SharedPages.Append(std::move(owned));
    }
    // The freed numbers go back in one step of the store (inside the commit's
    // unit either way): a store that keeps maps writes each map page once.
    if (entry->FreedPages.Count() > 0) {
        DeallocatePages(std::span<const int32_t>(entry->FreedPages.Items(),
                                                 static_cast<size_t>(entry->FreedPages.Count())));
        for (int32_t i = 0; i < entry->FreedPages.Count(); ++i)
            DiscardNumberEverywhere(*entry, entry->FreedPages[i]);
        entry->FreedPages.SetSize(0);
    }
    EmptyKeepingStorage(entry->AllocatedPages);
    bracket.Complete();
    RedateUnchangedPages(counter);
    return counter;
}

void TQVXPageManager::RedateUnchangedPages(int32_t counter) {
    if (!CheckOwnerCounters || Exclusive) return;
    // The commit raised the data part by one from the value it found under
    // its lock, and wrote only its own pages (dated above) and freed pages
    // (dropped above). A data page dated with that found value was as of it,
    // so it is as of the new counter too.
    const uint32_t current = static_cast<uint32_t>(counter);
    for (int32_t i = 0; i < SharedPages.Count(); ++i) {
        TQVXPage* page = SharedPages[i];
        if (page->Dirty || page->Discarded || page->CounterPart != kCounterPartData) continue;
        const uint32_t next =
            RaiseChangeCounterPart(static_cast<uint32_t>(page->ChangeCounter), kCounterPartData);
        if (!IsChangeCounterPartChanged(next, current, kCounterPartData)) page->ChangeCounter = counter;
    }
}

void TQVXPageManager::RollbackPages(int32_t sessionID) {
    TQVXAccessScope<TQVXPageManager> scope(*this, true);
    TQVXPageSessionEntry* entry = FindSessionEntry(sessionID);
    if (!entry) return;
    NoteContentChanged();
    const bool hasWork = entry->AllocatedPages.Count() > 0 || !entry->DirtyPages.Empty() ||
                         entry->FreedPages.Count() > 0;
    if (hasWork && ChangesPagesInPlace()) {
        // Other pages of such a store may already point at the pages this
        // session allocated; returning them would corrupt the structure.
        throw EQVXException::CreateFmt(
            kRollbackInPlaceError,
            "Cannot roll back pages changed in place, page manager classname = %s", ClassName());
    }
    DeallocatePages(std::span<const int32_t>(entry->AllocatedPages.Items(),
                                             static_cast<size_t>(entry->AllocatedPages.Count())));
    for (int32_t k = 0; k < entry->AllocatedPages.Count(); ++k) {
        const int32_t pageNo = entry->AllocatedPages[k];
        for (int32_t i = 0; i < HeldPages.Count(); ++i) {
            if (HeldPages[i]->PageNo == pageNo) HeldPages[i]->Discarded = true;
        }
    }
    entry->AllocatedPages.SetSize(0);
    while (!entry->DirtyPages.Empty()) {
        TQVXPage* page = entry->DirtyPages[0];
        if (!page->Dirty) {
            throw EQVXException::CreateFmt(10820, "Page is not dirty, pageNo = %d", page->PageNo);
        }
        if (page->UseCount > 0) {
            throw EQVXException::CreateFmt(10821,
                                           "Cannot remove used page, pageNo = %d, UseCount = %d",
                                           page->PageNo, page->UseCount);
        }
        entry->DirtyPages.Extract(0);
    }
    entry->FreedPages.SetSize(0);
}

void TQVXPageManager::ClearCache() {
    TQVXAccessScope<TQVXPageManager> scope(*this, true);
    NoteContentChanged();
    int32_t i = 0;
    while (i < SharedPages.Count()) {
        if (SharedPages[i]->UseCount == 0) {
            SharedPages.Extract(i);
        } else {
            ++i;
        }
    }
}

}  // namespace qvx
