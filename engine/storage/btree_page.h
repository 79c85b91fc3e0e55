// A B-tree node page and the two entry handlers that work on it.
//
// Node header, 18 bytes from byte 0 of the page buffer (no page header),
// little-endian:
//   0 IsRoot u8 | 1 IsLeaf u8 | 2 PrevPageNo i32 | 6 NextPageNo i32 |
//   10 RootLeafMark u8 | 11 EntryRecordIDFlag u8 | 12 KeySize u16 |
//   14 EntryCount u16 | 16 ExtraSize u16
// followed by ExtraSize bytes, then the entries: key, then payload (the
// 6-byte record ID in a leaf, the 4-byte child page number in an inner node),
// 6 more bytes per entry when EntryRecordIDFlag is set.
//
// Inner entry i leads to the child whose keys are >= key i and <= key i + 1
// (equal keys may straddle a split); the key of entry 0 is never searched.
#pragma once

#include <cstdint>

#include "engine/foundation/record_id.h"
#include "engine/storage/btree_key.h"
#include "engine/storage/btree_key_path.h"
#include "engine/storage/page.h"

namespace qvx {

constexpr int32_t kBTreeNodeHeaderSize = 18;
constexpr int32_t kBTreeLeafPayloadSize = 6;
constexpr int32_t kBTreeNodePayloadSize = 4;

// Comparison kinds of position searches, in the index's key order.
enum : uint8_t {
    kKindNone = 0,
    kKindEqual = 1,
    kKindLess = 2,
    kKindGreater = 3,
    kKindLessOrEqual = 4,
    kKindGreaterOrEqual = 5,
};

// SearchKey modes and statuses.
enum : uint8_t { kSearchLeftmost = 0, kSearchRightmost = 1, kSearchAny = 2 };
enum : uint8_t { kSearchFound = 1, kSearchNotFound = 2, kSearchEmpty = 5 };

class TQVXBTreeIndex;
class TQVXBTreePage;

class TQVXBTreePageController {
  public:
    explicit TQVXBTreePageController(TQVXBTreePage* page) : Page(page) {}
    virtual ~TQVXBTreePageController() = default;
    TQVXBTreePageController(const TQVXBTreePageController&) = delete;
    TQVXBTreePageController& operator=(const TQVXBTreePageController&) = delete;

    virtual void Insert(int32_t sessionID, const uint8_t* key, const uint8_t* payload,
                        TQVXKeyPath& keyPath) = 0;
    virtual bool Delete(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                        TQVXKeyPath& keyPath) = 0;
    virtual void FreePages(int32_t sessionID) = 0;
    virtual void CheckIntegrity(int32_t sessionID, TQVXKeyPath& keyPath) = 0;
    virtual bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                           TQVXKeyPath& keyPath) = 0;
    virtual bool GoFirst(int32_t sessionID, TQVXKeyPath& keyPath) = 0;
    virtual bool GoLast(int32_t sessionID, TQVXKeyPath& keyPath) = 0;
    // With foundID, the record ID of the entry found is written there.
    virtual bool FindPosition(int32_t sessionID, bool first, const uint8_t* key, uint8_t kind,
                              TQVXKeyPath& keyPath, TQVXRecordID* foundID) = 0;
    virtual void GetFirstKey(int32_t sessionID, uint8_t* key) = 0;
    virtual void GetLastKey(int32_t sessionID, uint8_t* key) = 0;

    const TQVXBTreeKeyRef& GetKeyRef() const;
    uint8_t* GetEntry(int32_t n) const;
    uint8_t* GetEntryPayload(int32_t n) const;
    int32_t CompareKeyAt(const uint8_t* key, int32_t n) const;
    // Binary search over entries start .. EntryCount - 1 (see the modes and
    // statuses above): the found entry, or the position of the first entry
    // greater than the key.
    int32_t SearchKey(const uint8_t* key, int32_t start, uint8_t* status, uint8_t mode) const;
    bool FirstPositionFor(const uint8_t* key, uint8_t kind, TQVXKeyPath& keyPath) const;
    bool LastPositionFor(const uint8_t* key, uint8_t kind, TQVXKeyPath& keyPath) const;
    bool FindEntryInLeaf(const uint8_t* key, const uint8_t* recordID, int32_t& position) const;

    // Fill rules.
    bool HasRoomForEntry() const;
    // How many more entries fit the page as it is (no entry grows it).
    int32_t EntriesRoom() const;
    bool IsOverfull() const;
    bool IsUnderfull() const;
    bool CanMergeWith(const TQVXBTreePage& sibling) const;

