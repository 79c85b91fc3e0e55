/*
 * Keeps the page and entry chosen on each level of a descent, and derives an order and a relative
 * position from them. AddItem appends from the root downwards, and Compare and GetFraction depend
 * on that order.
 */
#include "engine/storage/btree_key_path.h"

#include "engine/foundation/exception.h"
#include "platform/os/platform_errors.h"

namespace qvx {

// Level picks the slot while Count only grows, so both must be equal on entry for the first Count
// items to be set.
void TQVXKeyPath::AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount) {
    if (Level < 0 || Level >= kMaxKeyPathLevels) {
        throw EQVXException::CreateFmt(11660,
                                       "Error in index system: adding item to key path with "
                                       "invalid ItemNo = %d. PageNo = %d, EntryNo = %d, "
                                       "EntryCount = %d",
                                       Level, pageNo, entryNo, entryCount);
    }
    Items[static_cast<size_t>(Level)] = {pageNo, entryNo, entryCount};
    ++Level;
    ++Count;
}

// After AddItem, Level is one past the last item; LevelUp brings it back onto a set one.
int32_t TQVXKeyPath::GetLevelPageNo() const {
    if (Level < 0 || Level >= kMaxKeyPathLevels) throw ERangeError();
    return Items[static_cast<size_t>(Level)].PageNo;
}

bool TQVXKeyPath::ContainsPage(int32_t pageNo) const {
    for (int32_t i = 0; i < Count; ++i) {
        if (Item(i).PageNo == pageNo) return true;
    }
    return false;
}

int32_t TQVXKeyPath::Compare(const TQVXKeyPath& path1, const TQVXKeyPath& path2) {
    if (path1.Count != path2.Count) throw EQVXException(20051, "Invalid index key path");
    for (int32_t i = 0; i < path1.Count; ++i) {
        const TQVXKeyPathItem& a = path1.Item(i);
        const TQVXKeyPathItem& b = path2.Item(i);
        if (a.PageNo != b.PageNo) throw EQVXException(20052, "Invalid index key path");
        // Below the first differing entry the paths lead to different pages, so the walk has to
        // end here.
        if (a.EntryNo != b.EntryNo) return a.EntryNo < b.EntryNo ? -1 : 1;
    }
    return 0;
}

double TQVXKeyPath::GetFraction() const {
    // Long double keeps the product of the level sizes exact far past 2^53.
    long double b = 1;
    long double c = 0;
    // Works from the leaf up: entry 1 of 4, then entry 2 of 10, gives (2 + 1 * 10) / 40 = 0.3.
    for (int32_t i = Count - 1; i >= 0; --i) {
        c += static_cast<long double>(Item(i).EntryNo) * b;
        b *= Item(i).EntryCount;
    }
    return b == 0 ? 0.0 : static_cast<double>(c / b);
}

void TQVXKeyPath::Assign(const TQVXKeyPath& source) {
    Count = source.Count;
    Level = source.Level;
    for (int32_t i = 0; i < Count && i < kMaxKeyPathLevels; ++i) Item(i) = source.Item(i);
}

}  // namespace qvx
