// The one collation service of the engine: every locale comparison and every
// upper- or lower-casing of text goes through here, so that the order of keys,
// filters and constraints never depends on the machine or the process locale.
// It uses the root collation of ICU: case-sensitive comparisons at tertiary
// strength, case-insensitive ones at secondary strength (case ignored, accents
// kept). Punctuation and spaces are significant, as with a string sort.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qvx {

// Comparisons return -1, 0 or 1. A `count` of zero or more compares only the
// first `count` characters (code units for wide text) of each text; -1 compares
// the whole texts. Texts are bounded by their views, never by a zero byte.
int CollateAnsi(std::string_view a, std::string_view b, bool caseInsensitive, int32_t count = -1);
// CollateAnsi of two fixed-width text fields of `width` bytes, each text ending
// at its first zero byte or at the width. The ends are found in the same pass
// that compares, so the fields are read once.
int CollateAnsiFields(const char* a, const char* b, size_t width, bool caseInsensitive);
// CollateAnsiFields with one side fixed, for a search that compares one key
// with many fields. What the key allows is found once: a field that first
// differs from the key where the key so far holds only characters of the
// printable ASCII range, and the field one of them too, is ordered by the two
// characters' primary weights, as CollateAnsiFields orders it; an identical
// field is equal; any other is left to CollateAnsiFields.
class TAnsiFieldCollator {
  public:
    TAnsiFieldCollator(const char* key, size_t width, bool caseInsensitive);
    // CollateAnsiFields(key, field, width, caseInsensitive).
    int Compare(const char* field) const {
        size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= Width; i += 8) {
                uint64_t x, y;
                std::memcpy(&x, Key + i, 8);
                std::memcpy(&y, field + i, 8);
                if (x != y)
                    return Decide(field, i + static_cast<size_t>(std::countr_zero(x ^ y)) / 8);
            }
        }
        for (; i < Width; ++i)
            if (Key[i] != field[i]) return Decide(field, i);
        return 0;
    }

  private:
    // The answer for a field whose first byte unlike the key's is at d.
    int Decide(const char* field, size_t d) const {
        const auto k = static_cast<uint8_t>(Key[d]);
        const auto f = static_cast<uint8_t>(field[d]);
        if (d < FastLength && Fast[f] && Primary[k] != Primary[f])
            return Primary[k] < Primary[f] ? -1 : 1;
        return CollateAnsiFields(Key, field, Width, CaseInsensitive);
    }

    const char* Key;
    size_t Width;
    bool CaseInsensitive;
    // The key's leading characters in the printable ASCII range.
    size_t FastLength = 0;
    const uint8_t* Primary;
    const bool* Fast;
};

int CollateWide(std::u16string_view a, std::u16string_view b, bool caseInsensitive,
                int32_t count = -1);

// The same comparison without the ASCII fast path; used to prove that path.
int CollateAnsiThroughIcu(std::string_view a, std::string_view b, bool caseInsensitive);

// True when the two characters are equal under the case-insensitive collation.
bool AnsiCharsEqualIgnoreCase(char a, char b);
bool WideCharsEqualIgnoreCase(char16_t a, char16_t b);

// Simple (length-keeping) case mapping. A Windows-1252 character whose other
// case is not in the code page stays as it is.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
char AnsiUpperChar(char c);
// AnsiUpperCase(a) == AnsiUpperCase(b), without building either: the
// case-insensitive name match of fields, definitions and components.
bool AnsiSameText(std::string_view a, std::string_view b);
char AnsiLowerChar(char c);
std::u16string WideUpperCase(std::u16string_view s);
std::u16string WideLowerCase(std::u16string_view s);

}  // namespace qvx
