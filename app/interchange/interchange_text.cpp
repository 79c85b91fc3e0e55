/*
 * Steps through UTF-8 text by code point and converts it to and from the engine's one-byte text,
 * keeping no state between calls. NextChar is the one stepping rule: CharCount and
 * ByteOffsetOfChar both advance by it, so counts and offsets agree even on ill-formed bytes, and
 * MessageValue cuts where ByteOffsetOfChar says.
 */
#include "app/interchange/interchange_text.h"

#include "engine/foundation/variant_convert.h"
#include "platform/os/platform_errors.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace qvx::app {
namespace {

bool IsContinuationByte(char c) {
    return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

// The offset after the character that starts at i. A lead byte takes at most
// the continuation bytes its form announces, so a stray continuation byte is a
// character of its own.
size_t NextChar(std::string_view s, size_t i) {
    // i must lie below s.size(), as the loops calling this check. At least one byte is consumed,
    // so those loops end.
    const uint8_t lead = static_cast<uint8_t>(s[i++]);
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // Stops early on a broken sequence: E2 41 yields E2 alone, and 41 is then read as its own
    // character.
    for (size_t k = 0; k < extra && i < s.size() && IsContinuationByte(s[i]); ++k) ++i;
    return i;
}

// ASCII maps alike under the simple case mapping; a text with anything else
// goes through the collation service whole.
std::string CaseMapped(std::string_view s, bool upper) {
    std::string mapped(s);
    const char from = upper ? 'a' : 'A';
    for (char& c : mapped) {
        // Starts again from s, dropping the ASCII letters mapped so far.
        if (static_cast<uint8_t>(c) >= 0x80)
            return WideToUtf8(upper ? WideUpperCase(Utf8ToWide(s)) : WideLowerCase(Utf8ToWide(s)));
        // One bit separates the ASCII cases: 'a' (0x61) becomes 'A' (0x41).
        if (c >= from && c <= from + 25) c = static_cast<char>(c ^ 0x20);
    }
    return mapped;
}

}  // namespace

size_t CharCount(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i = NextChar(s, i)) ++n;
    return n;
}

size_t ByteOffsetOfChar(std::string_view s, size_t n) {
    size_t i = 0;
    for (; n > 0 && i < s.size(); --n) i = NextChar(s, i);
    return i;
}

bool IsBlank(char c) {
    // Without the cast, a signed char of 0x80 or above would be negative and count as blank, so
    // trimming would eat accented letters.
    return static_cast<uint8_t>(c) <= ' ';
}

std::string_view TrimBlanks(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return TrimRightBlanks(s.substr(b));
}

std::string_view TrimRightBlanks(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return s.substr(0, e);
}

std::string UpperCaseText(std::string_view s) { return CaseMapped(s, true); }

std::string LowerCaseText(std::string_view s) { return CaseMapped(s, false); }

std::string MessageValue(std::string_view text) {
    const size_t kept = ByteOffsetOfChar(text, kMessageValueChars);
    // A text of exactly 60 characters is returned whole; one of 61 keeps 60 and gains the
    // ellipsis.
    if (kept == text.size()) return std::string(text);
    return std::string(text.substr(0, kept)) + "\xE2\x80\xA6";
}

int32_t WholeNumber(std::string_view text) {
    const std::string t(text);
    try {
        return static_cast<int32_t>(TextToInteger(t, INT32_MIN, INT32_MAX));
    } catch (const ERangeError&) {
        throw InvalidIntegerError(MessageValue(t));
    } catch (const EConvertError&) {
        throw InvalidIntegerError(MessageValue(t));
    }
}

std::optional<std::string> EngineTextOf(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (char16_t unit : Utf8ToWide(utf8)) {
        const int byte = WideCharToAnsi(unit);
        // One character without a byte rejects the whole text, since a partial conversion could
        // match some other key.
        if (byte < 0 || (unit == u'\uFFFD')) return std::nullopt;
        text += static_cast<char>(byte);
    }
    return text;
}

std::string Utf8OfEngineText(std::string_view engineText) { return AnsiToUtf8(engineText); }

}  // namespace qvx::app
