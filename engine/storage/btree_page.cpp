#include "engine/storage/btree_page.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/storage/btree_index.h"
#include "engine/storage/btree_node_check.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"
#include "platform/text/collation.h"

namespace qvx {

using namespace le;

namespace {

// The depth of the descents that carry no key path (first and last keys of
// a subtree, freeing a subtree) on this thread: a tree is never deeper than
// a key path holds, so a deeper descent follows a cycle of damaged links.
thread_local int32_t tPathlessDepth = 0;

class TPathlessDescent {
  public:
    explicit TPathlessDescent(int32_t pageNo) {
        if (tPathlessDepth >= kMaxKeyPathLevels) RaiseDamagedIndexPage(pageNo, -1);
        ++tPathlessDepth;
    }
    ~TPathlessDescent() { --tPathlessDepth; }
    TPathlessDescent(const TPathlessDescent&) = delete;
    TPathlessDescent& operator=(const TPathlessDescent&) = delete;
};

}  // namespace

// ====================================================================== page view

TQVXBTreePage::TQVXBTreePage(TQVXBTreeIndex* index, TQVXPage* page)
    : TQVXPageController(page),
      LeafController(this),
      NodeController(this),
      KeyRef(index ? index->KeyRef.get() : nullptr),
      Index(index) {}

int32_t TQVXBTreePage::GetPrevPageNo() const {
    return GetI32(GetBuffer() + 2);
}
void TQVXBTreePage::SetPrevPageNo(int32_t pageNo) {
    PutI32(GetBuffer() + 2, pageNo);
}
int32_t TQVXBTreePage::GetNextPageNo() const {
    return GetI32(GetBuffer() + 6);
}
void TQVXBTreePage::SetNextPageNo(int32_t pageNo) {
    PutI32(GetBuffer() + 6, pageNo);
}
int32_t TQVXBTreePage::GetKeySize() const {
    return GetU16(GetBuffer() + 12);
}
void TQVXBTreePage::SetKeySize(int32_t v) {
    if (v < 0 || v > UINT16_MAX) throw ERangeError();
    PutU16(GetBuffer() + 12, static_cast<uint16_t>(v));
}
int32_t TQVXBTreePage::GetEntryCount() const {
    return GetU16(GetBuffer() + 14);
}
void TQVXBTreePage::SetEntryCount(int32_t v) {
    if (v < 0 || v > UINT16_MAX) throw ERangeError();
    PutU16(GetBuffer() + 14, static_cast<uint16_t>(v));
}
int32_t TQVXBTreePage::GetExtraSize() const {
    return GetU16(GetBuffer() + 16);
}
void TQVXBTreePage::SetExtraSize(int32_t v) {
    if (v < 0 || v > UINT16_MAX) throw ERangeError();
    PutU16(GetBuffer() + 16, static_cast<uint16_t>(v));
}

int32_t TQVXBTreePage::GetPayloadSize() const {
    return IsLeaf() ? (KeyRef ? KeyRef->RecordIDSize : kBTreeLeafPayloadSize)
                    : kBTreeNodePayloadSize;
}

int32_t TQVXBTreePage::GetEntrySize() const {
    return GetKeySize() + GetPayloadSize() + (GetEntryRecordIDFlag() ? kRecordIDSize : 0);
}

uint8_t* TQVXBTreePage::GetEntry(int32_t n) const {
    return GetBuffer() + GetHeaderSize() + static_cast<ptrdiff_t>(n) * GetEntrySize();
}

uint8_t* TQVXBTreePage::GetEntryPayload(int32_t n) const {
    return GetEntry(n) + GetKeySize();
}

void TQVXBTreePage::SetEntryKey(int32_t n, const uint8_t* key) {
    std::memmove(GetEntry(n), key, static_cast<size_t>(GetKeySize()));
}

void TQVXBTreePage::InitHeader() {
    uint8_t* b = GetBuffer();
    b[0] = 0;
    b[1] = 0;
    PutI32(b + 2, -1);
    PutI32(b + 6, -1);
    b[10] = 0;
    b[11] = 0;
    PutU16(b + 12, 0);
    PutU16(b + 14, 0);
    PutU16(b + 16, 0);
}

void TQVXBTreePage::InitRootLeaf() {
    InitHeader();
    SetIsRoot(true);
    SetIsLeaf(true);
    SetRootLeafMark(1);
    SetKeySize(KeyRef->KeySize);
}

void TQVXBTreePage::CopyEntriesFrom(const TQVXBTreePage& source, int32_t first, int32_t n) {
    const int32_t header = source.GetHeaderSize();
    std::memmove(GetBuffer(), source.GetBuffer(), static_cast<size_t>(header));
    std::memmove(GetEntry(0), source.GetEntry(first),
                 static_cast<size_t>(n) * static_cast<size_t>(source.GetEntrySize()));
    SetEntryCount(n);
}

void TQVXBTreePage::AppendEntriesFrom(const TQVXBTreePage& source, int32_t first, int32_t n) {
    const int32_t count = GetEntryCount();
    std::memmove(GetEntry(count), source.GetEntry(first),
                 static_cast<size_t>(n) * static_cast<size_t>(source.GetEntrySize()));
    SetEntryCount(count + n);
}

void TQVXBTreePage::PrependEntriesFrom(const TQVXBTreePage& source, int32_t first, int32_t n) {
    const int32_t count = GetEntryCount();
    const size_t entrySize = static_cast<size_t>(GetEntrySize());
    std::memmove(GetEntry(n), GetEntry(0), static_cast<size_t>(count) * entrySize);
    std::memmove(GetEntry(0), source.GetEntry(first), static_cast<size_t>(n) * entrySize);
    SetEntryCount(count + n);
}

void TQVXBTreePage::InsertChildEntry(int32_t sessionID, const uint8_t* key, int32_t childPageNo,
                                     TQVXKeyPath& keyPath) {
    if (IsLeaf()) throw EQVXException(20020, "Internal index error");
    NodeController.InsertChildEntry(sessionID, key, childPageNo, keyPath);
}

void TQVXBTreePage::DeleteChildEntry(int32_t sessionID, TQVXKeyPath& keyPath, bool fromPrevious,
                                     const uint8_t* lowerBound) {
    if (IsLeaf()) throw EQVXException(20024, "Internal index error");
    NodeController.DeleteChildEntry(sessionID, keyPath, fromPrevious, lowerBound);
}

TQVXPinnedNode::~TQVXPinnedNode() {
    try {
        Release();
    } catch (...) {
        // Only reached while another error passes, or for a page the cache
        // already gave up; the cache's own checks report such pages at commit.
    }
}

void TQVXPinnedNode::Release() {
    if (View) Index->ReleaseNodePage(View);
}

// ====================================================================== shared helpers

const TQVXBTreeKeyRef& TQVXBTreePageController::GetKeyRef() const {
    return *Page->KeyRef;
}
uint8_t* TQVXBTreePageController::GetEntry(int32_t n) const {
    return Page->GetEntry(n);
}
uint8_t* TQVXBTreePageController::GetEntryPayload(int32_t n) const {
    return Page->GetEntryPayload(n);
}

int32_t TQVXBTreePageController::CompareKeyAt(const uint8_t* key, int32_t n) const {
    return Page->KeyRef->CompareKeys(key, Page->GetEntry(n));
}

namespace {

// The binary search of SearchKey over count entries from start on, with
// compareFrom(entry, firstColumn, equalColumns) comparing the key with an
// entry as TQVXBTreeKeyRef::CompareKeysFrom does.
template <class CompareFrom>
int32_t SearchEntries(const uint8_t* entries, ptrdiff_t entrySize, int32_t start, int32_t count,
                      uint8_t& st, uint8_t mode, const CompareFrom& compareFrom) {
    // The runs of equal entries are bounded with the same comparison.
    auto cmp = [&](int32_t n) {
        int32_t equalColumns;
        return compareFrom(entries + n * entrySize, 0, equalColumns);
    };
    int32_t lo = start;
    int32_t hi = count - 1;
    // Leading columns the key shares with the nearest entry found below it
    // (lowEqual) and above it (highEqual); 0 while there is none. The entries
    // in between are ordered between those two, so they share the fewer of
    // these columns with the key too, and the comparison starts after them.
    int32_t lowEqual = 0;
    int32_t highEqual = 0;
    // Halves of differences that are never negative, taken unsigned.
    auto half = [](int32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(d) / 2); };
    while (lo <= hi) {
        const int32_t mid = lo + half(hi - lo);
        // A page that is not in the cache costs a memory wait per probe:
        // both entries the next probe may read are fetched meanwhile.
        if (mid > lo) __builtin_prefetch(entries + (lo + half(mid - 1 - lo)) * entrySize);
        if (mid < hi) __builtin_prefetch(entries + (mid + 1 + half(hi - mid - 1)) * entrySize);
        int32_t equalColumns;
        const int32_t r =
            compareFrom(entries + mid * entrySize, std::min(lowEqual, highEqual), equalColumns);
        if (r < 0) {
            hi = mid - 1;
            highEqual = equalColumns;
        } else if (r > 0) {
            lo = mid + 1;
            lowEqual = equalColumns;
        } else {
            st = kSearchFound;
            if (mode == kSearchLeftmost) {
                // First equal entry in lo .. mid: everything before lo is less.
                int32_t a = lo, b = mid;
                while (a < b) {
                    const int32_t m = a + (b - a) / 2;
                    if (cmp(m) > 0)
                        a = m + 1;
                    else
                        b = m;
                }
                return a;
            }
            if (mode == kSearchRightmost) {
                // Last equal entry in mid .. hi: everything after hi is greater.
                int32_t a = mid, b = hi;
                while (a < b) {
                    const int32_t m = a + (b - a + 1) / 2;
                    if (cmp(m) < 0)
                        b = m - 1;
                    else
                        a = m;
                }
                return a;
            }
            return mid;
        }
    }
    st = kSearchNotFound;
    return lo;
}

// SearchEntries over a key of the one column c: a null before every value,
// compareValues(entryValue) between two values (the bytes after the null
// flag; < 0, 0 or > 0 as the key's value is below, equal or above), the order
// turned for a descending column.
template <class CompareValues>
int32_t SearchOneColumn(const uint8_t* key, const uint8_t* entries, ptrdiff_t entrySize,
                        int32_t start, int32_t count, uint8_t& st, uint8_t mode,
                        const TQVXBTreeKeyColumn& c, const CompareValues& compareValues) {
    const int32_t offset = c.KeyOffset;
    const bool keyNull = key[offset] == 1;
    const int sign = c.Descending ? -1 : 1;
    return SearchEntries(entries, entrySize, start, count, st, mode,
                         [&](const uint8_t* entry, int32_t, int32_t& equalColumns) {
                             const uint8_t* y = entry + offset;
                             const bool entryNull = y[0] == 1;
                             int r;
                             if (keyNull || entryNull)
                                 r = keyNull == entryNull ? 0 : (keyNull ? -1 : 1);
                             else
                                 r = compareValues(y + 1);
                             equalColumns = r == 0 ? 1 : 0;
                             return r * sign;
                         });
}

// The place of a 32-bit integer key part (its null flag, then the number) in
// its column's order, turned for a descending column: a null below every
// number, above every number when turned. Ranks lie within +-2^32.
template <bool Descending>
inline int64_t Int32Rank(const uint8_t* part) {
    constexpr int64_t kNullRank = INT64_C(-1) << 32;
    const int64_t number = GetI32(part + 1);
    const int64_t rank = part[0] == 1 ? kNullRank : number;
    return Descending ? -rank : rank;
}

// SearchKey's leftmost and rightmost modes over a key of one 32-bit integer
// column, from the ranks: the position of the first entry whose rank is not
// below the key's (leftmost) or above it (rightmost), each probe halving the
// range with no branch on its comparison (a random key's probes defeat branch
// prediction) and fetching the two entries the next probe may read (a page
// not in the processor's cache costs a memory wait per probe otherwise). Then
// the entry found: the first on the key, or the last; else the first above
// it, as the comparison search (SearchEntries) gives on an ordered page.
template <bool Descending>
int32_t SearchInt32Bound(const uint8_t* key, const uint8_t* entries, ptrdiff_t entrySize,
                         int32_t offset, int32_t start, int32_t count, uint8_t& st,
                         bool rightmost) {
    const int64_t keyRank = Int32Rank<Descending>(key + offset);
    // An entry lies before the wanted position when its rank is below this.
    const int64_t bound = keyRank + (rightmost ? 1 : 0);
    auto rankAt = [&](size_t n) {
        return Int32Rank<Descending>(entries + n * static_cast<size_t>(entrySize) + offset);
    };
    // Unsigned: the halving and the addresses need no sign handling.
    size_t lo = static_cast<size_t>(start);
    size_t n = static_cast<size_t>(count - start);
    while (n > 1) {
        const size_t half = n / 2;
        const size_t next = (n - half) / 2;
        __builtin_prefetch(entries + (lo + next) * static_cast<size_t>(entrySize));
        __builtin_prefetch(entries + (lo + half + next) * static_cast<size_t>(entrySize));
        lo = rankAt(lo + half) < bound ? lo + half : lo;
        n -= half;
    }
    const auto p = static_cast<int32_t>(lo + (rankAt(lo) < bound ? 1 : 0));
    if (!rightmost) {
        st =
            p < count && rankAt(static_cast<size_t>(p)) == keyRank ? kSearchFound : kSearchNotFound;
        return p;
    }
    if (p > start && rankAt(static_cast<size_t>(p - 1)) == keyRank) {
        st = kSearchFound;
        return p - 1;
    }
    st = kSearchNotFound;
    return p;
}

}  // namespace

