#include "engine/storage/page_list.h"

#include <algorithm>
#include <utility>

#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

// Slots are compacted once at least kMinSlotsToCompact exist and fewer than
// one in kSlotsPerPageToCompact holds a page, so a compaction is paid for by
// the many removals before it.
constexpr size_t kMinSlotsToCompact = 64;
constexpr size_t kSlotsPerPageToCompact = 4;

constexpr int32_t LowBit(int32_t k) {
    return k & -k;
}

constexpr int32_t kMinTreeSize = 16;

// A list of up to this many pages is kept without holes and searched
// directly, which beats any index at that length (a session's dirty list
// holds a few pages between commits). It gets its indexes when it grows past
// the limit, and drops them when it empties or is compacted to half the limit.
constexpr size_t kLinearLimit = 32;

// The smallest power of two that holds the slots, at least kMinTreeSize.
int32_t TreeSizeFor(int32_t slots) {
    int32_t size = kMinTreeSize;
    while (size < slots) size *= 2;
    return size;
}

}  // namespace

// ---------------------------------------------------------------- number index

TQVXPageList::NumberIndex::NumberIndex(int32_t capacity) {
    size_t buckets = 16;
    while (buckets < static_cast<size_t>(std::max(capacity, 0)) * 2) buckets *= 2;
    Resize(buckets);
}

size_t TQVXPageList::NumberIndex::Home(int32_t pageNo) const {
    // Fibonacci hashing: the high bits of the product spread neighbouring
    // page numbers over the table.
    return static_cast<size_t>((static_cast<uint32_t>(pageNo) * 2654435769u) >> Shift);
}

TQVXPageList::Chain* TQVXPageList::NumberIndex::Find(int32_t pageNo) {
    const size_t mask = Table.size() - 1;
    for (size_t i = Home(pageNo);; i = (i + 1) & mask) {
        Chain& c = Table[i];
        if (c.First < 0) return nullptr;
        if (c.PageNo == pageNo) return &c;
    }
}

const TQVXPageList::Chain* TQVXPageList::NumberIndex::Find(int32_t pageNo) const {
    return const_cast<NumberIndex*>(this)->Find(pageNo);
}

void TQVXPageList::NumberIndex::Reserve(size_t numbers) {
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
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            Table[hole] = Table[j];
            hole = j;
        }
    }
    Table[hole] = Chain{0, -1, -1};
    Count -= 1;
}

void TQVXPageList::NumberIndex::Resize(size_t buckets) {
    std::vector<Chain> old(buckets, Chain{0, -1, -1});
    old.swap(Table);
    int bits = 0;
    while ((size_t{1} << bits) < buckets) ++bits;
    Shift = 32 - bits;
    Count = 0;
    for (const Chain& c : old) {
        if (c.First >= 0) Insert(c.PageNo) = c;
    }
}

// ---------------------------------------------------------------- list

TQVXPageList::TQVXPageList(int32_t capacity) : Numbers(capacity) {
    Slots.reserve(std::max(static_cast<size_t>(std::max(capacity, 0)), kLinearLimit));
}

TQVXPageList::~TQVXPageList() {
    for (const Slot& s : Slots) delete s.Page;
}

// ---------------------------------------------------------------- lookups

TQVXPage* TQVXPageList::operator[](int32_t i) const {
    if (i < 0 || i >= LiveCount) throw ERangeError();
    return Slots[static_cast<size_t>(SlotAt(i))].Page;
}

TQVXPage* TQVXPageList::Find(int32_t pageNo) const {
    if (!Indexed) {
        for (const Slot& s : Slots) {
            if (s.PageNo == pageNo) return s.Page;
        }
        return nullptr;
    }
    const Chain* chain = Numbers.Find(pageNo);
    return chain ? Slots[static_cast<size_t>(chain->First)].Page : nullptr;
}

int32_t TQVXPageList::IndexOf(const TQVXPage* page) const {
    const int32_t slot = SlotOf(page);
    return slot < 0 ? -1 : OccupiedBefore(slot);
}

int32_t TQVXPageList::SlotOf(const TQVXPage* page) const {
    if (!page) return -1;
    if (!Indexed) {
        for (size_t i = 0; i < Slots.size(); ++i) {
            if (Slots[i].Page == page) return static_cast<int32_t>(i);
        }
        return -1;
    }
    const Chain* chain = Numbers.Find(page->PageNo);
    if (!chain) return -1;
    for (int32_t s = chain->First; s >= 0; s = Slots[static_cast<size_t>(s)].NextSame) {
        if (Slots[static_cast<size_t>(s)].Page == page) return s;
    }
    return -1;
}

