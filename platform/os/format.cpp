/*
 * Expands format strings with typed arguments, independent of the process locale. FormatText scans
 * the format once, keeping one position in the text and one in the argument list; width, precision
 * and value all draw on the latter, so their order decides which argument each gets. Each value is
 * turned into text by a helper for its type and then padded. Floating-point helpers start from
 * std::to_chars and rearrange its digits. A malformed placeholder or an argument of the wrong kind
 * ends in EConvertError, while surplus arguments are ignored.
 */
#include "platform/os/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace qvx {
namespace {

[[noreturn]] void Invalid(std::string_view fmt) {
    throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Locale-independent conversion ("." as separator whatever the process locale).
std::string CharsText(long double v, std::chars_format form, int precision) {
    // Fixed notation of a long double with a 15-bit exponent can need 4933 integer digits, besides
    // the sign, the point and the decimals, which callers cap at 18.
    char buf[5100];
    auto r = std::to_chars(buf, buf + sizeof buf, v, form, precision);
    if (r.ec != std::errc()) Invalid("%f");
    return std::string(buf, r.ptr);
}

// Width counts bytes and is a minimum: longer text is returned uncut, and a zero or negative width
// adds nothing.
std::string Pad(std::string s, int width, bool left) {
    if (width > 0 && static_cast<int>(s.size()) < width) {
        std::string fill(width - s.size(), ' ');
        s = left ? s + fill : fill + s;
    }
    return s;
}

// Digits of |v| in base 10 or 16 with at least `minDigits` digits, sign in front.
std::string IntegerText(const FormatArg& a, char type, int minDigits) {
    std::string digits;
    bool negative = false;
    uint64_t mag;
    if (type == 'd') {
        int64_t v = a.integer();
        negative = v < 0;
        // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit
        // in int64_t.
        mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    } else {
        // u and x show the argument's own width as unsigned.
        mag = a.kind() == FormatArg::Kind::Int32 ? static_cast<uint32_t>(a.integer())
                                                 : static_cast<uint64_t>(a.integer());
    }
    const char* set = "0123456789ABCDEF";
    const unsigned base = type == 'x' ? 16 : 10;
    // The body runs at least once, so zero yields "0" and not an empty string.
    do {
        digits.insert(digits.begin(), set[mag % base]);
        mag /= base;
    } while (mag != 0);
    // Zeros are added before the sign is, so -5 with three digits becomes "-005".
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, minDigits - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string FixedText(long double v, int precision, bool thousands) {
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    std::string s = CharsText(v, std::chars_format::fixed, precision);
    if (!thousands) return s;
    // The sign, the integer digits with a comma before each group of three
    // counted from the point, then the point and the decimals.
    const size_t start = s[0] == '-' ? 1 : 0;
    const size_t dot = s.find('.');
    const size_t end = dot == std::string::npos ? s.size() : dot;
    std::string grouped(s, 0, start);
    for (size_t i = start; i < end; ++i) {
        // The distance to the point decides: in "1234567.50" end is 7, so commas go in at i = 1
        // and i = 4, giving "1,234,567.50". The test against start prevents a leading comma in
        // "123456".
        if (i > start && (end - i) % 3 == 0) grouped += ',';
        grouped += s[i];
    }
    grouped.append(s, end, std::string::npos);
    return grouped;
}

// Scientific: d.ddddE+ddd with `precision` significant digits and 3 exponent digits.
std::string ScientificText(long double v, int precision) {
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    // to_chars counts the digits after the point, while precision here counts all significant
    // digits, hence one less.
    std::string s = CharsText(v, std::chars_format::scientific, precision > 0 ? precision - 1 : 0);
    size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    int exp = std::atoi(s.c_str() + e + 1);
    char ebuf[16];
    // The exponent is rebuilt because to_chars writes at least two digits and this form needs
    // three: 1234.5 with precision 5 goes from "1.2345e+03" to "1.2345E+003".
    std::snprintf(ebuf, sizeof ebuf, "E%c%03d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return mant + ebuf;
}

}  // namespace

// Writes the shortest form within the precision, plain or with an exponent. A precision outside
// 1..18 falls back to 15, and negative zero prints as "0".
std::string FormatGeneralFloat(long double v, int precision) {
    if (precision <= 0 || precision > 18) precision = 15;
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    if (v == 0) return "0";
    // Rounding happens before the layout is chosen, so the exponent is that of the rounded value:
    // 999.96 at precision 4 becomes 1.000e+03 and prints as "1000".
    std::string s = CharsText(v, std::chars_format::scientific, precision - 1);
    size_t e = s.find('e');
    int exp = std::atoi(s.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9') digits += s[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = v < 0 ? "-" : "";
    // Plain notation covers exponents from -5 up to precision - 1: 0.00001234 stays as it is,
    // while 0.000001234 becomes "1.234E-6".
    if (exp >= precision || exp < -5) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        out += std::to_string(exp);
    } else if (exp < 0) {
        out += "0." + std::string(-exp - 1, '0') + digits;
    } else {
        // Trailing zeros were stripped, so whole numbers may need them back: 1200 has digits "12"
        // and exponent 3, which adds two zeros. 12.5 has "125" and exponent 1, and is split after
        // two digits.
        if (static_cast<int>(digits.size()) <= exp + 1) {
            out += digits + std::string(exp + 1 - digits.size(), '0');
        } else {
            out += digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
        }
    }
    return out;
}

std::string FormatText(std::string_view fmt, std::span<const FormatArg> args) {
    std::string out;
    size_t next = 0;
    size_t i = 0;
    auto takeArg = [&]() -> const FormatArg& {
        if (next >= args.size()) Invalid(fmt);
        return args[next++];
    };
    // Reads digits, or takes an integer argument for '*'. When neither is there the target stays
    // empty, which lets the caller tell a missing number from zero.
    auto readNumber = [&](std::optional<int>& target) {
        if (i < fmt.size() && fmt[i] == '*') {
            const FormatArg& a = takeArg();
            if (!a.isInteger()) Invalid(fmt);
            target = static_cast<int>(a.integer());
            ++i;
            return;
        }
        if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
            int64_t n = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                n = n * 10 + (fmt[i++] - '0');
                // Checked after each digit, so that a long run of digits is refused well before n
                // could overflow.
                if (n > 100000) Invalid(fmt);
            }
            target = static_cast<int>(n);
        }
    };
    while (i < fmt.size()) {
        char c = fmt[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= fmt.size()) Invalid(fmt);
        if (fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::optional<int> width, precision;
        bool left = false;
        // Optional argument index "n:": this and the following placeholders read from n.
        size_t j = i;
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') ++j;
        // Digits count as an index only when a colon follows; otherwise i has not moved and they
        // are read as the width below.
        if (j > i && j < fmt.size() && fmt[j] == ':') {
            std::optional<int> index;
            readNumber(index);
            ++i;
            if (*index < 0 || static_cast<size_t>(*index) >= args.size()) Invalid(fmt);
            // Later placeholders carry on from here: after "%1:d" a plain "%d" takes argument 2,
            // and "%0:s %0:s" shows the same argument twice.
            next = static_cast<size_t>(*index);
        }
        if (i < fmt.size() && fmt[i] == '-') {
            left = true;
            ++i;
        }
        readNumber(width);
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            readNumber(precision);
            // A bare point means precision 0, so "%.f" shows no decimals where "%f" shows two.
            if (!precision) precision = 0;
        }
        if (i >= fmt.size()) Invalid(fmt);
        char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i++])));
        // The value is taken after any '*', so "%*.*f" uses up its arguments in the order width,
        // precision, value.
        const FormatArg& a = takeArg();
        std::string piece;
        switch (type) {
            case 'd':
            case 'u':
            case 'x':
                if (!a.isInteger()) Invalid(fmt);
                piece = IntegerText(a, type, precision.value_or(0));
                break;
            case 'f':
            case 'n':
                if (a.kind() != FormatArg::Kind::Float) Invalid(fmt);
                piece = FixedText(a.floating(), std::min(precision.value_or(2), 18), type == 'n');
                break;
            case 'e':
                if (a.kind() != FormatArg::Kind::Float) Invalid(fmt);
                piece = ScientificText(a.floating(), std::min(precision.value_or(15), 18));
                break;
            case 'g':
                if (a.kind() != FormatArg::Kind::Float) Invalid(fmt);
                // The precision is passed on uncapped, so 19 or more ends as 15 in
                // FormatGeneralFloat, not as 18 like in the cases above.
                piece = FormatGeneralFloat(a.floating(), precision.value_or(15));
                break;
            case 's':
                if (a.kind() != FormatArg::Kind::Text && a.kind() != FormatArg::Kind::Char)
                    Invalid(fmt);
                piece = a.text();
                // For text the precision is a maximum length in bytes, so a multi-byte character
                // can be cut in the middle.
                if (precision && *precision >= 0 && static_cast<size_t>(*precision) < piece.size())
                    piece.resize(*precision);
                break;
            default:
                Invalid(fmt);
        }
        out += Pad(std::move(piece), width.value_or(0), left);
    }
    return out;
}

}  // namespace qvx
