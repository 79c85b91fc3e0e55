// An ordered list of page objects that owns them: the page cache's shared
// clean list, a session's dirty list, and the list of pinned pages held
// outside both.
//
// Pages are only ever appended; any page can be taken out. The order is the
// order of appending, which the cache relies on (eviction takes the oldest
// unpinned shared page, a commit writes pages in the order they became dirty).
//
// The pages are nodes of a doubly linked list in a pool of nodes (a removed
// page's node is reused by the next append), and a hash index finds the nodes
// of a page number (pages of one number are chained in list order, so the
// first of them is found first; finding an object walks the chain of its
// number, which holds more than one page only in the list of pinned copies).
// A listed page carries its node's index, so that finding an object (and
// whether this list holds it) needs no search. Appending, removing an object
// or the oldest page, and finding a number are O(1) whatever the length. Positions are counted along the list from the
// nearest of its ends and the last position asked for, so that walking the
// positions in order, and removing at the position just read, cost O(1) each.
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

    // First page with the number, or nullptr. Every pin asks (inline).
    TQVXPage* Find(int32_t pageNo) const {
        const Chain* chain = Numbers.Find(pageNo);
        return chain ? Nodes[static_cast<size_t>(chain->First)].Page : nullptr;
    }
    // Position of the object, or -1.
    int32_t IndexOf(const TQVXPage* page) const;
    // Every release asks (inline).
    bool Contains(const TQVXPage* page) const { return NodeOf(page) >= 0; }

    // Appends the page, which the list now owns.
    void Append(std::unique_ptr<TQVXPage> page);
    // Takes the page at the position out of the list and hands it over;
    // ERangeError outside the list.
    std::unique_ptr<TQVXPage> Extract(int32_t position);
    // Takes the object out of the list; ERangeError when it is not listed.
    std::unique_ptr<TQVXPage> Extract(const TQVXPage* page);

  private:
    struct Node {
        // Owned; nullptr while the node is free. A plain pointer keeps the
        // node trivially copyable, so that the pool grows by moving bytes.
        TQVXPage* Page;
        int32_t PageNo;    // the number the page was listed with
        int32_t Prev;      // neighbours in list order, -1 = none; Next links
        int32_t Next;      // the free nodes
        int32_t PrevSame;  // neighbouring nodes of the same number, -1 = none
        int32_t NextSame;
    };
    // The nodes of one page number, in list order; First < 0 marks a free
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
        Chain* Find(int32_t pageNo) {
            const size_t mask = Table.size() - 1;
            for (size_t i = Home(pageNo);; i = (i + 1) & mask) {
                Chain& c = Table[i];
                if (c.First < 0) return nullptr;
                if (c.PageNo == pageNo) return &c;
            }
        }
        const Chain* Find(int32_t pageNo) const {
            return const_cast<NumberIndex*>(this)->Find(pageNo);
        }
        // Makes room for that many more numbers; the only step that can fail.
        void Reserve(size_t numbers);
        void ReserveOneMore() { Reserve(1); }
        // A new, empty chain for a number not yet indexed (room reserved).
        Chain& Insert(int32_t pageNo);
        void Erase(Chain* chain);

      private:
        size_t Home(int32_t pageNo) const {
            // Fibonacci hashing: the high bits of the product spread
            // neighbouring page numbers over the table.
            return static_cast<size_t>((static_cast<uint32_t>(pageNo) * 2654435769u) >> Shift);
        }
        void Resize(size_t buckets);

        std::vector<Chain> Table;
        size_t Count = 0;
        int Shift = 0;
    };

    // Node of the listed object, or -1.
    int32_t NodeOf(const TQVXPage* page) const {
        // A listed page names its node; a page of another list (or none)
        // names a node that does not hold it here.
        if (!page) return -1;
        const int32_t n = page->ListNode;
        if (n < 0 || static_cast<size_t>(n) >= Nodes.size()) return -1;
        return Nodes[static_cast<size_t>(n)].Page == page ? n : -1;
    }
    // Node of the page at the position (0 <= position < Count()); the
    // position is remembered for the next call.
    int32_t NodeAt(int32_t position) const;
    // Takes the node out of the list and of its number's chain; position is
    // the node's position when the caller knows it, else -1.
    std::unique_ptr<TQVXPage> ExtractNode(int32_t node, int32_t position);
    // Adds the node at the end of its number's chain (room reserved).
    void Link(int32_t node);
    void Unlink(int32_t node);

    std::vector<Node> Nodes;
    int32_t FreeNode = -1;  // first free node, chained through Next
    int32_t Head = -1;
    int32_t Tail = -1;
    NumberIndex Numbers;
    int32_t LiveCount = 0;
    // The last position looked up and its node (-1 = none): a walk over the
    // positions in order steps from it instead of counting from an end.
    mutable int32_t CachedPosition = -1;
    mutable int32_t CachedNode = -1;
};

}  // namespace qvx
