/*
 * Walks each index tree of a loaded image from its root, directly over the store's blocks, and
 * raises at the first thing that does not fit. One walk object serves one index: its descent
 * claims pages, compares keys with records and gathers the pages of each level, and only then are
 * the entry count and sibling links compared. The set of claimed pages is shared by the walks of
 * all indexes, so its final size can be held against the store's own count.
 */
#include "engine/storage/btree_image_check.h"

#include <cstring>
#include <set>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/storage/btree_key.h"
#include "engine/storage/btree_key_path.h"
#include "engine/storage/btree_page.h"
#include "engine/storage/memory_page_manager.h"
#include "engine/storage/memory_record_manager.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {

// The read code of the page blocks: a page no B-tree could have written is a
// damaged block of the stored page store.
constexpr int32_t kDamagedIndexPage = 10375;

// Does not return, so the code after a check may rely on what was checked.
[[noreturn]] void RaiseDamagedIndex(const char* what, int64_t value) {
    RaiseDamagedPageStore(kDamagedIndexPage, what, value);
}

// The node header fields (btree_page.h), read from a page block.
struct TNodeHeader {
    uint8_t IsRoot;
    uint8_t IsLeaf;
    int32_t PrevPageNo;
    int32_t NextPageNo;
    uint8_t EntryRecordIDFlag;
    int32_t KeySize;
    int32_t EntryCount;
    int32_t ExtraSize;
};

// The three 16-bit fields are read unsigned, so key size, entry count and extra size cannot come
// out negative in the size arithmetic of Walk.
TNodeHeader ReadNodeHeader(const uint8_t* page) {
    return TNodeHeader{page[0],
                       page[1],
                       le::GetI32(page + 2),
                       le::GetI32(page + 6),
                       page[11],
                       le::GetU16(page + 12),
                       le::GetU16(page + 14),
                       le::GetU16(page + 16)};
}

// First and last key of a subtree, pointing into the store's blocks; both
// nullptr for the empty root leaf.
struct TKeyRange {
    const uint8_t* First = nullptr;
    const uint8_t* Last = nullptr;
};

// Good for one Run: the level lists, leaf depth and entry count start fresh with the object, and a
// second Run would find its pages already claimed.
class TIndexImageWalk {
  public:
    TIndexImageWalk(const TQVXBTreeKeyRef& keyRef, const TQVXMemoryPageManager& pages,
                    const TQVXMemoryRecordManager* records, std::set<int32_t>& ownedPages)
        : KeyRef(keyRef),
          Pages(pages),
          Records(records),
          OwnedPages(ownedPages),
          SeenRecords(records ? static_cast<size_t>(records->Capacity) : 0, false),
          RecordKey(static_cast<size_t>(keyRef.KeySize), 0) {}

    void Run(int32_t rootPageNo) {
        if (rootPageNo != -1) Walk(rootPageNo, 0, true);
        const int64_t recordCount = Records ? Records->RecordCount : 0;
        // A root of -1 leaves the count at 0, so an index without pages passes only when there are
        // no records.
        if (LeafEntries != recordCount) RaiseDamagedIndex("index entry count", LeafEntries);
        for (const std::vector<int32_t>& level : Levels) CheckSiblingLinks(level);
    }

  private:
    // The page's block, once: a page named twice anywhere is damage.
    const uint8_t* TakePage(int32_t pageNo) {
        if (!Pages.IsPageAllocated(pageNo) || pageNo >= Pages.StorageBlockCount())
            RaiseDamagedIndex("index page number", pageNo);
        // This also ends cycles: a child number leading back to an ancestor is refused before the
        // walk descends again.
        if (!OwnedPages.insert(pageNo).second) RaiseDamagedIndex("index page link", pageNo);
        return Pages.StorageBlock(pageNo);
    }

    // Depth first, children in entry order. The returned key range lets the parent check its
    // separators without reading the child again.
    TKeyRange Walk(int32_t pageNo, int32_t depth, bool isRoot) {
        if (depth >= kMaxKeyPathLevels) RaiseDamagedIndex("index depth", pageNo);
        const uint8_t* page = TakePage(pageNo);
        const TNodeHeader h = ReadNodeHeader(page);
        const int32_t payloadSize = h.IsLeaf ? kRecordIDSize : kBTreeNodePayloadSize;
        // Taken in 64 bits because the count and key size may each reach 65535, and their product
        // would overflow an int32.
        const int64_t entrySize = int64_t{h.KeySize} + payloadSize;
        // The last test keeps every entry read below inside the page, so it must come before the
        // first key is compared.
        if (h.IsRoot != (isRoot ? 1 : 0) || h.IsLeaf > 1 || h.EntryRecordIDFlag != 0 ||
            h.ExtraSize != 0 || h.KeySize != KeyRef.KeySize ||
            kBTreeNodeHeaderSize + h.EntryCount * entrySize > Pages.PageSize)
            RaiseDamagedIndex("index page header", pageNo);
        // Only the root may be empty, and only while it is a leaf.
        if (h.EntryCount == 0 && !(isRoot && h.IsLeaf))
            RaiseDamagedIndex("index page entry count", pageNo);
        if (static_cast<size_t>(depth) >= Levels.size()) Levels.resize(static_cast<size_t>(depth) + 1);
        // Added before the children are walked, left to right, so each level's list ends up in the
        // order CheckSiblingLinks expects.
        Levels[static_cast<size_t>(depth)].push_back(pageNo);

        auto entry = [&](int32_t n) { return page + kBTreeNodeHeaderSize + n * entrySize; };
        for (int32_t n = 0; n + 1 < h.EntryCount; ++n) {
            // The key of an inner node's entry 0 is never searched.
            if ((h.IsLeaf || n > 0) && KeyRef.CompareKeys(entry(n), entry(n + 1)) > 0)
                RaiseDamagedIndex("index key order", pageNo);
        }
        if (h.IsLeaf) {
            // The first leaf reached sets the depth that the others must share.
            if (LeafDepth == -1) LeafDepth = depth;
            if (depth != LeafDepth) RaiseDamagedIndex("index leaf depth", pageNo);
            for (int32_t n = 0; n < h.EntryCount; ++n) CheckLeafEntry(entry(n), pageNo);
            if (h.EntryCount == 0) return {};
            return {entry(0), entry(h.EntryCount - 1)};
        }
        TKeyRange range;
        const uint8_t* lastBefore = nullptr;
        for (int32_t n = 0; n < h.EntryCount; ++n) {
            const int32_t child = le::GetI32(entry(n) + h.KeySize);
            const TKeyRange childRange = Walk(child, depth + 1, false);
            // Neither key is null here, since an empty child has already raised. If one child ends
            // at key 20 and the next starts at 30, a separator from 20 to 30 passes, while 19 or
            // 31 is refused.
            if (n > 0 && (KeyRef.CompareKeys(lastBefore, entry(n)) > 0 ||
                          KeyRef.CompareKeys(childRange.First, entry(n)) < 0))
                RaiseDamagedIndex("index separator", pageNo);
            if (n == 0) range.First = childRange.First;
            lastBefore = childRange.Last;
        }
        range.Last = lastBefore;
        return range;
    }

