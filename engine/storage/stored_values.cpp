/*
 * Decides field by field whether two record buffers agree. SameStoredValues settles the null flags
 * first and hands a field to SameField only when it is non-null in both buffers; SameField then
 * picks the comparison by the field's base type.
 */
#include "engine/storage/stored_values.h"

#include <cstring>

#include "engine/foundation/record_id.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor_record_buffer.h"

namespace qvx {

namespace {

bool SameField(const TQVXFieldDef& field, const uint8_t* a, const uint8_t* b) {
    const uint8_t* x = a + field.MemoryOffset;
    const uint8_t* y = b + field.MemoryOffset;
    if (IsBLOBBaseFieldType(field.BaseFieldType))
        return ReadBLOBSlotMarker(a, field) == ReadBLOBSlotMarker(b, field) &&
               std::memcmp(x, y, kRecordIDSize) == 0;
    if (IsTextBaseFieldType(field.BaseFieldType)) {
        // Lengths are compared first, so memcmp only ever gets a length that both texts share.
        const int32_t length = GetTextDataLength(x, field.MemoryDataSize, field.AdvancedFieldType);
        return length == GetTextDataLength(y, field.MemoryDataSize, field.AdvancedFieldType) &&
               std::memcmp(x, y, static_cast<size_t>(length)) == 0;
    }
    return std::memcmp(x, y, static_cast<size_t>(field.MemoryDataSize)) == 0;
}

}  // namespace

bool SameStoredValues(const TQVXFieldDefs& fieldDefs, const uint8_t* a, const uint8_t* b) {
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        const bool null = IsFieldNull(a, i);
        // Null on one side only is a difference; null on both sides passes without looking at the
        // bytes.
        if (null != IsFieldNull(b, i)) return false;
        if (!null && !SameField(*fieldDefs.GetFieldDef(i), a, b)) return false;
    }
    return true;
}

}  // namespace qvx
