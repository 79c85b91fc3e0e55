// Text helpers of the import and the export. Their text is UTF-8, the form
// of the user interface: files from elsewhere are decoded to it on reading
// (text_file.h), and the data module converts it to engine text only where a
// value meets a table. Where a rule counts characters it counts code points,
// so a name with accents is cut where a reader sees its characters; the
// helpers stay safe on ill-formed bytes (each stray byte counts as one
// character) and never split a well-formed sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::app {

// Characters (code points) in s.
size_t CharCount(std::string_view s);
// The byte offset after the first n characters of s (s.size() when it has fewer).
size_t ByteOffsetOfChar(std::string_view s, size_t n);

// Blanks are the characters up to and including the space (tabs, CR and other
// controls among them), as the platform's trimming treats them.
bool IsBlank(char c);
std::string_view TrimBlanks(std::string_view s);
std::string_view TrimRightBlanks(std::string_view s);

// Upper and lower case by the collation service's simple case mapping.
std::string UpperCaseText(std::string_view s);
std::string LowerCaseText(std::string_view s);

// A value as a message of the import or the export quotes it: whole up to
// kMessageValueChars characters, a longer one cut there and ended by "…",
// as a grid cell too narrow for its text is drawn, so that no value read
// from a file makes a message box larger than the screen.
inline constexpr size_t kMessageValueChars = 60;
std::string MessageValue(std::string_view text);

// The platform's whole-number reading: optional leading spaces, an optional
// sign, decimal digits (or "$" / "0x" and hexadecimal digits), nothing after
// them, within 32 bits. Anything else raises the platform's conversion error
// "'<text>' is not a valid integer value", the text as MessageValue gives it.
int32_t WholeNumber(std::string_view text);

// The engine's text (Windows-1252 bytes) of a UTF-8 text, or nullopt when a
// character has no byte in that code page (U+FFFD of an ill-formed sequence
// among them): such a text is never stored as '?' and matches nothing.
std::optional<std::string> EngineTextOf(std::string_view utf8);
// The UTF-8 text of engine text.
std::string Utf8OfEngineText(std::string_view engineText);

}  // namespace qvx::app