    // A leaf entry names a stored record, once, under that record's key.
    void CheckLeafEntry(const uint8_t* entry, int32_t pageNo) {
        ++LeafEntries;
        const TQVXRecordID id = ReadRecordID(entry + KeyRef.KeySize);
        // The range tests come first, so the slot is looked up only for a number within the
        // capacity. Without a record store no entry can pass.
        const bool stored = Records && id.PageItemNo == 0 && id.PageNo >= 0 &&
                            id.PageNo < Records->Capacity && !Records->IsSlotFree(id.PageNo);
        if (!stored) RaiseDamagedIndex("index record ID", pageNo);
        std::vector<bool>::reference seen = SeenRecords[static_cast<size_t>(id.PageNo)];
        // With repeats refused here, an entry count equal to the record count in Run means that no
        // record was left out.
        if (seen) RaiseDamagedIndex("index record ID", pageNo);
        seen = true;
        // The buffer is reused for each entry, so it is cleared to keep bytes of the previous
        // record's key out of this one.
        std::memset(RecordKey.data(), 0, RecordKey.size());
        KeyRef.BuildKey(Records->SlotData(id.PageNo), RecordKey.data());
        if (KeyRef.CompareKeys(entry, RecordKey.data()) != 0) RaiseDamagedIndex("index key", pageNo);
    }

    // Each level's pages, left to right, are linked to their neighbours and
    // to nothing past either end.
    void CheckSiblingLinks(const std::vector<int32_t>& level) {
        for (size_t k = 0; k < level.size(); ++k) {
            const TNodeHeader h = ReadNodeHeader(Pages.StorageBlock(level[k]));
            // For a level of pages 5, 9, 7, page 9 must name 5 before it and 7 after it; a page
            // alone on its level must hold -1 twice.
            const int32_t prev = k > 0 ? level[k - 1] : -1;
            const int32_t next = k + 1 < level.size() ? level[k + 1] : -1;
            if (h.PrevPageNo != prev || h.NextPageNo != next)
                RaiseDamagedIndex("index sibling link", level[k]);
        }
    }

    const TQVXBTreeKeyRef& KeyRef;
    const TQVXMemoryPageManager& Pages;
    const TQVXMemoryRecordManager* Records;
    std::set<int32_t>& OwnedPages;
    std::vector<bool> SeenRecords;
    std::vector<uint8_t> RecordKey;
    std::vector<std::vector<int32_t>> Levels;
    int32_t LeafDepth = -1;
    int64_t LeafEntries = 0;
};

}  // namespace

void CheckLoadedIndexPages(const TQVXIndexDefs& indexDefs, const TQVXFieldDefs& fieldDefs,
                           const TQVXMemoryPageManager& pages,
                           const TQVXMemoryRecordManager* records) {
    // Outlives the single walks, so a page claimed by one index is refused in the next.
    std::set<int32_t> ownedPages;
    std::set<int32_t> objectIDs;
    for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        const TQVXIndexDef& def = *indexDefs.GetIndexDef(i);
        if (!objectIDs.insert(def.ObjectID).second) RaiseDamagedIndex("index object ID", i);
        TQVXBTreeKeyRef keyRef;
        try {
            keyRef.Setup(def, &fieldDefs);
            keyRef.RecordIDSize = kRecordIDSize;
            keyRef.CheckKeyFitsPage(pages.PageSize);
        } catch (const EQVXException&) {
            RaiseDamagedIndex("index definition", i);
        }
        if (def.RootPageNo < -1) RaiseDamagedIndex("index page number", def.RootPageNo);
        TIndexImageWalk(keyRef, pages, records, ownedPages).Run(def.RootPageNo);
    }
    // The set holds only allocated pages, each once, so equal sizes mean equal sets: with 12 pages
    // allocated and 11 claimed, one belongs to no tree.
    if (static_cast<int64_t>(ownedPages.size()) != pages.AllocatedPageCount())
        RaiseDamagedIndex("index page count", pages.AllocatedPageCount());
}

}  // namespace qvx