    void GrowBuffer();
    void InsertEntryAt(const uint8_t* key, const uint8_t* payload, int32_t position);
    // The entry after the last one, where EntriesRoom() is above zero: no
    // entry moves, the page is marked changed.
    void AppendEntry(const uint8_t* key, const uint8_t* payload);
    void DeleteEntryAt(int32_t position);
    void Split(int32_t sessionID, TQVXKeyPath& keyPath, bool atEnd = false);
    // Splits the page that the entry just entered at position made overfull;
    // when the split fails, the page, its neighbours and the pages above are
    // as they were before the entry came, and the error passes on.
    void SplitOrTakeBack(int32_t sessionID, int32_t position, TQVXKeyPath& keyPath);
    void SplitRoot(int32_t sessionID);
    void SplitPage(int32_t sessionID, TQVXKeyPath& keyPath, bool atEnd);
    bool TryMerge(int32_t sessionID, TQVXKeyPath& keyPath);
    bool MergeWith(int32_t sessionID, int32_t siblingPageNo, TQVXKeyPath& keyPath);
    void MergeIntoPrevious(int32_t sessionID, TQVXBTreePage& prev, TQVXKeyPath& keyPath);
    void MergeIntoNext(int32_t sessionID, TQVXBTreePage& next, TQVXKeyPath& keyPath);

    TQVXBTreePage* Page;
};

class TQVXBTreeLeafController : public TQVXBTreePageController {
  public:
    using TQVXBTreePageController::TQVXBTreePageController;

    void Insert(int32_t sessionID, const uint8_t* key, const uint8_t* payload,
                TQVXKeyPath& keyPath) override;
    bool Delete(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                TQVXKeyPath& keyPath) override;
    void FreePages(int32_t sessionID) override;
    void CheckIntegrity(int32_t sessionID, TQVXKeyPath& keyPath) override;
    bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                   TQVXKeyPath& keyPath) override;
    bool GoFirst(int32_t sessionID, TQVXKeyPath& keyPath) override;
    bool GoLast(int32_t sessionID, TQVXKeyPath& keyPath) override;
    bool FindPosition(int32_t sessionID, bool first, const uint8_t* key, uint8_t kind,
                      TQVXKeyPath& keyPath, TQVXRecordID* foundID) override;
    void GetFirstKey(int32_t sessionID, uint8_t* key) override;
    void GetLastKey(int32_t sessionID, uint8_t* key) override;

    bool RecordIDEquals(const uint8_t* recordID, int32_t n) const;
    // Insert's work once the entry's position is known; keyPath holds the
    // inner levels above this leaf.
    void InsertAt(int32_t sessionID, const uint8_t* key, const uint8_t* payload, int32_t position,
                  TQVXKeyPath& keyPath);
};

class TQVXBTreeNodeController : public TQVXBTreePageController {
  public:
    using TQVXBTreePageController::TQVXBTreePageController;

    void Insert(int32_t sessionID, const uint8_t* key, const uint8_t* payload,
                TQVXKeyPath& keyPath) override;
    bool Delete(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                TQVXKeyPath& keyPath) override;
    void FreePages(int32_t sessionID) override;
    void CheckIntegrity(int32_t sessionID, TQVXKeyPath& keyPath) override;
    bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                   TQVXKeyPath& keyPath) override;
    bool GoFirst(int32_t sessionID, TQVXKeyPath& keyPath) override;
    bool GoLast(int32_t sessionID, TQVXKeyPath& keyPath) override;
    bool FindPosition(int32_t sessionID, bool first, const uint8_t* key, uint8_t kind,
                      TQVXKeyPath& keyPath, TQVXRecordID* foundID) override;
    void GetFirstKey(int32_t sessionID, uint8_t* key) override;
    void GetLastKey(int32_t sessionID, uint8_t* key) override;

    // Children lo .. hi may hold entries of the kind (searches start at entry 1).
    void GetChildRange(const uint8_t* key, uint8_t kind, int32_t& lo, int32_t& hi) const;
    // key may be nullptr (entry 0 of a new root gets a zero key).
    void InsertChildEntry(int32_t sessionID, const uint8_t* key, int32_t childPageNo,
                          TQVXKeyPath& keyPath);
    // Removes the entry of the key path's current level whose child was merged
    // away. lowerBound is, when the child went into its next sibling, the
    // smallest key it held (nullptr when it held none).
    void DeleteChildEntry(int32_t sessionID, TQVXKeyPath& keyPath, bool fromPrevious,
                          const uint8_t* lowerBound);
    void CollapseRoot(int32_t sessionID);
    int32_t ChildPageNo(int32_t n) const;
};

class TQVXBTreePage : public TQVXPageController {
  public:
    TQVXBTreePage(TQVXBTreeIndex* index, TQVXPage* page);