int32_t TQVXBTreePageController::SearchKey(const uint8_t* key, int32_t start, uint8_t* status,
                                           uint8_t mode) const {
    uint8_t ignored;
    uint8_t& st = status ? *status : ignored;
    const int32_t count = Page->GetEntryCount();
    if (count == 0) {
        st = kSearchEmpty;
        return 0;
    }
    if (start > count - 1) {
        st = kSearchNotFound;
        return start;
    }
    const TQVXBTreeKeyRef& keyRef = *Page->KeyRef;
    const uint8_t* entries = Page->GetEntry(0);
    const ptrdiff_t entrySize = Page->GetEntrySize();
    // A key of one 32-bit integer column (the common integer, date and time
    // keys) or of one 8-bit text column is compared here, as the key's
    // comparison compares that column: a null before every value, then the
    // numbers or the collated texts, the order turned for a descending column.
    if (keyRef.ActiveColumnCount == 1) {
        const TQVXBTreeKeyColumn& c = keyRef.Columns[0];
        if (c.BaseType == bftFixedChar || c.BaseType == bftString || c.BaseType == bftClob) {
            // The key's text is looked at once for every entry it meets.
            const TAnsiFieldCollator collator(reinterpret_cast<const char*>(key + c.KeyOffset + 1),
                                              static_cast<size_t>(c.PartSize - 1),
                                              c.CaseInsensitive != 0);
            return SearchOneColumn(
                key, entries, entrySize, start, count, st, mode, c, [&](const uint8_t* value) {
                    return collator.Compare(reinterpret_cast<const char*>(value));
                });
        }
        if ((c.BaseType == bftInt32 || c.BaseType == bftDate || c.BaseType == bftTime) &&
            mode != kSearchAny) {
            const bool rightmost = mode == kSearchRightmost;
            return c.Descending ? SearchInt32Bound<true>(key, entries, entrySize, c.KeyOffset,
                                                         start, count, st, rightmost)
                                : SearchInt32Bound<false>(key, entries, entrySize, c.KeyOffset,
                                                          start, count, st, rightmost);
        }
        // kSearchAny keeps the comparison search: its entry among equal ones,
        // the first it meets, is where an insert puts a new entry.
        if (c.BaseType == bftInt32 || c.BaseType == bftDate || c.BaseType == bftTime) {
            const bool keyNull = key[c.KeyOffset] == 1;
            const int32_t number = keyNull ? 0 : GetI32(key + c.KeyOffset + 1);
            return SearchOneColumn(key, entries, entrySize, start, count, st, mode, c,
                                   [&](const uint8_t* value) {
                                       const int32_t other = GetI32(value);
                                       return number < other ? -1 : (number > other ? 1 : 0);
                                   });
        }
    }
    return SearchEntries(entries, entrySize, start, count, st, mode,
                         [&](const uint8_t* entry, int32_t firstColumn, int32_t& equalColumns) {
                             return keyRef.CompareKeysFrom(key, entry, firstColumn, equalColumns);
                         });
}

