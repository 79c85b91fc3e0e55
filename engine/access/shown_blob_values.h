// The BLOB values a dataset read of the records it shows, for the test an
// edit or delete makes of whether the record is still stored as shown
// (TQVXDataSet::RefusesChangedRecord).
//
// A BLOB's slot tells a replaced value from the one shown only once: a value
// replaced again may come back under the reference shown, because a disk
// table gives a new data item the lowest free number of its page and a
// memory table a block the handle last let go. So the value a window read
// (its memo or picture box, through a read stream) is kept as a digest with
// the record, field and reference it was read under; while the record
// still holds that reference, the value stored under it must be the one
// read.
//
// Invariant: a noted value is the last one read of its record's field (the
// latest kKept such values are kept: a grid reads the rows it draws), and
// stands for the stored value only while the record holds the noted
// reference. Values are forgotten whenever what the dataset shows is no
// longer what it read: the dataset's own post or delete of the record, a
// refresh, open and close. A value never read is never compared (the slot
// test alone holds). Values are compared by a 64-bit digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/record_id.h"

namespace qvx {

class TQVXLocalCursor;

class TQVXShownBLOBValues {
  public:
    // Notes the value of table field fieldNo of the record in buffer, read
    // now through the cursor; recordID is that record's. A value that cannot
    // be read is not noted (nor one noted before for the field).
    void Note(TQVXLocalCursor& cursor, uint8_t* buffer, const uint8_t* recordID, int32_t fieldNo);
    // Whether every value noted of the record in buffer (just read again
    // from the table, recordID its record's) under a reference the buffer
    // still holds is the value stored under it now. Read errors go to the
    // caller.
    bool StillStored(TQVXLocalCursor& cursor, uint8_t* buffer, const uint8_t* recordID);
    // Forgets what was noted of one record, or of all.
    void Forget(const uint8_t* recordID);
    void Clear() { values_.clear(); }

    static constexpr size_t kKept = 64;

  private:
    using TBytes = std::array<uint8_t, kRecordIDSize>;
    struct TValue {
        int32_t FieldNo = 0;
        TBytes RecordID{};
        TBytes Ref{};
        size_t Digest = 0;
    };
    std::vector<TValue> values_;
};

}  // namespace qvx
