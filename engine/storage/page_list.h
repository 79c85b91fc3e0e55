// An ordered list of page objects that owns them: the page cache's shared
// clean list, a session's dirty list, and the list of pinned pages held
// outside both.
//
// Pages are only ever appended; any page can be taken out. The order is the
// order of appending, which the cache relies on (eviction takes the oldest
// unpinned shared page, a commit writes pages in the order they became dirty).
//
// Every operation is O(1) or O(log n), amortised over the occasional growth
// and compaction. A short list (up to 32 pages) is a plain vector searched
// directly. A longer one keeps indexes: pages sit in slots in list order, a
// slot left by a removed page stays empty until the slots are compacted, a
// Fenwick tree over the occupied slots turns positions into slots and back,
// and a hash index finds the slots of a page number (pages of one number are
// chained in list order, so the first of them is found first; finding an
// object walks the chain of its number, which holds more than one page only
// in the list of pinned copies).
//
// A page's number is indexed when it is appended: it must not change while
// the page is listed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/page.h"

namespace qvx {

class TQVXPageList {
  public:
    explicit TQVXPageList(int32_t capacity);
    ~TQVXPageList();
    TQVXPageList(const TQVXPageList&) = delete;
    TQVXPageList& operator=(const TQVXPageList&) = delete;

    int32_t Count() const { return LiveCount; }
    bool Empty() const { return LiveCount == 0; }
    // The page at the position (0 = the oldest); ERangeError outside the list.
    TQVXPage* operator[](int32_t i) const;

    // First page with the number, or nullptr.
    TQVXPage* Find(int32_t pageNo) const;
    // Position of the object, or -1.
    int32_t IndexOf(const TQVXPage* page) const;
    bool Contains(const TQVXPage* page) const { return SlotOf(page) >= 0; }

    // Appends the page, which the list now owns.
    void Append(std::unique_ptr<TQVXPage> page);
    // Takes the page at the position out of the list and hands it over;
    // ERangeError outside the list.
    std::unique_ptr<TQVXPage> Extract(int32_t position);
    // Takes the object out of the list; ERangeError when it is not listed.
    std::unique_ptr<TQVXPage> Extract(const TQVXPage* page);

  private:
    struct Slot {
        // Owned; nullptr once the page left the list. A plain pointer keeps
        // the slot trivially copyable, so that a short list's removals move
        // its tail as one block.
        TQVXPage* Page;
        int32_t PageNo;    // the number the page was listed with
        int32_t PrevSame;  // neighbouring slots of the same number, -1 = none
        int32_t NextSame;
    };
    // The slots of one page number, in list order; First < 0 marks a free
    // bucket of the index.
    struct Chain {
        int32_t PageNo;
        int32_t First;
        int32_t Last;
    };
    // Page number -> Chain, open addressing with linear probing in a
    // power-of-two table kept at most half full; nothing is allocated per page.
    class NumberIndex {
      public:
        explicit NumberIndex(int32_t capacity);
        Chain* Find(int32_t pageNo);
        const Chain* Find(int32_t pageNo) const;
        // Makes room for that many more numbers; the only step that can fail.
        void Reserve(size_t numbers);
        void ReserveOneMore() { Reserve(1); }
        // A new, empty chain for a number not yet indexed (room reserved).
        Chain& Insert(int32_t pageNo);
        void Erase(Chain* chain);

      private:
        size_t Home(int32_t pageNo) const;
        void Resize(size_t buckets);

        std::vector<Chain> Table;
        size_t Count = 0;
        int Shift = 0;
    };

    // Slot of the listed object, or -1.
    int32_t SlotOf(const TQVXPage* page) const;
    // Slot of the page at the position (0 <= position < Count()).
    int32_t SlotAt(int32_t position) const;
    // Number of occupied slots before the slot.
    int32_t OccupiedBefore(int32_t slot) const;
    std::unique_ptr<TQVXPage> ExtractSlot(int32_t slot);
    // Adds the slot at the end of its number's chain (room reserved).
    void Link(int32_t slot);
    void Unlink(int32_t slot);
    // Switches a list without holes to indexed use, and back.
    void BuildIndexes();
    void DropIndexes();
    // Moves the pages to the front slots and rebuilds the indexes.
    void Compact();
    // Rebuilds the tree with the given power-of-two size over the first
    // slots (those before firstSlot are known to be empty).
    void ResetTree(int32_t size, int32_t slots, int32_t firstSlot = 0);

    std::vector<Slot> Slots;
    // Fenwick tree over TreeSize slots (a power of two, at least the number
    // of slots in use), 1-based: Tree[k] counts the occupied slots in
    // (k - lowbit(k), k].
    std::vector<int32_t> Tree;
    int32_t TreeSize = 0;
    NumberIndex Numbers;
    // False while the list is short: then its slots have no holes, and the
    // tree and the number index are not kept.
    bool Indexed = false;
    int32_t LiveCount = 0;
    // The slot of the oldest page (every slot before it is empty).
    int32_t FirstSlot = 0;
};

}  // namespace qvx