bool TQVXBTreePageController::FirstPositionFor(const uint8_t* key, uint8_t kind,
                                               TQVXKeyPath& keyPath) const {
    const int32_t count = Page->GetEntryCount();
    uint8_t status = 0;
    int32_t position = 0;
    bool valid = false;
    switch (kind) {
        case kKindNone:
            valid = count > 0;
            break;
        case kKindEqual:
            position = SearchKey(key, 0, &status, kSearchLeftmost);
            valid = status == kSearchFound;
            break;
        case kKindLess:
        case kKindLessOrEqual: {
            const int32_t p = SearchKey(key, 0, &status, kSearchLeftmost);
            valid = (kind == kKindLessOrEqual && status == kSearchFound) || p - 1 >= 0;
            break;
        }
        case kKindGreater: {
            const int32_t p = SearchKey(key, 0, &status, kSearchRightmost);
            position = status == kSearchFound ? p + 1 : p;
            valid = position < count;
            break;
        }
        case kKindGreaterOrEqual:
            position = SearchKey(key, 0, &status, kSearchLeftmost);
            valid = position < count;
            break;
        default:
            break;
    }
    if (!valid) return false;
    keyPath.AddItem(Page->GetPageNo(), position, count);
    return true;
}

bool TQVXBTreePageController::LastPositionFor(const uint8_t* key, uint8_t kind,
                                              TQVXKeyPath& keyPath) const {
    const int32_t count = Page->GetEntryCount();
    uint8_t status = 0;
    int32_t position = count - 1;
    bool valid = false;
    switch (kind) {
        case kKindNone:
            valid = count > 0;
            break;
        case kKindEqual:
            position = SearchKey(key, 0, &status, kSearchRightmost);
            valid = status == kSearchFound;
            break;
        case kKindLess:
            position = SearchKey(key, 0, &status, kSearchLeftmost) - 1;
            valid = position >= 0;
            break;
        case kKindGreater: {
            const int32_t p = SearchKey(key, 0, &status, kSearchRightmost);
            valid = (status == kSearchFound ? p + 1 : p) < count;
            break;
        }
        case kKindLessOrEqual: {
            const int32_t p = SearchKey(key, 0, &status, kSearchRightmost);
            position = status == kSearchFound ? p : p - 1;
            valid = position >= 0;
            break;
        }
        case kKindGreaterOrEqual:
            valid = SearchKey(key, 0, &status, kSearchAny) < count;
            break;
        default:
            break;
    }
    if (!valid) return false;
    keyPath.AddItem(Page->GetPageNo(), position, count);
    return true;
}

