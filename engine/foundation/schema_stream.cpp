/*
 * Writes and reads names in three stored forms and checks their lengths. The short form has a
 * one-byte length, the long form a 32-bit length, and the counted form a count of one or four
 * bytes that covers a length byte plus the characters. "ID" is thus 2 and two characters in the
 * first two forms, and 3, 2 and two characters in the counted one. Each form takes separate error
 * codes for its leading number and its text, so a failure tells which part it hit.
 */
#include "engine/foundation/schema_stream.h"

#include "engine/foundation/exception.h"
#include "platform/os/platform_errors.h"

namespace qvx::schema_stream {

void CheckNameLength(const std::string& name, size_t maxLength, bool allowEmpty) {
    // The limit counts bytes as std::string holds them, not characters of a multi-byte encoding.
    if (name.size() > maxLength || (!allowEmpty && name.empty())) throw ERangeError();
}

[[noreturn]] void RaiseDamaged(int32_t code, const char* what, int64_t value) {
    throw EQVXException::CreateFmt(code, "Damaged stored definition: invalid %s (%d)", what, value);
}

void WriteShortText(TStream& stream, const std::string& text, int32_t lengthCode,
                    int32_t charsCode) {
    // Without the check a length of 256 would narrow to 0 in the one-byte length.
    CheckNameLength(text, kMaxNameLength);
    WriteFieldToStream<uint8_t>(stream, static_cast<uint8_t>(text.size()), lengthCode);
    WriteToStream(text.data(), static_cast<int32_t>(text.size()), stream, charsCode);
}

std::string ReadShortText(TStream& stream, int32_t lengthCode, int32_t charsCode) {
    const uint8_t length = ReadFieldFromStream<uint8_t>(stream, lengthCode);
    // A one-byte length can't exceed 255, so no range check is needed.
    std::string text(length, '\0');
    ReadFromStream(text.data(), length, stream, charsCode);
    return text;
}

void WriteCountedShortText(TStream& stream, const std::string& text, bool wideCount,
                           int32_t countCode, int32_t textCode) {
    // A one-byte count holds at most 255, so such a name has at most 254 characters.
    CheckNameLength(text, wideCount ? kMaxNameLength : kMaxNameLength - 1);
    const int32_t count = static_cast<int32_t>(text.size()) + 1;
    if (wideCount)
        WriteFieldToStream<int32_t>(stream, count, countCode);
    else
        WriteFieldToStream<uint8_t>(stream, static_cast<uint8_t>(count), countCode);
    // One byte more than the longest name, for the length byte in front; both parts go out in a
    // single write.
    uint8_t bytes[kMaxNameLength + 1];
    bytes[0] = static_cast<uint8_t>(text.size());
    text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
    WriteToStream(bytes, count, stream, textCode);
}

std::string ReadCountedShortText(TStream& stream, bool wideCount, int32_t countCode,
                                 int32_t textCode) {
    const int32_t count = wideCount ? ReadFieldFromStream<int32_t>(stream, countCode)
                                    : ReadFieldFromStream<uint8_t>(stream, countCode);
    // Must precede the read below, since count bytes go into a buffer of kMaxNameLength + 1. An
    // empty name has count 1.
    if (count < 1 || count > static_cast<int32_t>(kMaxNameLength) + 1)
        RaiseDamaged(countCode, "name count", count);
    uint8_t bytes[kMaxNameLength + 1];
    ReadFromStream(bytes, count, stream, textCode);
    // The length byte always equals the count less one in what a writer produces.
    if (bytes[0] != count - 1) RaiseDamaged(textCode, "name length", bytes[0]);
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

void WriteLongText(TStream& stream, const std::string& text, int32_t lengthCode,
                   int32_t charsCode) {
    CheckNameLength(text, kMaxNameLength);
    WriteFieldToStream<int32_t>(stream, static_cast<int32_t>(text.size()), lengthCode);
    WriteToStream(text.data(), static_cast<int32_t>(text.size()), stream, charsCode);
}

std::string ReadLongText(TStream& stream, int32_t lengthCode, int32_t charsCode) {
    const int32_t length = ReadFieldFromStream<int32_t>(stream, lengthCode);
    // A negative length would become a huge size_t in the string's constructor.
    if (length < 0 || length > static_cast<int32_t>(kMaxNameLength))
        RaiseDamaged(lengthCode, "name length", length);
    std::string text(static_cast<size_t>(length), '\0');
    ReadFromStream(text.data(), length, stream, charsCode);
    return text;
}

int32_t ReadItemCount(TStream& stream, int32_t code) {
    const int32_t count = ReadFieldFromStream<int32_t>(stream, code);
    // Zero is accepted, so an empty list can be loaded.
    if (count < 0) RaiseDamaged(code, "item count", count);
    return count;
}

}  // namespace qvx::schema_stream
