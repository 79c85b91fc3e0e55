// The table a leaf reads directly, and lending that table another index for
// a while: a join searching it (ao_join_index_seek.h) and a grouping reading
// it in group order (ao_group_by_ordered.h) set the index they need and give
// the old one back when they are done.
#pragma once

#include <string>

namespace qvx {

class TQVXAO;
class TQVXTable;

// The table when node is a leaf whose result is its source, read as it is
// (not a copy, nothing projected); else nullptr.
TQVXTable* DirectLeafTable(TQVXAO& node);

class TQVXSourceIndexUse {
  public:
    TQVXSourceIndexUse() = default;
    TQVXSourceIndexUse(const TQVXSourceIndexUse&) = delete;
    TQVXSourceIndexUse& operator=(const TQVXSourceIndexUse&) = delete;

    // Makes index the table's index, keeping the one it had.
    void Use(TQVXTable& table, const std::string& index);
    // Gives the table its index back. Never raises.
    void GiveBack() noexcept;
    TQVXTable* Table() const { return table_; }

  private:
    TQVXTable* table_ = nullptr;
    std::string savedIndexName_;
};

}  // namespace qvx
