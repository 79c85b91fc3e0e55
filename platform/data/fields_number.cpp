// Integer, float, currency and boolean fields.
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/data/dataset.h"
#include "platform/data/fields.h"
#include "platform/os/format.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// Reads text through a Variant but refuses ".", "e" and "E", so "1e3" is an error here and not
// 1000. The inner throw lands in the same handler as a failed conversion, so callers see one kind
// of error that carries the text.
int64_t ParseInteger(const std::string& text) {
    try {
        Variant v(text);
        if (text.find_first_of(".eE") != std::string::npos) throw EVariantError("");
        return v.AsInt64();
    } catch (const EVariantError&) {
        throw InvalidIntegerError(text);
    }
}

double ParseFloat(const std::string& text) {
    try {
        return Variant(text).AsDouble();
    } catch (const EVariantError&) {
        throw InvalidFloatError(text);
    }
}

// True for an empty string as well. Only spaces count as blank; a tab does not.
bool IsBlank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

// The arguments are doubles so that all numeric fields can share this. It never returns, and the
// setters rely on that: the write follows their range check directly.
void TNumericField::RangeError(double value, double min, double max) const {
    DatabaseError(Format("%g is not a valid value for field '%s'. The allowed range is %g to %g", value,
                         DisplayName(), min, max));
}

// ---- TIntegerField and its narrower kin --------------------------------------------

bool TIntegerField::ReadValue(int32_t& v) const {
    return GetData(&v);
}

void TIntegerField::WriteValue(int32_t v) {
    SetData(&v);
}

// The 16-bit local matches the DataSize of 2. Widening keeps the sign, whereas TWordField reads
// the same bits as unsigned: 0xFFFF is -1 here and 65535 there.
bool TSmallintField::ReadValue(int32_t& v) const {
    int16_t s;
    if (!GetData(&s)) return false;
    v = s;
    return true;
}

void TSmallintField::WriteValue(int32_t v) {
    int16_t s = static_cast<int16_t>(v);
    SetData(&s);
}

bool TWordField::ReadValue(int32_t& v) const {
    uint16_t w;
    if (!GetData(&w)) return false;
    v = w;
    return true;
}

void TWordField::WriteValue(int32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    SetData(&w);
}

int32_t TIntegerField::GetAsInteger() const {
    int32_t v = 0;
    return ReadValue(v) ? v : 0;
}

// Null gives empty text, whereas GetAsInteger gives 0 for it, so the text tells null from a stored
// zero.
std::string TIntegerField::GetAsString() const {
    int32_t v = 0;
    return ReadValue(v) ? std::to_string(v) : std::string();
}

void TIntegerField::SetAsIntegerValue(int32_t v) {
    // Both bounds at 0 means that none are set, and the range given by the class applies: 40000
    // raises in a smallint field. Setting only MaxValue to 10 allows 0 to 10.
    if (MinValue != 0 || MaxValue != 0) {
        if (v < MinValue || v > MaxValue) RangeError(v, MinValue, MaxValue);
    } else if (v < minRange_ || v > maxRange_) {
        RangeError(v, minRange_, maxRange_);
    }
    WriteValue(v);
}

void TIntegerField::SetAsLargeIntValue(int64_t v) {
    // Must be tested before the cast, which would turn 4294967297 into 1 and let it pass the later
    // check.
    if (v < INT32_MIN || v > INT32_MAX) RangeError(static_cast<double>(v), minRange_, maxRange_);
    SetAsIntegerValue(static_cast<int32_t>(v));
}

void TIntegerField::SetAsFloatValue(double v) {
    // Under the default rounding mode halves go to the even number: 2.5 becomes 2 and 3.5 becomes
    // 4. The negated test also catches NaN, for which both comparisons are false.
    double r = std::nearbyint(v);
    if (!(r >= INT32_MIN && r <= INT32_MAX)) RangeError(v, minRange_, maxRange_);
    SetAsIntegerValue(static_cast<int32_t>(r));
}

void TIntegerField::SetAsStringValue(const std::string& v) {
    if (IsBlank(v)) {
        Clear();
        return;
    }
    // Parsing in 64 bits lets a number such as 3000000000 reach the range check and be reported as
    // out of range, not as malformed text.
    SetAsLargeIntValue(ParseInteger(v));
}

// ---- TLargeintField ------------------------------------------------------------------

