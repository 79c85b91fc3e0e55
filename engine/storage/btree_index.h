// The B-tree index: the one implementation of TQVXIndex. Its tree lives in
// the page store of its table; the root page number never changes once the
// first page exists (root splits and collapses work inside the root page).
// Per session it caches the key path of the last record it delivered, so that
// stepping through records in index order does not search the tree again.
//
// In a store whose pages need checks (a database file), every node page is
// checked against the index definition each time the store has read it,
// before the index uses it (btree_node_check.h); links that one page cannot
// vouch for (the depth a child or sibling lies at, cycles) are checked where
// they are followed. A damaged page or link raises kDamagedIndexPageError
// naming the page; the tree is never walked outside its pages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/rw_lock.h"
#include "engine/storage/btree_key.h"
#include "engine/storage/btree_key_path.h"
#include "engine/storage/btree_page.h"
#include "engine/storage/index_contract.h"

namespace qvx {

struct TQVXIndexScanState {
    uint8_t Ascending = 0;
    uint8_t Started = 0;
    // The scan started on an entry equal to its one condition's key, so
    // inside its range: the range's end is looked for at the first step.
    uint8_t EndPending = 0;
    // The scan's range holds only the entry it started on (see
    // HoldsOneEntryFor): its end is that entry, set at the first step.
    uint8_t EndAtStart = 0;
    // Both paths live in the state itself (one allocation a scan); EndPath
    // is nullptr while the scan has no end.
    TQVXKeyPath* EndPath = nullptr;
    TQVXKeyPath* CurrentPath = &CurrentStore;

    TQVXIndexScanState() = default;
    TQVXIndexScanState(const TQVXIndexScanState&) = delete;
    TQVXIndexScanState& operator=(const TQVXIndexScanState&) = delete;
    // As a new state: not started, both paths empty, no end.
    void Reset() {
        Ascending = 0;
        Started = 0;
        EndPending = 0;
        EndAtStart = 0;
        CurrentStore.Clear();
        EndStore.Clear();
        CurrentPath = &CurrentStore;
        EndPath = nullptr;
    }
    // An empty end path, from now on the scan's end.
    TQVXKeyPath& NewEndPath() {
        EndStore.Clear();
        EndPath = &EndStore;
        return EndStore;
    }

  private:
    TQVXKeyPath CurrentStore;
    TQVXKeyPath EndStore;
};

// The key path of the last record each session received. Each entry carries
// the index's change stamp of the moment it was stored; a path from before
// the last change of the tree is never handed out.
class TQVXKeyPathCache {
  public:
    void Clear(int32_t sessionID);
    // The session's own path, to be worked on in place: as kept for recordID
    // under the given stamp when reset is false, empty otherwise. It counts
    // as kept for no record until KeepPath; the reference holds until the
    // cache next changes. keptEpoch receives the page store's content epoch
    // the path was kept at.
    TQVXKeyPath& TakePath(int32_t sessionID, const TQVXRecordID& recordID, bool reset,
                          uint64_t stamp, uint64_t& keptEpoch);
    // The session's path (as its TakePath caller left it) now leads to
    // recordID under the stamp, its pages as they are at the store's content
    // epoch. 11630 when the session has no entry.
    void KeepPath(int32_t sessionID, const TQVXRecordID& recordID, uint64_t stamp,
                  uint64_t epoch);
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }

  private:
    struct Entry {
        int32_t SessionID;
        TQVXRecordID RecordID;
        TQVXKeyPath KeyPath;
        uint64_t Stamp;
        uint64_t Epoch;
        bool Kept;
    };
    std::vector<Entry> Items;
};

class TQVXBTreeIndex : public TQVXIndex {
  public:
    explicit TQVXBTreeIndex(TQVXIndexHost* indexManager);
    ~TQVXBTreeIndex() override;

