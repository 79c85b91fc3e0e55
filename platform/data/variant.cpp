/*
 * Converts a tagged value between its kinds. Each conversion branches on VType and reads the
 * member that holds the value: integral kinds share Integer, floats and dates share Float, and
 * wide text is turned into ANSI before it is parsed. Kinds without a conversion and unreadable
 * text end in CastError, while numbers out of range raise errors of their own. AsInteger builds on
 * AsInt64, and AsWideString on AsString. Equality converts nothing.
 */
#include "platform/data/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/os/format.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// Returns a view into the caller's text, which must outlive it. Only spaces and tabs are cut, so a
// line break still spoils a number.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// from_chars accepts neither leading blanks nor a plus sign, hence the steps before it. The whole
// text must be used up: "12x" stops at the x and fails. out may already hold 12 by then, so it
// counts only when the result is true.
bool ParseInt64(std::string_view text, int64_t& out) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size() && !text.empty();
}

// The decimal separator is a point whatever the locale, and exponents such as "1e3" are accepted.
bool ParseDouble(std::string_view text, double& out) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size() && !text.empty();
}

// Rounds halves to even, as the platform's float-to-integer conversion does.
int64_t RoundToInt64(double v) {
    // The bounds differ because 2 to the power of 63 is exact as a double but one too large for
    // int64_t, while its negative still fits. NaN and infinities are stopped here too, since
    // casting them would be undefined.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
        throw EInvalidOp();
    return static_cast<int64_t>(std::nearbyint(v));
}

}  // namespace

// Conversions and equality test this first, so their switches leave these kinds out.
bool Variant::IsIntegral() const {
    switch (VType) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64:
            return true;
        default:
            return false;
    }
}

// Always throws, and the callers rely on it: they have no return after the call.
void Variant::CastError(uint16_t target) const {
    throw EVariantError("Could not convert variant of type (" + VarTypeName(VType) +
                        ") into type (" + VarTypeName(target) + ")");
}

int64_t Variant::AsInt64() const {
    if (IsIntegral()) return Integer;
    switch (VType) {
        case varSingle:
        case varDouble:
        case varDate:
            return RoundToInt64(Float);
        case varCurrency:
            return RoundToInt64(static_cast<double>(Currency.ToFloat()));
        case varBoolean:
            return Boolean ? -1 : 0;
        case varString:
        case varOleStr: {
            std::string text = VType == varString ? Ansi : WideToAnsi(Wide);
            int64_t v;
            // Whole numbers are tried first, which keeps digits a double would lose above 2 to the
            // power of 53. The second attempt takes "2.5" as 2 and "1e3" as 1000.
            // "9223372036854775808" overflows the first, parses in the second and is then refused
            // by RoundToInt64.
            if (ParseInt64(text, v)) return v;
            double d;
            if (ParseDouble(text, d)) return RoundToInt64(d);
            CastError(varInt64);
        }
        default:
            CastError(varInt64);
    }
}

int32_t Variant::AsInteger() const {
    int64_t v = AsInt64();
    // Checked before the cast, which would otherwise drop the high bits without notice.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw ERangeError();
    return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
    if (IsIntegral()) return static_cast<double>(Integer);
    switch (VType) {
        case varSingle:
        case varDouble:
        case varDate:
            return Float;
        case varCurrency:
            return Currency.ToDouble();
        case varBoolean:
            return Boolean ? -1 : 0;
        case varString:
        case varOleStr: {
            double d;
            if (ParseDouble(VType == varString ? Ansi : WideToAnsi(Wide), d)) return d;
            CastError(varDouble);
        }
        default:
            CastError(varDouble);
    }
}

TCurrency Variant::AsCurrency() const {
    if (IsIntegral()) return TCurrency::FromFloat(static_cast<long double>(Integer));
    switch (VType) {
        case varCurrency:
            // Returned as it is, so the amount does not pass through a float.
            return Currency;
        case varSingle:
        case varDouble:
        case varDate:
            return TCurrency::FromFloat(Float);
        case varBoolean:
            return TCurrency::FromFloat(Boolean ? -1 : 0);
        case varString:
        case varOleStr:
            try {
                return TCurrency::FromText(VType == varString ? Ansi : WideToAnsi(Wide));
            } catch (const EConvertError&) {
                // Turns the parser's error into the one the other conversions raise for unreadable
                // text.
                CastError(varCurrency);
            }
        default:
            CastError(varCurrency);
    }
}

