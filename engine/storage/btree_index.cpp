#include "engine/storage/btree_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/btree_node_check.h"
#include "engine/storage/record_bitmap.h"

namespace qvx {

namespace {

// A run's sort order: the first column's order number and the entry's place.
struct TQVXRunOrder {
    uint64_t Prefix;
    uint32_t Entry;
};

// The run sort's two buffers, kept by each thread between runs up to
// kKeptRunSortBytes each: the next bulk fill sorts in memory the process
// already holds instead of in fresh pages, each a page fault.
constexpr size_t kKeptRunSortBytes = size_t{4} << 20;

struct TQVXKeptRunSort {
    std::vector<TQVXRunOrder> Order;
    std::vector<TQVXRunOrder> Spare;
};

TQVXKeptRunSort& ThreadRunSort() {
    thread_local TQVXKeptRunSort kept;
    return kept;
}

void KeepRunSortBuffer(std::vector<TQVXRunOrder>& buffer, std::vector<TQVXRunOrder>& kept) {
    if (buffer.capacity() * sizeof(TQVXRunOrder) > kKeptRunSortBytes ||
        buffer.capacity() <= kept.capacity())
        return;
    buffer.clear();
    kept.swap(buffer);
}

}  // namespace

// ====================================================================== key-path cache

void TQVXKeyPathCache::Clear(int32_t sessionID) {
    if (sessionID == -1) {
        Items.clear();
        return;
    }
    std::erase_if(Items, [&](const Entry& e) { return e.SessionID == sessionID; });
}

TQVXKeyPath& TQVXKeyPathCache::TakePath(int32_t sessionID, const TQVXRecordID& recordID, bool reset,
                                        uint64_t stamp, uint64_t& keptEpoch) {
    for (Entry& e : Items) {
        if (e.SessionID != sessionID) continue;
        if (reset || !e.Kept || !(e.RecordID == recordID) || e.Stamp != stamp) e.KeyPath.Clear();
        e.Kept = false;
        keptEpoch = e.Epoch;
        return e.KeyPath;
    }
    Items.push_back(Entry{sessionID, recordID, TQVXKeyPath(), stamp, 0, false});
    keptEpoch = 0;
    return Items.back().KeyPath;
}

void TQVXKeyPathCache::KeepPath(int32_t sessionID, const TQVXRecordID& recordID, uint64_t stamp,
                                uint64_t epoch) {
    for (Entry& e : Items) {
        if (e.SessionID != sessionID) continue;
        e.RecordID = recordID;
        e.Stamp = stamp;
        e.Epoch = epoch;
        e.Kept = true;
        return;
    }
    throw EQVXException::CreateFmt(11630,
                                   "Index error - cannot find the key path: SessionID = %d, "
                                   "RecordID.PageNo = %d, RecordID.PageItemNo = %d, "
                                   "Items.Count = %d",
                                   sessionID, recordID.PageNo, recordID.PageItemNo, Count());
}

// ====================================================================== index object

TQVXBTreeIndex::TQVXBTreeIndex(TQVXIndexHost* indexManager) : TQVXIndex(indexManager) {}

TQVXBTreeIndex::~TQVXBTreeIndex() {
    DropKeptPages();
    DropWrittenPages();
}

void TQVXBTreeIndex::ClearKeyPathCache(int32_t sessionID) {
    KeyPathCache.Clear(sessionID);
}

void TQVXBTreeIndex::DropKeptPages() noexcept {
    DropCheckedLeaf();
    DropKeptLeaf();
    DropKeptRoot();
}

void TQVXBTreeIndex::DropPin(TQVXBTreePage*& held) noexcept {
    if (!held) return;
    TQVXBTreePage* view = std::exchange(held, nullptr);
    try {
        ReleaseNodePage(view);
    } catch (...) {
        // A release fails only on a page the cache no longer lists; nothing
        // was changed through a page held so.
    }
}

void TQVXBTreeIndex::DropWrittenPages() noexcept {
    DropPin(WrittenLeaf);
}

TQVXBTreePage* TQVXBTreeIndex::TakeWrittenLeaf(int32_t sessionID, int32_t pageNo) {
    if (!WrittenLeaf) return nullptr;
    if (WrittenLeafSession == sessionID && WrittenLeaf->GetPageNo() == pageNo &&
        !WrittenLeaf->Page->IsDiscarded())
        return std::exchange(WrittenLeaf, nullptr);
    DropWrittenPages();
    return nullptr;
}

void TQVXBTreeIndex::KeepWrittenLeaf(TQVXBTreePage* view, int32_t sessionID) {
    // Only a changed leaf is kept: this session's copy, which no other
    // session reaches while the hold lasts.
    if (!view->Page->IsDirty() ||
        (WrittenLeaf && WrittenLeaf->Page == view->Page)) {
        ReleaseNodePage(view);
        return;
    }
    DropWrittenPages();
    WrittenLeaf = view;
    WrittenLeafSession = sessionID;
}

TQVXBTreePage* TQVXBTreeIndex::PinRootForSearch(int32_t sessionID) {
    if (KeptRoot.View) {
        if (KeptRootServes(sessionID)) return std::exchange(KeptRoot.View, nullptr);
        DropKeptRoot();
    }
    return GetNodePageOrRefuse(sessionID, RootPageNo());
}

void TQVXBTreeIndex::KeepRoot(TQVXBTreePage* view, int32_t sessionID) {
    const TQVXPageManager& pages = IndexManager->GetPageManager();
    if (!pages.Exclusive || !IndexManager->MayKeepLeaf() || view->Page->IsDirty()) {
        ReleaseNodePage(view);
        return;
    }
    DropKeptRoot();
    KeptRoot = {view, &pages, sessionID, pages.ContentEpoch(), ChangeStamp, false};
}

bool TQVXBTreeIndex::KeptLeafFresh() const {
    // Between calls another process may have committed: the leaf serves only
    // as a cached page would.
    return KeptLeaf.Pages->Exclusive ||
           (ChangeTest && !ChangeTest(KeptLeaf.View->Page->ChangeCounter));
}

TQVXBTreePage* TQVXBTreeIndex::TakeKeptLeaf(int32_t sessionID, int32_t pageNo) {
    if (!KeptLeaf.View) return nullptr;
    if (KeptLeaf.View->GetPageNo() == pageNo && KeptLeafServes(sessionID))
        return std::exchange(KeptLeaf.View, nullptr);
    DropKeptLeaf();
    return nullptr;
}

void TQVXBTreeIndex::KeepLeaf(TQVXBTreePage* view, int32_t sessionID) {
    if (!IndexManager->MayKeepLeaf() || view->Page->IsDirty()) {
        ReleaseNodePage(view);
        return;
    }
    DropKeptLeaf();
    const TQVXPageManager& pages = IndexManager->GetPageManager();
    KeptLeaf = {view, &pages, sessionID, pages.ContentEpoch(), ChangeStamp,
                IndexManager->InFetchRun()};
}

void TQVXBTreeIndex::PrepareKey() {
    KeyRef = std::make_unique<TQVXBTreeKeyRef>();
    KeyRef->Setup(*IndexDef, IndexManager->GetFieldDefs());
    KeyRef->RecordIDSize = kRecordIDSize;
    TQVXPageManager& pages = IndexManager->GetPageManager();
    KeyRef->CheckKeyFitsPage(pages.PageSize);
    ChangeTest = IndexManager->GetChangeTest();
    ChecksPages = pages.PagesNeedChecks();
    CheckStamp = NewPageCheckStamp();
}

void TQVXBTreeIndex::OpenIndex(const TQVXIndexDef& indexDef) {
    TQVXIndex::OpenIndex(indexDef);
    PrepareKey();
    SpareViews.clear();
}

// Gives back the local cursor's record buffer, also when an error passes.
class LocalRecordBuffer {
  public:
    explicit LocalRecordBuffer(TQVXCursor& cursor) : Cursor(cursor) {
        Cursor.CurrentRecordBuffer = Cursor.AllocRecordBuffer();
    }
    ~LocalRecordBuffer() {
        try {
            Cursor.FreeRecordBuffer(Cursor.CurrentRecordBuffer);
        } catch (...) {
            // A damaged block is reported by the memory manager's own checks.
        }
    }
    LocalRecordBuffer(const LocalRecordBuffer&) = delete;
    LocalRecordBuffer& operator=(const LocalRecordBuffer&) = delete;

