/*
 * Lays out, builds and compares the keys of a B-tree index. Setup resolves index columns to fields
 * and passes them to SetupColumns, which fixes the offsets and KeySize the other methods rely on,
 * so one of the two has to run first. BuildKey then copies fields from a record buffer into a key,
 * and CompareKeys walks two such keys until a column decides. OrderPrefix condenses the first
 * column into one number, which has to agree with the order CompareColumn gives. Building and
 * comparing stop at ActiveColumnCount, while SameKeyFields goes through the full column list.
 */
#include "engine/storage/btree_key.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "platform/os/little_endian.h"
#include "platform/text/collation.h"

namespace qvx {

using namespace le;

namespace {

// The header ends with the 16-bit field that CheckNodePage reads at byte 16, hence 18 bytes.
constexpr int32_t kNodeHeaderBytes = 18;
constexpr int32_t kLeafPayloadBytes = 6;

// Compares instead of subtracting, because a difference such as INT32_MIN - 1 would overflow.
template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// One column of two keys; the fixed-width types that compare as plain numbers
// are read directly, everything else goes through the raw-value comparison.
int CompareColumn(const TQVXBTreeKeyColumn& c, const uint8_t* a, const uint8_t* b) {
    const bool nullA = a[0] == 1;
    const bool nullB = b[0] == 1;
    int r;
    // The data bytes are left out of it once a null is involved; two nulls count as equal.
    if (nullA || nullB) {
        r = nullA && nullB ? 0 : (nullA ? -1 : 1);
    } else {
        const uint8_t* x = a + 1;
        const uint8_t* y = b + 1;
        switch (c.BaseType) {
            case bftInt8:
                r = Order(static_cast<int8_t>(x[0]), static_cast<int8_t>(y[0]));
                break;
            case bftUInt8:
                r = Order(x[0], y[0]);
                break;
            case bftInt16:
                r = Order(GetI16(x), GetI16(y));
                break;
            case bftUInt16:
                r = Order(GetU16(x), GetU16(y));
                break;
            case bftInt32:
            case bftDate:
            case bftTime:
                r = Order(GetI32(x), GetI32(y));
                break;
            case bftUInt32:
                r = Order(GetU32(x), GetU32(y));
                break;
            case bftInt64:
                r = Order(GetI64(x), GetI64(y));
                break;
            case bftFixedChar:
            case bftString:
            case bftClob:
                // Exactly the raw-value comparison of two 8-bit texts of one
                // type, without its type dispatch: the text up to its
                // terminator, collated.
                r = CollateAnsiFields(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y),
                                      static_cast<size_t>(c.PartSize - 1), c.CaseInsensitive != 0);
                break;
            default: {
                const TRawValue va{x, c.PartSize - 1, c.BaseType};
                const TRawValue vb{y, c.PartSize - 1, c.BaseType};
                r = CompareRawValues(va, vb, false, false, -1, c.CaseInsensitive != 0);
            }
        }
    }
    // The flip covers nulls too: null against 5 gives -1 ascending and 1 descending, so a
    // descending column has its nulls last.
    return c.Descending ? -r : r;
}

}  // namespace

// Both lists are complete before SetupColumns is called, so an exception here leaves the previous
// columns and KeySize untouched.
void TQVXBTreeKeyRef::Setup(const TQVXIndexDef& indexDef, const TQVXFieldDefs* fieldDefs) {
    if (!fieldDefs) throw EQVXException(20045, "Pointer is nil");
    std::vector<TQVXIndexFieldInfo> fields;
    std::vector<TQVXIndexColumn> columns;
    for (int32_t i = 0; i < indexDef.GetColumnCount(); ++i) {
        const TQVXIndexColumn& column = indexDef.GetColumn(i);
        const int32_t fieldNo = fieldDefs->IndexOfName(column.FieldName);
        if (fieldNo < 0) {
            throw EQVXException::CreateFmt(20043, "Cannot find index field '%s'", column.FieldName);
        }
        const TQVXFieldDef& field = *fieldDefs->GetFieldDef(fieldNo);
        fields.push_back({fieldNo, field.MemoryOffset, field.MemoryDataSize, field.BaseFieldType});
        columns.push_back(column);
    }
    SetupColumns(fields, columns);
}

