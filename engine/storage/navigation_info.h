// The record every fetch passes between table data, record managers, record
// bitmaps and indexes.
#pragma once

#include <cstdint>

#include "engine/foundation/record_id.h"

namespace qvx {

// GetMode values.
constexpr uint8_t kGetCurrent = 0;
constexpr uint8_t kGetNext = 1;
constexpr uint8_t kGetPrior = 2;

// Result values.
constexpr uint8_t kNavigationOK = 0;
constexpr uint8_t kNavigationBOF = 1;
constexpr uint8_t kNavigationEOF = 2;
constexpr uint8_t kNavigationNotFound = 3;

// A test a storage-order step may apply, by one fixed-size field's stored
// bytes, to each record it reaches: a record the test says fails is passed
// over without being read. A store that cannot give such bytes ignores it, so
// a caller still tests every record it is given.
struct TQVXFieldSkip {
    int32_t FieldNo = -1;
    // The field's size in the record buffer (the bytes the test reads).
    int32_t Size = 0;
    // True when a record whose field holds `bytes` (Size of them; `null` for
    // a null field) fails; false also where the bytes cannot tell.
    bool (*Fails)(void* context, const uint8_t* bytes, int32_t size, bool null) = nullptr;
    void* Context = nullptr;
};

struct TQVXNavigationInfo {
    int32_t SessionID = -1;
    uint8_t GetMode = kGetCurrent;
    // Index to navigate by; -1 for storage order.
    int32_t IndexID = -1;
    // In: the position to move from (the record to read for the current mode);
    // out: the record found.
    TQVXRecordID RecordID;
    // Receives the record; nullptr when only the ID is wanted. An in-process
    // pointer, never stored.
    uint8_t* RecordBuffer = nullptr;
    // In: the position is before the first record; out: the fetch ran off the start.
    uint8_t AtFirst = 0;
    // In: the position is after the last record; out: the fetch ran off the end.
    uint8_t AtLast = 0;
    uint8_t Result = kNavigationOK;
    // One byte per field of the table, nonzero for a field the caller reads;
    // nullptr for every field. A store may leave a field the caller does not
    // read null in RecordBuffer (the disk store leaves its strings unread).
    const uint8_t* FieldsRead = nullptr;
    // In, for a step from a record: that record as the caller last read it,
    // or nullptr. A step through an index from a record gone from the store
    // goes on from this image's key; without it such a step ends not found.
    const uint8_t* PositionRecord = nullptr;
    // In, for a step in storage order (not for reading the current record):
    // records this test fails are stepped over; nullptr for none.
    const TQVXFieldSkip* SkipByField = nullptr;
};

}  // namespace qvx