  private:
    TQVXCursor& Cursor;
};

void TQVXBTreeIndex::CreateIndex(TQVXCursor& cursor, TQVXIndexDef& indexDef) {
    TQVXIndex::CreateIndex(cursor, indexDef);
    PrepareKey();
    const int32_t sessionID = CursorSessionID(cursor);
    {
        TQVXPinnedNode root(*this, NewNodePage(sessionID));
        root->InitRootLeaf();
        root->SetDirty(true);
        indexDef.RootPageNo = IndexDef->RootPageNo = root->GetPageNo();
        root.Release();
    }
    // Every record of the table, read through a local cursor on the table;
    // the keys are inserted in sorted runs of bounded size. A unique index
    // over rows that already repeat a key is refused.
    IQVXLocalCursorServices& services = LocalCursorServices();
    std::unique_ptr<TQVXCursor> local(services.CreateLocalCursor());
    local->Session = cursor.Session;
    local->InMemory = cursor.InMemory;
    local->TableName = cursor.TableName;
    services.OpenOnTableData(*local, *IndexManager->GetTableData());
    LocalRecordBuffer buffer(*local);
    std::vector<uint8_t> entries;
    while (local->GetRecord(kGetNext) == 0) {
        AppendKeyEntry(local->CurrentRecordBuffer, local->CurrentRecordID, entries);
        if (entries.size() >= kKeyRunBytes) InsertKeyEntries(sessionID, entries);
    }
    InsertKeyEntries(sessionID, entries);
}

void TQVXBTreeIndex::AppendKeyEntry(const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                                    std::vector<uint8_t>& entries) const {
    const auto keySize = static_cast<size_t>(KeyRef->KeySize);
    const size_t at = entries.size();
    entries.resize(at + keySize + kRecordIDSize);
    BuildWholeKey(recordBuffer, entries.data() + at);
    WriteRecordID(entries.data() + at + keySize, recordID);
}

void TQVXBTreeIndex::InsertKeyEntries(int32_t sessionID, std::vector<uint8_t>& entries) {
    const auto keySize = static_cast<size_t>(KeyRef->KeySize);
    const size_t entrySize = keySize + kRecordIDSize;
    const size_t count = entries.size() / entrySize;
    const uint8_t* base = entries.data();
    // Sorted by the first column's order number (a stable radix sort, a
    // byte a pass, bytes every number shares skipped), then whole keys
    // compared where those numbers are equal, unless the number is the whole
    // key; equal keys keep the order they were given in.
    TQVXKeptRunSort& kept = ThreadRunSort();
    std::vector<TQVXRunOrder> order;
    std::vector<TQVXRunOrder> spare;
    order.swap(kept.Order);
    spare.swap(kept.Spare);
    struct GiveBack {
        TQVXKeptRunSort& Kept;
        std::vector<TQVXRunOrder>& Order;
        std::vector<TQVXRunOrder>& Spare;
        ~GiveBack() {
            KeepRunSortBuffer(Order, Kept.Order);
            KeepRunSortBuffer(Spare, Kept.Spare);
        }
    } giveBack{kept, order, spare};
    order.resize(count);
    for (size_t n = 0; n < count; ++n)
        order[n] = {KeyRef->OrderPrefix(base + n * entrySize), static_cast<uint32_t>(n)};
    spare.resize(count);
    for (int shift = 0; shift < 64 && count > 1; shift += 8) {
        std::array<size_t, 256> starts{};
        for (const TQVXRunOrder& s : order) ++starts[(s.Prefix >> shift) & 0xFFu];
        if (starts[(order[0].Prefix >> shift) & 0xFFu] == count) continue;
        size_t at = 0;
        for (size_t& start : starts) at += std::exchange(start, at);
        for (const TQVXRunOrder& s : order) spare[starts[(s.Prefix >> shift) & 0xFFu]++] = s;
        order.swap(spare);
    }
    if (!KeyRef->OrderPrefixIsWholeKey()) {
        auto before = [&](const TQVXRunOrder& a, const TQVXRunOrder& b) {
            const int32_t c =
                KeyRef->CompareKeys(base + a.Entry * entrySize, base + b.Entry * entrySize);
            return c != 0 ? c < 0 : a.Entry < b.Entry;
        };
        for (size_t from = 0; from < count;) {
            size_t to = from + 1;
            while (to < count && order[to].Prefix == order[from].Prefix) ++to;
            if (to - from > 1)
                std::sort(order.begin() + static_cast<std::ptrdiff_t>(from),
                          order.begin() + static_cast<std::ptrdiff_t>(to), before);
            from = to;
        }
    }
    DropKeptPages();
    const bool orEqual = !RefusesDuplicates();
    auto entryAt = [&](size_t n) { return base + order[n].Entry * entrySize; };
    for (size_t n = 0; n < count;) {
        TQVXBTreePage* edge = PinRightEdgeFor(sessionID, entryAt(n), orEqual);
        if (edge == nullptr) {
            InsertWholeKey(sessionID, entryAt(n), entryAt(n) + keySize, true);
            ++n;
            continue;
        }
        // The keys that follow the rightmost leaf's last key go to its end
        // under one pin, appended while they fit, until one fills it (that
        // insert splits it, and the next key finds the new rightmost leaf).
        // Each key follows the one before it, the leaf's last key then.
        TQVXPinnedNode leaf(*this, edge);
        TQVXKeyPath path;
        path.Assign(RightEdge.Path);
        RightEdge.Valid = false;
        int32_t countBefore = leaf->GetEntryCount();
        const auto room = static_cast<size_t>(leaf->LeafController.EntriesRoom());
        if (room == 0) {
            ++ChangeStamp;
            leaf->LeafController.InsertAt(sessionID, entryAt(n), entryAt(n) + keySize, countBefore,
                                          path);
            ++n;
        } else {
            size_t take = 1;
            while (take < room && n + take < count && [&] {
                const int32_t c = KeyRef->CompareKeys(entryAt(n + take), entryAt(n + take - 1));
                return c > 0 || (c == 0 && orEqual);
            }())
                ++take;
            ChangeStamp += take;
            for (size_t i = 0; i < take; ++i)
                leaf->LeafController.AppendEntry(entryAt(n + i), entryAt(n + i) + keySize);
            n += take;
            countBefore += static_cast<int32_t>(take) - 1;
        }
        NoteInsertPlace(sessionID, *leaf, countBefore, countBefore, path, true);
        leaf.Release();
    }
    entries.clear();
}

void TQVXBTreeIndex::EmptyIndex(int32_t sessionID) {
    DropKeptPages();
    if (RootPageNo() == -1) return;
    ++ChangeStamp;
    TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
    root->FreePages(sessionID);
    root.Release();
}

// ---------------------------------------------------------------- page services

TQVXBTreePage* TQVXBTreeIndex::AcquireView(TQVXPage* page) {
    if (SpareViews.empty()) return new TQVXBTreePage(this, page);
    TQVXBTreePage* view = SpareViews.back().release();
    SpareViews.pop_back();
    view->Page = page;
    view->KeyRef = KeyRef.get();
    return view;
}

TQVXBTreePage* TQVXBTreeIndex::NewNodePage(int32_t sessionID) {
    TQVXPage* page = IndexManager->GetPageManager().AddPage(sessionID);
    // The index writes the page itself: there is nothing to check.
    page->CheckedBy = CheckStamp;
    return AcquireView(page);
}

TQVXBTreePage* TQVXBTreeIndex::GetNodePage(int32_t sessionID, int32_t pageNo) {
    return FetchNodePage(sessionID, pageNo, false);
}

TQVXBTreePage* TQVXBTreeIndex::GetNodePageOrRefuse(int32_t sessionID, int32_t pageNo) {
    return FetchNodePage(sessionID, pageNo, true);
}

bool TQVXBTreeIndex::ReadRefused() const {
    return TQVXCachedPagesOnly::HasRefused(IndexManager->GetPageManager());
}

TQVXBTreePage* TQVXBTreeIndex::FetchNodePage(int32_t sessionID, int32_t pageNo, bool mayRefuse) {
    TQVXPageManager& pages = IndexManager->GetPageManager();
    // A negative number other than "none" can only come from a damaged root
    // in the table's state; the pages themselves are checked below.
    if (ChecksPages && pageNo < 0) RaiseDamagedIndexPage(pageNo, -1);
    // While this session holds the kept leaf pinned, the cache would hand
    // that same object out again unchecked: it goes first unless it serves.
    CheckKeptLeaf(sessionID);
    TQVXPage* page = mayRefuse ? pages.GetPageOrRefuse(sessionID, pageNo, ChangeTest)
                               : pages.GetPage(sessionID, pageNo, ChangeTest);
    if (!page) return nullptr;
    if (ChecksPages && page->CheckedBy != CheckStamp) CheckNodeOnce(*page);
    return AcquireView(page);
}

void TQVXBTreeIndex::CheckNodeOnce(TQVXPage& page) {
    TQVXPageManager& pages = IndexManager->GetPageManager();
    try {
        CheckNodePage(page.GetBuffer(), page.PageNo,
                      TQVXNodePageRules{page.GetPageSize(), KeyRef->KeySize, RootPageNo()}, pages);
    } catch (...) {
        try {
            pages.ReleasePage(&page);
        } catch (...) {
        }
        throw;
    }
    page.CheckedBy = CheckStamp;
}

void TQVXBTreeIndex::CheckStepTarget(int32_t fromPageNo, const TQVXBTreePage& to,
                                     bool leafLevel, bool forward) {
    const int32_t backLink = forward ? to.GetPrevPageNo() : to.GetNextPageNo();
    if (to.IsLeaf() != leafLevel || to.IsRoot() || to.GetEntryCount() == 0 ||
        backLink != fromPageNo)
        RaiseDamagedIndexPage(fromPageNo, -1);
}

namespace {

// The record ID of a leaf entry a path or a walk names; a page that is no
// leaf, or an entry it does not hold, is a damaged link to it.
TQVXRecordID LeafRecordID(const TQVXBTreePage& leaf, int32_t entryNo) {
    if (!leaf.IsLeaf() || entryNo < 0 || entryNo >= leaf.GetEntryCount())
        RaiseDamagedIndexPage(leaf.GetPageNo(), entryNo);
    return qvx::ReadRecordID(leaf.GetEntryPayload(entryNo));
}

// The leaves of a walk along the leaf level, in either direction: each page
// reached must be a leaf, and the walk cannot visit more pages than the file
// holds (a cycle of sibling links would never end).
class TLeafChainGuard {
  public:
    explicit TLeafChainGuard(TQVXPageManager& pages) : Pages(pages), Limit(pages.PageCount) {}
    void Visit(const TQVXBTreePage& page) {
        if (!page.IsLeaf()) RaiseDamagedIndexPage(page.GetPageNo(), -1);
        // The count the store holds may be behind a file another process
        // grew: it is read again before the walk is refused.
        if (++Visited > Limit && !Refreshed) {
            Limit = std::max<int64_t>(Pages.GetPageCount(), Limit);
            Refreshed = true;
        }
        if (Visited > Limit) RaiseDamagedIndexPage(page.GetPageNo(), -1);
    }

