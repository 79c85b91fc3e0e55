/*
 * Keeps pages in append order in a pool of nodes linked by index, with a hash table leading from a
 * page number to its nodes. Append fills a node, hangs it on the tail and links it into its
 * number's chain; both forms of Extract end in ExtractNode, which undoes all three and hands the
 * page back. Lookups by position remember where they ended, and ExtractNode has to keep that
 * memory true. Links are indexes and not pointers, so they survive growth of the pool.
 */
#include "engine/storage/page_list.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/os/platform_errors.h"

namespace qvx {

// ---------------------------------------------------------------- number index

TQVXPageList::NumberIndex::NumberIndex(int32_t capacity) {
    // Twice the capacity, rounded up to a power of two: 10 pages need 20 buckets and get 32, while
    // 0 pages get the minimum of 16.
    size_t buckets = 16;
    while (buckets < static_cast<size_t>(std::max(capacity, 0)) * 2) buckets *= 2;
    Resize(buckets);
}

void TQVXPageList::NumberIndex::Reserve(size_t numbers) {
    // At most half full also means a free bucket always exists, which is what ends the probing
    // loops. With 16 buckets and 8 numbers, one more gives 18 > 16 and doubles the table. Growing
    // moves the chains, so pointers from Find do not outlive it.
    size_t buckets = Table.size();
    while ((Count + numbers) * 2 > buckets) buckets *= 2;
    if (buckets != Table.size()) Resize(buckets);
}

TQVXPageList::Chain& TQVXPageList::NumberIndex::Insert(int32_t pageNo) {
    const size_t mask = Table.size() - 1;
    size_t i = Home(pageNo);
    while (Table[i].First >= 0) i = (i + 1) & mask;
    Count += 1;
    Table[i] = Chain{pageNo, -1, -1};
    return Table[i];
}

void TQVXPageList::NumberIndex::Erase(Chain* chain) {
    // Backward-shift deletion: entries after the hole that probed past it
    // move into it, so that no search stops early at the hole.
    const size_t mask = Table.size() - 1;
    size_t hole = static_cast<size_t>(chain - Table.data());
    for (size_t j = (hole + 1) & mask; Table[j].First >= 0; j = (j + 1) & mask) {
        const size_t home = Home(Table[j].PageNo);
        // An entry moves only if its home is at or before the hole, measured around the table.
        // With 16 buckets, hole 3 and j 5, an entry with home 2 moves (3 >= 2), but one with home
        // 4 stays (1 < 2), as a search for it never passes the hole.
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            Table[hole] = Table[j];
            hole = j;
        }
    }
    Table[hole] = Chain{0, -1, -1};
    Count -= 1;
}

void TQVXPageList::NumberIndex::Resize(size_t buckets) {
    // Allocated before the table is touched, so a failure here leaves the index as it was.
    std::vector<Chain> old(buckets, Chain{0, -1, -1});
    old.swap(Table);
    int bits = 0;
    while ((size_t{1} << bits) < buckets) ++bits;
    // Home keeps the top bits of a 32-bit product: 16 buckets take 4 bits, so the shift is 28.
    Shift = 32 - bits;
    Count = 0;
    for (const Chain& c : old) {
        // Insert finds the new bucket and counts it; the assignment then restores First and Last.
        if (c.First >= 0) Insert(c.PageNo) = c;
    }
}

// ---------------------------------------------------------------- list

TQVXPageList::TQVXPageList(int32_t capacity) : Numbers(capacity) {
    Nodes.reserve(static_cast<size_t>(std::max(capacity, 0)));
}

TQVXPageList::~TQVXPageList() {
    // Free nodes hold nullptr, which delete ignores.
    for (const Node& n : Nodes) delete n.Page;
}

// ---------------------------------------------------------------- lookups

TQVXPage* TQVXPageList::operator[](int32_t i) const {
    if (i < 0 || i >= LiveCount) throw ERangeError();
    return Nodes[static_cast<size_t>(NodeAt(i))].Page;
}

int32_t TQVXPageList::IndexOf(const TQVXPage* page) const {
    const int32_t node = NodeOf(page);
    if (node < 0) return -1;
    if (node == Head) return 0;
    if (node == Tail) return LiveCount - 1;
    if (node == CachedNode) return CachedPosition;
    int32_t position = 0;
    for (int32_t n = Head; n != node; n = Nodes[static_cast<size_t>(n)].Next) ++position;
    CachedPosition = position;
    CachedNode = node;
    return position;
}

