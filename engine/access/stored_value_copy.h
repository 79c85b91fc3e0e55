// Values copied between two record images as they are stored, where reading
// a value and writing it back would give the same bytes: the plan is made
// once per pair of fields, the copy runs per row. Offsets and null bits are
// those of the cursors' record buffers.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/foundation/schema_field_defs.h"

namespace qvx {

class TQVXLocalCursor;

// Which pairs of fields qualify, and who writes a null.
struct TStoredCopyRules {
    // true: both definitions alike (base and advanced type, size), and
    // neither a BLOB, a wide text nor a single or extended float (whose
    // native form is a double). false: the same base type, where the target
    // text holds the source text whole, or a number, date or time of its
    // type's own size on both sides.
    bool SameDefinition = true;
    // true: a null, and an empty text, are written as null by the copy.
    // false: both are left to the caller's value path.
    bool WritesNulls = true;
};

struct TStoredValueCopy {
    bool Used = false;
    bool Text = false;
    bool WritesNulls = false;
    int32_t SourceNo = 0;
    int32_t SourceOffset = 0;
    int32_t Size = 0;
    int32_t DestNo = 0;
    int32_t DestOffset = 0;
};

// The copy of the source cursor's visible field sourceField into the target
// cursor's visible field destField (Used false where the rules refuse it or
// either number names no stored field).
TStoredValueCopy PlanStoredValueCopy(const TQVXLocalCursor& from, int32_t sourceField,
                                     const TQVXLocalCursor& to, int32_t destField,
                                     const TStoredCopyRules& rules);

// Copies one planned value from the record `from` into the image `to`; false
// leaves it to the caller's value path (a copy not planned, a text without
// its terminator, and a null or empty text where the copy writes no nulls).
// Texts go up to their terminator. Inline: it runs for every field of every
// copied row.
inline bool CopyStoredValue(const TStoredValueCopy& copy, const uint8_t* from, uint8_t* to) {
    if (!copy.Used) return false;
    if (IsFieldNull(from, copy.SourceNo)) {
        if (!copy.WritesNulls) return false;
        SetFieldNull(to, copy.DestNo, true);
        return true;
    }
    const uint8_t* field = from + copy.SourceOffset;
    uint8_t* dest = to + copy.DestOffset;
    if (copy.Text) {
        const auto size = static_cast<size_t>(copy.Size);
        const void* end = std::memchr(field, 0, size);
        if (end == nullptr) return false;
        const auto length = static_cast<size_t>(static_cast<const uint8_t*>(end) - field);
        if (length == 0) {
            if (!copy.WritesNulls) return false;
            SetFieldNull(to, copy.DestNo, true);
            return true;
        }
        std::memcpy(dest, field, length + 1);
    } else if (copy.Size == 8) {
        std::memcpy(dest, field, 8);
    } else if (copy.Size == 4) {
        std::memcpy(dest, field, 4);
    } else if (copy.Size == 2) {
        std::memcpy(dest, field, 2);
    } else {
        std::memcpy(dest, field, static_cast<size_t>(copy.Size));
    }
    SetFieldNull(to, copy.DestNo, false);
    return true;
}

}  // namespace qvx