  private:
    TQVXPageManager& Pages;
    int64_t Visited = 0;
    int64_t Limit;
    bool Refreshed = false;
};

}  // namespace

void TQVXBTreeIndex::ReleaseNodePage(TQVXBTreePage*& view) {
    TQVXBTreePage* v = view;
    view = nullptr;
    std::unique_ptr<TQVXBTreePage> keep(v);
    TQVXPage* page = v->Page;
    v->Page = nullptr;
    if (SpareViews.size() < 64) SpareViews.push_back(std::move(keep));
    IndexManager->GetPageManager().ReleasePage(page);
}

void TQVXBTreeIndex::PrefetchNodePage(int32_t pageNo) {
    IndexManager->GetPageManager().PrefetchPage(pageNo);
}

void TQVXBTreeIndex::FreeNodePage(int32_t sessionID, int32_t pageNo) {
    IndexManager->GetPageManager().FreePage(sessionID, pageNo);
}

// ---------------------------------------------------------------- navigation

bool TQVXBTreeIndex::GoFirst(int32_t sessionID, TQVXKeyPath& keyPath) {
    if (RootPageNo() == -1) return false;
    keyPath.Clear();
    TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
    const bool found = root->GoFirst(sessionID, keyPath);
    root.Release();
    return found;
}

bool TQVXBTreeIndex::GoLast(int32_t sessionID, TQVXKeyPath& keyPath) {
    if (RootPageNo() == -1) return false;
    keyPath.Clear();
    TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
    const bool found = root->GoLast(sessionID, keyPath);
    root.Release();
    return found;
}

bool TQVXBTreeIndex::GoNext(int32_t sessionID, TQVXKeyPath& keyPath) {
    if (keyPath.IsEmpty()) throw EQVXException(20069, "Index error: invalid position");
    int32_t level = keyPath.Count - 1;
    while (level >= 0 && keyPath.Item(level).EntryNo >= keyPath.Item(level).EntryCount - 1) {
        --level;
    }
    if (level < 0) return false;
    keyPath.Item(level).EntryNo += 1;
    for (int32_t i = level + 1; i < keyPath.Count; ++i) {
        TQVXPinnedNode at(*this, GetNodePage(sessionID, keyPath.Item(i).PageNo));
        const int32_t nextNo = at->GetNextPageNo();
        at.Release();
        if (nextNo == -1) throw EQVXException(20070, "Index error: invalid page number");
        TQVXPinnedNode next(*this, GetNodePage(sessionID, nextNo));
        CheckStepTarget(keyPath.Item(i).PageNo, *next, i == keyPath.Count - 1, true);
        keyPath.Item(i) = {nextNo, 0, next->GetEntryCount()};
        next.Release();
    }
    return true;
}

bool TQVXBTreeIndex::GoPrior(int32_t sessionID, TQVXKeyPath& keyPath) {
    if (keyPath.IsEmpty()) throw EQVXException(20069, "Index error: invalid position");
    int32_t level = keyPath.Count - 1;
    while (level >= 0 && keyPath.Item(level).EntryNo <= 0) --level;
    if (level < 0) return false;
    keyPath.Item(level).EntryNo -= 1;
    for (int32_t i = level + 1; i < keyPath.Count; ++i) {
        TQVXPinnedNode at(*this, GetNodePage(sessionID, keyPath.Item(i).PageNo));
        const int32_t prevNo = at->GetPrevPageNo();
        at.Release();
        if (prevNo == -1) throw EQVXException(20071, "Index error: invalid page number");
        TQVXPinnedNode prev(*this, GetNodePage(sessionID, prevNo));
        CheckStepTarget(keyPath.Item(i).PageNo, *prev, i == keyPath.Count - 1, false);
        const int32_t count = prev->GetEntryCount();
        keyPath.Item(i) = {prevNo, count - 1, count};
        prev.Release();
    }
    return true;
}

bool TQVXBTreeIndex::Step(int32_t sessionID, bool first, bool ascending, TQVXKeyPath& keyPath) {
    if (first) return ascending ? GoFirst(sessionID, keyPath) : GoLast(sessionID, keyPath);
    return ascending ? GoNext(sessionID, keyPath) : GoPrior(sessionID, keyPath);
}

TQVXRecordID TQVXBTreeIndex::ReadRecordID(int32_t sessionID, const TQVXKeyPath& keyPath) {
    if (keyPath.IsEmpty()) throw EQVXException(20068, "Index error: invalid position");
    TQVXPinnedNode leaf(*this, GetNodePage(sessionID, keyPath.Last().PageNo));
    const TQVXRecordID id = LeafRecordID(*leaf, keyPath.Last().EntryNo);
    leaf.Release();
    return id;
}

bool TQVXBTreeIndex::PathLeadsTo(int32_t sessionID, const TQVXKeyPath& keyPath,
                                 const TQVXRecordID& recordID, TQVXBTreePage** heldLeaf) {
    if (RootPageNo() == -1 || keyPath.IsEmpty() || keyPath.Item(0).PageNo != RootPageNo()) {
        return false;
    }
    for (int32_t i = 0; i < keyPath.Count; ++i) {
        const TQVXKeyPathItem& item = keyPath.Item(i);
        TQVXPinnedNode at(*this, GetNodePage(sessionID, item.PageNo));
        const bool isLast = i == keyPath.Count - 1;
        if (at->GetEntryCount() != item.EntryCount || item.EntryNo < 0 ||
            item.EntryNo >= item.EntryCount || at->IsLeaf() != isLast) {
            return false;
        }
        if (isLast) {
            const bool leads = qvx::ReadRecordID(at->GetEntryPayload(item.EntryNo)) == recordID;
            if (leads && heldLeaf) *heldLeaf = at.Detach();
            return leads;
        }
        if (at->NodeController.ChildPageNo(item.EntryNo) != keyPath.Item(i + 1).PageNo) {
            return false;
        }
    }
    return false;
}

bool TQVXBTreeIndex::KeptPathLeadsTo(int32_t sessionID, const TQVXKeyPath& keyPath,
                                     const TQVXRecordID& recordID, TQVXBTreePage** heldLeaf) {
    if (RootPageNo() == -1 || keyPath.IsEmpty() || keyPath.Item(0).PageNo != RootPageNo())
        return false;
    TQVXPageManager& pages = IndexManager->GetPageManager();
    const uint64_t epoch = pages.ContentEpoch();
    const TQVXKeyPathItem& item = keyPath.Last();
    TQVXBTreePage* kept = TakeKeptLeaf(sessionID, item.PageNo);
    TQVXPinnedNode leaf(*this, kept ? kept : GetNodePage(sessionID, item.PageNo));
    if (pages.ContentEpoch() != epoch || !leaf->IsLeaf() ||
        leaf->GetEntryCount() != item.EntryCount || item.EntryNo < 0 ||
        item.EntryNo >= item.EntryCount ||
        !(qvx::ReadRecordID(leaf->GetEntryPayload(item.EntryNo)) == recordID))
        return false;
    *heldLeaf = leaf.Detach();
    return true;
}

bool TQVXBTreeIndex::FindKey(int32_t sessionID, const TQVXRecordID& recordID,
                             const uint8_t* recordBuffer, TQVXKeyPath& keyPath) {
    if (RootPageNo() == -1) return false;
    keyPath.Clear();
    TQVXKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(recordBuffer, key.get());
    uint8_t id[kRecordIDSize];
    WriteRecordID(id, recordID);
    TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
    const bool found = root->FindEntry(sessionID, key.get(), id, keyPath);
    root.Release();
    return found;
}

bool TQVXBTreeIndex::FindPosition(int32_t sessionID, bool first, const uint8_t* key, uint8_t kind,
                                  TQVXKeyPath& keyPath, TQVXRecordID* foundID) {
    if (RootPageNo() == -1) return false;
    TQVXPinnedNode root(*this, PinRootForSearch(sessionID));
    if (!root.get()) return false;
    const bool found = root->FindPosition(sessionID, first, key, kind, keyPath, foundID);
    KeepRoot(root.Detach(), sessionID);
    return found;
}

void TQVXBTreeIndex::CheckIntegrity(int32_t sessionID) {
    if (RootPageNo() == -1) return;
    TQVXKeyPath path;
    TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
    root->CheckIntegrity(sessionID, path);
    root.Release();
}

void TQVXBTreeIndex::Move(int32_t sessionID, TQVXNavigationInfo& info, bool unread) {
    CheckKeptLeaf(sessionID);
    const bool checked = !IndexManager->GetPageManager().ChangesPagesInPlace();
    // The caller's image of a record gone from the store (another process or
    // another cursor deleted it), when a step goes on from its key.
    const uint8_t* goneImage = nullptr;
    const auto readPosition = [&] {
        if (ReadPositionRecord(*IndexManager, sessionID, info)) return true;
        if (!info.PositionRecord || info.GetMode == kGetCurrent || info.AtFirst || info.AtLast)
            return false;
        goneImage = info.PositionRecord;
        return true;
    };
    // A record that cannot be checked through its path is read first, as a
    // caller reading it itself would have.
    if (unread && (!checked || info.GetMode == kGetCurrent || RootPageNo() == -1)) {
        if (!readPosition()) return;
        unread = false;
    }
    if (info.GetMode == kGetCurrent) {
        throw EQVXException(20053, "Invalid get record mode for index: grmCurrent");
    }
    if (RootPageNo() == -1) {
        info.Result = kNavigationEOF;
        return;
    }
    // Worked on in the cache's own entry; kept there only once the step
    // succeeds.
    uint64_t keptEpoch = 0;
    TQVXKeyPath& path = KeyPathCache.TakePath(
        sessionID, info.RecordID, info.AtFirst != 0 || info.AtLast != 0, ChangeStamp, keptEpoch);
    // A cached path is used only while it still leads to this very record.
    // In a store that changes pages in place the tree changes only through
    // this index, whose every change raises the stamp the path was cached
    // under; elsewhere (a rollback, another process) the path is walked,
    // unless no page of the store has changed since it was kept (the pages
    // under this table's access lock change only through this index or by a
    // read, commit or rollback, each of which moves the store's epoch).
    // The check leaves the path's leaf pinned: a step that stays on it reads
    // the next record's ID there without pinning it again.
    TQVXBTreePage* checkedLeaf = nullptr;
    if (!path.IsEmpty() && checked &&
        !(keptEpoch == IndexManager->GetPageManager().ContentEpoch() &&
          KeptPathLeadsTo(sessionID, path, info.RecordID, &checkedLeaf)) &&
        !PathLeadsTo(sessionID, path, info.RecordID, &checkedLeaf)) {
        path.Clear();
    }
    TQVXPinnedNode held(*this, checkedLeaf);
    // Without a path that holds, the record's key is looked for: its stored
    // image is read now.
    if (unread && path.IsEmpty()) {
        if (!readPosition()) return;
        unread = false;
    }
    bool found = false;
    bool moved = false;
    if (info.AtFirst) {
        found = GoFirst(sessionID, path);
        moved = found;
    } else if (info.AtLast) {
        found = GoLast(sessionID, path);
        moved = found;
    } else if (goneImage) {
        // The step goes on from the gone record's key: to the first entry of
        // that key or above going forward, the last of that key or below going
        // back. Among entries of one key the record's own place is not known:
        // the others of its key come first, so that none is passed over.
        held.Release();
        path.Clear();
        TQVXKeyBuffer key(*KeyRef);
        KeyRef->BuildKey(goneImage, key.get());
        const bool next = info.GetMode == kGetNext;
        found = true;
        moved = FindPosition(sessionID, next, key.get(),
                             next ? kKindGreaterOrEqual : kKindLessOrEqual, path);
    } else {
        found = !path.IsEmpty() || FindKey(sessionID, info.RecordID, info.RecordBuffer, path);
        if (found) {
            const bool next = info.GetMode == kGetNext;
            const TQVXKeyPathItem& last = path.Last();
            // A step onto another leaf pins pages of its own; the checked
            // leaf goes first, as it would have without being held.
            if (next ? last.EntryNo >= last.EntryCount - 1 : last.EntryNo <= 0) held.Release();
            moved = next ? GoNext(sessionID, path) : GoPrior(sessionID, path);
        }
    }
    if (!moved) {
        held.Release();
        // A move that stays put leaves the stored record in the buffer.
        if (found && unread && !ReadPositionRecord(*IndexManager, sessionID, info)) return;
    }
    if (!found) {
        info.Result = kNavigationNotFound;
        return;
    }
    if (!moved) {
        if (info.GetMode == kGetNext) {
            info.Result = kNavigationEOF;
            info.AtFirst = 0;
            info.AtLast = 1;
        } else {
            info.Result = kNavigationBOF;
            info.AtFirst = 1;
            info.AtLast = 0;
        }
        return;
    }
    info.Result = kNavigationOK;
    info.AtFirst = 0;
    info.AtLast = 0;
    {
        // A walk in key order visits records scattered over their store: the
        // record a few steps ahead in this direction is fetched into the
        // processor's cache while this one is read.
        constexpr int32_t kPrefetchDistance = 4;
        const TQVXKeyPathItem& at = path.Last();
        TQVXPinnedNode leaf(*this, held.get() ? held.Detach() : GetNodePage(sessionID, at.PageNo));
        info.RecordID = LeafRecordID(*leaf, at.EntryNo);
        const int32_t step = info.GetMode == kGetPrior ? -1 : 1;
        const int32_t count = leaf->GetEntryCount();
        const int32_t ahead = at.EntryNo + kPrefetchDistance * step;
        if (ahead >= 0 && ahead < count) {
            IndexManager->PrefetchRecord(qvx::ReadRecordID(leaf->GetEntryPayload(ahead)));
        }
        // In a run the next move starts from this leaf.
        KeepLeaf(leaf.Detach(), sessionID);
    }
    const uint8_t mode = info.GetMode;
    info.GetMode = kGetCurrent;
    try {
        IndexManager->GetRecord(info);
    } catch (...) {
        info.GetMode = mode;
        throw;
    }
    info.GetMode = mode;
    KeyPathCache.KeepPath(sessionID, info.RecordID, ChangeStamp,
                          IndexManager->GetPageManager().ContentEpoch());
}

int32_t TQVXBTreeIndex::CompareKeyPaths(const TQVXKeyPath* path1, const TQVXKeyPath* path2) {
    if (!path1) throw EQVXException(10384, "Nil pointer occured");
    if (!path2) throw EQVXException(10385, "Nil pointer occured");
    return TQVXKeyPath::Compare(*path1, *path2);
}

// ---------------------------------------------------------------- record numbers

int64_t TQVXBTreeIndex::GetRecNo(int32_t sessionID, const TQVXRecordID& recordID,
                                 const uint8_t* recordBuffer, TQVXRecordBitmap* bitmap) {
    TQVXKeyPath path;
    if (!FindKey(sessionID, recordID, recordBuffer, path)) return -1;
    const bool filtered = bitmap && bitmap->IsValid();
    int64_t count = 0;
    int32_t pageNo = path.Last().PageNo;
    int32_t lastEntry = path.Last().EntryNo;
    TLeafChainGuard chain(IndexManager->GetPageManager());
    while (pageNo != -1) {
        TQVXPinnedNode leaf(*this, GetNodePage(sessionID, pageNo));
        chain.Visit(*leaf);
        const int32_t upTo = lastEntry >= 0 ? std::min(lastEntry, leaf->GetEntryCount() - 1)
                                            : leaf->GetEntryCount() - 1;
        if (!filtered) {
            count += upTo + 1;
        } else {
            for (int32_t n = 0; n <= upTo; ++n) {
                if (bitmap->AcceptRecord(qvx::ReadRecordID(leaf->GetEntryPayload(n)))) ++count;
            }
        }
        pageNo = leaf->GetPrevPageNo();
        lastEntry = -1;
        leaf.Release();
    }
    return count;
}

void TQVXBTreeIndex::SetRecNo(int32_t sessionID, TQVXRecordBitmap* bitmap, int64_t recNo,
                              TQVXRecordID& recordID) {
    // Record numbers start at 1; anything lower means the first record.
    if (recNo < 1) recNo = 1;
    TQVXKeyPath path;
    if (!GoFirst(sessionID, path)) {
        throw EQVXException(20074, "Cannot retreive record from empty index");
    }
    const bool filtered = bitmap && bitmap->IsValid();
    int64_t c = 0;
    int32_t pageNo = path.Last().PageNo;
    TLeafChainGuard chain(IndexManager->GetPageManager());
    while (pageNo != -1) {
        TQVXPinnedNode leaf(*this, GetNodePage(sessionID, pageNo));
        chain.Visit(*leaf);
        const int32_t count = leaf->GetEntryCount();
        if (!filtered) {
            if (c + count < recNo) {
                c += count;
            } else {
                recordID =
                    qvx::ReadRecordID(leaf->GetEntryPayload(static_cast<int32_t>(recNo - 1 - c)));
                leaf.Release();
                return;
            }
        } else {
            for (int32_t n = 0; n < count; ++n) {
                const TQVXRecordID id = qvx::ReadRecordID(leaf->GetEntryPayload(n));
                if (!bitmap->AcceptRecord(id)) continue;
                if (c == recNo - 1) {
                    recordID = id;
                    leaf.Release();
                    return;
                }
                ++c;
            }
        }
        pageNo = leaf->GetNextPageNo();
        leaf.Release();
    }
    throw EQVXException(20075, "Cannot set RecNo greater than RecordCount");
}

void TQVXBTreeIndex::RemoveDuplicateKeys(int32_t sessionID, TQVXRecordBitmap* bitmap) {
    if (!bitmap) throw EQVXException(20076, "Pointer is nil");
    TQVXKeyPath path;
    if (!GoFirst(sessionID, path)) return;
    TQVXKeyBuffer remembered(*KeyRef);
    bool haveKey = false;
    int32_t pageNo = path.Last().PageNo;
    TLeafChainGuard chain(IndexManager->GetPageManager());
    while (pageNo != -1) {
        TQVXPinnedNode leaf(*this, GetNodePage(sessionID, pageNo));
        chain.Visit(*leaf);
        const int32_t count = leaf->GetEntryCount();
        for (int32_t n = 0; n < count; ++n) {
            const TQVXRecordID id = qvx::ReadRecordID(leaf->GetEntryPayload(n));
            if (!bitmap->AcceptRecord(id)) continue;
            if (haveKey && KeyRef->CompareKeys(remembered.get(), leaf->GetEntry(n)) == 0) {
                bitmap->DeleteRecord(id);
            } else {
                std::memcpy(remembered.get(), leaf->GetEntry(n),
                            static_cast<size_t>(KeyRef->KeySize));
                haveKey = true;
            }
        }
        pageNo = leaf->GetNextPageNo();
        leaf.Release();
    }
}

// ---------------------------------------------------------------- scans

TQVXIndexScanState* TQVXBTreeIndex::CreateScanState() {
    if (SpareScanStateCount == 0) return new TQVXIndexScanState();
    TQVXIndexScanState* state = SpareScanStates[--SpareScanStateCount].release();
    state->Reset();
    return state;
}

void TQVXBTreeIndex::FreeScanState(TQVXIndexScanState* state) {
    std::unique_ptr<TQVXIndexScanState> owned(state);
    if (owned && SpareScanStateCount < SpareScanStates.size())
        SpareScanStates[SpareScanStateCount++] = std::move(owned);
}

bool TQVXBTreeIndex::ScanStart(int32_t sessionID, bool first, bool ascending,
                               const TQVXScanSearchCondition* startCondition,
                               const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                               TQVXIndexScanState* state, TQVXRecordID& startID, bool& set) {
    TQVXKeyPath& current = *state->CurrentPath;
    if (!startCondition) {
        if (first) return Step(sessionID, true, ascending, current);
        return FindKey(sessionID, recordID, recordBuffer, current);
    }
    bool ok;
    {
        TQVXActiveColumnScope scope(*KeyRef, startCondition->KeyFieldCount);
        TQVXKeyBuffer key(*KeyRef);
        KeyRef->BuildKey(startCondition->KeyBuffer, key.get());
        current.Clear();
        ok = FindPosition(sessionID, ascending, key.get(), startCondition->ConditionKind, current,
                          first ? &startID : nullptr);
    }
    set = ok && first;
    if (ok && !first) {
        TQVXKeyPath fromRecord;
        ok = FindKey(sessionID, recordID, recordBuffer, fromRecord);
        if (ok) {
            const int32_t e = TQVXKeyPath::Compare(fromRecord, current);
            if ((ascending && e < 0) || (!ascending && e > 0)) {
                // The current record lies before the range: step back once so
                // that the first move lands on the range start.
                ok = ascending ? GoPrior(sessionID, current) : GoNext(sessionID, current);
            } else {
                current.Assign(fromRecord);
            }
        }
    }
    return ok;
}

bool TQVXBTreeIndex::ScanFindEnd(int32_t sessionID, bool ascending,
                                 const TQVXScanSearchCondition* startCondition,
                                 const TQVXScanSearchCondition* endCondition,
                                 TQVXIndexScanState* state) {
    if (!startCondition) return true;
    const TQVXScanSearchCondition* c = endCondition ? endCondition : startCondition;
    TQVXKeyPath& end = state->NewEndPath();
    TQVXActiveColumnScope scope(*KeyRef, c->KeyFieldCount);
    TQVXKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(c->KeyBuffer, key.get());
    return FindPosition(sessionID, !ascending, key.get(), c->ConditionKind, end);
}

bool TQVXBTreeIndex::ScanNext(int32_t sessionID, bool first, bool ascending,
                              const TQVXScanSearchCondition* startCondition,
                              const TQVXScanSearchCondition* endCondition,
                              const uint8_t* recordBuffer, TQVXRecordID& recordID,
                              TQVXIndexScanState* state) {
    if (!state) throw EQVXException(20077, "Pointer is nil");
    if (first && state->Started) throw EQVXException(20078, "Index error: invalid params");
    bool ok = true;
    TQVXRecordID startID;
    bool startIDSet = false;
    if (first || !state->Started) {
        ok = ScanStart(sessionID, first, ascending, startCondition, recordBuffer, recordID, state,
                       startID, startIDSet);
    }
    if (ok && !state->Started) {
        const bool oneCondition = first && startCondition &&
                                  (!endCondition || endCondition == startCondition);
        if (oneCondition && HoldsOneEntryFor(*startCondition)) {
            // The range ends where it starts. The scan stands on its end, so
            // the end is kept only once a step may leave it (a look-up of
            // one key never steps).
            state->EndAtStart = 1;
        } else if (oneCondition && startCondition->ConditionKind == kKindEqual) {
            // The position search found an equal entry, so the first answer
            // lies in the range; a scan that stops at it never needs the end.
            state->EndPending = 1;
        } else if (!ScanFindEnd(sessionID, ascending, startCondition, endCondition, state)) {
            return false;
        }
    }
    if (ok && !first && state->EndAtStart) {
        // Nothing moved the scan since its start: it stands on its end.
        state->EndAtStart = 0;
        state->NewEndPath().Assign(*state->CurrentPath);
    }
    if (ok && !first && state->EndPending) {
        state->EndPending = 0;
        if (!ScanFindEnd(sessionID, ascending, startCondition, endCondition, state)) return false;
    }
    if (ok && !first) ok = Step(sessionID, false, ascending, *state->CurrentPath);
    if (ok && state->EndPath) {
        const int32_t d = TQVXKeyPath::Compare(*state->CurrentPath, *state->EndPath);
        ok = ascending ? d <= 0 : d >= 0;
    }
    if (ok) {
        // A first start on a condition stands on the entry its search found.
        recordID = startIDSet ? startID : ReadRecordID(sessionID, *state->CurrentPath);
        if (!state->Started) {
            state->Ascending = ascending ? 1 : 0;
            state->Started = 1;
        }
    }
    return ok;
}

bool TQVXBTreeIndex::WalkRecordIDs(int32_t sessionID, bool ascending,
                                   const std::function<bool(const TQVXRecordID&)>& visit) {
    return WalkRecordIDBatches(sessionID, ascending, [&](std::span<const TQVXRecordID> ids) {
        constexpr size_t kPrefetchDistance = 4;
        for (size_t i = 0; i < ids.size(); ++i) {
            // The records sit scattered over their store: the one a few
            // entries ahead is fetched into the processor's cache meanwhile.
            if (i + kPrefetchDistance < ids.size())
                IndexManager->PrefetchRecord(ids[i + kPrefetchDistance]);
            if (!visit(ids[i])) return false;
        }
        return true;
    });
}

bool TQVXBTreeIndex::WalkRecordIDBatches(
    int32_t sessionID, bool ascending,
    const std::function<bool(std::span<const TQVXRecordID>)>& visit) {
    TQVXKeyPath path;
    if (!(ascending ? GoFirst(sessionID, path) : GoLast(sessionID, path))) return false;
    // Leaf by leaf along the sibling links: a leaf's IDs are copied and the
    // leaf given back before visit reads any record, so that no index page
    // is pinned while the records are.
    std::vector<TQVXRecordID> ids;
    TLeafChainGuard chain(IndexManager->GetPageManager());
    int32_t pageNo = path.Last().PageNo;
    int32_t fromPageNo = -1;
    while (pageNo != -1) {
        TQVXPinnedNode leaf(*this, GetNodePage(sessionID, pageNo));
        if (fromPageNo != -1) CheckStepTarget(fromPageNo, *leaf, true, ascending);
        chain.Visit(*leaf);
        const int32_t count = leaf->GetEntryCount();
        ids.resize(static_cast<size_t>(count));
        for (int32_t n = 0; n < count; ++n)
            ids[static_cast<size_t>(n)] =
                qvx::ReadRecordID(leaf->GetEntryPayload(ascending ? n : count - 1 - n));
        fromPageNo = pageNo;
        pageNo = ascending ? leaf->GetNextPageNo() : leaf->GetPrevPageNo();
        leaf.Release();
        if (!visit(std::span<const TQVXRecordID>(ids.data(), ids.size()))) return true;
    }
    return false;
}

// ---------------------------------------------------------------- key checks

int32_t TQVXBTreeIndex::CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2,
                                          int32_t columnCount) {
    TQVXActiveColumnScope scope(*KeyRef, columnCount);
    TQVXKeyBuffer key1(*KeyRef);
    TQVXKeyBuffer key2(*KeyRef);
    KeyRef->BuildKey(buffer1, key1.get());
    KeyRef->BuildKey(buffer2, key2.get());
    return KeyRef->CompareKeys(key1.get(), key2.get());
}