int32_t TQVXPageList::SlotAt(int32_t position) const {
    if (!Indexed) return position;
    // The oldest page is the one the cache asks for most (eviction, commit).
    if (position == 0) return FirstSlot;
    // Descends the tree for the first slot with position + 1 occupied slots
    // up to and including it. The tree's size is a power of two, so every
    // node visited exists; the steps are written without branches, which
    // the processor cannot predict here.
    int32_t k = 0;
    int32_t remaining = position + 1;
    for (int32_t step = TreeSize / 2; step > 0; step /= 2) {
        const int32_t count = Tree[static_cast<size_t>(k + step)];
        const bool below = count < remaining;
        k += below ? step : 0;
        remaining -= below ? count : 0;
    }
    return k;  // the 1-based tree index k + 1 is slot k
}

int32_t TQVXPageList::OccupiedBefore(int32_t slot) const {
    if (!Indexed) return slot;
    int32_t sum = 0;
    for (int32_t k = slot; k > 0; k -= LowBit(k)) sum += Tree[static_cast<size_t>(k)];
    return sum;
}

// ---------------------------------------------------------------- changes

void TQVXPageList::Append(std::unique_ptr<TQVXPage> page) {
    if (!Indexed) {
        if (Slots.size() < kLinearLimit) {
            const int32_t pageNo = page->PageNo;
            Slots.push_back(Slot{page.get(), pageNo, -1, -1});
            page.release();  // owned by the slot now
            LiveCount += 1;
            return;
        }
        BuildIndexes();
    }
    // Everything that can fail (growing the slots and the tree, a new number
    // in the index) happens before the list changes.
    if (static_cast<int32_t>(Slots.size()) == TreeSize) {
        std::vector<int32_t> grown;
        grown.reserve(static_cast<size_t>(TreeSize) * 2 + 1);
        Slots.reserve(static_cast<size_t>(TreeSize) * 2);
        Tree.swap(grown);
        ResetTree(TreeSize * 2, static_cast<int32_t>(Slots.size()), FirstSlot);
    }
    Numbers.ReserveOneMore();

    const int32_t pageNo = page->PageNo;
    const int32_t slot = static_cast<int32_t>(Slots.size());
    Slots.push_back(Slot{page.get(), pageNo, -1, -1});
    page.release();  // owned by the slot now
    for (int32_t k = slot + 1; k <= TreeSize; k += LowBit(k)) Tree[static_cast<size_t>(k)] += 1;
    Link(slot);
    LiveCount += 1;
}

void TQVXPageList::Link(int32_t slot) {
    const int32_t pageNo = Slots[static_cast<size_t>(slot)].PageNo;
    if (Chain* chain = Numbers.Find(pageNo)) {
        Slots[static_cast<size_t>(chain->Last)].NextSame = slot;
        Slots[static_cast<size_t>(slot)].PrevSame = chain->Last;
        chain->Last = slot;
    } else {
        Chain& added = Numbers.Insert(pageNo);
        added.First = added.Last = slot;
    }
}

void TQVXPageList::BuildIndexes() {
    // Room first; then nothing can fail. The slots have no holes here.
    const int32_t n = static_cast<int32_t>(Slots.size());
    const int32_t size = TreeSizeFor(n * 2);
    Numbers.Reserve(static_cast<size_t>(n) + 1);
    Tree.reserve(static_cast<size_t>(size) + 1);
    for (int32_t slot = 0; slot < n; ++slot) {
        Slots[static_cast<size_t>(slot)].PrevSame = Slots[static_cast<size_t>(slot)].NextSame = -1;
        Link(slot);
    }
    ResetTree(size, n);
    FirstSlot = 0;
    Indexed = true;
}

void TQVXPageList::DropIndexes() {
    // Called with the slots compacted (or none left).
    for (const Slot& s : Slots) {
        if (Chain* chain = Numbers.Find(s.PageNo)) Numbers.Erase(chain);
    }
    TreeSize = 0;
    FirstSlot = 0;
    Indexed = false;
}

std::unique_ptr<TQVXPage> TQVXPageList::Extract(int32_t position) {
    if (position < 0 || position >= LiveCount) throw ERangeError();
    return ExtractSlot(SlotAt(position));
}

