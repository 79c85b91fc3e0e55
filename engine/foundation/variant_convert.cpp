/*
 * Converts raw values between base types and orders two of them. ConvertRawValue rejects pairs
 * that Supported refuses; ConvertSupported then reads the source by its class, has a From function
 * build the target's bytes in a Fixed, and copies them into a memory manager block that the caller
 * owns, while text results go through TextBlock. CompareRawValuesEx compares numbers on their
 * values and brings other mixed pairs to the type given by kCommon, using the same conversion. The
 * helpers report bad input by throwing, and ConvertRawValue turns that into one cast error.
 */
#include "engine/foundation/variant_convert.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/variant_same_type_copy.h"
#include "platform/os/currency.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

// Rows: first operand 1-24; columns: second operand 1-24; 0 = incompatible.
constexpr uint8_t kCommon[24][24] = {
    {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 15, 16, 17, 0, 1, 2, 1, 1, 0, 0},
    {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 15, 16, 17, 0, 1, 2, 2, 2, 0, 0},
    {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 15, 16, 17, 0, 1, 2, 3, 3, 0, 0},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 15, 16, 17, 0, 1, 2, 4, 4, 0, 0},
    {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0, 0},
    {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0, 0},
    {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0},
    {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0},
    {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0},
    {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0, 0},
    {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0, 0},
    {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 0, 12, 22, 0, 0},
    {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 0, 13, 22, 0, 0},
    {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 0, 14, 22, 0, 0},
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 15, 0, 0, 0, 0, 0, 0, 0},
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 16, 0, 0, 0, 0, 0, 0, 0},
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 15, 16, 17, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 20, 0, 0, 0, 0},
    {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 20, 0, 0, 0, 0},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

enum class Class {
    None,
    Text,
    Integer,
    Float,
    Date,
    Time,
    TimeStamp,
    Blob,
    Logical,
    Currency,
    Bytes
};

// Type 0 and codes above 24 fall to None, which Supported rejects as source and as target.
Class ClassOf(uint8_t t) {
    if (t >= 1 && t <= 4) return Class::Text;
    if (t >= 5 && t <= 11) return Class::Integer;
    if (t >= 12 && t <= 14) return Class::Float;
    if (t == 15) return Class::Date;
    if (t == 16) return Class::Time;
    if (t == 17) return Class::TimeStamp;
    if (t >= 18 && t <= 20) return Class::Blob;
    if (t == 21) return Class::Logical;
    if (t == 22) return Class::Currency;
    if (t == 23 || t == 24) return Class::Bytes;
    return Class::None;
}

// Decides which casts exist before a byte is read. Texts and BLOBs go to every class but Bytes;
// numbers and dates go anywhere except BLOBs and Bytes; logicals reach neither currency nor dates,
// and currency reaches no dates. The From functions have a throwing default, so a new pair may
// need a case there as well as here.
bool Supported(uint8_t source, uint8_t target) {
    Class s = ClassOf(source), t = ClassOf(target);
    if (s == Class::None || t == Class::None || s == Class::Bytes || t == Class::Bytes)
        return false;
    switch (s) {
        case Class::Text:
        case Class::Blob:
            return true;
        case Class::Integer:
        case Class::Float:
        case Class::Date:
        case Class::Time:
        case Class::TimeStamp:
            return t != Class::Blob;
        case Class::Logical:
            return t == Class::Text || t == Class::Integer || t == Class::Float ||
                   t == Class::Logical;
        case Class::Currency:
            return t == Class::Text || t == Class::Integer || t == Class::Float ||
                   t == Class::Logical || t == Class::Currency;
        default:
            return false;
    }
}

// Guards the fixed-size reads below: a null pointer or a buffer shorter than the type raises. A
// longer buffer is accepted.
void Need(const TRawValue& v, int32_t bytes) {
    if (v.Data == nullptr || v.Size < bytes) throw ERangeError();
}

// Widens to int64, which holds each of these types, uint32 included. Type 11 is the default
// branch, so callers must pass 5 to 11.
int64_t ReadInteger(const TRawValue& v) {
    const void* p = v.Data;
    switch (v.Type) {
        case 5:
            Need(v, 1);
            // The byte is sign-extended through int8_t: 0xFF becomes -1, not 255.
            return static_cast<int8_t>(le::GetU8(p));
        case 6:
            Need(v, 2);
            return le::GetI16(p);
        case 7:
            Need(v, 4);
            return le::GetI32(p);
        case 8:
            Need(v, 8);
            return le::GetI64(p);
        case 9:
            Need(v, 1);
            return le::GetU8(p);
        case 10:
            Need(v, 2);
            return le::GetU16(p);
        default:
            Need(v, 4);
            return le::GetU32(p);
    }
}