// Places the parts back to back and makes all columns active. Fields of 4 and 20 bytes become
// parts of 5 and 21 bytes at offsets 0 and 5, with KeySize 26. The two lists are read with the
// same index, so columns needs an entry for each field.
void TQVXBTreeKeyRef::SetupColumns(const std::vector<TQVXIndexFieldInfo>& fields,
                                   const std::vector<TQVXIndexColumn>& columns) {
    SetColumnCount(static_cast<int32_t>(fields.size()));
    ActiveColumnCount = GetColumnCount();
    int64_t offset = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        TQVXBTreeKeyColumn& c = Columns[i];
        c.KeyOffset = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
        c.RecordOffset = fields[i].RecordOffset;
        c.FieldNo = fields[i].FieldNo;
        c.PartSize = fields[i].DataSize + 1;
        c.BaseType = fields[i].BaseType;
        c.Descending = columns[i].Descending ? 1 : 0;
        c.CaseInsensitive = columns[i].CaseInsensitive ? 1 : 0;
        offset += c.PartSize;
    }
    // A sum past the 32-bit range is clamped; CheckKeyFitsPage refuses it.
    KeySize = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
}

// The sum is done in 64 bits because KeySize may be clamped at INT32_MAX. With 4096-byte pages a
// key of 1013 bytes passes (18 + 4 * 1019 = 4094) and one of 1014 is refused (4098).
void TQVXBTreeKeyRef::CheckKeyFitsPage(int32_t pageSize) const {
    const int64_t needed =
        kNodeHeaderBytes + int64_t{kMinEntriesPerNodePage} * (int64_t{KeySize} + kLeafPayloadBytes);
    if (KeySize > UINT16_MAX || needed > pageSize) {
        throw EQVXException::CreateFmt(kKeyTooLongError,
                                       "Index key is too long: key size = %d, page size = %d",
                                       KeySize, pageSize);
    }
}

// Asks for at least one byte, so a key without columns still requests a real block.
uint8_t* TQVXBTreeKeyRef::AllocKey() const {
    return MemoryManager().GetMemAs<uint8_t>(std::max(KeySize, 1));
}

void TQVXBTreeKeyRef::FreeKey(uint8_t*& key) const {
    if (key) MemoryManager().FreeAndNillMem(key);
}

void TQVXBTreeKeyRef::BuildKey(const uint8_t* recordBuffer, uint8_t* key) const {
    // The parts lie one after the other from offset 0 (SetupColumns).
    int32_t end = 0;
    for (int32_t i = 0; i < ActiveColumnCount; ++i) {
        const TQVXBTreeKeyColumn& c = Columns[static_cast<size_t>(i)];
        // The record buffer starts with one null bit per field, lowest bit first: field 10 is bit
        // 2 of byte 1, and a set bit means null.
        const bool isNull = (recordBuffer[c.FieldNo / 8] >> (c.FieldNo % 8)) & 1;
        uint8_t* part = key + c.KeyOffset;
        if (isNull) {
            part[0] = 1;
            std::memset(part + 1, 0, static_cast<size_t>(c.PartSize - 1));
        } else {
            part[0] = 0;
            std::memcpy(part + 1, recordBuffer + c.RecordOffset,
                        static_cast<size_t>(c.PartSize - 1));
        }
        end = c.KeyOffset + c.PartSize;
    }
    // With no active columns end is still 0 and the whole key is zeroed.
    if (end < KeySize) std::memset(key + end, 0, static_cast<size_t>(KeySize - end));
}

