// Selection field by field over an index (Search Results, the report
// windows): each key field of the index,
// in the index's order, is either chosen (one value) or open (any value). The
// table is ranged on the leading run of chosen fields, the longest prefix of
// the index that the choices pin down; every chosen field after the first
// open one is checked row by row (Matches). So the rows selected are exactly
// those whose chosen fields hold the chosen values, whatever lies between
// them in the index: an open field never stands for a range of codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/data/variant.h"

namespace qvx {
class TDataSet;
class TField;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

struct TFieldChoice {
    std::string Field;
    // Open (any value) when empty.
    std::optional<Variant> Value;
};

class TFieldSelection {
  public:
    // The choices in the order of the index's fields; fields of the index
    // after the last choice are open.
    explicit TFieldSelection(std::vector<TFieldChoice> choices) : choices_(std::move(choices)) {}

    // Removes any range of the open table (on the index the choices follow)
    // and ranges it on the leading chosen fields; with the first field open,
    // the whole table stays in view. The table stands on its first row.
    void Apply(TQVXTable& table) const;
    // For a row inside the range of Apply: true when the chosen fields the
    // range does not decide hold their values (see FieldHolds).
    bool Matches(const TDataSet& row) const;
    // For a row from anywhere: true when every chosen field holds its value.
    bool Holds(const TDataSet& row) const;
    // True when the range alone decides (no chosen field after an open one).
    bool RangeDecides() const { return checkedFrom_() >= choices_.size(); }

  private:
    size_t checkedFrom_() const;
    bool HoldsFrom(const TDataSet& row, size_t first) const;

    std::vector<TFieldChoice> choices_;
};

// True when the field holds the value: integers by value, texts exactly
// without trailing blanks; null matches nothing.
bool FieldHolds(const TField& field, const Variant& value);

}  // namespace qvx::app