long double ReadFloat(const TRawValue& v) {
    switch (v.Type) {
        case 12:
            Need(v, 4);
            return le::GetF32(v.Data);
        case 14:
            Need(v, 10);
            return le::GetF80(v.Data);
        default:
            Need(v, 8);
            return le::GetF64(v.Data);  // double and currency
    }
}

// The offset reaches the second half of a timestamp: 4 requires at least 8 bytes.
int32_t ReadI32(const TRawValue& v, int offset = 0) {
    Need(v, offset + 4);
    return le::GetI32(static_cast<const uint8_t*>(v.Data) + offset);
}

bool ReadLogical(const TRawValue& v) {
    Need(v, 2);
    return le::GetU16(v.Data) != 0;
}

// Bytes of one fixed-size result, later copied into an engine block.
struct Fixed {
    // Ten bytes hold the largest fixed result, an extended; `size` says how many of them count.
    uint8_t bytes[10] = {};
    int32_t size = 0;
};

// Keeps the low bytes of v without a range check, so 300 for type 9 becomes 300 - 256 = 44.
// Callers that must not wrap use CheckedIntegerBytes.
Fixed IntegerBytes(uint8_t target, int64_t v) {
    Fixed f;
    f.size = GetValueByteSize(target, 0);
    switch (target) {
        case 5:
        case 9:
            le::PutU8(f.bytes, static_cast<uint8_t>(v));
            break;
        case 6:
        case 10:
            le::PutU16(f.bytes, static_cast<uint16_t>(v));
            break;
        case 7:
        case 11:
            le::PutU32(f.bytes, static_cast<uint32_t>(v));
            break;
        default:
            le::PutI64(f.bytes, v);
            break;
    }
    return f;
}

bool IntegerFits(uint8_t target, int64_t v) {
    switch (target) {
        case 5:
            return std::in_range<int8_t>(v);
        case 6:
            return std::in_range<int16_t>(v);
        case 7:
            return std::in_range<int32_t>(v);
        case 9:
            return std::in_range<uint8_t>(v);
        case 10:
            return std::in_range<uint16_t>(v);
        case 11:
            return std::in_range<uint32_t>(v);
        default:
            return true;
    }
}

Fixed CheckedIntegerBytes(uint8_t target, int64_t v) {
    if (!IntegerFits(target, v)) throw ERangeError();
    return IntegerBytes(target, v);
}

// Truncation toward zero of a float that must then fit the target (int64 too:
// a value outside it has no defined conversion).
int64_t TruncToInt64(long double x) {
    // NaN gets its own exception; the range test below would refuse it too, but as a range error.
    if (std::isnan(x)) throw EInvalidOp();
    long double t = std::trunc(x);
    // The upper bound is exclusive because 2^63 is one past the largest int64, while -2^63 is the
    // smallest and allowed. Infinities fail here as well, and -2.7 passes as -2.
    if (!(t >= -0x1p63L && t < 0x1p63L)) throw ERangeError();
    return static_cast<int64_t>(t);
}

int32_t TruncToInt32(long double x) {
    int64_t v = TruncToInt64(x);
    if (!std::in_range<int32_t>(v)) throw ERangeError();
    return static_cast<int32_t>(v);
}

// Narrows to the target's precision. `sourceFinite` separates an overflow from an infinity that
// was there before: 1e300 to a single raises, while an infinite source is stored as infinity.
// Types 13 and 22 share the default branch.
Fixed FloatBytes(uint8_t target, long double v, bool sourceFinite) {
    Fixed f;
    switch (target) {
        case 12: {
            float x = static_cast<float>(v);
            if (sourceFinite && std::isinf(x)) throw EOverflow();
            le::PutF32(f.bytes, x);
            f.size = 4;
            break;
        }
        case 14:
            le::PutF80(f.bytes, v);
            f.size = 10;
            break;
        default: {
            double x = static_cast<double>(v);
            if (sourceFinite && std::isinf(x)) throw EOverflow();
            le::PutF64(f.bytes, x);
            f.size = 8;
            break;
        }
    }
    return f;
}

// A timestamp gets both halves, date first; types 15 and 16 take their own half and ignore the
// other argument.
Fixed DateTimeBytes(uint8_t target, int32_t date, int32_t time) {
    Fixed f;
    if (target == 17) {
        le::PutI32(f.bytes, date);
        le::PutI32(f.bytes + 4, time);
        f.size = 8;
    } else {
        le::PutI32(f.bytes, target == 15 ? date : time);
        f.size = 4;
    }
    return f;
}

