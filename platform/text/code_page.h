// The one 8-bit code page of engine text (Windows-1252) and the conversions
// between it, UTF-16 (wide engine text) and UTF-8 (the user interface).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Character that replaces what the target form cannot hold.
constexpr char kUnmappableAnsi = '?';
constexpr char16_t kReplacementChar = 0xFFFD;

// The UTF-16 code unit of one Windows-1252 byte. The five bytes the code page
// leaves undefined map to the C1 control of the same number, as the platform did.
char16_t AnsiCharToWide(uint8_t c);
// The Windows-1252 byte of a code unit, or -1 when the code page has none.
int WideCharToAnsi(char16_t c);

std::u16string AnsiToWide(std::string_view ansi);
// Code units outside the code page (surrogates included) become '?'.
std::string WideToAnsi(std::u16string_view wide);

// Ill-formed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view utf8);
// True when the bytes are well-formed UTF-8 (no overlong form, no encoded
// surrogate, nothing above U+10FFFF, no truncated sequence).
bool IsWellFormedUtf8(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view wide);

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace qvx
