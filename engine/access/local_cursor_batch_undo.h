// The records a batch update of a local cursor's current set may change, as
// they were before it, so that a batch update that fails half-way outside a
// transaction leaves the table as it found it. (Inside a transaction the
// transaction's rollback undoes it.)
//
// The images are read through the cursor before the update (its current set,
// in its order) and written back in the reverse order of the walk: each
// record's earlier image was valid together with every record before it, so
// no key or check refuses the way back. Only records whose stored image
// differs from the kept one are written.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/record_id.h"

namespace qvx {

class TQVXLocalCursor;

class TQVXBatchUpdateUndo {
  public:
    // Reads every record of the cursor's current set; the cursor's position
    // and record buffer are as they were afterwards. Raises what the fetch raises.
    explicit TQVXBatchUpdateUndo(TQVXLocalCursor& cursor);

    // Writes the kept images back over the records that changed, through a
    // cursor of the same session opened directly on the table. The update
    // walks the set in the order it was read, so only the records up to the
    // one it stopped at (lastReached) can have changed; a record outside the
    // set leaves every record to be compared. Never raises: a record that
    // cannot be put back is left as the failed update left it.
    void Restore(const TQVXRecordID& lastReached) noexcept;

  private:
    void RestoreRecord(TQVXLocalCursor& writer, size_t kept, std::vector<uint8_t>& stored);

    TQVXLocalCursor& cursor_;
    size_t imageSize_ = 0;  // RecordBufferSize
    std::vector<TQVXRecordID> keptIDs_;
    // The images one after the other, imageSize_ bytes each, in keptIDs_'
    // order: one block for the set rather than one a record.
    std::vector<uint8_t> keptImages_;
};

}  // namespace qvx