int64_t TLargeintField::GetAsLargeInt() const {
    int64_t v = 0;
    return GetData(&v) ? v : 0;
}

int32_t TLargeintField::GetAsInteger() const {
    int64_t v = GetAsLargeInt();
    // A value outside 32 bits raises instead of losing its high bits.
    if (v < INT32_MIN || v > INT32_MAX) throw ERangeError();
    return static_cast<int32_t>(v);
}

std::string TLargeintField::GetAsString() const {
    int64_t v = 0;
    return GetData(&v) ? std::to_string(v) : std::string();
}

void TLargeintField::SetAsLargeIntValue(int64_t v) {
    if ((MinValue != 0 || MaxValue != 0) && (v < MinValue || v > MaxValue))
        RangeError(static_cast<double>(v), static_cast<double>(MinValue), static_cast<double>(MaxValue));
    SetData(&v);
}

void TLargeintField::SetAsFloatValue(double v) {
    double r = std::nearbyint(v);
    // The upper test is strict because 2^63 is exact as a double but one more than an int64_t can
    // hold. NaN fails the test too and raises.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw ERangeError();
    SetAsLargeIntValue(static_cast<int64_t>(r));
}

void TLargeintField::SetAsStringValue(const std::string& v) {
    if (IsBlank(v)) {
        Clear();
        return;
    }
    SetAsLargeIntValue(ParseInteger(v));
}

// ---- TFloatField and TCurrencyField ---------------------------------------------------

double TFloatField::GetAsFloat() const {
    double v = 0;
    return GetData(&v) ? v : 0;
}

int32_t TFloatField::GetAsInteger() const {
    // Reads round instead of cutting off, so 2.7 gives 3. Both 32-bit limits are exact as doubles,
    // so they can be compared inclusively.
    double r = std::nearbyint(GetAsFloat());
    if (!(r >= INT32_MIN && r <= INT32_MAX)) throw ERangeError();
    return static_cast<int32_t>(r);
}

int64_t TFloatField::GetAsLargeInt() const {
    double r = std::nearbyint(GetAsFloat());
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw ERangeError();
    return static_cast<int64_t>(r);
}

std::string TFloatField::GetAsString() const {
    double v = 0;
    return GetData(&v) ? FormatGeneralFloat(v, Precision) : std::string();
}

void TFloatField::SetAsFloatValue(double v) {
    if ((MinValue != 0 || MaxValue != 0) && (v < MinValue || v > MaxValue)) RangeError(v, MinValue, MaxValue);
    SetData(&v);
}

void TFloatField::SetAsStringValue(const std::string& v) {
    if (IsBlank(v)) {
        Clear();
        return;
    }
    SetAsFloatValue(ParseFloat(v));
}

std::string TCurrencyField::GetAsString() const {
    // Null is tested first because GetAsCurrency returns zero for it, which would show as an
    // amount.
    return IsNull() ? std::string() : GetAsCurrency().ToText();
}

// ---- TBooleanField ---------------------------------------------------------------------

bool TBooleanField::GetAsBoolean() const {
    uint16_t v = 0;
    return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool v) {
    // True is stored with all 16 bits set, but the getters accept any nonzero value as true.
    uint16_t w = v ? 0xFFFF : 0;
    SetData(&w);
}

std::string TBooleanField::GetAsString() const {
    uint16_t v = 0;
    if (!GetData(&v)) return {};
    return v != 0 ? "True" : "False";
}

void TBooleanField::SetAsStringValue(const std::string& v) {
    if (v.empty()) {
        Clear();
        return;
    }
    // Upper-casing first makes the prefix match ignore case: "fa" becomes "FA", equals the first
    // two letters of "FALSE" and writes false. One letter is enough, since the two words start
    // differently. Only empty text clears the field; a string of spaces matches neither word and
    // raises.
    std::string upper = AnsiUpperCase(v);
    if (std::string("FALSE").compare(0, upper.size(), upper) == 0 && upper.size() <= 5)
        SetAsBooleanValue(false);
    else if (std::string("TRUE").compare(0, upper.size(), upper) == 0 && upper.size() <= 4)
        SetAsBooleanValue(true);
    else
        DatabaseError(Format("'%s' is not a valid boolean value for field '%s'", v, DisplayName()));
}

}  // namespace qvx
