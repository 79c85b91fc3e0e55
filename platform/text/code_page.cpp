/*
 * Converts text between Windows-1252, UTF-16 and UTF-8, with UTF-16 as the hub: the direct routes
 * between the two byte forms chain two conversions. Input that is malformed or has no counterpart
 * is replaced rather than reported, so a caller who must know checks first. Utf8ToWide and
 * IsWellFormedUtf8 share one strict decoder and so agree on what is ill-formed.
 */
#include "platform/text/code_page.h"

#include <array>

namespace qvx {
namespace {

// Bytes 0x80-0x9F of Windows-1252; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Does no validation: the caller passes a code point up to 0x10FFFF that is not a surrogate. For
// example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // The subtraction leaves 20 bits, ten for each half: 0x1F600 becomes 0xF600, then D83D
        // DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

char16_t AnsiCharToWide(uint8_t c) {
    if (c >= 0x80 && c <= 0x9F) return kHighControls[c - 0x80];
    return c;
}

int WideCharToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    // The table holds the undefined bytes as themselves, so 0x81 maps back to 0x81 and all 256
    // bytes survive a round trip. The code unit 0x80 is not in it and gives -1.
    for (size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

std::u16string AnsiToWide(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : ansi) out.push_back(AnsiCharToWide(static_cast<uint8_t>(c)));
    return out;
}

std::string WideToAnsi(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t c = wide[i];
        // Steps over the low half so that a pair yields one '?', not two; c still holds the high
        // half, which has no byte.
        if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) ++i;
        int a = WideCharToAnsi(c);
        out.push_back(a < 0 ? kUnmappableAnsi : static_cast<char>(a));
    }
    return out;
}

namespace {

// One UTF-8 sequence at s[i]: its code point and the bytes it takes. An
// ill-formed sequence gives kIllFormed and takes its lead byte and the
// continuation bytes read before the fault (at least one byte).
constexpr char32_t kIllFormed = 0xFFFFFFFF;

// Requires i < s.size(). Each path sets length to at least 1, which is what moves the callers'
// loops forward.
char32_t DecodeUtf8At(std::string_view s, size_t i, size_t& length) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    int extra;
    char32_t cp;
    char32_t min;
    if (b < 0x80) {
        length = 1;
        return b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
        // Stray continuation bytes land here, as do 0xC0 and 0xC1, which could start only overlong
        // forms, and 0xF5 upwards, which would pass U+10FFFF.
        length = 1;
        return kIllFormed;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= s.size() || (static_cast<uint8_t>(s[j]) & 0xC0) != 0x80) {
            // The byte at fault is not consumed: E2 82 41 gives length 2, and the 41 is then read
            // as 'A'.
            length = j - i;
            return kIllFormed;
        }
        cp = (cp << 6) | (static_cast<uint8_t>(s[j]) & 0x3F);
    }
    length = j - i;
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below the minimum 0x800, and
    // ED A0 80 to the surrogate 0xD800. The whole sequence is taken as one error.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kIllFormed;
    return cp;
}

}  // namespace

std::u16string Utf8ToWide(std::string_view s) {
    std::u16string out;
    // Enough for any input, since no sequence gives more UTF-16 units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            out.push_back(static_cast<uint8_t>(s[i++]));
            continue;
        }
        size_t length;
        const char32_t cp = DecodeUtf8At(s, i, length);
        // The marker must be swapped out first, because AppendUtf16 would split it into two
        // meaningless units.
        AppendUtf16(out, cp == kIllFormed ? char32_t(kReplacementChar) : cp);
        i += length;
    }
    return out;
}

bool IsWellFormedUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        if (DecodeUtf8At(s, i, length) == kIllFormed) return false;
        i += length;
    }
    return true;
}

std::string WideToUtf8(std::u16string_view w) {
    std::string out;
    // Only a starting size: one unit can need three bytes.
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        char16_t c = w[i];
        if (IsHighSurrogate(c) && i + 1 < w.size() && IsLowSurrogate(w[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (w[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(out, kReplacementChar);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    return WideToUtf8(AnsiToWide(ansi));
}
// Ill-formed input ends as '?', because the U+FFFD put in by the first step has no Windows-1252
// byte.
std::string Utf8ToAnsi(std::string_view utf8) {
    return WideToAnsi(Utf8ToWide(utf8));
}

}  // namespace qvx
