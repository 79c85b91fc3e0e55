// TQVXJoinIndexSeek: finds the inner rows of a key join's outer row through
// an index of the inner table, by a range on the index's first column set
// on the table's cursor for each outer row, instead of holding the inner
// side in memory. Used when the inner side is a table read directly (not a
// copy), an index of it is led by one of its key columns, and it holds at
// least kMinRowsPerOuterRow times the driving side's rows; FULL joins keep
// their inner side in memory (their unmatched inner rows are read at the
// end).
//
// The range narrows the rows to those whose first index column compares
// equal to the outer value as the index converts and collates it; the join
// still checks every key exactly and the rest of its ON condition.
//
// Invariants:
// - While started, the table's index is the serving one and its range is
//   the current outer row's; Stop gives the table its index back and lifts
//   the range, so between runs only the leaf's own condition stays on the
//   cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/ao_source_index.h"

namespace qvx {

class TQVXAO;
class TQVXVariant;

class TQVXJoinIndexSeek {
  public:
    static constexpr int64_t kMinRowsPerOuterRow = 8;

    TQVXJoinIndexSeek() = default;
    TQVXJoinIndexSeek(const TQVXJoinIndexSeek&) = delete;
    TQVXJoinIndexSeek& operator=(const TQVXJoinIndexSeek&) = delete;

    // Starts seeking when the inner side qualifies (see above); keys are the
    // child column numbers of the key pairs on each side, in pair order.
    // *pair: the pair whose inner column leads the index.
    bool Start(TQVXAO& outer, const std::vector<int32_t>& outerKeys, TQVXAO& inner,
               const std::vector<int32_t>& innerKeys, int32_t* pair);
    // Limits the inner table to the rows whose leading index column equals
    // value (never null); the caller then reads the inner side from its first row.
    void Seek(const TQVXVariant& value);
    // Lifts the range and gives the table its index back. Never raises.
    void Stop() noexcept;
    bool Started() const { return index_.Table() != nullptr; }

  private:
    TQVXSourceIndexUse index_;
};

}  // namespace qvx