std::unique_ptr<TQVXPage> TQVXPageList::Extract(const TQVXPage* page) {
    const int32_t slot = SlotOf(page);
    if (slot < 0) throw ERangeError();
    return ExtractSlot(slot);
}

std::unique_ptr<TQVXPage> TQVXPageList::ExtractSlot(int32_t slot) {
    if (!Indexed) {
        std::unique_ptr<TQVXPage> page(Slots[static_cast<size_t>(slot)].Page);
        Slots.erase(Slots.begin() + slot);
        LiveCount -= 1;
        return page;
    }
    Unlink(slot);
    std::unique_ptr<TQVXPage> page(Slots[static_cast<size_t>(slot)].Page);
    Slots[static_cast<size_t>(slot)].Page = nullptr;
    for (int32_t k = slot + 1; k <= TreeSize; k += LowBit(k)) Tree[static_cast<size_t>(k)] -= 1;
    LiveCount -= 1;
    if (slot == FirstSlot && LiveCount > 0) {
        while (!Slots[static_cast<size_t>(FirstSlot)].Page) ++FirstSlot;
    }
    if (LiveCount == 0) {
        Slots.clear();
        DropIndexes();
    } else if (Slots.size() >= kMinSlotsToCompact &&
               static_cast<size_t>(LiveCount) * kSlotsPerPageToCompact < Slots.size()) {
        Compact();
    }
    return page;
}

void TQVXPageList::Unlink(int32_t slot) {
    Slot& s = Slots[static_cast<size_t>(slot)];
    Chain* chain = Numbers.Find(s.PageNo);
    if (s.PrevSame >= 0) {
        Slots[static_cast<size_t>(s.PrevSame)].NextSame = s.NextSame;
    } else {
        chain->First = s.NextSame;
    }
    if (s.NextSame >= 0) {
        Slots[static_cast<size_t>(s.NextSame)].PrevSame = s.PrevSame;
    } else {
        chain->Last = s.PrevSame;
    }
    if (chain->First < 0) Numbers.Erase(chain);
    s.PrevSame = s.NextSame = -1;
}

void TQVXPageList::Compact() {
    // One pass from the oldest page on, moving each page down to the next free
    // slot w. Its predecessor of the same number has moved already and set the
    // page's PrevSame to the new slot; the page tells its successor (not yet
    // moved, still at its old slot) its new slot, and a chain's ends are
    // updated in the number index. Nothing is allocated.
    int32_t w = 0;
    for (size_t r = static_cast<size_t>(FirstSlot); r < Slots.size(); ++r) {
        if (!Slots[r].Page) continue;
        if (static_cast<size_t>(w) != r) {
            Slots[static_cast<size_t>(w)] = Slots[r];
            Slots[r].Page = nullptr;
        }
        const Slot& s = Slots[static_cast<size_t>(w)];
        if (s.PrevSame < 0 || s.NextSame < 0) {
            Chain* chain = Numbers.Find(s.PageNo);
            if (s.PrevSame < 0) chain->First = w;
            if (s.NextSame < 0) chain->Last = w;
        }
        if (s.PrevSame >= 0) Slots[static_cast<size_t>(s.PrevSame)].NextSame = w;
        if (s.NextSame >= 0) Slots[static_cast<size_t>(s.NextSame)].PrevSame = w;
        ++w;
    }
    Slots.resize(static_cast<size_t>(w));
    FirstSlot = 0;
    if (static_cast<size_t>(w) <= kLinearLimit / 2) {
        DropIndexes();
        return;
    }
    // Room to grow to twice the pages; the tree's vector only shrinks here.
    ResetTree(TreeSizeFor(w * 2), w);
}

void TQVXPageList::ResetTree(int32_t size, int32_t slots, int32_t firstSlot) {
    // Counts each occupied slot at its own node, then adds every node into
    // its parent: O(size).
    TreeSize = size;
    Tree.assign(static_cast<size_t>(size) + 1, 0);
    for (int32_t slot = firstSlot; slot < slots; ++slot) {
        if (Slots[static_cast<size_t>(slot)].Page) Tree[static_cast<size_t>(slot) + 1] = 1;
    }
    for (int32_t k = 1; k <= size; ++k) {
        const int32_t parent = k + LowBit(k);
        if (parent <= size) Tree[static_cast<size_t>(parent)] += Tree[static_cast<size_t>(k)];
    }
}

}  // namespace qvx
