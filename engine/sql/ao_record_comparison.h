// TQVXRecordComparison: tells new rows from rows seen before (DISTINCT). A
// row is hashed as its column hashes are (TQVXVariant::GetHash, then CRC-32
// of the column hashes from the row-hash seed); rows with the same row hash
// are then compared value by value, so two different rows that hash alike
// both stay. The values of every new row are kept (in the stored form the
// hash covers) for as long as the comparison lives.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvx {

class TQVXVariant;

class TQVXRecordComparison {
  public:
    TQVXRecordComparison(int32_t columnCount, int64_t expectedRows);

    // 11661 "Invalid item number - ItemNo = %d, ItemCount = %d" for a column
    // outside 0 .. count-1.
    void SetColumnHash(const TQVXVariant& value, int32_t column);
    void ComputeRowHash();
    // True when the row (the values given since the last call) was not seen
    // before; it is then kept.
    bool AddRow();
    uint32_t RowHash() const { return rowHash_; }

  private:
    int32_t columnCount_;
    uint32_t rowHash_ = 0;
    std::vector<uint32_t> columnHashes_;
    // The values of the current row: per column its base type and hashed
    // bytes, or a null marker.
    std::vector<std::string> columnBytes_;
    // Row hash -> the rows of that hash (their columns' bytes joined).
    std::unordered_multimap<uint32_t, std::string> rows_;
};

}  // namespace qvx
