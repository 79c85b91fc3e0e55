// TQVXRowBuffer: the rows of a child node held in memory, and the lookup
// keys built from values. A join holds its inner side this way, a grouping
// node its input.
//
// Only the columns read above the child are held (its columns not hidden);
// the others read as null. Values are copied into one growing byte block
// (each a cell of type, size and place), so holding a row allocates nothing
// of its own and freeing the rows frees a few blocks; a BLOB value keeps its
// own copy (it travels with its whole block).
//
// Invariants:
// - Every row has one cell per held column; a null keeps its type.
// - A value read (Read) points into the buffer: it stays valid until the
//   buffer is loaded again or cleared.
// - Keys: numbers by value (1 and 1.0 give the same key, -0 and 0 too),
//   other values by type and text, length-prefixed so that no two lists
//   of values give the same key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/variant.h"

namespace qvx {

class TQVXAO;

// The value of an integer type (int8 .. uint32) read from its stored bytes;
// false for any other type or a null.
bool ReadStoredInteger(const TQVXVariant& value, int64_t& out);

// Appends the value to key; a null appends a null marker when nullsMatch,
// else nothing, and returns false.
bool AppendLookupKey(std::string& key, const TQVXVariant& value, bool nullsMatch);

class TQVXRowBuffer {
  public:
    // Reads every row of the child from its first.
    void Load(TQVXAO& child);
    void Clear() noexcept;
    int32_t Count() const { return count_; }
    // Points value at the held value of the child column (null for a column
    // not held); the bytes stay the buffer's.
    void Read(int32_t row, int32_t column, TQVXVariant& value) const;

  private:
    struct TCell {
        uint64_t Offset = 0;  // in bytes_, or the number of a BLOB in blobs_
        int32_t Size = 0;     // 0: null
        uint8_t Type = 0;
        bool Blob = false;
    };
    void Hold(const TQVXVariant& value, TCell& cell);

    int32_t count_ = 0;
    // slot_[column]: the cell's place in a row, -1 when not held.
    std::vector<int32_t> slot_;
    int32_t held_ = 0;
    std::vector<TCell> cells_;      // count_ x held_
    std::vector<uint64_t> bytes_;   // values, each from an 8-byte boundary
    std::vector<std::unique_ptr<TQVXVariant>> blobs_;
};

// The rows of a held side gathered by a lookup key: a flat open-addressing
// table of the distinct keys, each leading a chain of its rows in row order.
// Keys are the bytes AppendLookupKey gives; a row without a key (a null in
// a key column) is in no chain.
class TQVXRowKeyIndex {
  public:
    // Starts an empty table sized for about rows rows. Rows are added at
    // most once each and in ascending order (gaps allowed), so that a chain
    // lists its rows ascending; the table grows as needed.
    void Reset(int32_t rows);
    void Add(int32_t row, std::string_view key) { Add(row, key, Hash(key)); }
    // The first row of the key's chain, or -1.
    int32_t Find(std::string_view key) const { return Find(key, Hash(key)); }
    // The same with the key's Hash given.
    void Add(int32_t row, std::string_view key, uint64_t hash);
    int32_t Find(std::string_view key, uint64_t hash) const;
    static uint64_t Hash(std::string_view key);
    // The next row of the chain, or -1.
    int32_t NextInChain(int32_t row) const { return next_[static_cast<size_t>(row)]; }
    void Clear() noexcept;

  private:
    std::string_view KeyOf(int32_t row) const;
    size_t Probe(std::string_view key, uint64_t hash) const;
    void Grow();

    std::vector<int32_t> slots_;    // first row of a key, -1 empty
    std::vector<int32_t> last_;     // per slot, the last row of its chain
    std::vector<int32_t> next_;     // per row
    std::vector<uint64_t> hashes_;  // per row
    struct TKeyPlace {
        uint64_t Offset = 0;
        uint32_t Length = 0;
    };
    std::vector<TKeyPlace> keyAt_;  // per row, in keys_
    std::string keys_;
    size_t mask_ = 0;
    size_t distinct_ = 0;
};

}  // namespace qvx