bool TQVXBTreePageController::FindEntryInLeaf(const uint8_t* key, const uint8_t* recordID,
                                              int32_t& position) const {
    const int32_t count = Page->GetEntryCount();
    const int32_t idSize = Page->GetPayloadSize();
    if (!key) {
        for (int32_t n = 0; n < count; ++n) {
            if (TQVXBTreeKeyRef::RecordIDsEqual(recordID, GetEntryPayload(n), idSize)) {
                position = n;
                return true;
            }
        }
        return false;
    }
    uint8_t status = 0;
    int32_t n = SearchKey(key, 0, &status, kSearchLeftmost);
    if (status != kSearchFound) return false;
    for (; n < count && CompareKeyAt(key, n) == 0; ++n) {
        if (TQVXBTreeKeyRef::RecordIDsEqual(recordID, GetEntryPayload(n), idSize)) {
            position = n;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- fill rules

bool TQVXBTreePageController::HasRoomForEntry() const {
    return int64_t{Page->GetEntryCount() + 1} * Page->GetEntrySize() + Page->GetExtraSize() +
               kBTreeNodeHeaderSize <=
           Page->GetPageSize();
}

int32_t TQVXBTreePageController::EntriesRoom() const {
    const int64_t free = int64_t{Page->GetPageSize()} - kBTreeNodeHeaderSize - Page->GetExtraSize() -
                         int64_t{Page->GetEntryCount()} * Page->GetEntrySize();
    return free > 0 ? static_cast<int32_t>(free / Page->GetEntrySize()) : 0;
}

bool TQVXBTreePageController::IsOverfull() const {
    return int64_t{Page->GetEntryCount()} * Page->GetEntrySize() + Page->GetExtraSize() +
               kBTreeNodeHeaderSize >
           Page->GetPageSize();
}

bool TQVXBTreePageController::IsUnderfull() const {
    if (Page->IsRoot()) return false;
    return int64_t{Page->GetEntryCount()} * Page->GetEntrySize() <
           (Page->GetPageSize() - kBTreeNodeHeaderSize - Page->GetExtraSize()) / 2;
}

// Two pages merge when their entries fit one page. The bound includes an
// exactly full page: a strict bound would keep an emptied page beside a full
// neighbour whenever the usable space is a multiple of the entry size.
bool TQVXBTreePageController::CanMergeWith(const TQVXBTreePage& sibling) const {
    return int64_t{Page->GetEntryCount() + sibling.GetEntryCount()} * sibling.GetEntrySize() +
               sibling.GetHeaderSize() <=
           sibling.GetPageSize();
}

// ---------------------------------------------------------------- entry moves

void TQVXBTreePageController::GrowBuffer() {
    Page->ResizeBuffer(Page->GetPageSize() + Page->GetEntrySize());
}

void TQVXBTreePageController::InsertEntryAt(const uint8_t* key, const uint8_t* payload,
                                            int32_t position) {
    if (!HasRoomForEntry()) GrowBuffer();
    const int32_t count = Page->GetEntryCount();
    const size_t entrySize = static_cast<size_t>(Page->GetEntrySize());
    uint8_t* at = Page->GetEntry(position);
    std::memmove(at + entrySize, at, static_cast<size_t>(count - position) * entrySize);
    const size_t keySize = static_cast<size_t>(Page->GetKeySize());
    if (key) {
        std::memcpy(at, key, keySize);
    } else {
        std::memset(at, 0, keySize);
    }
    std::memcpy(at + keySize, payload, static_cast<size_t>(Page->GetPayloadSize()));
    Page->SetEntryCount(count + 1);
    Page->SetDirty(true);
}

void TQVXBTreePageController::AppendEntry(const uint8_t* key, const uint8_t* payload) {
    const int32_t count = Page->GetEntryCount();
    uint8_t* at = Page->GetEntry(count);
    const size_t keySize = static_cast<size_t>(Page->GetKeySize());
    std::memcpy(at, key, keySize);
    std::memcpy(at + keySize, payload, static_cast<size_t>(Page->GetPayloadSize()));
    Page->SetEntryCount(count + 1);
    Page->SetDirty(true);
}

void TQVXBTreePageController::DeleteEntryAt(int32_t position) {
    const int32_t count = Page->GetEntryCount();
    if (count < 1) throw EQVXException(20025, "Index error: page is empty");
    const size_t entrySize = static_cast<size_t>(Page->GetEntrySize());
    uint8_t* at = Page->GetEntry(position);
    std::memmove(at, at + entrySize, static_cast<size_t>(count - position - 1) * entrySize);
    Page->SetEntryCount(count - 1);
}

// ---------------------------------------------------------------- splits

void TQVXBTreePageController::Split(int32_t sessionID, TQVXKeyPath& keyPath, bool atEnd) {
    if (Page->IsRoot()) {
        SplitRoot(sessionID);
    } else {
        SplitPage(sessionID, keyPath, atEnd);
    }
}

void TQVXBTreePageController::SplitOrTakeBack(int32_t sessionID, int32_t position,
                                              TQVXKeyPath& keyPath) {
    try {
        Split(sessionID, keyPath, position == Page->GetEntryCount() - 1);
    } catch (...) {
        // A split that fails leaves the page as it was before it: the entry
        // just entered at position leaves it again, so that the tree is
        // whole (and fits its pages) when the error passes on.
        DeleteEntryAt(position);
        Page->SetDirty(true);
        throw;
    }
}

void TQVXBTreePageController::SplitRoot(int32_t sessionID) {
    TQVXBTreeIndex& index = *Page->Index;
    TQVXBTreePage& root = *Page;
    const int32_t n = root.GetEntryCount();
    const int32_t h = n / 2;
    // Both pages are had before the root changes: a failure leaves it whole.
    TQVXPinnedNode left(index, index.NewNodePage(sessionID));
    TQVXBTreePage* rightView = nullptr;
    try {
        rightView = index.NewNodePage(sessionID);
    } catch (...) {
        const int32_t leftNo = left->GetPageNo();
        left.Release();
        index.FreeNodePage(sessionID, leftNo);
        throw;
    }
    TQVXPinnedNode right(index, rightView);
    left->CopyEntriesFrom(root, 0, h);
    right->CopyEntriesFrom(root, h, n - h);
    left->SetIsRoot(false);
    right->SetIsRoot(false);
    left->SetNextPageNo(right->GetPageNo());
    right->SetPrevPageNo(left->GetPageNo());
    left->SetDirty(true);
    right->SetDirty(true);
    root.SetIsLeaf(false);
    root.SetEntryCount(0);
    TQVXKeyPath unused;
    root.NodeController.InsertChildEntry(sessionID, nullptr, left->GetPageNo(), unused);
    root.NodeController.InsertChildEntry(sessionID, right->GetEntry(0), right->GetPageNo(), unused);
    root.SetDirty(true);
    left.Release();
    right.Release();
}

void TQVXBTreePageController::SplitPage(int32_t sessionID, TQVXKeyPath& keyPath, bool atEnd) {
    TQVXBTreeIndex& index = *Page->Index;
    TQVXBTreePage& p = *Page;
    const int32_t n = p.GetEntryCount();
    const int32_t nextNo = p.GetNextPageNo();
    // The last page of its level that overflowed by an entry at its end (keys
    // arriving in order) keeps its other entries: the new page starts with
    // that entry, and pages filled in key order stay full.
    const int32_t h = atEnd && nextNo == -1 ? n - 1 : n / 2;
    TQVXPinnedNode fresh(index, index.NewNodePage(sessionID));
    const int32_t freshNo = fresh->GetPageNo();
    // Links the page after this one back to prevNo, when there is one.
    auto linkNext = [&](int32_t prevNo) {
        if (nextNo == -1) return;
        TQVXPinnedNode after(index, index.GetNodePage(sessionID, nextNo));
        after->SetPrevPageNo(prevNo);
        after->SetDirty(true);
        after.Release();
    };
    bool levelUp = false;
    try {
        fresh->CopyEntriesFrom(p, h, n - h);
        fresh->SetNextPageNo(nextNo);
        fresh->SetPrevPageNo(p.GetPageNo());
        fresh->SetDirty(true);
        linkNext(freshNo);
        p.SetNextPageNo(freshNo);
        p.SetEntryCount(h);
        p.SetDirty(true);
        keyPath.LevelUp();
        levelUp = true;
        TQVXPinnedNode parent(index, index.GetNodePage(sessionID, keyPath.GetLevelPageNo()));
        parent->InsertChildEntry(sessionID, fresh->GetEntry(0), freshNo, keyPath);
        parent->SetDirty(true);
        parent.Release();
    } catch (...) {
        // The split is taken back: the moved entries still lie in this
        // page's (grown) buffer, the parent took nothing (its own failed
        // insert took its entry back), and the fresh page is given up.
        if (levelUp) keyPath.LevelDown();
        p.SetEntryCount(n);
        p.SetNextPageNo(nextNo);
        p.SetDirty(true);
        fresh.Release();
        linkNext(p.GetPageNo());
        index.FreeNodePage(sessionID, freshNo);
        throw;
    }
    keyPath.LevelDown();
    fresh.Release();
}

// ---------------------------------------------------------------- merges

bool TQVXBTreePageController::TryMerge(int32_t sessionID, TQVXKeyPath& keyPath) {
    if (Page->IsRoot()) return false;
    if (Page->GetPrevPageNo() != -1 && MergeWith(sessionID, Page->GetPrevPageNo(), keyPath)) {
        return true;
    }
    return Page->GetNextPageNo() != -1 && MergeWith(sessionID, Page->GetNextPageNo(), keyPath);
}

bool TQVXBTreePageController::MergeWith(int32_t sessionID, int32_t siblingPageNo,
                                        TQVXKeyPath& keyPath) {
    TQVXBTreeIndex& index = *Page->Index;
    TQVXPinnedNode sibling(index, index.GetNodePage(sessionID, siblingPageNo));
    // Entries move between pages of one level only: a link to a page of
    // another kind would copy them with the wrong entry size.
    if (sibling->IsLeaf() != Page->IsLeaf() || sibling->IsRoot())
        RaiseDamagedIndexPage(Page->GetPageNo(), -1);
    if (!CanMergeWith(*sibling)) {
        sibling.Release();
        return false;
    }
    const int32_t ownPageNo = Page->GetPageNo();
    if (siblingPageNo == Page->GetPrevPageNo()) {
        MergeIntoPrevious(sessionID, *sibling, keyPath);
    } else {
        MergeIntoNext(sessionID, *sibling, keyPath);
    }
    index.FreeNodePage(sessionID, ownPageNo);
    sibling.Release();
    return true;
}

void TQVXBTreePageController::MergeIntoPrevious(int32_t sessionID, TQVXBTreePage& prev,
                                                TQVXKeyPath& keyPath) {
    TQVXBTreeIndex& index = *Page->Index;
    TQVXBTreePage& p = *Page;
    std::unique_ptr<TQVXPinnedNode> after;
    if (p.GetNextPageNo() != -1) {
        after = std::make_unique<TQVXPinnedNode>(index,
                                                 index.GetNodePage(sessionID, p.GetNextPageNo()));
        (*after)->SetPrevPageNo(p.GetPrevPageNo());
        (*after)->SetDirty(true);
    }
    keyPath.LevelUp();
    TQVXPinnedNode parent(index, index.GetNodePage(sessionID, keyPath.GetLevelPageNo()));
    if (!p.IsLeaf() && p.GetEntryCount() > 0) {
        // Entry 0 becomes a separator inside prev: give it a real lower bound.
        TQVXKeyBuffer first(*p.KeyRef);
        p.GetFirstKey(sessionID, first.get());
        p.SetEntryKey(0, first.get());
    }
    prev.AppendEntriesFrom(p, 0, p.GetEntryCount());
    prev.SetNextPageNo(p.GetNextPageNo());
    prev.SetDirty(true);
    parent->DeleteChildEntry(sessionID, keyPath, true, nullptr);
    parent.Release();
    if (after) after->Release();
}

void TQVXBTreePageController::MergeIntoNext(int32_t sessionID, TQVXBTreePage& next,
                                            TQVXKeyPath& keyPath) {
    TQVXBTreeIndex& index = *Page->Index;
    TQVXBTreePage& p = *Page;
    if (p.GetPrevPageNo() != -1) {
        TQVXPinnedNode before(index, index.GetNodePage(sessionID, p.GetPrevPageNo()));
        before->SetNextPageNo(p.GetNextPageNo());
        before->SetDirty(true);
        before.Release();
    }
    keyPath.LevelUp();
    TQVXPinnedNode parent(index, index.GetNodePage(sessionID, keyPath.GetLevelPageNo()));
    // The smallest key that moves: the next page's new lower bound.
    TQVXKeyBuffer lowerBound(*p.KeyRef);
    const bool hasLowerBound = p.GetEntryCount() > 0;
    if (hasLowerBound) p.GetFirstKey(sessionID, lowerBound.get());
    if (!next.IsLeaf()) {
        TQVXKeyBuffer first(*p.KeyRef);
        next.GetFirstKey(sessionID, first.get());
        next.SetEntryKey(0, first.get());
    }
    next.PrependEntriesFrom(p, 0, p.GetEntryCount());
    next.SetPrevPageNo(p.GetPrevPageNo());
    next.SetDirty(true);
    parent->DeleteChildEntry(sessionID, keyPath, false, hasLowerBound ? lowerBound.get() : nullptr);
    parent.Release();
}

// ====================================================================== leaf

bool TQVXBTreeLeafController::RecordIDEquals(const uint8_t* recordID, int32_t n) const {
    return TQVXBTreeKeyRef::RecordIDsEqual(recordID, GetEntryPayload(n), Page->GetPayloadSize());
}

void TQVXBTreeLeafController::Insert(int32_t sessionID, const uint8_t* key, const uint8_t* payload,
                                     TQVXKeyPath& keyPath) {
    InsertAt(sessionID, key, payload, SearchKey(key, 0, nullptr, kSearchAny), keyPath);
}

void TQVXBTreeLeafController::InsertAt(int32_t sessionID, const uint8_t* key,
                                       const uint8_t* payload, int32_t position,
                                       TQVXKeyPath& keyPath) {
    // An entry after the last one that fits moves nothing and splits nothing.
    if (key != nullptr && position == Page->GetEntryCount() && HasRoomForEntry()) {
        AppendEntry(key, payload);
        return;
    }
    InsertEntryAt(key, payload, position);
    if (IsOverfull()) {
        SplitOrTakeBack(sessionID, position, keyPath);
    } else {
        Page->SetDirty(true);
    }
}

bool TQVXBTreeLeafController::Delete(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                                     TQVXKeyPath& keyPath) {
    int32_t position = 0;
    if (!FindEntryInLeaf(key, recordID, position)) return false;
    DeleteEntryAt(position);
    // Dirty before a merge may free the page: a changed page that stayed
    // clean would keep its change in the shared cache past a rollback.
    Page->SetDirty(true);
    if (IsUnderfull()) TryMerge(sessionID, keyPath);
    return true;
}

void TQVXBTreeLeafController::FreePages(int32_t sessionID) {
    Page->Index->FreeNodePage(sessionID, Page->GetPageNo());
}

void TQVXBTreeLeafController::CheckIntegrity(int32_t sessionID, TQVXKeyPath& keyPath) {
    const int32_t count = Page->GetEntryCount();
    for (int32_t n = 0; n + 1 < count; ++n) {
        if (GetKeyRef().CompareKeys(GetEntry(n), GetEntry(n + 1)) > 0) {
            throw EQVXException::CreateFmt(20028, "Index integrity violated. PageNo=%d EntryNo=%d",
                                           Page->GetPageNo(), n);
        }
    }
}

bool TQVXBTreeLeafController::FindEntry(int32_t sessionID, const uint8_t* key,
                                        const uint8_t* recordID, TQVXKeyPath& keyPath) {
    int32_t position = 0;
    if (!FindEntryInLeaf(key, recordID, position)) return false;
    keyPath.AddItem(Page->GetPageNo(), position, Page->GetEntryCount());
    return true;
}

bool TQVXBTreeLeafController::GoFirst(int32_t sessionID, TQVXKeyPath& keyPath) {
    const int32_t count = Page->GetEntryCount();
    if (count == 0) return false;
    keyPath.AddItem(Page->GetPageNo(), 0, count);
    return true;
}

bool TQVXBTreeLeafController::GoLast(int32_t sessionID, TQVXKeyPath& keyPath) {
    const int32_t count = Page->GetEntryCount();
    if (count == 0) return false;
    keyPath.AddItem(Page->GetPageNo(), count - 1, count);
    return true;
}

bool TQVXBTreeLeafController::FindPosition(int32_t sessionID, bool first, const uint8_t* key,
                                           uint8_t kind, TQVXKeyPath& keyPath,
                                           TQVXRecordID* foundID) {
    if (!(first ? FirstPositionFor(key, kind, keyPath) : LastPositionFor(key, kind, keyPath)))
        return false;
    // Both position searches leave an entry the leaf holds.
    if (foundID) *foundID = qvx::ReadRecordID(GetEntryPayload(keyPath.Last().EntryNo));
    return true;
}

void TQVXBTreeLeafController::GetFirstKey(int32_t sessionID, uint8_t* key) {
    std::memcpy(key, GetEntry(0), static_cast<size_t>(Page->GetKeySize()));
}

void TQVXBTreeLeafController::GetLastKey(int32_t sessionID, uint8_t* key) {
    std::memcpy(key, GetEntry(Page->GetEntryCount() - 1), static_cast<size_t>(Page->GetKeySize()));
}

// ====================================================================== inner node

int32_t TQVXBTreeNodeController::ChildPageNo(int32_t n) const {
    return GetI32(GetEntryPayload(n));
}

void TQVXBTreeNodeController::GetChildRange(const uint8_t* key, uint8_t kind, int32_t& lo,
                                            int32_t& hi) const {
    const int32_t count = Page->GetEntryCount();
    lo = 0;
    hi = count - 1;
    if (!key || kind == kKindNone) return;
    uint8_t status = 0;
    switch (kind) {
        case kKindEqual: {
            const int32_t left = SearchKey(key, 1, &status, kSearchLeftmost);
            if (status == kSearchFound) {
                lo = left - 1 < 0 ? 0 : left - 1;
                hi = SearchKey(key, 1, nullptr, kSearchRightmost);
            } else {
                lo = left - 1;
                hi = lo;
            }
            break;
        }
        case kKindLess:
            hi = SearchKey(key, 1, &status, kSearchLeftmost) - 1;
            break;
        case kKindGreater: {
            const int32_t p = SearchKey(key, 1, &status, kSearchRightmost);
            lo = status == kSearchFound ? p : p - 1;
            break;
        }
        case kKindLessOrEqual: {
            const int32_t p = SearchKey(key, 1, &status, kSearchRightmost);
            hi = status == kSearchFound ? p : p - 1;
            break;
        }
        case kKindGreaterOrEqual:
            lo = SearchKey(key, 1, &status, kSearchLeftmost) - 1;
            break;
        default:
            break;
    }
}

void TQVXBTreeNodeController::Insert(int32_t sessionID, const uint8_t* key, const uint8_t* payload,
                                     TQVXKeyPath& keyPath) {
    uint8_t status = 0;
    int32_t position = SearchKey(key, 1, &status, kSearchAny);
    if (status != kSearchFound) position -= 1;
    keyPath.AddItem(Page->GetPageNo(), position, Page->GetEntryCount());
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t childNo = ChildPageNo(position);
    index.PrefetchNodePage(childNo);
    TQVXPinnedNode child(index, index.GetNodePage(sessionID, childNo));
    child->Insert(sessionID, key, payload, keyPath);
    child.Release();
}

void TQVXBTreeNodeController::InsertChildEntry(int32_t sessionID, const uint8_t* key,
                                               int32_t childPageNo, TQVXKeyPath& keyPath) {
    const int32_t count = Page->GetEntryCount();
    const int32_t position = count < 2 ? count : keyPath.Item(keyPath.Level).EntryNo + 1;
    uint8_t payload[kBTreeNodePayloadSize];
    PutI32(payload, childPageNo);
    InsertEntryAt(key, payload, position);
    if (IsOverfull()) {
        SplitOrTakeBack(sessionID, position, keyPath);
    } else {
        Page->SetDirty(true);
    }
}

bool TQVXBTreeNodeController::Delete(int32_t sessionID, const uint8_t* key, const uint8_t* recordID,
                                     TQVXKeyPath& keyPath) {
    int32_t lo = 0, hi = 0;
    GetChildRange(key, kKindEqual, lo, hi);
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t count = Page->GetEntryCount();
    for (int32_t i = lo; i <= hi; ++i) {
        keyPath.AddItem(Page->GetPageNo(), i, count);
        TQVXPinnedNode child(index, index.GetNodePage(sessionID, ChildPageNo(i)));
        const bool deleted = child->Delete(sessionID, key, recordID, keyPath);
        child.Release();
        if (deleted) return true;
        keyPath.RemoveLastItem();
    }
    return false;
}

void TQVXBTreeNodeController::DeleteChildEntry(int32_t sessionID, TQVXKeyPath& keyPath,
                                               bool fromPrevious, const uint8_t* lowerBound) {
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t level = keyPath.Level;
    const int32_t e = keyPath.Item(level).EntryNo;
    const int32_t count = Page->GetEntryCount();
    // 1. Repair the separator that bounds the pages whose range changed.
    if (fromPrevious) {
        // The first child went to a page under another parent: this node's
        // lower bound, held by the nearest ancestor that did not descend
        // through its entry 0, becomes the key of entry 1. A node losing its
        // only entry holds nothing any more and needs no bound.
        if (e == 0 && count > 1) {
            for (int32_t i = level - 1; i >= 0; --i) {
                const TQVXKeyPathItem& item = keyPath.Item(i);
                if (item.EntryNo > 0) {
                    TQVXPinnedNode ancestor(index, index.GetNodePage(sessionID, item.PageNo));
                    ancestor->SetEntryKey(item.EntryNo, Page->GetEntry(1));
                    ancestor->SetDirty(true);
                    ancestor.Release();
                    break;
                }
            }
        }
    } else {
        // The child's entries went to its next sibling, whose lower bound is
        // now the child's: its separator (never the unused key of entry 0),
        // or the smallest key that moved.
        const uint8_t* bound = e > 0 ? Page->GetEntry(e) : lowerBound;
        if (bound) {
            int32_t i = level;
            while (i >= 0 && keyPath.Item(i).EntryNo == keyPath.Item(i).EntryCount - 1) --i;
            if (i >= 0) {
                const TQVXKeyPathItem& item = keyPath.Item(i);
                TQVXPinnedNode ancestor(index, index.GetNodePage(sessionID, item.PageNo));
                ancestor->SetEntryKey(item.EntryNo + 1, bound);
                ancestor->SetDirty(true);
                ancestor.Release();
            }
        }
    }
    // 2. Drop the entry; the page is dirty before anything may free it.
    DeleteEntryAt(e);
    Page->SetDirty(true);
    // 3. Rebalance.
    if (Page->IsRoot()) {
        if (Page->GetEntryCount() == 1) CollapseRoot(sessionID);
    } else if (IsUnderfull()) {
        TryMerge(sessionID, keyPath);
    }
}

void TQVXBTreeNodeController::CollapseRoot(int32_t sessionID) {
    TQVXBTreeIndex& index = *Page->Index;
    TQVXBTreePage& root = *Page;
    // A thin only child may itself hold a single entry: collapse until the
    // root has two entries or is a leaf (no tree has more levels than a key
    // path holds; more would follow a cycle of damaged links).
    for (int32_t levels = 0; !root.IsLeaf() && root.GetEntryCount() == 1; ++levels) {
        if (levels >= kMaxKeyPathLevels) RaiseDamagedIndexPage(root.GetPageNo(), 0);
        const int32_t childNo = ChildPageNo(0);
        TQVXPinnedNode child(index, index.GetNodePage(sessionID, childNo));
        root.CopyEntriesFrom(*child, 0, child->GetEntryCount());
        root.SetIsRoot(true);
        root.SetDirty(true);
        index.FreeNodePage(sessionID, childNo);
        child.Release();
    }
}

void TQVXBTreeNodeController::FreePages(int32_t sessionID) {
    if (Page->GetPageNo() == -1) return;
    TPathlessDescent descent(Page->GetPageNo());
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t count = Page->GetEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        TQVXPinnedNode child(index, index.GetNodePage(sessionID, ChildPageNo(i)));
        child->FreePages(sessionID);
        child.Release();
    }
    index.FreeNodePage(sessionID, Page->GetPageNo());
}

void TQVXBTreeNodeController::CheckIntegrity(int32_t sessionID, TQVXKeyPath& keyPath) {
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t pageNo = Page->GetPageNo();
    const int32_t count = Page->GetEntryCount();
    auto fail = [&](int32_t code, const char* text, int32_t entry) {
        throw EQVXException::CreateFmt(code, text, pageNo, entry);
    };
    constexpr const char* kViolated = "Index integrity violated. PageNo=%d EntryNo=%d";
    constexpr const char* kCircular =
        "Index integrity violated. Circular links. PageNo=%d EntryNo=%d";
    constexpr const char* kLink =
        "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d";
    for (int32_t i = 0; i < count; ++i) {
        if (keyPath.ContainsPage(pageNo)) fail(20032, kCircular, i);
        keyPath.AddItem(pageNo, i, count);
        TQVXPinnedNode child(index, index.GetNodePage(sessionID, ChildPageNo(i)));
        if (i > 0 && child->GetPrevPageNo() != ChildPageNo(i - 1)) fail(20033, kLink, i);
        if (i < count - 1 && child->GetNextPageNo() != ChildPageNo(i + 1)) fail(20034, kLink, i);
        child->CheckIntegrity(sessionID, keyPath);
        child.Release();
        keyPath.RemoveLastItem();
    }
    // Every separator against its neighbour and against both children it
    // divides (the first and last separators included).
    const TQVXBTreeKeyRef& keyRef = GetKeyRef();
    TQVXKeyBuffer edge(keyRef);
    for (int32_t i = 1; i < count; ++i) {
        if (i + 1 < count && keyRef.CompareKeys(GetEntry(i), GetEntry(i + 1)) > 0) {
            fail(20029, kViolated, i);
        }
        TQVXPinnedNode before(index, index.GetNodePage(sessionID, ChildPageNo(i - 1)));
        if (before->GetEntryCount() > 0) {
            before->GetLastKey(sessionID, edge.get());
            if (keyRef.CompareKeys(edge.get(), GetEntry(i)) > 0) fail(20030, kViolated, i);
        }
        before.Release();
        TQVXPinnedNode at(index, index.GetNodePage(sessionID, ChildPageNo(i)));
        if (at->GetEntryCount() > 0) {
            at->GetFirstKey(sessionID, edge.get());
            if (keyRef.CompareKeys(edge.get(), GetEntry(i)) < 0) fail(20031, kViolated, i);
        }
        at.Release();
    }
}

bool TQVXBTreeNodeController::FindEntry(int32_t sessionID, const uint8_t* key,
                                        const uint8_t* recordID, TQVXKeyPath& keyPath) {
    int32_t lo = 0, hi = 0;
    GetChildRange(key, kKindEqual, lo, hi);
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t count = Page->GetEntryCount();
    for (int32_t i = lo; i <= hi; ++i) {
        keyPath.AddItem(Page->GetPageNo(), i, count);
        TQVXPinnedNode child(index, index.GetNodePage(sessionID, ChildPageNo(i)));
        const bool found = child->FindEntry(sessionID, key, recordID, keyPath);
        child.Release();
        if (found) return true;
        keyPath.RemoveLastItem();
    }
    return false;
}

bool TQVXBTreeNodeController::GoFirst(int32_t sessionID, TQVXKeyPath& keyPath) {
    TQVXBTreeIndex& index = *Page->Index;
    keyPath.AddItem(Page->GetPageNo(), 0, Page->GetEntryCount());
    TQVXPinnedNode child(index, index.GetNodePage(sessionID, ChildPageNo(0)));
    const bool found = child->GoFirst(sessionID, keyPath);
    child.Release();
    return found;
}

bool TQVXBTreeNodeController::GoLast(int32_t sessionID, TQVXKeyPath& keyPath) {
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t count = Page->GetEntryCount();
    keyPath.AddItem(Page->GetPageNo(), count - 1, count);
    TQVXPinnedNode child(index, index.GetNodePage(sessionID, ChildPageNo(count - 1)));
    const bool found = child->GoLast(sessionID, keyPath);
    child.Release();
    return found;
}

bool TQVXBTreeNodeController::FindPosition(int32_t sessionID, bool first, const uint8_t* key,
                                           uint8_t kind, TQVXKeyPath& keyPath,
                                           TQVXRecordID* foundID) {
    int32_t lo = 0, hi = 0;
    GetChildRange(key, kind, lo, hi);
    TQVXBTreeIndex& index = *Page->Index;
    const int32_t count = Page->GetEntryCount();
    const int32_t step = first ? 1 : -1;
    for (int32_t i = first ? lo : hi; i >= lo && i <= hi; i += step) {
        keyPath.AddItem(Page->GetPageNo(), i, count);
        const int32_t childNo = ChildPageNo(i);
        index.PrefetchNodePage(childNo);
        TQVXPinnedNode child(index, index.GetNodePageOrRefuse(sessionID, childNo));
        // A cached read refused a page gives the whole search up (here or
        // below): it runs again under the lock.
        const bool refused = !child.get();
        const bool found =
            !refused && child->FindPosition(sessionID, first, key, kind, keyPath, foundID);
        child.Release();
        if (found) return true;
        keyPath.RemoveLastItem();
        if (refused || (i != (first ? hi : lo) && index.ReadRefused())) return false;
    }
    return false;
}

void TQVXBTreeNodeController::GetFirstKey(int32_t sessionID, uint8_t* key) {
    TPathlessDescent descent(Page->GetPageNo());
    TQVXBTreeIndex& index = *Page->Index;
    TQVXPinnedNode child(index, index.GetNodePage(sessionID, ChildPageNo(0)));
    child->GetFirstKey(sessionID, key);
    child.Release();
}

void TQVXBTreeNodeController::GetLastKey(int32_t sessionID, uint8_t* key) {
    TPathlessDescent descent(Page->GetPageNo());
    TQVXBTreeIndex& index = *Page->Index;
    TQVXPinnedNode child(index,
                         index.GetNodePage(sessionID, ChildPageNo(Page->GetEntryCount() - 1)));
    child->GetLastKey(sessionID, key);
    child.Release();
}

}  // namespace qvx
