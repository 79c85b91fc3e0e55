// TQVXGroupIndexOrder: lets a grouping node read a table input in the order
// of an index whose leading columns are exactly the group columns, so that
// each group comes as a run of consecutive rows and no row is held.
//
// Text group columns are never read this way: the index's collation may
// rank different texts equal and interleave them, while groups keep texts
// with different bytes apart.
//
// Invariants:
// - While started, the table's index is the serving one; Stop gives the
//   table its index back.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sql/ao_source_index.h"

namespace qvx {

class TQVXAO;

class TQVXGroupIndexOrder {
  public:
    TQVXGroupIndexOrder() = default;
    TQVXGroupIndexOrder(const TQVXGroupIndexOrder&) = delete;
    TQVXGroupIndexOrder& operator=(const TQVXGroupIndexOrder&) = delete;

    // Starts when input is a table read directly (not a copy) with such an
    // index; groupColumns are the input's column numbers.
    bool Start(TQVXAO& input, const std::vector<int32_t>& groupColumns);
    // Gives the table its index back. Never raises.
    void Stop() noexcept;
    bool Started() const { return index_.Table() != nullptr; }

  private:
    TQVXSourceIndexUse index_;
};

}  // namespace qvx