int32_t TQVXBTreeIndex::GetConditionDirection(const TQVXScanSearchCondition* condition) {
    if (!condition) return 0;
    switch (condition->ConditionKind) {
        case kKindGreater:
        case kKindGreaterOrEqual:
            return -1;
        case kKindLess:
        case kKindLessOrEqual:
            return 1;
        default:
            return 0;
    }
}

int64_t TQVXBTreeIndex::EstimateRecordCount(int32_t sessionID,
                                            const TQVXScanSearchCondition* conditionA,
                                            int64_t totalCount,
                                            const TQVXScanSearchCondition* conditionB) {
    if (RootPageNo() == -1) return 0;
    const TQVXScanSearchCondition* lower =
        GetConditionDirection(conditionA) < 0 ? conditionA : conditionB;
    const TQVXScanSearchCondition* upper = lower == conditionA ? conditionB : conditionA;
    if (!lower || !upper) return 0;
    TQVXKeyPath path;
    double f1 = 0;
    double f2 = 0;
    {
        TQVXActiveColumnScope scope(*KeyRef, lower->KeyFieldCount);
        TQVXKeyBuffer key(*KeyRef);
        KeyRef->BuildKey(lower->KeyBuffer, key.get());
        if (!FindPosition(sessionID, true, key.get(), lower->ConditionKind, path)) return 0;
        f1 = path.GetFraction();
        path.Clear();
    }
    {
        TQVXActiveColumnScope scope(*KeyRef, upper->KeyFieldCount);
        TQVXKeyBuffer key(*KeyRef);
        KeyRef->BuildKey(upper->KeyBuffer, key.get());
        if (!FindPosition(sessionID, false, key.get(), upper->ConditionKind, path)) return 0;
        f2 = path.GetFraction();
    }
    const double estimate = std::nearbyint((f2 - f1) * static_cast<double>(totalCount));
    if (!(estimate > 0)) return 0;
    if (estimate >= static_cast<double>(totalCount)) return totalCount;
    return static_cast<int64_t>(estimate);
}