    // Header fields.
    bool IsRoot() const { return GetBuffer()[0] != 0; }
    void SetIsRoot(bool v) { GetBuffer()[0] = v ? 1 : 0; }
    bool IsLeaf() const { return GetBuffer()[1] != 0; }
    void SetIsLeaf(bool v) { GetBuffer()[1] = v ? 1 : 0; }
    int32_t GetPrevPageNo() const;
    void SetPrevPageNo(int32_t pageNo);
    int32_t GetNextPageNo() const;
    void SetNextPageNo(int32_t pageNo);
    void SetRootLeafMark(uint8_t v) { GetBuffer()[10] = v; }
    uint8_t GetEntryRecordIDFlag() const { return GetBuffer()[11]; }
    void SetEntryRecordIDFlag(uint8_t v) { GetBuffer()[11] = v; }
    int32_t GetKeySize() const;
    void SetKeySize(int32_t v);
    int32_t GetEntryCount() const;
    // Range error above 65535.
    void SetEntryCount(int32_t v);
    int32_t GetExtraSize() const;
    void SetExtraSize(int32_t v);

    int32_t GetHeaderSize() const { return kBTreeNodeHeaderSize + GetExtraSize(); }
    int32_t GetPayloadSize() const;
    int32_t GetEntrySize() const;
    uint8_t* GetEntry(int32_t n) const;
    uint8_t* GetEntryPayload(int32_t n) const;
    void SetEntryKey(int32_t n, const uint8_t* key);

    void InitHeader();
    void InitRootLeaf();
    void CopyEntriesFrom(const TQVXBTreePage& source, int32_t first, int32_t n);
    void AppendEntriesFrom(const TQVXBTreePage& source, int32_t first, int32_t n);
    void PrependEntriesFrom(const TQVXBTreePage& source, int32_t first, int32_t n);

    TQVXBTreePageController& Handler() {
        return IsLeaf() ? static_cast<TQVXBTreePageController&>(LeafController) : NodeController;
    }

    // Dispatchers.
    void Insert(int32_t sessionID, const uint8_t* key, const uint8_t* payload,
                TQVXKeyPath& keyPath) {
        Handler().Insert(sessionID, key, payload, keyPath);
    }
    bool Delete(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                TQVXKeyPath& keyPath) {
        return Handler().Delete(sessionID, key, recordID, keyPath);
    }
    void FreePages(int32_t sessionID) { Handler().FreePages(sessionID); }
    void CheckIntegrity(int32_t sessionID, TQVXKeyPath& keyPath) {
        Handler().CheckIntegrity(sessionID, keyPath);
    }
    bool FindEntry(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                   TQVXKeyPath& keyPath) {
        return Handler().FindEntry(sessionID, key, recordID, keyPath);
    }
    bool GoFirst(int32_t sessionID, TQVXKeyPath& keyPath) {
        return Handler().GoFirst(sessionID, keyPath);
    }
    bool GoLast(int32_t sessionID, TQVXKeyPath& keyPath) {
        return Handler().GoLast(sessionID, keyPath);
    }
    bool FindPosition(int32_t sessionID, bool first, const uint8_t* key, uint8_t kind,
                      TQVXKeyPath& keyPath, TQVXRecordID* foundID = nullptr) {
        if (GetEntryCount() == 0) return false;
        return Handler().FindPosition(sessionID, first, key, kind, keyPath, foundID);
    }
    void GetFirstKey(int32_t sessionID, uint8_t* key) { Handler().GetFirstKey(sessionID, key); }
    void GetLastKey(int32_t sessionID, uint8_t* key) { Handler().GetLastKey(sessionID, key); }
    // 20020 on a leaf.
    void InsertChildEntry(int32_t sessionID, const uint8_t* key, int32_t childPageNo,
                          TQVXKeyPath& keyPath);
    // 20024 on a leaf.
    void DeleteChildEntry(int32_t sessionID, TQVXKeyPath& keyPath, bool fromPrevious,
                          const uint8_t* lowerBound);

    TQVXBTreeLeafController LeafController;
    TQVXBTreeNodeController NodeController;
    TQVXBTreeKeyRef* KeyRef;
    TQVXBTreeIndex* Index;
};

// A page pinned through the index's page services, released on scope exit.
class TQVXPinnedNode {
  public:
    TQVXPinnedNode(TQVXBTreeIndex& index, TQVXBTreePage* view) : Index(&index), View(view) {}
    ~TQVXPinnedNode();
    TQVXPinnedNode(const TQVXPinnedNode&) = delete;
    TQVXPinnedNode& operator=(const TQVXPinnedNode&) = delete;

    TQVXBTreePage* operator->() const { return View; }
    TQVXBTreePage& operator*() const { return *View; }
    TQVXBTreePage* get() const { return View; }
    // Releases now (errors pass to the caller).
    void Release();
    // Hands the pinned view over unreleased.
    TQVXBTreePage* Detach() {
        TQVXBTreePage* view = View;
        View = nullptr;
        return view;
    }

  private:
    TQVXBTreeIndex* Index;
    TQVXBTreePage* View;
};

}  // namespace qvx
