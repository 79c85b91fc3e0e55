// The one collation service of the engine: every locale comparison and every
// upper- or lower-casing of text goes through here, so that the order of keys,
// filters and constraints never depends on the machine or the process locale.
// It uses the root collation of ICU: case-sensitive comparisons at tertiary
// strength, case-insensitive ones at secondary strength (case ignored, accents
// kept). Punctuation and spaces are significant, as with a string sort.
#pragma once

#include <cstddef>
#include <cstdint>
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
