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
    const uint8_t lead = static_cast<uint8_t>(s[i++]);
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (size_t k = 0; k < extra && i < s.size() && IsContinuationByte(s[i]); ++k) ++i;
    return i;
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

std::string UpperCaseText(std::string_view s) {
    std::string upper(s);
    for (char& c : upper) {
        // ASCII maps alike under the simple case mapping; anything else goes
        // through the collation service.
        if (static_cast<uint8_t>(c) >= 0x80) return WideToUtf8(WideUpperCase(Utf8ToWide(s)));
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string CapitalizeFirst(std::string_view s) {
    const size_t first = ByteOffsetOfChar(s, 1);
    return UpperCaseText(s.substr(0, first)) + std::string(s.substr(first));
}

int32_t WholeNumber(std::string_view text) {
    const std::string t(text);
    try {
        return static_cast<int32_t>(TextToInteger(t, INT32_MIN, INT32_MAX));
    } catch (const ERangeError&) {
        throw InvalidIntegerError(t);
    }
}

}  // namespace qvx::app
