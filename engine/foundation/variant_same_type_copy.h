// Writing a value that already has a field's type straight into the field.
#pragma once

#include <cstdint>

#include "engine/foundation/variant_convert.h"

namespace qvx {

// A value already of `targetType` written straight into `destination`, as
// ConvertRawValue and a copy of at most `maxSize` bytes (all when negative; a
// text without its terminator) would write it, without the block between.
// Answers the bytes written, or -1 when the value needs ConvertRawValue
// (another type, a wide text, a BLOB, a logical or a short value).
int32_t CopyRawValueOfSameType(const TRawValue& source, uint8_t targetType, void* destination,
                               int32_t maxSize);

}  // namespace qvx