Fixed LogicalBytes(bool b) {
    Fixed f;
    le::PutU16(f.bytes, b ? 0xFFFF : 0);
    f.size = 2;
    return f;
}

// Value of a timestamp as a number of days by the platform's rule for
// negative dates; a null date counts 0, a null time adds nothing.
long double TimeStampAsDays(int32_t date, int32_t time) {
    long double d = date == kStoredNullDate ? 0 : date;
    if (time == kStoredNullTime) return d;
    long double t = static_cast<long double>(time) / kMSecsPerDay;
    // On a negative date the fraction moves away from zero: day -2 at 06:00 is -2 - 0.25 = -2.25,
    // not -1.75.
    return d < 0 ? d - t : d + t;
}

std::string IntegerText(int64_t v) {
    return std::to_string(v);
}

// The text of any non-text source for a text target (8-bit form).
std::string ValueText(const TRawValue& s) {
    switch (ClassOf(s.Type)) {
        case Class::Integer:
            return IntegerText(ReadInteger(s));
        case Class::Float:
            // The source's own type picks the precision, so a single 0.1 prints as 0.1 and not
            // with the extra digits it shows as a double.
            return FloatToText(ReadFloat(s), s.Type);
        case Class::Currency:
            return TCurrency::FromFloat(ReadFloat(s)).ToText();
        case Class::Logical:
            return ReadLogical(s) ? "True" : "False";
        case Class::Date: {
            int32_t d = ReadI32(s);
            // A stored null date inside a non-null value becomes an empty text, not a formatted
            // day.
            return d == kStoredNullDate ? std::string() : DateToText(StoredDateToDateTime(d));
        }
        case Class::Time: {
            int32_t t = ReadI32(s);
            return t == kStoredNullTime ? std::string() : TimeToText(StoredTimeToDateTime(t));
        }
        case Class::TimeStamp: {
            int32_t d = ReadI32(s), t = ReadI32(s, 4);
            if (d == kStoredNullDate && t == kStoredNullTime) return std::string();
            return DateTimeToText(StoredDateTimeToDateTime({d, t}));
        }
        default:
            return std::string();
    }
}

void* FixedBlock(const Fixed& f, int32_t& size) {
    void* block = MemoryManager().GetMem(f.size);
    std::memcpy(block, f.bytes, f.size);
    size = f.size;
    return block;
}

// Exactly one of `ansi` and `wide` is given, and the text is recoded when the target's width
// differs. An empty text may leave the block null with size 0; a null block for a non-empty text
// is an error.
void* TextBlock(uint8_t target, const std::string* ansi, const std::u16string* wide,
                int32_t& size) {
    void* block = nullptr;
    size = 0;
    // Wide targets: 2, 4 and the wide clob; raw BLOBs keep the form given.
    bool wideTarget = target == 2 || target == 4 || target == 20 || (target == 18 && wide);
    if (wideTarget) {
        std::u16string w = wide ? *wide : AnsiToWide(*ansi);
        CopyWideTextToNewBuffer(w, block, size);
        if (!w.empty() && !block) throw EQVXException(30054, "Cannot copy data into new memory");
    } else {
        std::string a = ansi ? *ansi : WideToAnsi(*wide);
        CopyTextToNewBuffer(a, block, size);
        if (!a.empty() && !block) throw EQVXException(30054, "Cannot copy data into new memory");
    }
    return block;
}

// Converts a text source (already read) to a non-text target.
Fixed FromText(const std::string& text, uint8_t target) {
    switch (ClassOf(target)) {
        case Class::Integer:
            // Types 8 and 11 need bounds beyond int32: "3000000000" is valid for uint32 but above
            // INT32_MAX. The others parse within int32 and are then checked against their own
            // range, so "70000" parses but fails for uint16.
            switch (target) {
                case 8:
                    return IntegerBytes(8, TextToInteger(text, INT64_MIN, INT64_MAX));
                case 11:
                    return IntegerBytes(11, TextToInteger(text, 0, UINT32_MAX));
                default:
                    return CheckedIntegerBytes(target, TextToInteger(text, INT32_MIN, INT32_MAX));
            }
        case Class::Float:
            return FloatBytes(target, TextToFloat(text, target), true);
        case Class::Currency: {
            Fixed f;
            le::PutF64(f.bytes, TCurrency::FromText(text).ToDouble());
            f.size = 8;
            return f;
        }
        case Class::Date:
            return DateTimeBytes(15, DateTimeToStoredDate(TextToDate(text)), 0);
        case Class::Time:
            return DateTimeBytes(16, 0, DateTimeToStoredTime(TextToTime(text)));
        case Class::TimeStamp: {
            TStoredDateTime st = DateTimeToStoredDateTime(TextToDateTime(text));
            return DateTimeBytes(17, st.Date, st.Time);
        }
        case Class::Logical: {
            // "1" and "true" in any letter case are true; other texts, such as "yes" or "2", are
            // false rather than an error.
            std::string up = AnsiUpperCase(text);
            return LogicalBytes(up == "1" || up == "TRUE");
        }
        default:
            throw EInvalidCast();
    }
}

