// The record ID every table engine addresses records by, and the array of
// record IDs that the record bitmap keeps sorted and searches.
#pragma once

#include <compare>
#include <cstdint>

#include "engine/foundation/growable_array.h"

namespace qvx {

// Stored as 6 bytes: int32 page number, then uint16 item number within the page.
struct TQVXRecordID {
    int32_t PageNo = 0;
    uint16_t PageItemNo = 0;

    friend bool operator==(const TQVXRecordID&, const TQVXRecordID&) = default;
};

constexpr int kRecordIDSize = 6;

TQVXRecordID ReadRecordID(const void* stored);
void WriteRecordID(void* stored, const TQVXRecordID& id);
// The six stored bytes as one little-endian unsigned 48-bit number: the item
// number is the high part.
uint64_t RecordIDAsUInt48(const TQVXRecordID& id);
TQVXRecordID RecordIDFromUInt48(uint64_t value);

class TQVXRecordIDArray : public TQVXGrowableArray<TQVXRecordID, int32_t, int32_t> {
  public:
    // Starts with initialSize zero IDs and Sorted set.
    TQVXRecordIDArray(int32_t initialSize, int32_t initialStep, int32_t maxStep)
        : TQVXGrowableArray(initialSize, initialStep, maxStep) {}

    void Append(const TQVXRecordID& id) { AppendValue(id); }
    // Later IDs move up one place; a position at or past the end appends.
    void Insert(int32_t position, const TQVXRecordID& id) { InsertAt(position, id); }
    void Delete(int32_t position) { DeleteAt(position); }

    // -1, 0 or 1 in the array's compare mode: by page number alone
    // (CompareByPageOnly), as one unsigned 48-bit number (CompareAsInteger), or
    // by page number (signed) and then item number (unsigned).
    int CompareItems(const TQVXRecordID& a, const TQVXRecordID& b) const;
    // Position of an element equal in the compare mode, or -1; the array must be sorted.
    int32_t BinarySearch(const TQVXRecordID& id) const;
    // Sorts in the compare mode and sets Sorted.
    void Sort();
    // Binary search when Sorted and more than 10 IDs; else the first ID with
    // equal page and item number.
    int32_t IndexOf(const TQVXRecordID& id) const;

    // Whether the IDs are in ascending order of the compare mode. Set by the
    // constructor and Sort; the owner clears it when it breaks the order.
    bool Sorted = true;
    bool CompareByPageOnly = false;
    bool CompareAsInteger = false;
    // Kept here for the record bitmap's own ordering test; the array never uses it.
    TQVXRecordID LastRecordID;

  private:
    void QuickSort(int32_t lo, int32_t hi);
};

}  // namespace qvx