template <class AtLeaf>
bool TQVXBTreeIndex::SeekFreeKey(int32_t sessionID, const uint8_t* key, bool& placed,
                                 AtLeaf atLeaf) {
    placed = false;
    // As long as no inner node holds a separator equal to the key, the
    // search for an equal entry descends like an insert of the key, and a
    // missing key has its insert place at the end of that descent.
    TQVXKeyPath path;
    int32_t pageNo = RootPageNo();
    for (;;) {
        TQVXPinnedNode page(*this, GetNodePage(sessionID, pageNo));
        const int32_t count = page->GetEntryCount();
        uint8_t status = 0;
        if (page->IsLeaf()) {
            const int32_t position =
                page->LeafController.SearchKey(key, 0, &status, kSearchLeftmost);
            if (status == kSearchFound) return false;
            atLeaf(page, position, path);
            placed = true;
            page.Release();
            return true;
        }
        if (count == 0) return true;
        const int32_t left = page->NodeController.SearchKey(key, 1, &status, kSearchLeftmost);
        if (status == kSearchFound) {
            page.Release();
            TQVXKeyPath anyPath;
            return !FindPosition(sessionID, true, key, kKindEqual, anyPath);
        }
        path.AddItem(pageNo, left - 1, count);
        pageNo = page->NodeController.ChildPageNo(left - 1);
        PrefetchNodePage(pageNo);
        page.Release();
    }
}