// For integer targets, signed sources (5 to 8) are cut to the low bytes and unsigned ones (9 to
// 11) are range-checked: int32 300 to uint8 gives 44, uint16 300 to uint8 raises.
Fixed FromInteger(const TRawValue& s, uint8_t target) {
    const int64_t v = ReadInteger(s);
    const bool isSigned = s.Type <= 8;
    // Date and time targets take the value as 32 bits: signed sources truncated,
    // unsigned ones checked.
    auto as32 = [&]() -> int32_t {
        if (isSigned) return static_cast<int32_t>(v);
        if (!std::in_range<int32_t>(v)) throw ERangeError();
        return static_cast<int32_t>(v);
    };
    switch (ClassOf(target)) {
        case Class::Integer:
            return isSigned ? IntegerBytes(target, v) : CheckedIntegerBytes(target, v);
        case Class::Float:
            return FloatBytes(target, static_cast<long double>(v), true);
        case Class::Currency:
            return FloatBytes(13, static_cast<long double>(v), true);
        case Class::Date:
            return DateTimeBytes(15, as32(), 0);
        case Class::Time:
            return DateTimeBytes(16, 0, as32());
        case Class::TimeStamp:
            // The number is taken as the day, and the time half is marked null rather than
            // midnight.
            return DateTimeBytes(17, as32(), kStoredNullTime);
        case Class::Logical:
            return LogicalBytes(v != 0);
        default:
            throw EInvalidCast();
    }
}

Fixed FromFloat(const TRawValue& s, uint8_t target) {
    const long double x = ReadFloat(s);
    const bool finite = std::isfinite(x);
    switch (ClassOf(target)) {
        case Class::Integer: {
            // Truncation comes first, the range check second: 255.9 fits a uint8 as 255, while
            // 256.0 raises.
            int64_t v = TruncToInt64(x);
            return target == 8 ? IntegerBytes(8, v) : CheckedIntegerBytes(target, v);
        }
        case Class::Float:
            return FloatBytes(target, x, finite);
        case Class::Currency:
            return FloatBytes(13, x, finite);
        case Class::Date:
            return DateTimeBytes(15, TruncToInt32(x), 0);
        case Class::Time: {
            // The whole part counts milliseconds and wraps at one day: 86400500.7 truncates to
            // 86400500 and leaves 500. fmod keeps the sign, and it turns an infinity into NaN,
            // which TruncToInt32 refuses.
            long double t = std::trunc(x);
            if (std::isnan(t)) throw EInvalidOp();
            return DateTimeBytes(16, 0, TruncToInt32(std::fmod(t, (long double)kMSecsPerDay)));
        }
        case Class::TimeStamp: {
            // The whole days and, by the platform's rule, the time of that day.
            int32_t date = TruncToInt32(x);
            // fabs makes the time positive for negative days too: -2.25 gives day -2 and a quarter
            // of a day, 21600000 ms, the reverse of TimeStampAsDays.
            long double frac = std::fabs(x - std::trunc(x));
            return DateTimeBytes(17, date, TruncToInt32(frac * kMSecsPerDay));
        }
        case Class::Logical:
            return LogicalBytes(x != 0);
        default:
            throw EInvalidCast();
    }
}