    void ClearKeyPathCache(int32_t sessionID) override;
    void DropKeptPages() noexcept override;
    void DropCheckedLeaf() noexcept override { DropPin(PendingInsert.Leaf); }
    void DropPagesKeptForCalls() noexcept override { DropKeptLeaf(); }
    void KeepPagesPastRun() noexcept override { KeptLeaf.InRun = false; }
    void DropWrittenPages() noexcept override;
    void CreateIndex(TQVXCursor& cursor, TQVXIndexDef& indexDef) override;
    void AppendKeyEntry(const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                        std::vector<uint8_t>& entries) const override;
    // In key order each key after the first of a run goes to the end of the
    // rightmost leaf while the right edge serves; the order is only a help:
    // every key is placed by the tree's own checks.
    void InsertKeyEntries(int32_t sessionID, std::vector<uint8_t>& entries) override;
    void EmptyIndex(int32_t sessionID) override;
    void OpenIndex(const TQVXIndexDef& indexDef) override;
    void GetRecord(int32_t sessionID, TQVXNavigationInfo& info) override {
        Move(sessionID, info, false);
    }
    // The stored record is read only when the cached path to it cannot be
    // checked or no longer holds (its key is then looked for), or when the
    // move stays put (the buffer then ends with it, as always).
    void GetRecordFromUnread(int32_t sessionID, TQVXNavigationInfo& info) override {
        Move(sessionID, info, true);
    }
    TQVXKeyPath* CreateKeyPath() override { return new TQVXKeyPath(); }
    void FreeKeyPath(TQVXKeyPath*& keyPath) override {
        delete keyPath;
        keyPath = nullptr;
    }
    bool FindKey(int32_t sessionID, const TQVXRecordID& recordID, const uint8_t* recordBuffer,
                 TQVXKeyPath& keyPath) override;
    int32_t CompareKeyPaths(const TQVXKeyPath* path1, const TQVXKeyPath* path2) override;
    int64_t GetRecNo(int32_t sessionID, const TQVXRecordID& recordID, const uint8_t* recordBuffer,
                     TQVXRecordBitmap* bitmap) override;
    void SetRecNo(int32_t sessionID, TQVXRecordBitmap* bitmap, int64_t recNo,
                  TQVXRecordID& recordID) override;
    void RemoveDuplicateKeys(int32_t sessionID, TQVXRecordBitmap* bitmap) override;
    TQVXIndexScanState* CreateScanState() override;
    void FreeScanState(TQVXIndexScanState* state) override;
    bool ScanNext(int32_t sessionID, bool first, bool ascending,
                  const TQVXScanSearchCondition* startCondition,
                  const TQVXScanSearchCondition* endCondition, const uint8_t* recordBuffer,
                  TQVXRecordID& recordID, TQVXIndexScanState* state) override;
    bool WalkRecordIDs(int32_t sessionID, bool ascending,
                       const std::function<bool(const TQVXRecordID&)>& visit) override;
    bool WalkRecordIDBatches(
        int32_t sessionID, bool ascending,
        const std::function<bool(std::span<const TQVXRecordID>)>& visit) override;
    int32_t CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2,
                              int32_t columnCount) override;
    int32_t GetConditionDirection(const TQVXScanSearchCondition* condition) override;
    int64_t EstimateRecordCount(int32_t sessionID, const TQVXScanSearchCondition* conditionA,
                                int64_t totalCount,
                                const TQVXScanSearchCondition* conditionB) override;
    bool CheckUniqueInsert(int32_t sessionID, const uint8_t* recordBuffer) override;
    bool CheckUniqueUpdate(int32_t sessionID, const uint8_t* oldBuffer,
                           const uint8_t* newBuffer) override;
    void RefuseDuplicateKey(int32_t sessionID, const uint8_t* recordBuffer,
                            const uint8_t* oldBuffer) override;
    void InsertKey(TQVXCursor& cursor) override;
    void DeleteKey(TQVXCursor& cursor) override;
    void UpdateKey(TQVXCursor& cursor) override;

    // ---- page services ----
    TQVXBTreePage* NewNodePage(int32_t sessionID);
    // The page pinned, checked first when the store read it since this
    // index last checked it (kDamagedIndexPageError; nothing stays pinned).
    TQVXBTreePage* GetNodePage(int32_t sessionID, int32_t pageNo);
    // GetNodePage for a descent that gives itself up when a cached read is
    // refused the store (TQVXPageManager::GetPageOrRefuse): nullptr then,
    // nothing pinned. Outside such a read it is GetNodePage.
    TQVXBTreePage* GetNodePageOrRefuse(int32_t sessionID, int32_t pageNo);
    // Whether a cached read of this thread was refused a page of the store.
    bool ReadRefused() const;
    void ReleaseNodePage(TQVXBTreePage*& view);
    void FreeNodePage(int32_t sessionID, int32_t pageNo);
    // Lets the store start loading a page a descent is about to pin.
    void PrefetchNodePage(int32_t pageNo);

    // ---- navigation ----
    bool GoFirst(int32_t sessionID, TQVXKeyPath& keyPath);
    bool GoLast(int32_t sessionID, TQVXKeyPath& keyPath);
    bool GoNext(int32_t sessionID, TQVXKeyPath& keyPath);
    bool GoPrior(int32_t sessionID, TQVXKeyPath& keyPath);
    bool Step(int32_t sessionID, bool first, bool ascending, TQVXKeyPath& keyPath);
    TQVXRecordID ReadRecordID(int32_t sessionID, const TQVXKeyPath& keyPath);
    // GetRecord; with unread, the position's stored record is read where
    // GetRecordFromUnread says.
    void Move(int32_t sessionID, TQVXNavigationInfo& info, bool unread);
    // True when the path still runs from the root through the child links of
    // the current tree to an entry holding recordID. With heldLeaf, a true
    // answer leaves the leaf pinned there for the caller to release.
    bool PathLeadsTo(int32_t sessionID, const TQVXKeyPath& keyPath, const TQVXRecordID& recordID,
                     TQVXBTreePage** heldLeaf = nullptr);
    // PathLeadsTo for a path kept when the store's content epoch was what it
    // is now (and under this tree's change stamp): the bytes of its pages are
    // those it was found on, so only its leaf is pinned (into heldLeaf) and
    // looked at. False, with nothing pinned, when pinning the leaf read it
    // again or the leaf no longer holds the record there.
    bool KeptPathLeadsTo(int32_t sessionID, const TQVXKeyPath& keyPath,
                         const TQVXRecordID& recordID, TQVXBTreePage** heldLeaf);
    // Position search on the whole tree (key built over the active columns).
    // Inside a cached read that is refused a page it answers false at once:
    // the read runs again under the lock, and nothing of this search is kept.
    // With foundID, the record ID of the entry found is written there.
    bool FindPosition(int32_t sessionID, bool first, const uint8_t* key, uint8_t kind,
                      TQVXKeyPath& keyPath, TQVXRecordID* foundID = nullptr);
    // Runs the page-level integrity check over the whole tree.
    void CheckIntegrity(int32_t sessionID);

    int32_t RootPageNo() const { return IndexDef ? IndexDef->RootPageNo : -1; }
    TQVXBTreeKeyRef& GetKeyRef() { return *KeyRef; }
    // Raised on every change of the tree; cached key paths of another stamp
    // are not used.
    uint64_t ChangeStamp = 0;

    TQVXBTreePage* CurrentPage = nullptr;
    std::unique_ptr<TQVXBTreeKeyRef> KeyRef;
    TQVXReadWriteThreadSyncByCriticalSections Lock;
    TQVXKeyPathCache KeyPathCache;

  private:
    // startID receives the record ID of the entry a first start on a
    // condition found (set is true then): that entry's leaf is not pinned
    // again to read it.
    bool ScanStart(int32_t sessionID, bool first, bool ascending,
                   const TQVXScanSearchCondition* startCondition, const uint8_t* recordBuffer,
                   const TQVXRecordID& recordID, TQVXIndexScanState* state,
                   TQVXRecordID& startID, bool& set);
    bool ScanFindEnd(int32_t sessionID, bool ascending,
                     const TQVXScanSearchCondition* startCondition,
                     const TQVXScanSearchCondition* endCondition, TQVXIndexScanState* state);
    // Sets up the key ref from the definition, checks the key against the
    // page size and takes the table's change test.
    void PrepareKey();
    void InsertKeyFor(int32_t sessionID, const uint8_t* recordBuffer, const TQVXRecordID& recordID);
    // Inserts a whole key (BuildWholeKey) with its stored record ID. inOrder:
    // the key is not below any key of the tree, so in an index that allows
    // duplicates a key equal to the last one also goes after it.
    void InsertWholeKey(int32_t sessionID, const uint8_t* key, const uint8_t* id, bool inOrder);
    bool RefusesDuplicates() const { return IndexDef->Unique || IndexDef->Primary; }
    // Whether at most one entry meets the condition: an equality over every
    // column of an index that refuses duplicates.
    bool HoldsOneEntryFor(const TQVXScanSearchCondition& condition) const {
        return condition.ConditionKind == kKindEqual && RefusesDuplicates() &&
               condition.KeyFieldCount == KeyRef->GetColumnCount();
    }
    // 30319 or 30320, named after the constraint that stands for the index,
    // or after the index when none does.
    [[noreturn]] void RaiseDuplicateKey();
    // Descends as an insert of the whole key would, looking for an equal
    // entry: false when there is one. Otherwise, unless an inner node holds a
    // separator equal to the key (equal keys may then lie in more than one
    // child, and the general position search answers), atLeaf(leaf, position,
    // path) runs with the leaf pinned in leaf (it may take the pin over), the
    // entry the key would take and the inner levels above the leaf, and
    // placed is set.
    template <class AtLeaf>
    bool SeekFreeKey(int32_t sessionID, const uint8_t* key, bool& placed, AtLeaf atLeaf);
    // The record's key with the bytes of null parts zeroed, so that equal
    // keys are equal byte for byte.
    void BuildWholeKey(const uint8_t* recordBuffer, uint8_t* key) const;
    // Whether the place the last unique check found is the one for this key
    // in the tree as it is; the place is used up either way.
    bool TakePendingPlace(int32_t sessionID, const uint8_t* key);
    // Inserts at that place after a last look at its leaf; false when the
    // insert has to search after all. checked: the leaf the check kept
    // pinned, or none; given back either way.
    bool InsertAtPendingPlace(int32_t sessionID, const uint8_t* key, const uint8_t* payload,
                              TQVXPinnedNode& checked);
    TQVXBTreePage* AcquireView(TQVXPage* page);
    TQVXBTreePage* FetchNodePage(int32_t sessionID, int32_t pageNo, bool mayRefuse);
    // The store's page, checked as GetNodePage says; released on a failure.
    void CheckNodeOnce(TQVXPage& page);
    // A sibling link of page fromPageNo followed on a level of a path: the
    // page reached must sit on that level (a leaf exactly on the last one),
    // hold entries and link back to fromPageNo (a link that skips back to an
    // earlier page would make a walk go round for ever).
    static void CheckStepTarget(int32_t fromPageNo, const TQVXBTreePage& to, bool leafLevel,
                                bool forward);

    // A place in a leaf found for one session under a ChangeStamp: the inner
    // levels above the leaf (Level = Count), the leaf and its entry count.
    struct TQVXLeafPlace {
        bool Valid = false;
        int32_t SessionID = 0;
        uint64_t Stamp = 0;
        TQVXKeyPath Path;
        int32_t LeafPageNo = -1;
        int32_t LeafEntryCount = 0;
    };

    // Where the last unique check found room for its key: the descent through
    // the inner nodes (Level = Count, as an insert leaves it at the leaf), the
    // leaf and the entry the key would take. It serves the insert of the same
    // key by the same session while the tree is unchanged (same ChangeStamp),
    // and only where no rollback and no other process can change the tree
    // behind the stamp's back: in page stores that change pages in place, and
    // in tables that keep other writers out (KeepsOtherWritersOut; a rollback
    // there closes the index objects, and the check and the insert of one
    // post leave no room for one).
    // Leaf: the leaf itself, kept pinned from the check where the host holds
    // the table from the check to the insert (KeepsCheckedLeaf), with the
    // store's content epoch at the check (Epoch); the insert takes it while
    // that epoch and the stamp stand, and pins the leaf again otherwise.
    struct TQVXPendingInsert : TQVXLeafPlace {
        int32_t ActiveColumnCount = 0;
        int32_t Position = 0;
        std::vector<uint8_t> Key;
        TQVXBTreePage* Leaf = nullptr;
        uint64_t Epoch = 0;
    };
    TQVXPendingInsert PendingInsert;

    // Where this session's last insert put its key when that was the end of
    // the tree's rightmost leaf: the inner levels above it, the leaf and its
    // entry count after the insert. Keys arriving in key order (a copy read
    // in key order, appends under a growing key) go straight after that
    // entry, and a unique index needs no search to know such a key is free:
    // it is larger than every key the tree holds. It serves only while the
    // tree is exactly as that insert left it: the same ChangeStamp (every
    // change of the tree raises it), the same content epoch of the page
    // store (raised by a commit, a rollback, an emptied cache and every page
    // read from the store, so another process's change in between shows),
    // and only where no one else can change the tree meanwhile (as for
    // PendingInsert). A split forgets it; the next insert there finds the new
    // leaf.
    struct TQVXRightEdge : TQVXLeafPlace {
        uint64_t Epoch = 0;
        // The leaf's last key, as that insert wrote it.
        std::vector<uint8_t> LastKey;
    };
    TQVXRightEdge RightEdge;
    // Whether the right edge serves the session in the tree as it is (the
    // leaf not looked at); forgotten when it cannot serve again.
    bool RightEdgeServes(int32_t sessionID);
    // Whether places found for one change may serve the next: the store
    // changes pages in place, or the table keeps other writers out.
    bool RemembersPlaces(int32_t sessionID);
    // The rightmost leaf pinned, when the right edge serves the session and
    // the key lies after the leaf's last key (or equals it, with orEqual);
    // nullptr otherwise.
    TQVXBTreePage* PinRightEdgeFor(int32_t sessionID, const uint8_t* key, bool orEqual = false);
    // After an insert into leaf at position along path (the inner levels),
    // the leaf having held countBefore entries: the right edge when that was
    // its end and the leaf did not split, forgotten otherwise. remembering:
    // RemembersPlaces answered true for this insert already.
    void NoteInsertPlace(int32_t sessionID, const TQVXBTreePage& leaf, int32_t position,
                         int32_t countBefore, const TQVXKeyPath& path, bool remembering = false);
    // Inserts into an index that allows duplicates: one descent, taking at
    // every level the child and the entry the page's own insert takes.
    void InsertByDescent(int32_t sessionID, const uint8_t* key, const uint8_t* payload);

    // The leaf of the last move, kept pinned during a run of moves (the
    // host's InFetchRun) for the next move from it: it serves only its
    // session, only while the page cache's content epoch and this index's
    // ChangeStamp stand, and never once changed and not committed. Every
    // write of the index gives it back first.
    // InRun: kept during the run still going on (a run starts with nothing
    // kept, and its end marks what it leaves kept as kept between calls).
    struct TQVXKeptNode {
        TQVXBTreePage* View = nullptr;
        const TQVXPageManager* Pages = nullptr;
        int32_t SessionID = 0;
        uint64_t Epoch = 0;
        uint64_t Stamp = 0;
        bool InRun = false;
    };
    TQVXKeptNode KeptLeaf;
    // What every kept node needs to serve the session: its session, the
    // cache's content epoch and the index's ChangeStamp as when it was kept,
    // the page neither changed nor discarded.
    bool KeptNodeServes(const TQVXKeptNode& kept, int32_t sessionID) const {
        const TQVXPage& page = *kept.View->Page;
        return kept.SessionID == sessionID && kept.Stamp == ChangeStamp &&
               kept.Epoch == kept.Pages->ContentEpoch() && !page.IsDirty() && !page.IsDiscarded();
    }
    // Inside the run that kept it, the leaf was read under the run's own
    // lock; kept between calls it must also be fresh for the call.
    bool KeptLeafServes(int32_t sessionID) const {
        return KeptNodeServes(KeptLeaf, sessionID) && (KeptLeaf.InRun || KeptLeafFresh());
    }
    // The table's answer that the kept leaf has not changed since it was read
    // (always yes where the cache holds the store alone).
    bool KeptLeafFresh() const;
    // Gives the kept leaf (and the kept root) back unless it serves the
    // session: before a move pins anything (while this session holds an
    // object pinned, the cache would hand that same object out again,
    // changed or not).
    void CheckKeptLeaf(int32_t sessionID) {
        if (KeptLeaf.View && !KeptLeafServes(sessionID)) DropKeptLeaf();
        if (KeptRoot.View && !KeptRootServes(sessionID)) DropKeptRoot();
    }
    // Releases a page held pinned in held (nothing when none) and clears it.
    void DropPin(TQVXBTreePage*& held) noexcept;
    void DropKeptLeaf() noexcept { DropPin(KeptLeaf.View); }

    // The root of the last position search, kept pinned for the next one in
    // a file this process holds alone (no other process writes it), while
    // the host allows a kept leaf: it serves as a kept node does, and only
    // while it is the root still. Every write of the index gives it back
    // first (DropKeptPages); a run's start leaves it, as it answers for
    // itself at every use.
    TQVXKeptNode KeptRoot;
    void DropKeptRoot() noexcept { DropPin(KeptRoot.View); }
    bool KeptRootServes(int32_t sessionID) const {
        return KeptRoot.Pages->Exclusive && KeptNodeServes(KeptRoot, sessionID) &&
               KeptRoot.View->GetPageNo() == RootPageNo();
    }
    // The root pinned for a position search: the kept one when it serves,
    // else a new pin (nullptr when a cached read is refused it).
    TQVXBTreePage* PinRootForSearch(int32_t sessionID);
    // Keeps the root pinned (handed over) where allowed; releases it
    // otherwise.
    void KeepRoot(TQVXBTreePage* view, int32_t sessionID);
    // The kept leaf, handed over pinned, when it is the page and serves the
    // session; nullptr otherwise (the kept leaf given back).
    TQVXBTreePage* TakeKeptLeaf(int32_t sessionID, int32_t pageNo);
    // Keeps the pinned leaf (handed over) during a run; releases it otherwise.
    void KeepLeaf(TQVXBTreePage* view, int32_t sessionID);
    // The leaf a key insert changed last, kept pinned inside the host's hold
    // of written leaves (TQVXIndexHost::HoldsWrittenLeaves), with the session
    // it was pinned for. It is that session's changed copy: a pin by the
    // session would give the same object, so taking it skips the pin; a
    // freed one is discarded and not taken.
    TQVXBTreePage* WrittenLeaf = nullptr;
    int32_t WrittenLeafSession = -1;
    // The written leaf, handed over pinned, when it is the page and serves
    // the session; nullptr otherwise (the written leaf given back).
    TQVXBTreePage* TakeWrittenLeaf(int32_t sessionID, int32_t pageNo);
    // Inside a hold of written leaves: keeps a leaf (handed over pinned) a
    // key insert changed; releases it otherwise.
    void KeepWrittenLeaf(TQVXBTreePage* view, int32_t sessionID);

    std::vector<std::unique_ptr<TQVXBTreePage>> SpareViews;
    // Scan states given back, for the next searches to take again instead of
    // allocating and clearing their two paths each time.
    std::array<std::unique_ptr<TQVXIndexScanState>, 4> SpareScanStates;
    size_t SpareScanStateCount = 0;
    // The table's test of cached pages, taken once with the definition.
    TQVXIsChangedSince ChangeTest;
    // Whether the store's pages need checks, and the stamp a page this index
    // checked (or made) carries; a new stamp with every definition taken.
    bool ChecksPages = false;
    uint64_t CheckStamp = 0;
};

}  // namespace qvx