bool TQVXBTreeIndex::CheckUniqueInsert(int32_t sessionID, const uint8_t* recordBuffer) {
    if (RootPageNo() == -1 || !RefusesDuplicates()) return true;
    TQVXKeyBuffer key(*KeyRef, TQVXWrittenWhole{});
    BuildWholeKey(recordBuffer, key.get());
    // The key this session's last check found free, in the tree as it was
    // then: free still, and its place is kept for the insert.
    if (PendingInsert.Valid && PendingInsert.SessionID == sessionID &&
        PendingInsert.Stamp == ChangeStamp &&
        PendingInsert.ActiveColumnCount == KeyRef->ActiveColumnCount &&
        std::memcmp(PendingInsert.Key.data(), key.get(), static_cast<size_t>(KeyRef->KeySize)) == 0)
        return true;
    PendingInsert.Valid = false;
    DropCheckedLeaf();
    auto keepPlace = [&](int32_t leafPageNo, int32_t leafEntryCount, int32_t position,
                         const TQVXKeyPath& path) {
        PendingInsert.Valid = true;
        PendingInsert.SessionID = sessionID;
        PendingInsert.ActiveColumnCount = KeyRef->ActiveColumnCount;
        PendingInsert.Stamp = ChangeStamp;
        PendingInsert.Path.Assign(path);
        PendingInsert.LeafPageNo = leafPageNo;
        PendingInsert.LeafEntryCount = leafEntryCount;
        PendingInsert.Position = position;
        PendingInsert.Key.assign(key.get(), key.get() + KeyRef->KeySize);
    };
    // A key after the last one of the rightmost leaf is larger than every
    // key of the tree. The right edge is only kept where places are, and
    // while it serves the leaf holds what the last insert left there: the
    // insert looks at the leaf when it takes the place.
    if (RightEdgeServes(sessionID) &&
        KeyRef->CompareKeys(key.get(), RightEdge.LastKey.data()) > 0) {
        keepPlace(RightEdge.LeafPageNo, RightEdge.LeafEntryCount, RightEdge.LeafEntryCount,
                  RightEdge.Path);
        return true;
    }
    const bool remember = RemembersPlaces(sessionID);
    bool placed = false;
    return SeekFreeKey(sessionID, key.get(), placed,
                       [&](TQVXPinnedNode& leaf, int32_t position, const TQVXKeyPath& path) {
                           if (!remember) return;
                           keepPlace(leaf->GetPageNo(), leaf->GetEntryCount(), position, path);
                           if (!IndexManager->KeepsCheckedLeaf()) return;
                           // The leaf the run's last insert here left pinned
                           // stands for this one already (its insert takes
                           // it): a second pin would only be held beside it.
                           if (WrittenLeaf && WrittenLeaf->Page == leaf->Page) return;
                           PendingInsert.Epoch = IndexManager->GetPageManager().ContentEpoch();
                           PendingInsert.Leaf = leaf.Detach();
                       });
}