Fixed FromDateTime(const TRawValue& s, uint8_t target) {
    // The half that the source lacks stays null, so a date cast to a timestamp has a null time and
    // a time has a null date.
    int32_t date = kStoredNullDate, time = kStoredNullTime;
    if (s.Type == 15) date = ReadI32(s);
    if (s.Type == 16) time = ReadI32(s);
    if (s.Type == 17) date = ReadI32(s), time = ReadI32(s, 4);
    // The number a date, a time or a timestamp stands for as an integer.
    const int64_t whole = s.Type == 16 ? time : date;
    switch (ClassOf(target)) {
        case Class::Integer:
            // For a timestamp this is the day number alone; its time is dropped.
            return CheckedIntegerBytes(target, whole);
        case Class::Float:
            return FloatBytes(target, s.Type == 17 ? TimeStampAsDays(date, time) : whole, true);
        case Class::Currency:
            if (s.Type == 17)
                return FloatBytes(13, TCurrency::FromFloat(TimeStampAsDays(date, time)).ToDouble(),
                                  true);
            return FloatBytes(13, whole, true);
        case Class::Date:
            return DateTimeBytes(15, s.Type == 16 ? time : date, 0);
        case Class::Time:
            return DateTimeBytes(16, 0, s.Type == 15 ? date % kMSecsPerDay : time);
        case Class::TimeStamp:
            return DateTimeBytes(17, date, time);
        case Class::Logical:
            // True when at least one half holds a value, whatever that value is, so midnight
            // counts too.
            return LogicalBytes(date != kStoredNullDate || time != kStoredNullTime);
        default:
            throw EInvalidCast();
    }
}

Fixed FromLogical(const TRawValue& s, uint8_t target) {
    const bool b = ReadLogical(s);
    switch (ClassOf(target)) {
        case Class::Integer:
            return IntegerBytes(target, b ? 1 : 0);
        case Class::Float:
            return FloatBytes(target, b ? 1 : 0, true);
        case Class::Logical: {
            // Copied bit for bit instead of through LogicalBytes, so a true stored as 0x0001 keeps
            // that pattern.
            Fixed f;
            std::memcpy(f.bytes, s.Data, 2);
            f.size = 2;
            return f;
        }
        default:
            throw EInvalidCast();
    }
}

// The code tells two failures apart: 30052 for a pair that has no cast, 30051 for a value that
// would not convert.
[[noreturn]] void RaiseCast(int32_t code, uint8_t source, uint8_t target) {
    throw EQVXException::CreateFmt(code, "Cannot cast from '%s' to '%s'",
                                   GetBaseFieldTypeName(source), GetBaseFieldTypeName(target));
}

// The order of the cases matters: text and BLOB sources first, then text targets, then equal
// types, then the class functions, which can thus assume that neither side is text. Call it just
// for pairs that Supported accepts.
void* ConvertSupported(const TRawValue& s, uint8_t target, int32_t& size) {
    const Class sc = ClassOf(s.Type), tc = ClassOf(target);
    size = 0;
    if (sc == Class::Text || sc == Class::Blob) {
        // 8-bit text, the 8-bit BLOB types read as text, or wide text.
        const bool wideSource = s.Type == 2 || s.Type == 4 || s.Type == 20;
        std::string ansi;
        std::u16string wide;
        if (wideSource)
            wide = RawWideText(s.Data, s.Size);
        else
            ansi = RawAnsiText(s.Data, s.Size);
        // Text is rebuilt even when source and target types are equal, so bytes behind the first
        // terminator are lost; a BLOB read here also ends at its first zero.
        if (tc == Class::Text || tc == Class::Blob)
            return wideSource ? TextBlock(target, nullptr, &wide, size)
                              : TextBlock(target, &ansi, nullptr, size);
        return FixedBlock(FromText(wideSource ? WideToAnsi(wide) : ansi, target), size);
    }
    if (tc == Class::Text) {
        std::string text = ValueText(s);
        return TextBlock(target, &text, nullptr, size);
    }
    if (s.Type == target && sc != Class::Logical) {
        Need(s, GetValueByteSize(target, 0));
        Fixed f;
        f.size = GetValueByteSize(target, 0);
        std::memcpy(f.bytes, s.Data, f.size);
        return FixedBlock(f, size);
    }
    switch (sc) {
        case Class::Integer:
            return FixedBlock(FromInteger(s, target), size);
        case Class::Float:
        case Class::Currency:
            return FixedBlock(FromFloat(s, target), size);
        case Class::Date:
        case Class::Time:
        case Class::TimeStamp:
            return FixedBlock(FromDateTime(s, target), size);
        case Class::Logical:
            return FixedBlock(FromLogical(s, target), size);
        default:
            throw EInvalidCast();
    }
}

// Strips spaces at both ends, but not tabs or line breaks; a text of spaces alone becomes empty.
std::string Trimmed(const std::string& text) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(' ');
    return text.substr(b, e - b + 1);
}

// Exact order of two numbers of any numeric type: every int64, uint32, single,
// double and extended is exactly representable as an extended value. NaN
// sorts first.
uint8_t CompareNumbers(long double x, long double y) {
    const bool nx = std::isnan(x), ny = std::isnan(y);
    // Handled apart because < and > are both false with NaN, which would make it equal to any
    // number. Two NaNs count as equal.
    if (nx || ny) return nx && ny ? kCompareEqual : (nx ? kCompareLess : kCompareGreater);
    if (x < y) return kCompareLess;
    if (x > y) return kCompareGreater;
    return kCompareEqual;
}

