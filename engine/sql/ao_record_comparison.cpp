/*
 * Turns each row into one byte string and remembers the strings met so far, which is how repeats
 * are recognised. For each row SetColumnHash fills the column slots, ComputeRowHash joins them in
 * column order, and AddRow looks the result up. A slot that is not set again keeps the bytes of
 * the row before.
 */
#include "engine/sql/ao_record_comparison.h"

#include "engine/foundation/exception.h"
#include "engine/foundation/variant.h"
#include "platform/os/little_endian.h"

namespace qvx {

TQVXRecordComparison::TQVXRecordComparison(int32_t columnCount, int64_t expectedRows)
    : columnCount_(columnCount),
      columnBytes_(static_cast<size_t>(columnCount)) {
    // The estimate is only a starting size, held between 100 and 65536: a million expected rows
    // reserve 65536.
    const int64_t rows = expectedRows < 100 ? 100 : expectedRows;
    rows_.Reset(static_cast<int32_t>(rows > 65536 ? 65536 : rows));
}

void TQVXRecordComparison::SetColumnHash(const TQVXVariant& value, int32_t column) {
    if (column < 0 || column >= columnCount_)
        throw EQVXException::CreateFmt(11661, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       column, columnCount_);
    std::string& bytes = columnBytes_[static_cast<size_t>(column)];
    bytes.clear();
    if (value.IsNull()) {
        bytes.push_back('\0');
        return;
    }
    const std::string_view hashed = value.HashedBytes();
    bytes.push_back('\1');
    bytes.push_back(static_cast<char>(value.BaseType));
    // The length marks where a value ends, so bytes inside one value cannot pass for the start of
    // the next column.
    uint8_t length[4];
    le::PutU32(length, static_cast<uint32_t>(hashed.size()));
    bytes.append(reinterpret_cast<const char*>(length), 4);
    bytes.append(hashed);
}

void TQVXRecordComparison::ComputeRowHash() {
    row_.clear();
    for (const std::string& bytes : columnBytes_) row_ += bytes;
    rowHash_ = TQVXRowKeyIndex::Hash(row_);
}

bool TQVXRecordComparison::AddRow() {
    // Equal hashes are only candidates: the bytes decide.
    if (rows_.Find(row_, rowHash_) >= 0) return false;
    rows_.Add(rowCount_++, row_, rowHash_);
    return true;
}

}  // namespace qvx
