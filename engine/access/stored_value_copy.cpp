/*
 * Decides whether a field's stored bytes can be copied straight into another cursor's record
 * image, and works out where they lie. Both visible field numbers are first mapped to table
 * fields, then the pair is tested by one of two rules, and only an accepted pair fills the plan
 * that CopyStoredValue follows for each row.
 */
#include "engine/access/stored_value_copy.h"

#include "engine/access/local_cursor.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/types.h"

namespace qvx {

namespace {

// The table field number and stored definition behind a visible field (-1,
// nullptr when there is none).
struct TStoredField {
    int32_t No = -1;
    const TQVXFieldDef* Def = nullptr;
};

// Visible and table numbering can differ, so both numbers are range-checked: the visible one
// before the look-up, and TableFieldNo before it indexes TableFieldDefs.
TStoredField StoredFieldBehind(const TQVXLocalCursor& cursor, int32_t shown) {
    if (shown < 0 || shown >= cursor.VisibleFieldDefs.GetCount()) return {};
    const int32_t no = cursor.VisibleFieldDefs.GetFieldDef(shown)->TableFieldNo;
    if (no < 0 || no >= cursor.TableFieldDefs.GetCount()) return {};
    return {no, cursor.TableFieldDefs.GetFieldDef(no)};
}

bool AlikeDefinitions(const TQVXFieldDef& a, const TQVXFieldDef& b) {
    const uint8_t base = a.BaseFieldType;
    return base == b.BaseFieldType && a.AdvancedFieldType == b.AdvancedFieldType &&
           a.MemoryDataSize == b.MemoryDataSize && !IsBLOBBaseFieldType(base) &&
           !IsWideTextBaseFieldType(base) && base != bftSingle && base != bftExtended;
}

// One base type: a text the target holds whole, or a number, date or time
// of its type's own size on both sides.
bool FitsAsStored(const TQVXFieldDef& a, const TQVXFieldDef& b) {
    const uint8_t base = a.BaseFieldType;
    if (base != b.BaseFieldType) return false;
    // A source text of 21 bytes fits a target of 21 or 31 but not one of 11, which would cut it or
    // lose its terminator.
    if (base == bftString) return b.MemoryDataSize >= a.MemoryDataSize;
    if ((base >= bftInt8 && base <= bftTimeStamp) || base == bftCurrency) {
        // Both sizes must equal the type's own, because the copy moves Size bytes without looking
        // at the target's size.
        const int32_t size = GetValueByteSize(base, 0);
        return a.MemoryDataSize == size && b.MemoryDataSize == size;
    }
    return false;
}

}  // namespace

TStoredValueCopy PlanStoredValueCopy(const TQVXLocalCursor& from, int32_t sourceField,
                                     const TQVXLocalCursor& to, int32_t destField,
                                     const TStoredCopyRules& rules) {
    TStoredValueCopy copy;
    const TStoredField source = StoredFieldBehind(from, sourceField);
    const TStoredField dest = StoredFieldBehind(to, destField);
    if (source.Def == nullptr || dest.Def == nullptr) return copy;
    const TQVXFieldDef& a = *source.Def;
    const TQVXFieldDef& b = *dest.Def;
    if (a.MemoryDataSize <= 0 || a.MemoryOffset < 0 || b.MemoryOffset < 0) return copy;
    // Every refusal returns the default plan, whose Used is false, so CopyStoredValue hands the
    // field to the caller's value path.
    if (rules.SameDefinition ? !AlikeDefinitions(a, b) : !FitsAsStored(a, b)) return copy;
    copy.Used = true;
    copy.Text = IsTextBaseFieldType(a.BaseFieldType);
    copy.WritesNulls = rules.WritesNulls;
    copy.SourceNo = source.No;
    copy.SourceOffset = a.MemoryOffset;
    // The source's size bounds both the search for a terminator and the copy; the target is at
    // least as large under either rule.
    copy.Size = a.MemoryDataSize;
    copy.DestNo = dest.No;
    copy.DestOffset = b.MemoryOffset;
    return copy;
}

}  // namespace qvx