long double NumberOf(const TRawValue& v) {
    return ClassOf(v.Type) == Class::Integer ? static_cast<long double>(ReadInteger(v))
                                             : ReadFloat(v);
}

// Logicals (21) are left out: against a number they go through the common-type table instead.
bool IsNumberType(uint8_t t) {
    return (t >= 5 && t <= 14) || t == 22;
}

template <class T>
uint8_t Order(T a, T b) {
    return a < b ? kCompareLess : (b < a ? kCompareGreater : kCompareEqual);
}

uint8_t FromSign(int c) {
    return c < 0 ? kCompareLess : (c > 0 ? kCompareGreater : kCompareEqual);
}

// The 8-bit text of a raw value without copying it.
std::string_view AnsiView(const void* data, int32_t size) {
    // The view ends at the first zero or at `size`. It refers to the caller's bytes, so it is
    // valid just as long as they are.
    if (!data || size <= 0) return {};
    const char* p = static_cast<const char*>(data);
    const void* zero = std::memchr(p, 0, size);
    return std::string_view(p, zero ? static_cast<const char*>(zero) - p : size);
}

// A converted comparison operand, freed with the comparison.
struct Converted {
    void* block = nullptr;
    ~Converted() {
        if (block) MemoryManager().FreeAndNillMem(block);
    }
};

}  // namespace

// Gives the type in which two types meet; 0 means incompatible, also for codes outside 1 to 24,
// which must not index the table. Argument order matters: currency with int32 gives 7, int32 with
// currency gives 22. A date with a timestamp gives 15 either way, so the time of day drops out.
uint8_t GetCommonBaseType(uint8_t typeA, uint8_t typeB) {
    if (typeA < 1 || typeA > 24 || typeB < 1 || typeB > 24) return 0;
    return kCommon[typeA - 1][typeB - 1];
}

// Works through the base types. An operand whose base type is already the common one is returned
// as it is, which keeps its specific field type; otherwise the first SQLFieldTypes row with that
// base type is taken. An int8 with a uint8 is such a case: they meet at type 6, which neither has.
TFieldType GetCommonAdvancedType(TFieldType a, TFieldType b) {
    auto baseOf = [](TFieldType f) -> uint8_t {
        for (const TSQLFieldType& row : SQLFieldTypes)
            if (row.FieldType == f) return row.BaseFieldType;
        return 0;
    };
    const uint8_t ba = baseOf(a), bb = baseOf(b);
    const uint8_t common = GetCommonBaseType(ba, bb);
    if (common == 0) return ftUnknown;
    if (ba == common) return a;
    if (bb == common) return b;
    for (const TSQLFieldType& row : SQLFieldTypes)
        if (row.BaseFieldType == common) return row.FieldType;
    return ftUnknown;
}

// True when both hold 8-bit characters or both hold UTF-16 units, so that one can be read as the
// other in place. Type 18 has no fixed width and belongs to neither group.
bool IsSameTextWidth(uint8_t a, uint8_t b) {
    auto narrow = [](uint8_t t) { return t == 1 || t == 3 || t == 19; };
    auto wide = [](uint8_t t) { return t == 2 || t == 4 || t == 20; };
    return (narrow(a) && narrow(b)) || (wide(a) && wide(b));
}

// Returns a new block in the target's stored form, which the caller must free through the memory
// manager. Null with size 0 is a valid result for an empty text, so callers have to check for it.
void* ConvertRawValue(const TRawValue& source, uint8_t targetType, int32_t& size) {
    if (!Supported(source.Type, targetType) ||
        (source.Type == targetType && ClassOf(targetType) == Class::Bytes))
        RaiseCast(30052, source.Type, targetType);
    try {
        return ConvertSupported(source, targetType, size);
    } catch (const std::exception&) {
        // Reset so that `size` does not describe a block that was not returned.
        size = 0;
        RaiseCast(30051, source.Type, targetType);
    }
}

void* ConvertRawValueTo(const TRawValue& source, uint8_t targetType) {
    int32_t size;
    return ConvertRawValue(source, targetType, size);
}