// Stricter than CompareKeys: texts differing only in case give false even in a case-insensitive
// column. A false result therefore means the keys have to be compared, not that they differ in
// order. Data under a null bit is ignored, as BuildKey would zero it.
bool TQVXBTreeKeyRef::SameKeyFields(const uint8_t* record1, const uint8_t* record2) const {
    for (const TQVXBTreeKeyColumn& c : Columns) {
        const int32_t byte = c.FieldNo / 8;
        const int32_t bit = c.FieldNo % 8;
        const bool null1 = (record1[byte] >> bit) & 1;
        if (null1 != static_cast<bool>((record2[byte] >> bit) & 1)) return false;
        if (!null1 && std::memcmp(record1 + c.RecordOffset, record2 + c.RecordOffset,
                                  static_cast<size_t>(c.PartSize - 1)) != 0)
            return false;
    }
    return true;
}

int32_t TQVXBTreeKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2) const {
    int32_t equalColumns;
    return CompareKeysFrom(key1, key2, 0, equalColumns);
}

// Keys (5, 7, 1) and (5, 9, 1) compared from column 0 return a negative number with equalColumns =
// 1. Columns before firstColumn are counted as equal without being looked at.
int32_t TQVXBTreeKeyRef::CompareKeysFrom(const uint8_t* key1, const uint8_t* key2,
                                         int32_t firstColumn, int32_t& equalColumns) const {
    const TQVXBTreeKeyColumn* columns = Columns.data();
    for (int32_t i = firstColumn; i < ActiveColumnCount; ++i) {
        const TQVXBTreeKeyColumn& c = columns[i];
        const int r = CompareColumn(c, key1 + c.KeyOffset, key2 + c.KeyOffset);
        if (r != 0) {
            equalColumns = i;
            return r;
        }
    }
    equalColumns = ActiveColumnCount;
    return 0;
}

// Signed values get their sign bit flipped so that they sort as unsigned: for Int8, -128 becomes
// 0, -1 becomes 127 and 0 becomes 128. Adding 1 at the end keeps 0 free for null.
uint64_t TQVXBTreeKeyRef::OrderPrefix(const uint8_t* key) const {
    if (ActiveColumnCount == 0) return 0;
    const TQVXBTreeKeyColumn& c = Columns.front();
    const uint8_t* x = key + c.KeyOffset + 1;
    // Values from 1 up in their order; a null, before every value, is 0.
    uint64_t value = 0;
    switch (c.BaseType) {
        case bftInt8:
            value = static_cast<uint8_t>(x[0] ^ 0x80u);
            break;
        case bftUInt8:
            value = x[0];
            break;
        case bftInt16:
            value = static_cast<uint16_t>(GetI16(x)) ^ 0x8000u;
            break;
        case bftUInt16:
            value = GetU16(x);
            break;
        case bftInt32:
        case bftDate:
        case bftTime:
            value = static_cast<uint32_t>(GetI32(x)) ^ 0x80000000u;
            break;
        case bftUInt32:
            value = GetU32(x);
            break;
        // Without the shift the largest value would wrap to 0 on the + 1 and meet the null. The
        // price is that neighbours such as 4 and 5 share a number.
        case bftInt64:
            // Halved to leave room for the null: still never out of order.
            value = (static_cast<uint64_t>(GetI64(x)) ^ (uint64_t{1} << 63)) >> 1;
            break;
        default:
            return 0;
    }
    const uint64_t prefix = key[c.KeyOffset] == 1 ? 0 : value + 1;
    // Mirrors the sign flip in CompareColumn; a null gets the largest number and so stays last.
    return c.Descending ? UINT64_MAX - prefix : prefix;
}

// Int64 falls to the default because its halved numbers can tie for different values; such ties
// need CompareKeys.
bool TQVXBTreeKeyRef::OrderPrefixIsWholeKey() const {
    if (ActiveColumnCount != 1) return false;
    switch (Columns.front().BaseType) {
        case bftInt8:
        case bftUInt8:
        case bftInt16:
        case bftUInt16:
        case bftInt32:
        case bftDate:
        case bftTime:
        case bftUInt32:
            return true;
        default:
            return false;
    }
}

bool TQVXBTreeKeyRef::RecordIDsEqual(const void* a, const void* b, int32_t length) {
    return std::memcmp(a, b, static_cast<size_t>(length)) == 0;
}

}  // namespace qvx
