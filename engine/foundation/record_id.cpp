/*
 * Converts record IDs between their stored bytes, the struct and a 48-bit number, and orders and
 * searches arrays of them. CompareItems is the one ordering behind both Sort and BinarySearch, so
 * changing a compare mode after Sort leaves an order the search cannot rely on. IndexOf chooses
 * between that search and a plain scan.
 */
#include "engine/foundation/record_id.h"

#include <utility>

#include "engine/foundation/exception.h"
#include "platform/os/little_endian.h"

namespace qvx {

TQVXRecordID ReadRecordID(const void* stored) {
    const auto* p = static_cast<const uint8_t*>(stored);
    return {le::GetI32(p), le::GetU16(p + 4)};
}

void WriteRecordID(void* stored, const TQVXRecordID& id) {
    auto* p = static_cast<uint8_t*>(stored);
    le::PutI32(p, id.PageNo);
    le::PutU16(p + 4, id.PageItemNo);
}

uint64_t RecordIDAsUInt48(const TQVXRecordID& id) {
    // The page number passes through uint32_t so that a negative one does not spread its sign into
    // the item bits: page -1, item 2 gives 0x2FFFFFFFF.
    return static_cast<uint64_t>(static_cast<uint32_t>(id.PageNo)) |
           (static_cast<uint64_t>(id.PageItemNo) << 32);
}

TQVXRecordID RecordIDFromUInt48(uint64_t value) {
    return {static_cast<int32_t>(static_cast<uint32_t>(value)), static_cast<uint16_t>(value >> 32)};
}

namespace {

template <class T>
int Sign(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// CompareByPageOnly wins when both modes are set. As integers the item number weighs more: page 1,
// item 2 sorts after page 2, item 1, while the default order puts it first.
int TQVXRecordIDArray::CompareItems(const TQVXRecordID& a, const TQVXRecordID& b) const {
    if (CompareByPageOnly) return Sign(a.PageNo, b.PageNo);
    if (CompareAsInteger) return Sign(RecordIDAsUInt48(a), RecordIDAsUInt48(b));
    const int byPage = Sign(a.PageNo, b.PageNo);
    return byPage != 0 ? byPage : Sign(a.PageItemNo, b.PageItemNo);
}

int32_t TQVXRecordIDArray::BinarySearch(const TQVXRecordID& id) const {
    int32_t lo = 0;
    int32_t hi = Count() - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = CompareItems((*this)[mid], id);
        // Among equal elements this need not be the lowest position: three IDs of one page under
        // CompareByPageOnly give position 1.
        if (c == 0) return mid;
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -1;
}

void TQVXRecordIDArray::Sort() {
    if (Count() > 1) QuickSort(0, Count() - 1);
    Sorted = true;
}

// Quicksort around the middle element. The smaller part is sorted by recursion
// and the larger one by the loop, so the depth stays logarithmic.
void TQVXRecordIDArray::QuickSort(int32_t lo, int32_t hi) {
    TQVXRecordID* items = Items();
    while (lo < hi) {
        // A copy, because the swaps below can move the middle element.
        const TQVXRecordID pivot = items[lo + (hi - lo) / 2];
        int32_t i = lo;
        int32_t j = hi;
        do {
            while (CompareItems(items[i], pivot) < 0 && i < hi) ++i;
            while (CompareItems(items[j], pivot) > 0 && j > 0) --j;
            if (i <= j) {
                std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // With a consistent ordering the first pass always swaps and moves j below hi. A j still
        // at hi would mean sorting the same range again without end.
        if (lo < j && j == hi) {
            throw EQVXException::CreateFmt(11329,
                                           "Sorting error in TQVXRecordIDArray: Hi = %d, Lo = "
                                           "%d, iHi = %d, iLo = %d, ItemCount = %d",
                                           j, i, hi, lo, Count());
        }
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(lo, j);
            lo = i;
        } else {
            if (i < hi) QuickSort(i, hi);
            hi = j;
        }
    }
}

int32_t TQVXRecordIDArray::IndexOf(const TQVXRecordID& id) const {
    if (Sorted && Count() > 10) return BinarySearch(id);
    const TQVXRecordID* items = Items();
    for (int32_t i = 0; i < Count(); ++i) {
        if (items[i] == id) return i;
    }
    return -1;
}

}  // namespace qvx
