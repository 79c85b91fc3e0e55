// The key of a B-tree index: one part per index column, each part a null byte
// (1 = null) followed by the field's data exactly as it lies in the record
// buffer. TQVXBTreeKeyRef describes the parts, builds keys from record
// buffers and compares them column by column (descending columns reversed,
// text optionally case-insensitive, a null before every value).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/index_contract.h"

namespace qvx {

struct TQVXBTreeKeyColumn {
    int32_t KeyOffset = 0;
    int32_t RecordOffset = 0;
    int32_t FieldNo = 0;
    int32_t PartSize = 0;  // field data size + 1
    uint8_t BaseType = 0;
    uint8_t Descending = 0;
    uint8_t CaseInsensitive = 0;
};

// Raised when an index key is too long for its pages to hold at least
// kMinEntriesPerNodePage entries.
constexpr int32_t kKeyTooLongError = 20079;
constexpr int32_t kMinEntriesPerNodePage = 4;

class TQVXBTreeKeyRef {
  public:
    // Fills the columns from the definition and the table's field layout:
    // 20045 without field definitions, 20043 when a column names no field.
    void Setup(const TQVXIndexDef& indexDef, const TQVXFieldDefs* fieldDefs);
    // Fills the columns from field layouts given in key order.
    void SetupColumns(const std::vector<TQVXIndexFieldInfo>& fields,
                      const std::vector<TQVXIndexColumn>& columns);
    // 20079 unless a page of pageSize bytes holds kMinEntriesPerNodePage
    // leaf entries (leaf entries are the longer ones) and the key size fits
    // the node header's 16-bit field.
    void CheckKeyFitsPage(int32_t pageSize) const;

    int32_t GetColumnCount() const { return static_cast<int32_t>(Columns.size()); }
    void SetColumnCount(int32_t n) { Columns.resize(static_cast<size_t>(n)); }

    uint8_t* AllocKey() const;
    void FreeKey(uint8_t*& key) const;

    // Writes every one of the KeySize bytes: a null part's data and the
    // parts past the active columns are zeroed, so that equal keys are equal
    // byte for byte whatever the buffer held before.
    void BuildKey(const uint8_t* recordBuffer, uint8_t* key) const;
    // True when the keys of every column built from the two record buffers
    // would be the same bytes: each column null in both, or non-null in both
    // with the same data. Lets a change that leaves the key fields alone skip
    // building and comparing keys.
    bool SameKeyFields(const uint8_t* record1, const uint8_t* record2) const;
    // < 0, 0 or > 0 over the first ActiveColumnCount columns.
    int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2) const;
    // CompareKeys over the active columns from firstColumn on, for callers
    // that know the columns before it to be equal. equalColumns receives the
    // number of leading columns found equal (the column that decided, or
    // ActiveColumnCount when the keys are equal).
    int32_t CompareKeysFrom(const uint8_t* key1, const uint8_t* key2, int32_t firstColumn,
                            int32_t& equalColumns) const;
    static bool RecordIDsEqual(const void* a, const void* b, int32_t length);
    // A number that follows the order of keys by their first column: a key
    // before another in CompareKeys' order never has a larger number. Only a
    // first column of an integer, date or time type sets it apart (null and
    // descending order included); any other gives every key 0. A sort
    // compares whole keys only where the numbers are equal.
    uint64_t OrderPrefix(const uint8_t* key) const;
    // Whether equal order numbers mean equal keys: one column, of a type
    // whose every value has a number of its own.
    bool OrderPrefixIsWholeKey() const;

    int32_t KeySize = 0;
    uint16_t RecordIDSize = 0;
    uint8_t Reserved = 0;
    int32_t ActiveColumnCount = 0;
    std::vector<TQVXBTreeKeyColumn> Columns;
};

// Asks TQVXKeyBuffer for a buffer left as it is: its caller writes the whole
// key (BuildKey) before reading it.
struct TQVXWrittenWhole {};

// An engine key buffer freed on scope exit.
class TQVXKeyBuffer {
  public:
    // Zeroed. Keys of up to kInlineSize bytes (nearly all) live in the object
    // itself: every key operation takes one or two of these, and the memory
    // manager's round trip would cost as much as a comparison.
    explicit TQVXKeyBuffer(const TQVXBTreeKeyRef& keyRef)
        : TQVXKeyBuffer(keyRef, TQVXWrittenWhole{}) {
        if (Key == Inline) std::memset(Inline, 0, static_cast<size_t>(std::max(keyRef.KeySize, 1)));
    }
    // Not zeroed: every insert and update builds its keys whole, and each
    // byte written twice was a measurable part of a key's cost.
    TQVXKeyBuffer(const TQVXBTreeKeyRef& keyRef, TQVXWrittenWhole) : KeyRef(keyRef) {
        Key = keyRef.KeySize <= kInlineSize ? Inline : keyRef.AllocKey();
    }
    ~TQVXKeyBuffer() {
        if (Key != Inline) KeyRef.FreeKey(Key);
    }
    TQVXKeyBuffer(const TQVXKeyBuffer&) = delete;
    TQVXKeyBuffer& operator=(const TQVXKeyBuffer&) = delete;
    uint8_t* get() const { return Key; }

  private:
    static constexpr int32_t kInlineSize = 256;
    const TQVXBTreeKeyRef& KeyRef;
    uint8_t* Key;
    alignas(8) uint8_t Inline[kInlineSize];
};

// Sets ActiveColumnCount for a partial-key operation and restores the full
// column count on scope exit, also when an error passes.
class TQVXActiveColumnScope {
  public:
    TQVXActiveColumnScope(TQVXBTreeKeyRef& keyRef, int32_t columnCount) : KeyRef(keyRef) {
        KeyRef.ActiveColumnCount = columnCount;
    }
    ~TQVXActiveColumnScope() { KeyRef.ActiveColumnCount = KeyRef.GetColumnCount(); }
    TQVXActiveColumnScope(const TQVXActiveColumnScope&) = delete;
    TQVXActiveColumnScope& operator=(const TQVXActiveColumnScope&) = delete;

  private:
    TQVXBTreeKeyRef& KeyRef;
};

}  // namespace qvx