int32_t TQVXPageList::NodeAt(int32_t position) const {
    // The oldest and the newest page are the ones the cache asks for most.
    if (position == 0) return Head;
    if (position == LiveCount - 1) return Tail;
    // Walks from whichever of the head, the tail and the remembered position
    // is nearest.
    int32_t from = 0, node = Head;
    if (LiveCount - 1 - position < position) {
        from = LiveCount - 1;
        node = Tail;
    }
    // For example, with 10 pages and position 7, the tail is 2 steps away and the head 7; a
    // remembered position 6 beats both with 1 step.
    if (CachedNode >= 0 && std::abs(CachedPosition - position) < std::abs(from - position)) {
        from = CachedPosition;
        node = CachedNode;
    }
    for (; from < position; ++from) node = Nodes[static_cast<size_t>(node)].Next;
    for (; from > position; --from) node = Nodes[static_cast<size_t>(node)].Prev;
    CachedPosition = position;
    CachedNode = node;
    return node;
}

// ---------------------------------------------------------------- changes

void TQVXPageList::Append(std::unique_ptr<TQVXPage> page) {
    // Everything that can fail (a new node, a new number in the index)
    // happens before the list changes.
    Numbers.ReserveOneMore();
    int32_t node = FreeNode;
    if (node < 0) {
        Nodes.push_back(Node{nullptr, 0, -1, -1, -1, -1});
        node = static_cast<int32_t>(Nodes.size()) - 1;
    } else {
        FreeNode = Nodes[static_cast<size_t>(node)].Next;
    }
    // Taken only after push_back, which may move the pool and would leave an earlier reference
    // dangling.
    Node& n = Nodes[static_cast<size_t>(node)];
    n = Node{page.release(), 0, Tail, -1, -1, -1};  // owned by the node now
    n.PageNo = n.Page->PageNo;
    n.Page->ListNode = node;
    if (Tail >= 0) {
        Nodes[static_cast<size_t>(Tail)].Next = node;
    } else {
        Head = node;
    }
    Tail = node;
    Link(node);
    LiveCount += 1;
}

void TQVXPageList::Link(int32_t node) {
    const int32_t pageNo = Nodes[static_cast<size_t>(node)].PageNo;
    // New nodes go to the chain's end, so First stays the oldest page of the number.
    if (Chain* chain = Numbers.Find(pageNo)) {
        Nodes[static_cast<size_t>(chain->Last)].NextSame = node;
        Nodes[static_cast<size_t>(node)].PrevSame = chain->Last;
        chain->Last = node;
    } else {
        Chain& added = Numbers.Insert(pageNo);
        added.First = added.Last = node;
    }
}

std::unique_ptr<TQVXPage> TQVXPageList::Extract(int32_t position) {
    if (position < 0 || position >= LiveCount) throw ERangeError();
    return ExtractNode(NodeAt(position), position);
}

std::unique_ptr<TQVXPage> TQVXPageList::Extract(const TQVXPage* page) {
    const int32_t node = NodeOf(page);
    if (node < 0) throw ERangeError();
    return ExtractNode(node, -1);
}

std::unique_ptr<TQVXPage> TQVXPageList::ExtractNode(int32_t node, int32_t position) {
    Node& n = Nodes[static_cast<size_t>(node)];
    // The remembered position stays true: its node's successor takes it, a
    // removal before it moves it down by one, and a removal somewhere
    // unknown forgets it.
    if (CachedNode >= 0) {
        if (node == CachedNode) {
            // The successor now stands at the same position, so CachedPosition needs no change;
            // without a successor both are reset below.
            CachedNode = n.Next;
        } else if (position < 0) {
            CachedNode = -1;
        } else if (position < CachedPosition) {
            CachedPosition -= 1;
        }
        if (CachedNode < 0) CachedPosition = -1;
    }
    // Must run before the node is cleared, since it finds the chain by the node's PageNo.
    Unlink(node);
    if (n.Prev >= 0) {
        Nodes[static_cast<size_t>(n.Prev)].Next = n.Next;
    } else {
        Head = n.Next;
    }
    if (n.Next >= 0) {
        Nodes[static_cast<size_t>(n.Next)].Prev = n.Prev;
    } else {
        Tail = n.Prev;
    }
    std::unique_ptr<TQVXPage> page(n.Page);
    page->ListNode = -1;
    // With Page null, NodeOf can no longer match this node, and Next now links it into the free
    // list.
    n = Node{nullptr, 0, -1, FreeNode, -1, -1};
    FreeNode = node;
    LiveCount -= 1;
    return page;
}

void TQVXPageList::Unlink(int32_t node) {
    Node& n = Nodes[static_cast<size_t>(node)];
    Chain* chain = Numbers.Find(n.PageNo);
    if (n.PrevSame >= 0) {
        Nodes[static_cast<size_t>(n.PrevSame)].NextSame = n.NextSame;
    } else {
        chain->First = n.NextSame;
    }
    if (n.NextSame >= 0) {
        Nodes[static_cast<size_t>(n.NextSame)].PrevSame = n.PrevSame;
    } else {
        chain->Last = n.PrevSame;
    }
    // Erase may shift other chains into this bucket, so chain must not be used after it.
    if (chain->First < 0) Numbers.Erase(chain);
    n.PrevSame = n.NextSame = -1;
}

}  // namespace qvx
