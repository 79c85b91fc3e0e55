// TQVXRecordComparison: tells new rows from rows seen before (DISTINCT). A
// row is the join of its columns' values in the form GetHash covers (base
// type and hashed bytes, or a null marker); two rows are the same when
// those bytes are. The row's hash only finds candidates in a flat table, the
// bytes decide, so two different rows that hash alike both stay. The bytes
// of every new row are kept for as long as the comparison lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/ao_row_buffer.h"

namespace qvx {

class TQVXVariant;

class TQVXRecordComparison {
  public:
    TQVXRecordComparison(int32_t columnCount, int64_t expectedRows);

    // 11661 "Invalid item number - ItemNo = %d, ItemCount = %d" for a column
    // outside 0 .. count-1.
    void SetColumnHash(const TQVXVariant& value, int32_t column);
    // Joins the values given since the last row and hashes them.
    void ComputeRowHash();
    // True when the row (as ComputeRowHash joined it) was not seen before;
    // it is then kept.
    bool AddRow();

  private:
    int32_t columnCount_;
    // The values of the current row: per column its base type and hashed
    // bytes, or a null marker.
    std::vector<std::string> columnBytes_;
    std::string row_;
    uint64_t rowHash_ = 0;
    // The distinct rows seen.
    TQVXRowKeyIndex rows_;
    int32_t rowCount_ = 0;
};

}  // namespace qvx
