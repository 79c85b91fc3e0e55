#include "engine/sql/ao_record_comparison.h"

#include "engine/cipher/checksums.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/variant.h"
#include "platform/os/little_endian.h"

namespace qvx {

TQVXRecordComparison::TQVXRecordComparison(int32_t columnCount, int64_t expectedRows)
    : columnCount_(columnCount),
      columnHashes_(static_cast<size_t>(columnCount), 0),
      columnBytes_(static_cast<size_t>(columnCount)) {
    const int64_t buckets = expectedRows < 100 ? 100 : expectedRows;
    rows_.reserve(static_cast<size_t>(buckets > 1000000 ? 1000000 : buckets));
}

void TQVXRecordComparison::SetColumnHash(const TQVXVariant& value, int32_t column) {
    if (column < 0 || column >= columnCount_)
        throw EQVXException::CreateFmt(11661, "Invalid item number - ItemNo = %d, ItemCount = %d",
                                       column, columnCount_);
    columnHashes_[static_cast<size_t>(column)] = value.GetHash();
    std::string& bytes = columnBytes_[static_cast<size_t>(column)];
    bytes.clear();
    if (value.IsNull()) {
        bytes.push_back('\0');
        return;
    }
    const std::string_view hashed = value.HashedBytes();
    bytes.push_back('\1');
    bytes.push_back(static_cast<char>(value.BaseType));
    uint8_t length[4];
    le::PutU32(length, static_cast<uint32_t>(hashed.size()));
    bytes.append(reinterpret_cast<const char*>(length), 4);
    bytes.append(hashed);
}

void TQVXRecordComparison::ComputeRowHash() {
    std::vector<uint8_t> words(columnHashes_.size() * 4);
    for (size_t i = 0; i < columnHashes_.size(); ++i) le::PutU32(&words[i * 4], columnHashes_[i]);
    rowHash_ = UpdateCRC32(kRowHashStart, words.data(), static_cast<int32_t>(words.size()));
}

bool TQVXRecordComparison::AddRow() {
    std::string row;
    for (const std::string& bytes : columnBytes_) row += bytes;
    // Equal hashes are only candidates: the values decide.
    auto [first, last] = rows_.equal_range(rowHash_);
    for (auto it = first; it != last; ++it)
        if (it->second == row) return false;
    rows_.emplace(rowHash_, std::move(row));
    return true;
}

}  // namespace qvx
