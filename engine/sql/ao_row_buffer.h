// TQVXRowBuffer: the rows of a child node held in memory (deep copies of
// the values), and the lookup keys built from values. A join holds its
// inner side this way, a grouping node its input.
//
// Invariants:
// - Every row has one value per column of the child; columns a
//   materialised non-leaf child no longer keeps (hidden ones) stay null.
// - Keys: numbers by value (1 and 1.0 give the same key, -0 and 0 too),
//   other values by type and text, length-prefixed so that no two lists
//   of values give the same key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/variant.h"

namespace qvx {

class TQVXAO;

// Appends the value to key; a null appends a null marker when nullsMatch,
// else nothing, and returns false.
bool AppendLookupKey(std::string& key, const TQVXVariant& value, bool nullsMatch);

class TQVXRowBuffer {
  public:
    using TRow = std::vector<std::unique_ptr<TQVXVariant>>;

    // Reads every row of the child from its first.
    void Load(TQVXAO& child);
    void Clear() { rows_.clear(); }
    int32_t Count() const { return static_cast<int32_t>(rows_.size()); }
    const TQVXVariant& Value(int32_t row, int32_t column) const {
        return *rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
    }

  private:
    std::vector<TRow> rows_;
};

}  // namespace qvx