// Writes a value of the target's own type straight to `destination`, without a temporary block. A
// result of -1 means nothing was written and the caller must convert; otherwise it is the number
// of bytes written. A negative maxSize sets no limit.
int32_t CopyRawValueOfSameType(const TRawValue& source, uint8_t targetType, void* destination,
                               int32_t maxSize) {
    if (source.Type != targetType) return -1;
    int32_t n = 0;
    switch (ClassOf(targetType)) {
        case Class::Text: {
            // The 8-bit texts: up to the first zero, as RawAnsiText reads them.
            if (targetType != 1 && targetType != 3) return -1;
            n = static_cast<int32_t>(AnsiView(source.Data, source.Size).size());
            break;
        }
        case Class::Integer:
        case Class::Float:
        case Class::Currency:
        case Class::Date:
        case Class::Time:
        case Class::TimeStamp:
            n = GetValueByteSize(targetType, 0);
            // A short value goes the long way, which refuses it.
            if (source.Data == nullptr || source.Size < n) return -1;
            break;
        default:
            return -1;
    }
    if (maxSize >= 0 && n > maxSize) n = maxSize;
    if (n > 0) std::memcpy(destination, source.Data, static_cast<size_t>(n));
    return n;
}

uint8_t CompareRawValuesEx(const TRawValue& a, const TRawValue& b, bool nullA, bool nullB,
                           int32_t count, bool caseInsensitive) {
    // Nulls are settled before the types are looked at, so a null against an incompatible type
    // does not raise and Data is not read.
    if (nullA || nullB)
        return nullA && nullB ? kCompareBothNull : (nullA ? kCompareFirstNull : kCompareSecondNull);
    // Numbers of different types meet on their exact values; the common type
    // would truncate one side (int8 -1 as uint16, currency 2.5 as int32).
    if (IsNumberType(a.Type) && IsNumberType(b.Type) &&
        (a.Type != b.Type || ClassOf(a.Type) != Class::Integer))
        return CompareNumbers(NumberOf(a), NumberOf(b));
    uint8_t type = a.Type;
    TRawValue x = a, y = b;
    // These own the converted blocks and release them on return as well as on a throw.
    Converted cx, cy;
    if (a.Type != b.Type) {
        // Pairs of numbers have returned above, so this is for mixed kinds: int32 10 against the
        // type 1 text "9" gets type 1 and compares as text, not by value.
        type = GetCommonBaseType(a.Type, b.Type);
        if (type == 0)
            throw EQVXException::CreateFmt(
                30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                GetBaseFieldTypeName(a.Type), GetBaseFieldTypeName(b.Type));
        // Texts of one width are read in place under the common type; other operands are
        // converted. A timestamp against a date becomes a date here and loses its time.
        if (!IsSameTextWidth(type, a.Type) && a.Type != type) {
            cx.block = ConvertRawValue(a, type, x.Size);
            x.Data = cx.block;
        }
        if (b.Type != type && !IsSameTextWidth(type, b.Type)) {
            cy.block = ConvertRawValue(b, type, y.Size);
            y.Data = cy.block;
        }
        if (!x.Data || !y.Data) throw EQVXException(30140, "Value is Null");
        // The readers below choose the layout by Type, so both operands must now carry the common
        // one.
        x.Type = y.Type = type;
    }
    switch (type) {
        case 1:
        case 3:
        case 19:
            return FromSign(CollateAnsi(AnsiView(x.Data, x.Size), AnsiView(y.Data, y.Size),
                                        caseInsensitive, count));
        case 2:
        case 4:
        case 20:
            return FromSign(CollateWide(RawWideText(x.Data, x.Size), RawWideText(y.Data, y.Size),
                                        caseInsensitive, count));
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            // Reached by two integers of one type or by a logical against an integer, where true
            // has become 1 and so equals int32 1.
            return Order(ReadInteger(x), ReadInteger(y));
        case 12:
        case 13:
        case 14:
        case 22:
            return CompareNumbers(ReadFloat(x), ReadFloat(y));
        case 15:
        case 16:
            return Order(ReadI32(x), ReadI32(y));
        case 17: {
            uint8_t r = Order(ReadI32(x), ReadI32(y));
            return r != kCompareEqual ? r : Order(ReadI32(x, 4), ReadI32(y, 4));
        }
        case 21:
            return Order(ReadLogical(x), ReadLogical(y));
        default:
            throw EQVXException::CreateFmt(30047, "Unknown DataType: '%s'",
                                           GetBaseFieldTypeName(type));
    }
}

// Folds the codes to -1, 0 and 1: null comes before any value, and two nulls are equal.
int CompareRawValues(const TRawValue& a, const TRawValue& b, bool nullA, bool nullB, int32_t count,
                     bool caseInsensitive) {
    switch (CompareRawValuesEx(a, b, nullA, nullB, count, caseInsensitive)) {
        case kCompareLess:
        case kCompareFirstNull:
            return -1;
        case kCompareGreater:
        case kCompareSecondNull:
            return 1;
        default:
            return 0;
    }
}