bool Variant::AsBoolean() const {
    if (IsIntegral()) return Integer != 0;
    switch (VType) {
        case varBoolean:
            return Boolean;
        case varSingle:
        case varDouble:
        case varDate:
            return Float != 0;
        case varCurrency:
            return Currency.Scaled() != 0;
        case varString:
        case varOleStr: {
            // Copied into a string because the view from Trim would point into a temporary that
            // dies at the end of this statement.
            std::string text(Trim(VType == varString ? Ansi : WideToAnsi(Wide)));
            std::string upper = AnsiUpperCase(text);
            // The words are tried in any letter case, then numbers: "0.0" gives false and "2"
            // gives true.
            if (upper == "TRUE") return true;
            if (upper == "FALSE") return false;
            double d;
            if (ParseDouble(text, d)) return d != 0;
            CastError(varBoolean);
        }
        default:
            CastError(varBoolean);
    }
}

// A date is a plain double here, so numbers pass through unchanged. Booleans have no case and are
// refused, although AsDouble takes them.
TDateTime Variant::AsDateTime() const {
    if (IsIntegral()) return static_cast<double>(Integer);
    switch (VType) {
        case varDate:
        case varSingle:
        case varDouble:
            return Float;
        case varCurrency:
            return Currency.ToDouble();
        case varString:
        case varOleStr:
            try {
                return TextToDateTime(VType == varString ? Ansi : WideToAnsi(Wide));
            } catch (const EConvertError&) {
                CastError(varDate);
            }
        default:
            CastError(varDate);
    }
}

std::string Variant::AsString() const {
    if (IsIntegral()) return std::to_string(Integer);
    switch (VType) {
        case varString:
            return Ansi;
        case varOleStr:
            return WideToAnsi(Wide);
        case varSingle:
        case varDouble:
            // Fifteen significant digits show 0.1 as "0.1"; doubles that differ only beyond them
            // give the same text.
            return FormatGeneralFloat(Float, 15);
        case varCurrency:
            return Currency.ToText();
        case varDate:
            return DateTimeToText(Float);
        case varBoolean:
            return Boolean ? "True" : "False";
        default:
            CastError(varString);
    }
}

std::u16string Variant::AsWideString() const {
    // Wide text is returned directly, because a detour through AsString could lose characters the
    // ANSI code page lacks.
    if (VType == varOleStr) return Wide;
    return AnsiToWide(AsString());
}

// Kinds must match before values are looked at, so a string "1" never equals an integer 1. Two
// Nulls are equal, unlike in SQL.
bool operator==(const Variant& a, const Variant& b) {
    if (a.VType != b.VType) return false;
    if (a.IsIntegral()) return a.Integer == b.Integer;
    switch (a.VType) {
        case varEmpty:
        case varNull:
            return true;
        case varSingle:
        case varDouble:
        case varDate:
            return a.Float == b.Float;
        case varCurrency:
            return a.Currency == b.Currency;
        case varBoolean:
            return a.Boolean == b.Boolean;
        case varString:
            return a.Ansi == b.Ansi;
        case varOleStr:
            return a.Wide == b.Wide;
        case varByteArray:
            // The same bytes with another low bound count as a different array.
            return a.Bytes == b.Bytes && a.LowBound == b.LowBound;
        case varVariantArray:
            // Compares the elements with this same operator, so nested arrays are compared in
            // depth and by kind.
            return a.Items == b.Items;
        default:
            return false;
    }
}

// Only cleared variants become empty text; an array still reaches AsString and throws.
std::string VarToStr(const Variant& v) {
    return v.IsClear() ? std::string() : v.AsString();
}

// CastError puts these names into its message, so changing one changes the error text callers see.
std::string VarTypeName(uint16_t type) {
    switch (type) {
        case varEmpty: return "Empty";
        case varNull: return "Null";
        case varSmallint: return "Smallint";
        case varInteger: return "Integer";
        case varSingle: return "Single";
        case varDouble: return "Double";
        case varCurrency: return "Currency";
        case varDate: return "Date";
        case varOleStr: return "OleStr";
        case varBoolean: return "Boolean";
        case varVariant: return "Variant";
        case varShortInt: return "ShortInt";
        case varByte: return "Byte";
        case varWord: return "Word";
        case varLongWord: return "LongWord";
        case varInt64: return "Int64";
        case varString: return "String";
        case varByteArray: return "Array Byte";
        case varVariantArray: return "Array Variant";
        default: return "Unknown";
    }
}

// Kinds that AsString refuses are handled before it is called. Arrays recurse into their elements,
// and a byte array shows only its length: three bytes give "<3 bytes>".
std::string VarToDebugText(const Variant& v) {
    if (v.IsEmpty()) return "Unassigned";
    if (v.IsNull()) return "Null";
    if (v.IsArray()) {
        std::string out = "[";
        for (size_t i = 0; i < v.Items.size(); ++i) {
            if (i) out += ", ";
            out += VarToDebugText(v.Items[i]);
        }
        return out + "]";
    }
    if (v.VType == varByteArray) {
        std::string out = "<";
        out += std::to_string(v.Bytes.size());
        out += " bytes>";
        return out;
    }
    return v.AsString();
}

}  // namespace qvx
