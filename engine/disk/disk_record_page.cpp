#include "engine/disk/disk_record_page.h"

#include <bit>
#include <cstring>

namespace qvx {

void TQVXRecordPageView::Format() const {
    std::memset(Data, 0xFF, static_cast<size_t>(Layout.SlotBitmapSize));
}

void TQVXRecordPageView::MarkSlotUsed(int32_t slot) const {
    Data[slot >> 3] &= static_cast<uint8_t>(~(1u << (slot & 7)));
}

void TQVXRecordPageView::MarkSlotFree(int32_t slot) const {
    Data[slot >> 3] |= static_cast<uint8_t>(1u << (slot & 7));
}

int32_t TQVXRecordPageView::NextUsedSlot(int32_t slot) const {
    for (int32_t i = slot < -1 ? 0 : slot + 1; i < Layout.RecordsPerPage; ++i) {
        // A byte of eight free slots is passed whole.
        if ((i & 7) == 0 && Data[i >> 3] == 0xFF) {
            i += 7;
            continue;
        }
        if (!IsSlotFree(i)) return i;
    }
    return -1;
}

int32_t TQVXRecordPageView::PriorUsedSlot(int32_t slot) const {
    for (int32_t i = slot > Layout.RecordsPerPage ? Layout.RecordsPerPage - 1 : slot - 1; i >= 0;
         --i)
        if (!IsSlotFree(i)) return i;
    return -1;
}

int32_t TQVXRecordPageView::FirstFreeSlot() const {
    // A byte of eight used slots is passed whole; in the first other byte
    // the lowest set bit is the slot (bits past the last slot are not slots).
    const int32_t bytes = (Layout.RecordsPerPage + 7) >> 3;
    for (int32_t b = 0; b < bytes; ++b) {
        if (Data[b] == 0) continue;
        const int32_t slot = (b << 3) + std::countr_zero(static_cast<unsigned>(Data[b]));
        return slot < Layout.RecordsPerPage ? slot : -1;
    }
    return -1;
}

int32_t TQVXRecordPageView::UsedSlotsUpTo(int32_t slot) const {
    int32_t used = 0;
    for (int32_t i = 0; i <= slot && i < Layout.RecordsPerPage; ++i)
        if (!IsSlotFree(i)) ++used;
    return used;
}

int32_t TQVXRecordPageView::NthUsedSlot(int32_t n) const {
    if (n < 0) return -1;
    for (int32_t i = 0; i < Layout.RecordsPerPage; ++i)
        if (!IsSlotFree(i) && n-- == 0) return i;
    return -1;
}

}  // namespace qvx