bool TQVXBTreeIndex::RemembersPlaces(int32_t sessionID) {
    return IndexManager->GetPageManager().ChangesPagesInPlace() ||
           IndexManager->KeepsOtherWritersOut(sessionID);
}

bool TQVXBTreeIndex::RightEdgeServes(int32_t sessionID) {
    TQVXRightEdge& edge = RightEdge;
    if (!edge.Valid) return false;
    const int32_t rootNo = edge.Path.IsEmpty() ? edge.LeafPageNo : edge.Path.Item(0).PageNo;
    edge.Valid = edge.SessionID == sessionID && edge.Stamp == ChangeStamp &&
                 edge.Epoch == IndexManager->GetPageManager().ContentEpoch() &&
                 rootNo == RootPageNo() && KeyRef->ActiveColumnCount == KeyRef->GetColumnCount() &&
                 RemembersPlaces(sessionID);
    return edge.Valid;
}

TQVXBTreePage* TQVXBTreeIndex::PinRightEdgeFor(int32_t sessionID, const uint8_t* key,
                                               bool orEqual) {
    if (!RightEdgeServes(sessionID)) return nullptr;
    TQVXRightEdge& edge = RightEdge;
    TQVXPinnedNode leaf(*this, GetNodePage(sessionID, edge.LeafPageNo));
    // Pinning may have read the page again: the epoch is compared after it.
    if (IndexManager->GetPageManager().ContentEpoch() != edge.Epoch || !leaf->IsLeaf() ||
        leaf->IsRoot() != edge.Path.IsEmpty() || leaf->GetNextPageNo() != -1 ||
        leaf->GetEntryCount() != edge.LeafEntryCount || edge.LeafEntryCount == 0) {
        edge.Valid = false;
        leaf.Release();
        return nullptr;
    }
    const int32_t order = KeyRef->CompareKeys(key, leaf->GetEntry(edge.LeafEntryCount - 1));
    if (order < 0 || (order == 0 && !orEqual)) {
        leaf.Release();
        return nullptr;
    }
    return leaf.Detach();
}

void TQVXBTreeIndex::NoteInsertPlace(int32_t sessionID, const TQVXBTreePage& leaf,
                                     int32_t position, int32_t countBefore,
                                     const TQVXKeyPath& path, bool remembering) {
    RightEdge.Valid = position == countBefore && leaf.IsLeaf() && leaf.GetNextPageNo() == -1 &&
                      leaf.GetEntryCount() == countBefore + 1 &&
                      leaf.IsRoot() == (path.Count == 0) &&
                      (remembering || RemembersPlaces(sessionID));
    if (!RightEdge.Valid) return;
    RightEdge.SessionID = sessionID;
    RightEdge.Stamp = ChangeStamp;
    RightEdge.Epoch = IndexManager->GetPageManager().ContentEpoch();
    RightEdge.Path.Assign(path);
    RightEdge.LeafPageNo = leaf.GetPageNo();
    RightEdge.LeafEntryCount = countBefore + 1;
    const uint8_t* last = leaf.GetEntry(countBefore);
    RightEdge.LastKey.assign(last, last + KeyRef->KeySize);
}

void TQVXBTreeIndex::RefuseDuplicateKey(int32_t sessionID, const uint8_t* recordBuffer,
                                        const uint8_t* oldBuffer) {
    const bool free = oldBuffer ? CheckUniqueUpdate(sessionID, oldBuffer, recordBuffer)
                                : CheckUniqueInsert(sessionID, recordBuffer);
    if (!free) RaiseDuplicateKey();
}

void TQVXBTreeIndex::RaiseDuplicateKey() {
    std::string name = IndexDef->Name;
    bool primary = IndexDef->Primary;
    if (const TQVXConstraintDefs* constraints = IndexManager->GetConstraintDefs()) {
        for (int32_t i = 0; i < constraints->GetCount(); ++i) {
            const TQVXConstraintDef& def = *constraints->GetConstraintDef(i);
            const bool key =
                def.ConstraintType == kConstraintPrimary || def.ConstraintType == kConstraintUnique;
            if (key &&
                static_cast<const TQVXConstraintDefUnique&>(def).TargetID == IndexDef->ObjectID) {
                name = def.Name;
                primary = def.ConstraintType == kConstraintPrimary;
                break;
            }
        }
    }
    if (primary) {
        throw EQVXException::CreateFmt(
            30319, "Primary Key constraint '%s' violated. Duplicate found.", name);
    }
    throw EQVXException::CreateFmt(30320, "Constraint unique '%s' violated. Duplicate found.",
                                   name);
}

bool TQVXBTreeIndex::CheckUniqueUpdate(int32_t sessionID, const uint8_t* oldBuffer,
                                       const uint8_t* newBuffer) {
    if (KeyRef->SameKeyFields(oldBuffer, newBuffer)) return true;
    if (CompareRecordKeys(oldBuffer, newBuffer, KeyRef->GetColumnCount()) != 0) {
        return CheckUniqueInsert(sessionID, newBuffer);
    }
    return true;
}

// ---------------------------------------------------------------- key changes

void TQVXBTreeIndex::BuildWholeKey(const uint8_t* recordBuffer, uint8_t* key) const {
    KeyRef->BuildKey(recordBuffer, key);
}

bool TQVXBTreeIndex::TakePendingPlace(int32_t sessionID, const uint8_t* key) {
    TQVXPendingInsert& pending = PendingInsert;
    if (!pending.Valid) return false;
    pending.Valid = false;
    return pending.SessionID == sessionID && pending.Stamp == ChangeStamp &&
           pending.ActiveColumnCount == KeyRef->ActiveColumnCount &&
           std::memcmp(pending.Key.data(), key, static_cast<size_t>(KeyRef->KeySize)) == 0;
}

