// The data area of a shared record page (page type 12): a slot bitmap of
// ceil(RecordsPerPage / 8) bytes (bit i, least significant first: 1 = slot i
// free, 0 = used; a new page is all 0xFF), then RecordsPerPage slots of one
// disk record image each. Bits past RecordsPerPage are never read, so a
// damaged bitmap can name no slot outside the page.
#pragma once

#include <cstdint>

#include "engine/disk/disk_record_image.h"

namespace qvx {

class TQVXRecordPageView {
  public:
    // REQUIRES: data holds layout.PageDataSize bytes and the layout is of
    // shared pages (its slots fit the data area).
    TQVXRecordPageView(uint8_t* data, const TQVXDiskRecordLayout& layout)
        : Data(data), Layout(layout) {}

    // Every slot free.
    void Format() const;
    bool IsSlotFree(int32_t slot) const { return (Data[slot >> 3] >> (slot & 7)) & 1; }
    void MarkSlotUsed(int32_t slot) const;
    void MarkSlotFree(int32_t slot) const;
    uint8_t* Slot(int32_t slot) const { return Data + Layout.SlotOffset(slot); }

    // Used slots in slot order; -1 when none.
    int32_t FirstUsedSlot() const { return NextUsedSlot(-1); }
    int32_t LastUsedSlot() const { return PriorUsedSlot(Layout.RecordsPerPage); }
    // The first used slot after / the last used slot before `slot`.
    int32_t NextUsedSlot(int32_t slot) const;
    int32_t PriorUsedSlot(int32_t slot) const;
    int32_t FirstFreeSlot() const;
    // Used slots among 0 .. slot.
    int32_t UsedSlotsUpTo(int32_t slot) const;
    int32_t UsedSlotCount() const { return UsedSlotsUpTo(Layout.RecordsPerPage - 1); }
    // The slot of the 0-based n-th used slot; -1 when the page has fewer.
    int32_t NthUsedSlot(int32_t n) const;

  private:
    uint8_t* Data;
    const TQVXDiskRecordLayout& Layout;
};

}  // namespace qvx
