// Type-checked text formatting with the platform's placeholders:
//   %[index:][-][width][.precision]type   with type d u x e f g n s, and %%.
// Width and precision may be "*", taken from the next (integer) argument.
// A placeholder whose argument is missing or of the wrong kind raises
// EConvertError; arguments are never read as unchecked varargs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/os/platform_errors.h"

namespace qvx {

class FormatArg {
public:
    enum class Kind { Int32, Int64, Float, Text, Char };

    FormatArg(int32_t v) : kind_(Kind::Int32), int_(v) {}
    FormatArg(int64_t v) : kind_(Kind::Int64), int_(v) {}
    FormatArg(long long v) : kind_(Kind::Int64), int_(v) {}
    FormatArg(uint32_t v) : kind_(Kind::Int64), int_(v) {}
    FormatArg(uint16_t v) : kind_(Kind::Int32), int_(v) {}
    FormatArg(int16_t v) : kind_(Kind::Int32), int_(v) {}
    FormatArg(uint8_t v) : kind_(Kind::Int32), int_(v) {}
    FormatArg(int8_t v) : kind_(Kind::Int32), int_(v) {}
    FormatArg(double v) : kind_(Kind::Float), float_(v) {}
    FormatArg(long double v) : kind_(Kind::Float), float_(v) {}
    FormatArg(char v) : kind_(Kind::Char), text_(1, v) {}
    FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), text_(v ? v : "") {}
    // Unsigned 64-bit values and booleans have no placeholder of their own.
    FormatArg(unsigned long) = delete;
    FormatArg(unsigned long long) = delete;
    FormatArg(bool) = delete;

    Kind kind() const { return kind_; }
    int64_t integer() const { return int_; }
    long double floating() const { return float_; }
    const std::string& text() const { return text_; }
    bool isInteger() const { return kind_ == Kind::Int32 || kind_ == Kind::Int64; }

private:
    Kind kind_;
    int64_t int_ = 0;
    long double float_ = 0;
    std::string text_;
};

// Formats; raises EConvertError when the template cannot be filled.
std::string FormatText(std::string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::string Format(std::string_view fmt, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(int32_t{0})};
    return FormatText(fmt, std::span<const FormatArg>(list, sizeof...(A)));
}

// Floating text with "." as separator, as the platform's general format
// (shortest of fixed and scientific, `precision` significant digits).
std::string FormatGeneralFloat(long double v, int precision);

}  // namespace qvx
