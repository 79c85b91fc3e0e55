// TQVXRowBuffer: reading a child's rows into memory; lookup keys and the
// key index over held rows.
#include "engine/sql/ao_row_buffer.h"

#include <cstring>
#include <functional>

#include "engine/foundation/types.h"
#include "engine/sql/ao_base.h"
#include "engine/sql/ao_table.h"

namespace qvx {

// The stored type decides width and sign. When the value holds fewer bytes than its type needs,
// the result is false and out is left untouched.
bool ReadStoredInteger(const TQVXVariant& value, int64_t& out) {
    if (value.IsNull()) return false;
    const auto* data = static_cast<const unsigned char*>(value.Data);
    auto read = [&](auto typed) {
        if (value.DataSize < static_cast<int32_t>(sizeof typed)) return false;
        // Copied rather than cast, so the stored bytes need no alignment.
        std::memcpy(&typed, data, sizeof typed);
        out = static_cast<int64_t>(typed);
        return true;
    };
    switch (value.BaseType) {
        case bftInt8: return read(int8_t{});
        case bftInt16: return read(int16_t{});
        case bftInt32: return read(int32_t{});
        case bftInt64: return read(int64_t{});
        case bftUInt8: return read(uint8_t{});
        case bftUInt16: return read(uint16_t{});
        case bftUInt32: return read(uint32_t{});
        default: return false;
    }
}

// The result tells whether the value was not null, not whether something was appended: with
// nullsMatch a null adds 'z' and still returns false.
bool AppendLookupKey(std::string& key, const TQVXVariant& value, bool nullsMatch) {
    if (value.IsNull()) {
        if (nullsMatch) key.push_back('z');
        return false;
    }
    if (value.IsNumeric()) {
        int64_t integer = 0;
        // Every number is keyed as a double, which is what lets an integer 1 and a floating 1.0
        // meet.
        double d = ReadStoredInteger(value, integer) ? static_cast<double>(integer)
                                                     : value.GetAsDouble();
        // Looks idle but is not: -0 compares equal to 0 and is replaced by +0, whose bytes differ.
        if (d == 0) d = 0;
        char bytes[sizeof d];
        std::memcpy(bytes, &d, sizeof d);
        key.push_back('n');
        key.append(bytes, sizeof bytes);
        return true;
    }
    const std::string text = value.GetAsString();
    key.push_back('t');
    // The text "ab" becomes 't', the type byte, then "2:ab". The length keeps the pair "a", "bc"
    // apart from "ab", "c".
    key.push_back(static_cast<char>(value.BaseType));
    key.append(std::to_string(text.size()));
    key.push_back(':');
    key.append(text);
    return true;
}

// ---------------------------------------------------------------- rows

void TQVXRowBuffer::Clear() noexcept {
    count_ = 0;
    cells_.clear();
    bytes_.clear();
    blobs_.clear();
}

// The type is set before the null test so that Read can give a null its type. A value of zero
// bytes also ends with Size 0 and therefore reads back as null.
void TQVXRowBuffer::Hold(const TQVXVariant& value, TCell& cell) {
    cell.Type = value.BaseType;
    cell.Size = 0;
    cell.Blob = false;
    if (value.IsNull()) return;
    if (value.IsBLOB()) {
        auto copy = std::make_unique<TQVXVariant>();
        copy->Assign(value, true);
        cell.Blob = true;
        cell.Offset = blobs_.size();
        // Only marks the cell as not null; the real size stays with the copy in blobs_.
        cell.Size = 1;
        blobs_.push_back(std::move(copy));
        return;
    }
    const auto size = static_cast<size_t>(value.DataSize);
    // Counts 8-byte words, not bytes, as bytes_ is a vector of uint64_t.
    cell.Offset = bytes_.size();
    cell.Size = value.DataSize;
    // Rounded up to whole words: 12 bytes take (12 + 7) / 8 = 2.
    bytes_.resize(bytes_.size() + (size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    std::memcpy(bytes_.data() + cell.Offset, value.Data, size);
}

// Hidden is looked at once, before the first row, so a column unhidden later reads as null until
// the next Load. Rows are counted even when no column is held.
void TQVXRowBuffer::Load(TQVXAO& child) {
    Clear();
    const int32_t count = child.ColumnCount();
    // The columns read above the child are unhidden in it as they are
    // resolved or bound; a copied sub-query read by a join unhides them all.
    slot_.assign(static_cast<size_t>(count), -1);
    held_ = 0;
    for (int32_t c = 0; c < count; ++c)
        if (!child.Column(c).Hidden) slot_[static_cast<size_t>(c)] = held_++;
    TQVXVariant value;
    for (child.ResultFirst(); !child.ResultEof(); child.ResultNext()) {
        const size_t base = cells_.size();
        // The row's cells are made before any Hold call, which grows only bytes_ and blobs_, so
        // the cell reference passed to it stays valid.
        cells_.resize(base + static_cast<size_t>(held_));
        for (int32_t c = 0; c < count; ++c) {
            const int32_t slot = slot_[static_cast<size_t>(c)];
            if (slot < 0) continue;
            child.GetFieldValue(value, c, true);
            Hold(value, cells_[base + static_cast<size_t>(slot)]);
        }
        ++count_;
    }
}

// The column is checked but the row is not: it must be from 0 to Count() - 1.
void TQVXRowBuffer::Read(int32_t row, int32_t column, TQVXVariant& value) const {
    const int32_t slot =
        column >= 0 && static_cast<size_t>(column) < slot_.size() ? slot_[static_cast<size_t>(column)] : -1;
    if (slot < 0) {
        value.Clear(0);
        return;
    }
    // Rows lie one after another: with 3 held columns, row 2 and slot 1 give cell 2 * 3 + 1 = 7.
    const TCell& cell =
        cells_[static_cast<size_t>(row) * static_cast<size_t>(held_) + static_cast<size_t>(slot)];
    if (cell.Size == 0) {
        value.Clear(cell.Type);
    } else if (cell.Blob) {
        value.Assign(*blobs_[cell.Offset], false);
    } else {
        value.SetData(const_cast<uint64_t*>(bytes_.data() + cell.Offset), cell.Size, cell.Type,
                      false, false);
    }
}

// ---------------------------------------------------------------- key index

uint64_t TQVXRowKeyIndex::Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::string_view TQVXRowKeyIndex::KeyOf(int32_t row) const {
    const TKeyPlace& place = keyAt_[static_cast<size_t>(row)];
    return std::string_view(keys_).substr(place.Offset, place.Length);
}

// Moves one entry per distinct key, placed by its stored hash. No keys are compared, since those
// in the table already differ, and next_ stays as it is because chains link row numbers, not
// slots.
void TQVXRowKeyIndex::Grow() {
    const size_t capacity = slots_.size() * 2;
    std::vector<int32_t> slots(capacity, -1);
    std::vector<int32_t> last(capacity, -1);
    mask_ = capacity - 1;
    for (size_t old = 0; old < slots_.size(); ++old) {
        const int32_t first = slots_[old];
        if (first < 0) continue;
        size_t at = static_cast<size_t>(hashes_[static_cast<size_t>(first)]) & mask_;
        while (slots[at] >= 0) at = (at + 1) & mask_;
        slots[at] = first;
        last[at] = last_[old];
    }
    slots_ = std::move(slots);
    last_ = std::move(last);
}

void TQVXRowKeyIndex::Clear() noexcept {
    slots_.clear();
    last_.clear();
    next_.clear();
    hashes_.clear();
    keyAt_.clear();
    keys_.clear();
    mask_ = 0;
    distinct_ = 0;
}

void TQVXRowKeyIndex::Reset(int32_t rows) {
    Clear();
    // A power of two, so that mask_ can replace a division. For 20 rows it goes 16, 32, 64, the
    // first that is not below 40.
    size_t capacity = 16;
    while (capacity < static_cast<size_t>(rows) * 2) capacity *= 2;
    slots_.assign(capacity, -1);
    last_.assign(capacity, -1);
    mask_ = capacity - 1;
    next_.reserve(static_cast<size_t>(rows));
    hashes_.reserve(static_cast<size_t>(rows));
    keyAt_.reserve(static_cast<size_t>(rows));
}

// Gives the slot holding the key or the empty slot where it belongs. The table must not be empty;
// the loop ends because Add keeps at least half the slots free.
size_t TQVXRowKeyIndex::Probe(std::string_view key, uint64_t hash) const {
    size_t at = static_cast<size_t>(hash) & mask_;
    for (;;) {
        const int32_t first = slots_[at];
        if (first < 0) return at;
        if (hashes_[static_cast<size_t>(first)] == hash && KeyOf(first) == key) return at;
        at = (at + 1) & mask_;
    }
}

// Rows 0, 2 and 5 with one key give slots_ 0, next_[0] = 2, next_[2] = 5 and last_ 5. Keeping the
// last row lets a row join its chain without walking it.
void TQVXRowKeyIndex::Add(int32_t row, std::string_view key, uint64_t hash) {
    if (slots_.empty()) Reset(0);
    const auto r = static_cast<size_t>(row);
    if (r >= next_.size()) {
        // Rows skipped by the caller get an entry too, with no successor, and no slot leads to
        // them.
        next_.resize(r + 1, -1);
        hashes_.resize(r + 1, 0);
        keyAt_.resize(r + 1);
    }
    hashes_[r] = hash;
    // An offset, not a pointer, since appending to keys_ may move its bytes.
    keyAt_[r] = TKeyPlace{keys_.size(), static_cast<uint32_t>(key.size())};
    keys_.append(key);
    size_t at = Probe(key, hash);
    if (slots_[at] < 0) {
        // At most half the slots in use keeps probes short.
        if ((distinct_ + 1) * 2 > slots_.size()) {
            Grow();
            // Growing changes the mask and the places, so the slot found before no longer holds.
            at = Probe(key, hash);
        }
        slots_[at] = row;
        ++distinct_;
    } else
        next_[static_cast<size_t>(last_[at])] = row;
    last_[at] = row;
}

int32_t TQVXRowKeyIndex::Find(std::string_view key, uint64_t hash) const {
    if (slots_.empty()) return -1;
    return slots_[Probe(key, hash)];
}

}  // namespace qvx