std::string RawAnsiText(const void* data, int32_t size) {
    if (!data || size <= 0) return std::string();
    const char* p = static_cast<const char*>(data);
    const void* zero = std::memchr(p, 0, size);
    return std::string(p, zero ? static_cast<const char*>(zero) - p : size);
}

std::u16string RawWideText(const void* data, int32_t size) {
    std::u16string out;
    if (!data || size <= 0) return out;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The bound keeps both bytes of a unit inside the buffer, so an odd last byte is ignored: 5
    // bytes give at most 2 units.
    for (int32_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(le::GetU16(p + i));
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

// Gives the shortest text that reads back as the same value in its own precision, which is why v
// is cast down before printing. to_chars takes fixed or scientific form, whichever is shorter, and
// does not depend on the locale.
std::string FloatToText(long double v, uint8_t floatType) {
    char buf[64];
    std::to_chars_result r;
    if (floatType == 12)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    else if (floatType == 14)
        r = std::to_chars(buf, buf + sizeof buf, v);
    else
        r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    return std::string(buf, r.ptr);
}

long double TextToFloat(const std::string& text, uint8_t floatType) {
    std::string t = Trimmed(text);
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars does not accept a leading plus.
    if (b != e && *b == '+') ++b;
    // Only a plain decimal number: no "inf", "nan" or hexadecimal forms.
    bool digit = false;
    for (const char* p = b; p != e; ++p) {
        if (*p >= '0' && *p <= '9')
            digit = true;
        else if (*p != '.' && *p != 'e' && *p != 'E' && *p != '-' && *p != '+')
            throw InvalidFloatError(text);
    }
    // Catches an empty text and ones such as "." or "-" that pass the character test.
    if (!digit) throw InvalidFloatError(text);
    std::from_chars_result r;
    long double out;
    // Parses directly in the target's precision; going through a wider type would round twice and
    // could miss the nearest single or double.
    if (floatType == 12) {
        float f;
        r = std::from_chars(b, e, f);
        out = f;
    } else if (floatType == 14) {
        r = std::from_chars(b, e, out);
    } else {
        double d;
        r = std::from_chars(b, e, d);
        out = d;
    }
    // The same error code covers too large and too small, so the sign of the exponent has to tell
    // them apart. Testing r.ptr makes sure that the whole text was a number.
    if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
        // Too small to represent reads as zero; too large is an overflow.
        const size_t exp = t.find_first_of("eE");
        // In "-1e-400" as a double the e is at index 2 and a minus follows it, so the value is too
        // small; the first minus lies before the e, which makes the result -0.0. "1e400" has no
        // minus after the e and overflows.
        if (exp != std::string::npos && exp + 1 < t.size() && t[exp + 1] == '-')
            return b != e && t.find('-') < exp ? -0.0L : 0.0L;
        throw EOverflow();
    }
    // Rejects leftovers, as in "1.2.3", where parsing stops at the second point.
    if (r.ec != std::errc() || r.ptr != e) throw InvalidFloatError(text);
    return out;
}

// Accepts leading spaces, one sign, then decimal digits or hexadecimal ones after $ or 0x: "$1F"
// and "0x1F" are 31, "-$10" is -16. Anything behind the digits, a space included, is refused. Both
// bounds are inclusive.
int64_t TextToInteger(const std::string& text, int64_t min, int64_t max) {
    size_t p = 0;
    while (p < text.size() && text[p] == ' ') ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    int base = 10;
    if (p < text.size() && text[p] == '$') {
        base = 16;
        ++p;
    } else if (p + 1 < text.size() && text[p] == '0' &&
               (text[p + 1] == 'x' || text[p + 1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (p == text.size()) throw InvalidIntegerError(text);
    uint64_t magnitude;
    auto r = std::from_chars(text.data() + p, text.data() + text.size(), magnitude, base);
    // Tested before the range error, so a text with foreign characters is reported as malformed
    // even when its digits overflow.
    if (r.ptr != text.data() + text.size() || r.ec == std::errc::invalid_argument)
        throw InvalidIntegerError(text);
    if (r.ec == std::errc::result_out_of_range) throw ERangeError();
    // 128 bits hold the negated magnitude of any uint64, so -9223372036854775808 and values beyond
    // it reach the range test without overflow.
    __int128 v = negative ? -static_cast<__int128>(magnitude) : magnitude;
    if (v < min || v > max) throw ERangeError();
    return static_cast<int64_t>(v);
}

}  // namespace qvx