bool TQVXBTreeIndex::InsertAtPendingPlace(int32_t sessionID, const uint8_t* key,
                                          const uint8_t* payload, TQVXPinnedNode& checked) {
    const TQVXPendingInsert& pending = PendingInsert;
    // The leaf, pinned once: the checked leaf while it serves (no page object
    // can have changed but through this index: same epoch; the caller took
    // the stamp as current); else the written leaf the run's last insert here
    // kept, which the check kept no second pin of; else a new pin. Beside a
    // checked leaf the written leaf stays pinned until the insert keeps its
    // own leaf in its place (KeepWrittenLeaf, which gives a second pin of
    // one leaf back).
    if (checked.get() &&
        (pending.Epoch != IndexManager->GetPageManager().ContentEpoch() ||
         checked->GetPageNo() != pending.LeafPageNo || checked->Page->IsDiscarded()))
        checked.Release();
    TQVXBTreePage* view =
        checked.get() ? checked.Detach() : TakeWrittenLeaf(sessionID, pending.LeafPageNo);
    TQVXPinnedNode leaf(*this, view ? view : GetNodePage(sessionID, pending.LeafPageNo));
    // The stamp vouches for the tree; the leaf is checked all the same, as
    // that costs nothing beside the search it saves.
    if (!leaf->IsLeaf() || leaf->GetEntryCount() != pending.LeafEntryCount ||
        leaf->IsRoot() != pending.Path.IsEmpty()) {
        return false;
    }
    TQVXKeyPath path;
    path.Assign(pending.Path);
    leaf->LeafController.InsertAt(sessionID, key, payload, pending.Position, path);
    // A place is kept only where places are remembered (CheckUniqueInsert).
    NoteInsertPlace(sessionID, *leaf, pending.Position, pending.LeafEntryCount, path, true);
    if (IndexManager->HoldsWrittenLeaves())
        KeepWrittenLeaf(leaf.Detach(), sessionID);
    else
        leaf.Release();
    return true;
}

void TQVXBTreeIndex::InsertByDescent(int32_t sessionID, const uint8_t* key,
                                     const uint8_t* payload) {
    TQVXKeyPath path;
    int32_t pageNo = RootPageNo();
    for (;;) {
        TQVXPinnedNode page(*this, GetNodePage(sessionID, pageNo));
        const int32_t count = page->GetEntryCount();
        if (page->IsLeaf()) {
            const int32_t position = page->LeafController.SearchKey(key, 0, nullptr, kSearchAny);
            page->LeafController.InsertAt(sessionID, key, payload, position, path);
            NoteInsertPlace(sessionID, *page, position, count, path);
            page.Release();
            return;
        }
        uint8_t status = 0;
        int32_t position = page->NodeController.SearchKey(key, 1, &status, kSearchAny);
        if (status != kSearchFound) position -= 1;
        path.AddItem(pageNo, position, count);
        pageNo = page->NodeController.ChildPageNo(position);
        PrefetchNodePage(pageNo);
        page.Release();
    }
}

void TQVXBTreeIndex::InsertKeyFor(int32_t sessionID, const uint8_t* recordBuffer,
                                  const TQVXRecordID& recordID) {
    TQVXKeyBuffer key(*KeyRef, TQVXWrittenWhole{});
    BuildWholeKey(recordBuffer, key.get());
    uint8_t id[kRecordIDSize];
    WriteRecordID(id, recordID);
    InsertWholeKey(sessionID, key.get(), id, false);
}

void TQVXBTreeIndex::InsertWholeKey(int32_t sessionID, const uint8_t* key, const uint8_t* id,
                                    bool inOrder) {
    TQVXPinnedNode checked(*this, std::exchange(PendingInsert.Leaf, nullptr));
    DropKeptPages();
    // The stamp is raised before the tree changes: a change that fails
    // half-way must not leave cached paths looking current. A place the
    // unique check left behind under the current stamp is free of an equal
    // key.
    if (TakePendingPlace(sessionID, key)) {
        ++ChangeStamp;
        if (InsertAtPendingPlace(sessionID, key, id, checked)) return;
    }
    checked.Release();
    // A key after every key of the tree goes to the end of the rightmost
    // leaf as the last insert left it.
    if (TQVXBTreePage* edge = PinRightEdgeFor(sessionID, key, inOrder && !RefusesDuplicates())) {
        TQVXPinnedNode leaf(*this, edge);
        ++ChangeStamp;
        const int32_t count = leaf->GetEntryCount();
        TQVXKeyPath path;
        path.Assign(RightEdge.Path);
        RightEdge.Valid = false;
        leaf->LeafController.InsertAt(sessionID, key, id, count, path);
        NoteInsertPlace(sessionID, *leaf, count, count, path, true);
        leaf.Release();
        return;
    }
    TQVXKeyPath path;
    if (RootPageNo() == -1) {
        ++ChangeStamp;
        TQVXPinnedNode root(*this, NewNodePage(sessionID));
        IndexDef->RootPageNo = root->GetPageNo();
        root->InitRootLeaf();
        root->Insert(sessionID, key, id, path);
        root.Release();
        return;
    }
    if (RefusesDuplicates()) {
        // One descent both refuses a key the index holds and finds the place.
        bool placed = false;
        const bool free = SeekFreeKey(
            sessionID, key, placed, [&](TQVXPinnedNode& leaf, int32_t position, TQVXKeyPath& above) {
                ++ChangeStamp;
                const int32_t count = leaf->GetEntryCount();
                leaf->LeafController.InsertAt(sessionID, key, id, position, above);
                NoteInsertPlace(sessionID, *leaf, position, count, above);
            });
        if (!free) RaiseDuplicateKey();
        if (placed) return;
    } else {
        ++ChangeStamp;
        InsertByDescent(sessionID, key, id);
        return;
    }
    ++ChangeStamp;
    TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
    root->Insert(sessionID, key, id, path);
    root.Release();
}

void TQVXBTreeIndex::InsertKey(TQVXCursor& cursor) {
    InsertKeyFor(CursorSessionID(cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID);
}

void TQVXBTreeIndex::DeleteKey(TQVXCursor& cursor) {
    DropKeptPages();
    ++ChangeStamp;
    const int32_t sessionID = CursorSessionID(cursor);
    TQVXKeyBuffer key(*KeyRef);
    KeyRef->BuildKey(cursor.CurrentRecordBuffer, key.get());
    uint8_t id[kRecordIDSize];
    WriteRecordID(id, cursor.CurrentRecordID);
    bool deleted = false;
    if (RootPageNo() != -1) {
        TQVXKeyPath path;
        TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
        deleted = root->Delete(sessionID, key.get(), id, path);
        root.Release();
    }
    if (!deleted) throw EQVXException(20027, "Index error: cannot delete entry. Entry not found");
}

void TQVXBTreeIndex::UpdateKey(TQVXCursor& cursor) {
    DropKeptPages();
    // Unchanged key fields give the same key: the entry stays where it is.
    if (KeyRef->SameKeyFields(cursor.OldRecordBuffer, cursor.CurrentRecordBuffer)) return;
    const int32_t sessionID = CursorSessionID(cursor);
    TQVXKeyBuffer oldKey(*KeyRef, TQVXWrittenWhole{});
    TQVXKeyBuffer newKey(*KeyRef, TQVXWrittenWhole{});
    BuildWholeKey(cursor.OldRecordBuffer, oldKey.get());
    BuildWholeKey(cursor.CurrentRecordBuffer, newKey.get());
    if (KeyRef->CompareKeys(oldKey.get(), newKey.get()) == 0) return;
    if (RefusesDuplicates() && RootPageNo() != -1) {
        bool placed = false;
        if (!SeekFreeKey(sessionID, newKey.get(), placed,
                         [](TQVXPinnedNode&, int32_t, const TQVXKeyPath&) {})) {
            RaiseDuplicateKey();
        }
    }
    ++ChangeStamp;
    uint8_t id[kRecordIDSize];
    WriteRecordID(id, cursor.CurrentRecordID);
    if (RootPageNo() == -1) {
        throw EQVXException(20027, "Index error: cannot delete entry. Entry not found");
    }
    TQVXKeyPath path;
    TQVXPinnedNode root(*this, GetNodePage(sessionID, RootPageNo()));
    if (!root->Delete(sessionID, oldKey.get(), id, path)) {
        throw EQVXException(20027, "Index error: cannot delete entry. Entry not found");
    }
    path.Clear();
    root->Insert(sessionID, newKey.get(), id, path);
    root.Release();
}

}  // namespace qvx
