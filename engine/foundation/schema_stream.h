// The name forms of the stored schema definitions and the checks that guard
// them. A name is 8-bit text of at most 255 characters; the definitions store
// names in four ways (a length byte and the characters; a count byte or a
// 32-bit count of length + 1 followed by the length byte and the characters; a
// 32-bit length and the characters alone). Every reader refuses a count that
// no writer produces with the caller's read code, and every writer's names are
// checked before the first byte of a definition is written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/stream.h"

namespace qvx::schema_stream {

constexpr size_t kMaxNameLength = 255;
// A name the engine makes (a constraint's, a sequence's) ends in a random
// number below this.
constexpr uint32_t kNameSuffixLimit = 65535;

// Range error when the name is longer than maxLength (or empty when required).
void CheckNameLength(const std::string& name, size_t maxLength, bool allowEmpty = true);

// Length byte, then the characters.
void WriteShortText(TStream& stream, const std::string& text, int32_t lengthCode,
                    int32_t charsCode);
std::string ReadShortText(TStream& stream, int32_t lengthCode, int32_t charsCode);

// A count N = length + 1 (one byte, or four when wide), then the length byte and
// the characters (N bytes).
void WriteCountedShortText(TStream& stream, const std::string& text, bool wideCount,
                           int32_t countCode, int32_t textCode);
std::string ReadCountedShortText(TStream& stream, bool wideCount, int32_t countCode,
                                 int32_t textCode);

// A 32-bit length, then the characters.
void WriteLongText(TStream& stream, const std::string& text, int32_t lengthCode, int32_t charsCode);
std::string ReadLongText(TStream& stream, int32_t lengthCode, int32_t charsCode);

// A stored 32-bit item count; a negative count is refused. Readers never size
// anything by a stored count: they add items as they read them, so a damaged
// count costs no more memory than the stream holds and a short stream raises
// the code of the field it ends in.
int32_t ReadItemCount(TStream& stream, int32_t code);

// The engine error for stored data that no writer produces.
[[noreturn]] void RaiseDamaged(int32_t code, const char* what, int64_t value);

}  // namespace qvx::schema_stream
