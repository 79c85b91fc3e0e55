// The in-place arithmetic, bit, rounding and hexadecimal operators of the
// typed value: Self is the left operand and receives the result.
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/variant.h"
#include "platform/os/checked_arith.h"
#include "platform/os/little_endian.h"
#include "platform/os/system_random.h"

namespace qvx {
namespace {

// The value of `v` converted to base type `t`, as stored bytes.
struct Converted {
    uint8_t bytes[10] = {};
};

// Gives the value of `v` in stored form for type `t`, in a buffer that needs no freeing. `v` must
// not be null, and `t` must be a fixed-size type of at most 10 bytes. A value already of type `t`
// is copied directly, others go through the cast matrix; `v` itself keeps its type.
Converted In(const TQVXVariant& v, uint8_t t) {
    v.CheckNotNull();
    Converted c;
    const int32_t n = GetValueByteSize(t, 0);
    if (v.BaseType == t) {
        // Data shorter than the type needs is refused here, because the copy below reads exactly n
        // bytes.
        if (v.DataSize < n) throw ERangeError();
        std::memcpy(c.bytes, v.Data, n);
        return c;
    }
    int32_t size = 0;
    void* block = ConvertRawValue(v.Raw(), t, size);
    // An empty text converts to nil, so it is reported as a null value although CheckNotNull let
    // it pass.
    if (!block) throw EQVXException(30016, "Value is Null");
    // The smaller of the two sizes bounds the copy on both sides; bytes not filled stay zero from
    // the initializer.
    std::memcpy(c.bytes, block, std::min(n, size));
    MemoryManager().FreeAndNillMem(block);
    return c;
}

// Widens to 64 bits by the signedness of `t`: the byte 0xFF gives -1 for type 5 but 255 for type
// 9. Callers can therefore compute and range-check in int64_t whatever the operand's width.
int64_t IntegerIn(const TQVXVariant& v, uint8_t t) {
    Converted c = In(v, t);
    switch (t) {
        case 5:
            return static_cast<int8_t>(c.bytes[0]);
        case 6:
            return le::GetI16(c.bytes);
        case 7:
            return le::GetI32(c.bytes);
        case 8:
            return le::GetI64(c.bytes);
        case 9:
            return c.bytes[0];
        case 10:
            return le::GetU16(c.bytes);
        default:
            return le::GetU32(c.bytes);
    }
}

// Types other than 12 and 14 are read as an 8-byte double, so callers replace type 22 by 13 before
// they come here.
long double FloatIn(const TQVXVariant& v, uint8_t t) {
    Converted c = In(v, t);
    if (t == 12) return le::GetF32(c.bytes);
    if (t == 14) return le::GetF80(c.bytes);
    return le::GetF64(c.bytes);
}

// The stored stamp is eight bytes, the date in the first four and the time in the last four;
// PutStamp writes the same layout.
TStoredDateTime StampIn(const TQVXVariant& v) {
    Converted c = In(v, bftTimeStamp);
    return {le::GetI32(c.bytes), le::GetI32(c.bytes + 4)};
}

// The 8- and 16-bit types. Their arithmetic results are range-checked, while the wider integer
// types wrap in Add and Multiply.
bool IsSmallInteger(uint8_t t) {
    return t == 5 || t == 6 || t == 9 || t == 10;
}
bool IsFloatLike(uint8_t t) {
    return (t >= 12 && t <= 14) || t == 22;
}

// Stores an integer result in Self's own integer type `t`; a small type must
// hold it, the 32- and 64-bit types keep the low bits.
void PutInteger(TQVXVariant& self, uint8_t t, int64_t v, bool checked) {
    uint8_t b[8];
    switch (t) {
        case 5:
            if (checked && !std::in_range<int8_t>(v)) throw ERangeError();
            b[0] = uint8_t(v);
            break;
        case 6:
            if (checked && !std::in_range<int16_t>(v)) throw ERangeError();
            le::PutU16(b, uint16_t(v));
            break;
        case 9:
            if (checked && !std::in_range<uint8_t>(v)) throw ERangeError();
            b[0] = uint8_t(v);
            break;
        case 10:
            if (checked && !std::in_range<uint16_t>(v)) throw ERangeError();
            le::PutU16(b, uint16_t(v));
            break;
        case 7:
        case 11:
            // Type 7 wraps here: 2147483647 + 1 arrives as 2147483648, is stored as 0x80000000 and
            // reads back as -2147483648.
            le::PutU32(b, uint32_t(v));
            break;
        default:
            le::PutI64(b, v);
            break;
    }
    self.SetValue(b, t);
}

// Narrows `v` to the stored width and raises EOverflow if that makes an infinity out of finite
// operands. With type 12, 3e38 + 3e38 is finite as a long double but infinite as a float. When
// `operandsFinite` is false an infinity is stored as it is.
void PutFloat(TQVXVariant& self, uint8_t t, long double v, bool operandsFinite) {
    uint8_t b[10];
    if (t == 12) {
        float f = static_cast<float>(v);
        if (operandsFinite && std::isinf(f)) throw EOverflow();
        le::PutF32(b, f);
    } else if (t == 14) {
        if (operandsFinite && std::isinf(v)) throw EOverflow();
        le::PutF80(b, v);
    } else {
        double d = static_cast<double>(v);
        if (operandsFinite && std::isinf(d)) throw EOverflow();
        le::PutF64(b, d);
    }
    self.SetValue(b, t);
}

void PutI32(TQVXVariant& self, uint8_t t, int32_t v) {
    self.SetValue(&v, t);
}

void PutStamp(TQVXVariant& self, int64_t date, int64_t time, bool dateNull, bool timeNull) {
    // Whole days of an overlong time move into the date.
    if (!timeNull && time > kMSecsPerDay - 1) {
        // A time of one day plus 5 ms adds 1 to the date and leaves 5 ms. The null time is kept
        // out of this step, as its marker is not an amount of time. Negative times are not
        // carried.
        date += time / kMSecsPerDay;
        time %= kMSecsPerDay;
    }
    uint8_t b[8];
    le::PutI32(b, dateNull ? kStoredNullDate : static_cast<int32_t>(static_cast<uint32_t>(date)));
    le::PutI32(b + 4,
               timeNull ? kStoredNullTime : static_cast<int32_t>(static_cast<uint32_t>(time)));
    self.SetValue(b, bftTimeStamp);
}

// Keeps the low 32 bits as a signed number, so 2147483648 becomes -2147483648. The step through
// uint32_t makes the cut modular.
int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

[[noreturn]] void RaiseNotNumeric(int32_t code, const char* op) {
    throw EQVXException::CreateFmt(code, "Not numeric argument in numeric operator '%s'", op);
}

enum class Arith { Add, Multiply, Divide };

// Integer operation of Add, Multiply and Divide in type t.
int64_t IntegerArith(Arith op, uint8_t t, int64_t a, int64_t b) {
    const bool small = IsSmallInteger(t);
    switch (op) {
        case Arith::Add:
            // Computes in 64 bits and leaves the fit to PutInteger, which raises for small types
            // and cuts to 32 bits for types 7 and 11. The 64-bit sum below is formed unsigned
            // because signed overflow is undefined in C++.
            if (small || t == 7 || t == 11) return a + b;  // both fit 32 bits
            return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
        case Arith::Multiply:
            if (small) return a * b;
            // Two type 11 operands can give a product near 2^64, beyond int64_t, so even the
            // 32-bit types multiply as unsigned. The low 32 bits, which are all that is stored,
            // come out right.
            if (t == 7 || t == 11)
                return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
            return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
        case Arith::Divide:
            // Divided at 32 bits because INT32_MIN / -1 gives 2147483648, which fits int64_t but
            // not type 7; a 64-bit division would not notice.
            if (t == 7) return CheckedDiv<int32_t>(int32_t(a), int32_t(b));
            if (t == 8) return CheckedDiv<int64_t>(a, b);
            return CheckedDiv<int64_t>(a, b);  // small and uint32 operands cannot overflow
    }
    return 0;
}

long double FloatArith(Arith op, long double a, long double b) {
    switch (op) {
        case Arith::Add:
            return a + b;
        case Arith::Multiply:
            return a * b;
        case Arith::Divide:
            // Zero divisors are sorted out before dividing, since the hardware division may just
            // return an infinity or NaN. 5 / 0 raises EZeroDivide, while 0 / 0 and NaN / 0 raise
            // EInvalidOp.
            if (b == 0) {
                if (a == 0 || std::isnan(a)) throw EInvalidOp();
                throw EZeroDivide();
            }
            return a / b;
    }
    return 0;
}

// Day-number or millisecond arithmetic: sums and products wrap at 32 bits,
// quotients truncate.
int64_t PartArith(Arith op, int64_t a, int64_t b) {
    // The result is returned in full 64 bits; the wrap is applied by the caller through Wrap32 or
    // PutStamp. Operands come from 32-bit parts, so neither a sum nor a product can overflow
    // int64_t.
    switch (op) {
        case Arith::Add:
            return a + b;
        case Arith::Multiply:
            return a * b;
        case Arith::Divide:
            return CheckedDiv<int64_t>(a, b);
    }
    return 0;
}

// Each thread has its own generator, seeded from the system at its first use, so the two Random
// methods need no lock.
thread_local std::mt19937_64 gGenerator([] {
    uint64_t seed = 0;
    FillSystemRandom(&seed, sizeof seed);
    return seed;
}());

int64_t TruncToInt64Checked(long double x) {
    if (std::isnan(x)) throw EInvalidOp();
    long double t = std::trunc(x);
    // The upper bound is exclusive because 2^63 itself is not an int64_t, while -2^63 is. The test
    // must precede the cast, which is undefined for values out of range; infinities fail it too.
    if (!(t >= -0x1p63L && t < 0x1p63L)) throw EInvalidOp();
    return static_cast<int64_t>(t);
}

// Unlike TruncToInt64Checked this stays in long double, so large finite values pass and only NaN
// and infinities raise.
long double ExtendedTrunc(long double x) {
    if (std::isnan(x) || std::isinf(x)) throw EInvalidOp();
    return std::trunc(x);
}

}  // namespace

// Shared core of Add, Multiply and Divide. Both operands must be non-null, which the callers
// settle first. Self is the row of the common type matrix, so swapping the operands may select
// another type. Self is cast in place before the operation, so an error raised later leaves it in
// the common type; `other` is only read. `code` and `symbol` serve the error for types without
// arithmetic.
static void RunArithmetic(TQVXVariant& self, const TQVXVariant& other, Arith op, int32_t code,
                          const char* symbol) {
    const uint8_t t = GetCommonBaseType(self.BaseType, other.BaseType);
    if (t == 0)
        throw EQVXException::CreateFmt(30052, "Cannot cast from '%s' to '%s'",
                                       GetBaseFieldTypeName(self.BaseType),
                                       GetBaseFieldTypeName(other.BaseType));
    self.CastTo(t);
    if (IsIntegerBaseFieldType(t)) {
        // In type 5, 100 + 100 gives 200 and raises ERangeError, whereas types 7, 8 and 11 store
        // the low bits.
        int64_t r = IntegerArith(op, t, IntegerIn(self, t), IntegerIn(other, t));
        PutInteger(self, t, r, IsSmallInteger(t));
    } else if (IsFloatLike(t)) {
        const uint8_t readAs = t == 22 ? 13 : t;
        long double a = FloatIn(self, readAs), b = FloatIn(other, readAs);
        long double r = FloatArith(op, a, b);
        // A NaN made by the operation itself, such as infinity plus minus infinity, raises; a NaN
        // that was already an operand is carried into the result.
        if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) throw EInvalidOp();
        // Currency results are written as the double they are stored as.
        PutFloat(self, readAs, r, std::isfinite(a) && std::isfinite(b));
    } else if (t == 15 || t == 16) {
        int32_t a = le::GetI32(In(self, t).bytes), b = le::GetI32(In(other, t).bytes);
        PutI32(self, t, Wrap32(PartArith(op, a, b)));
    } else if (t == 17) {
        TStoredDateTime a = StampIn(self), b = StampIn(other);
        // A null part of Other leaves Self's part as it is; a null part of
        // Self stays null (the null time is not counted as -1 ms).
        const bool aDateNull = a.Date == kStoredNullDate, bDateNull = b.Date == kStoredNullDate;
        const bool aTimeNull = a.Time == kStoredNullTime, bTimeNull = b.Time == kStoredNullTime;
        // Starts from Self's parts, so a part that is null in Other keeps Self's value without
        // further code.
        int64_t date = a.Date, time = a.Time;
        if (!aDateNull && !bDateNull) date = PartArith(op, a.Date, b.Date);
        if (!aTimeNull && !bTimeNull) time = PartArith(op, a.Time, b.Time);
        // Only Add fills a null part of Self from Other, so after Add a part is null only if it
        // was null on both sides. Multiply and Divide leave it null.
        if (op == Arith::Add && aTimeNull && !bTimeNull) time = b.Time;
        if (op == Arith::Add && aDateNull && !bDateNull) date = b.Date;
        const bool timeNull = aTimeNull && (op != Arith::Add || bTimeNull);
        const bool dateNull = aDateNull && (op != Arith::Add || bDateNull);
        // The date is wrapped first, but the time is passed in full width, because PutStamp must
        // see the whole amount to move its days into the date.
        PutStamp(self, Wrap32(date), time, dateNull, timeNull);
    } else if (t == 21) {
        self.SetAsBoolean(self.GetAsBoolean() || other.GetAsBoolean());
    } else {
        RaiseNotNumeric(code, symbol);
    }
}

void TQVXVariant::Add(const TQVXVariant& other) {
    // Text is tested before null and before the type matrix, so a text on either side means
    // joining, not summing. One wide operand makes the whole result wide.
    if (IsTextBaseFieldType(BaseType) || IsTextBaseFieldType(other.BaseType)) {
        if (IsWideTextBaseFieldType(BaseType) || IsWideTextBaseFieldType(other.BaseType))
            SetAsWideString(GetAsWideString() + other.GetAsWideString());
        else
            SetAsString(GetAsString() + other.GetAsString());
        return;
    }
    // The null rules are not symmetric: null + 5 becomes 5, but 5 + null clears Self.
    if (IsNull()) {
        Assign(other, true);
        return;
    }
    if (other.IsNull()) {
        Clear(BaseType);
        return;
    }
    RunArithmetic(*this, other, Arith::Add, 30124, "+");
}

void TQVXVariant::Multiply(const TQVXVariant& other) {
    if (IsNull()) return;
    if (other.IsNull()) {
        Clear(BaseType);
        return;
    }
    RunArithmetic(*this, other, Arith::Multiply, 30126, "*");
}

void TQVXVariant::Divide(const TQVXVariant& other) {
    if (IsNull()) return;
    if (other.IsNull()) {
        Clear(BaseType);
        return;
    }
    // Errors that are already EQVXException, such as 30052 for a pair without a common type, leave
    // unchanged with their code. Other standard exceptions are rewrapped as 30128 with their text,
    // so the specific handler has to stay first.
    try {
        RunArithmetic(*this, other, Arith::Divide, 30127, "/");
    } catch (const EQVXException&) {
        throw;
    } catch (const std::exception& e) {
        throw EQVXException::CreateFmt(30128, "Division error: %s", std::string(e.what()));
    }
}

// Works in the value's own type without a cast. Integers, floats, type 15 and logical values are
// handled; the remaining types raise 30123.
void TQVXVariant::Negate() {
    if (IsNull()) return;
    const uint8_t t = BaseType;
    if (IsIntegerBaseFieldType(t)) {
        const int64_t v = IntegerIn(*this, t);
        switch (t) {
            case 5:
            case 6:
                // The checked store catches the one value without a counterpart: -(-128) is 128,
                // which type 5 cannot hold.
                PutInteger(*this, t, -v, true);
                return;
            case 7:
                // Tested by hand because the store for type 7 is unchecked: the low 32 bits of
                // 2147483648 would read back as INT32_MIN, unchanged.
                if (v == INT32_MIN) throw EIntOverflow();
                PutInteger(*this, t, -v, false);
                return;
            case 8:
                // Must come before the minus sign, since negating INT64_MIN is undefined.
                if (v == INT64_MIN) throw EIntOverflow();
                PutInteger(*this, t, -v, false);
                return;
            default: {
                // The negated value must fit the signed type of the same width;
                // its two's-complement bits are stored back.
                const int64_t limit = t == 9 ? 128 : t == 10 ? 32768 : 2147483648LL;
                // For type 9, 1 becomes -1 and is stored as 255, while 200 exceeds 128 and raises
                // ERangeError.
                if (v > limit) throw ERangeError();
                PutInteger(*this, t, -v, false);
                return;
            }
        }
    }
    if (IsFloatLike(t)) {
        const uint8_t readAs = t == 22 ? 13 : t;
        // Changing the sign cannot create an infinity, so the overflow check is off and an
        // infinite value simply changes sign.
        PutFloat(*this, readAs, -FloatIn(*this, readAs), false);
        return;
    }
    if (t == 15) {
        int32_t d = le::GetI32(In(*this, t).bytes);
        if (d == INT32_MIN) throw EIntOverflow();
        PutI32(*this, t, -d);
        return;
    }
    if (t == 21) {
        SetAsBoolean(!GetAsBoolean());
        return;
    }
    throw EQVXException::CreateFmt(30123, "Cannot invert value with not numeric type '%s'",
                                   GetBaseFieldTypeName(t));
}

void TQVXVariant::Abs() {
    if (IsNull()) return;
    const uint8_t t = BaseType;
    if (IsIntegerBaseFieldType(t)) {
        const int64_t v = IntegerIn(*this, t);
        // Unsigned values always leave here, so only negative signed ones go on.
        if (v >= 0) return;
        // The two wide types need this test because PutInteger checks only the small ones; there,
        // -128 in type 5 raises through the checked store below.
        if ((t == 7 && v == INT32_MIN) || (t == 8 && v == INT64_MIN)) throw EIntOverflow();
        PutInteger(*this, t, -v, true);
        return;
    }
    if (IsFloatLike(t)) {
        const uint8_t readAs = t == 22 ? 13 : t;
        PutFloat(*this, readAs, std::fabs(FloatIn(*this, readAs)), false);
        return;
    }
    RaiseNotNumeric(11651, "ABS");
}

// Null and non-numeric values are cleared in their own type instead of raising. Otherwise the
// result is Int32, whatever the operand's type: 2.1 gives 3 for Ceil and 2 for Floor, -2.1 gives
// -2 and -3.
static void CeilOrFloor(TQVXVariant& self, bool ceil) {
    if (self.IsNull() || !self.IsNumeric()) {
        self.Clear(self.BaseType);
        return;
    }
    if (self.IsInteger()) {
        self.CastTo(bftInt32);
        return;
    }
    const long double x = FloatIn(self, self.BaseType == 22 ? 13 : self.BaseType);
    if (std::isnan(x)) throw EInvalidOp();
    const long double r = ceil ? std::ceil(x) : std::floor(x);
    // Compared while still a long double, because casting a value outside the int32_t range is
    // undefined.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) throw ERangeError();
    self.Clear(bftInt32);
    self.SetAsInteger(static_cast<int32_t>(r));
}

void TQVXVariant::Ceil() {
    CeilOrFloor(*this, true);
}
void TQVXVariant::Floor() {
    CeilOrFloor(*this, false);
}

// `other` is cast in place too, so the caller's argument is Int64 afterwards. Fractions take no
// part, as both sides are whole numbers before the division.
void TQVXVariant::Modulo(TQVXVariant& other) {
    if (IsNull() || !IsNumeric() || !other.IsNumeric()) {
        Clear(BaseType);
        return;
    }
    CastTo(bftInt64);
    other.CastTo(bftInt64);
    const int64_t divisor = other.GetAsLargeInt();
    SetAsLargeInt(CheckedMod<int64_t>(GetAsLargeInt(), divisor));
}

// Two integers meet in Int64, any other numeric pair in Extended. `other` is cast in place and
// keeps the new type.
void TQVXVariant::Power(TQVXVariant& other) {
    if (IsNull() || !IsNumeric() || !other.IsNumeric()) {
        Clear(BaseType);
        return;
    }
    const bool integers = IsInteger() && other.IsInteger();
    const uint8_t t = integers ? bftInt64 : bftExtended;
    CastTo(t);
    other.CastTo(t);
    const long double base = integers ? static_cast<long double>(GetAsLargeInt()) : GetAsExtended();
    const long double exponent =
        integers ? static_cast<long double>(other.GetAsLargeInt()) : other.GetAsExtended();
    long double r = std::pow(base, exponent);
    // A negative base with a fractional exponent, such as (-8)^0.5, has no real result: pow
    // returns NaN and EInvalidOp is raised.
    if (std::isnan(r) && !std::isnan(base) && !std::isnan(exponent)) throw EInvalidOp();
    // An infinity from finite operands has two causes: a zero base with a negative exponent, as in
    // 0^-1, or a result too large, as in 10^5000. Each gets its own exception.
    if (std::isinf(r) && std::isfinite(base) && std::isfinite(exponent)) {
        if (base == 0) throw EZeroDivide();
        throw EOverflow();
    }
    // Integer powers are computed in long double and truncated back: 2^-1 is 0.5 and becomes 0,
    // and 2^63 no longer fits and raises EInvalidOp.
    if (integers)
        SetAsLargeInt(TruncToInt64Checked(r));
    else
        SetAsExtended(r);
}

void TQVXVariant::Random() {
    std::uniform_real_distribution<long double> d(0.0L, 1.0L);
    long double x = d(gGenerator);
    // Rounding inside the distribution can yield exactly 1.0; mapping it to 0 keeps the result in
    // [0, 1).
    if (x >= 1.0L) x = 0;
    Clear(bftExtended);
    SetAsExtended(x);
}

// Gives a whole number from 0 to n - 1, so 6 yields 0 to 5. The argument is cast to Int32 in
// place, and n is copied out before Self is cleared.
void TQVXVariant::Random(TQVXVariant& argument) {
    argument.CastTo(bftInt32);
    const int32_t n = argument.GetAsInteger();
    int32_t r = 0;
    // An n of zero or less leaves the result 0, because the distribution requires a lower bound
    // not above the upper one.
    if (n > 0) r = std::uniform_int_distribution<int32_t>(0, n - 1)(gGenerator);
    Clear(bftInt32);
    SetAsInteger(r);
}

void TQVXVariant::Round() {
    CastTo(bftExtended);
    const long double x = GetAsExtended();
    if (std::isnan(x) || std::isinf(x)) throw EInvalidOp();
    // 2.5 gives 2 and 3.5 gives 4. nearbyint follows the thread's rounding mode, so this holds for
    // the default mode. Round with digits treats halves differently.
    const int64_t r = TruncToInt64Checked(std::nearbyint(x));  // halves to even
    Clear(bftInt64);
    SetAsLargeInt(r);
}

namespace {

// 10^n as the 32-bit scale of ROUND and TRUNC with digits; n of 10 or more
// overflows it.
int32_t ScaleOf(const TQVXVariant& digits, long double& half) {
    const int64_t n64 = digits.GetAsLargeInt();
    if (!std::in_range<int32_t>(n64)) throw ERangeError();
    const int32_t n = static_cast<int32_t>(n64);
    int32_t scale = 1;
    half = 0.5L;
    // For n = 2 the scale is 100 and half is 0.005, half a unit of the last kept digit. Zero and
    // negative n keep scale 1 and half 0.5, so negative digits act like 0.
    if (n >= 1) {
        for (int32_t i = 0; i < n; ++i) scale = CheckedMul<int32_t>(scale, 10);
        half = 0.5L / scale;
    }
    return scale;
}

}  // namespace

void TQVXVariant::Round(const TQVXVariant& digits) {
    CastTo(bftExtended);
    const long double x = GetAsExtended();
    long double half;
    const int32_t scale = ScaleOf(digits, half);
    // Halves away from zero for both signs.
    const long double magnitude = ExtendedTrunc((std::fabs(x) + half) * scale) / scale;
    SetAsExtended(x < 0 ? -magnitude : magnitude);
}

void TQVXVariant::Trunc() {
    CastTo(bftExtended);
    const int64_t r = TruncToInt64Checked(GetAsExtended());
    Clear(bftInt64);
    SetAsLargeInt(r);
}

// Cuts toward zero for both signs: with 1 digit, 1.29 gives 1.2 and -1.29 gives -1.2. `half` is
// filled by ScaleOf but plays no part here.
void TQVXVariant::Trunc(const TQVXVariant& digits) {
    CastTo(bftExtended);
    const long double x = GetAsExtended();
    long double half;
    const int32_t scale = ScaleOf(digits, half);
    SetAsExtended(ExtendedTrunc(x * scale) / scale);
}

// The result keeps the operand's own type, so a float 0.25 becomes 1.0 and not an integer.
void TQVXVariant::Sign() {
    if (IsNull()) return;
    const uint8_t t = BaseType;
    if (IsIntegerBaseFieldType(t)) {
        const int64_t v = IntegerIn(*this, t);
        PutInteger(*this, t, v > 0 ? 1 : (v < 0 ? -1 : 0), false);
        return;
    }
    if (IsFloatLike(t)) {
        const uint8_t readAs = t == 22 ? 13 : t;
        const long double x = FloatIn(*this, readAs);
        PutFloat(*this, readAs, x > 0 ? 1 : (x == 0 ? 0 : -1), false);
        return;
    }
    RaiseNotNumeric(11652, "SIGN");
}

// `op` is 0 for AND, 1 for OR and 2 for XOR, and also indexes kNames. Self is cast to the common
// type in place, like in the arithmetic operators.
void TQVXVariant::BinaryBitOperator(const TQVXVariant& other, int op, int32_t code) {
    static const char* const kNames[] = {"AND", "OR", "XOR"};
    if (IsNull()) return;
    if (other.IsNull()) {
        Clear(BaseType);
        return;
    }
    const uint8_t t = GetCommonBaseType(BaseType, other.BaseType);
    if (t == 0)
        throw EQVXException::CreateFmt(30052, "Cannot cast from '%s' to '%s'",
                                       GetBaseFieldTypeName(BaseType),
                                       GetBaseFieldTypeName(other.BaseType));
    CastTo(t);
    if (IsIntegerBaseFieldType(t)) {
        const int64_t a = IntegerIn(*this, t), b = IntegerIn(other, t);
        // No range check is needed: both operands are widened by the same rule, so the upper bits
        // of the result agree with its type and nothing is lost in the store.
        PutInteger(*this, t, op == 0 ? (a & b) : op == 1 ? (a | b) : (a ^ b), false);
    } else if (t == bftLogical) {
        const bool a = GetAsBoolean(), b = other.GetAsBoolean();
        SetAsBoolean(op == 0 ? (a && b) : op == 1 ? (a || b) : (a != b));
    } else {
        RaiseNotNumeric(code, kNames[op]);
    }
}

void TQVXVariant::BitAnd(const TQVXVariant& other) {
    BinaryBitOperator(other, 0, 11645);
}
void TQVXVariant::BitOr(const TQVXVariant& other) {
    BinaryBitOperator(other, 1, 11646);
}
void TQVXVariant::BitXor(const TQVXVariant& other) {
    BinaryBitOperator(other, 2, 11650);
}

void TQVXVariant::BitNot() {
    if (IsNull()) return;
    if (IsInteger()) {
        // The store must be unchecked for unsigned types: ~5 is -6 in 64 bits, and its low byte
        // 250 is the right answer for type 9.
        PutInteger(*this, BaseType, ~IntegerIn(*this, BaseType), false);
    } else if (BaseType == bftLogical) {
        SetAsBoolean(!GetAsBoolean());
    } else {
        RaiseNotNumeric(11647, "NOT");
    }
}

// The type is chosen from both operands, so the count's type can widen the value being shifted.
// Right shifts fill with zeros even for negative values.
void TQVXVariant::Shift(const TQVXVariant& other, bool left) {
    if (IsNull()) return;
    if (other.IsNull()) {
        Clear(BaseType);
        return;
    }
    const uint8_t t = GetCommonBaseType(BaseType, other.BaseType);
    if (t == 0)
        throw EQVXException::CreateFmt(30052, "Cannot cast from '%s' to '%s'",
                                       GetBaseFieldTypeName(BaseType),
                                       GetBaseFieldTypeName(other.BaseType));
    CastTo(t);
    if (!IsIntegerBaseFieldType(t)) RaiseNotNumeric(left ? 11648 : 11649, left ? "SHL" : "SHR");
    const int64_t count = IntegerIn(other, t);
    const int64_t value = IntegerIn(*this, t);
    if (t == bftInt64) {
        // The count is taken modulo 256. Counts from 64 to 255 give 0 explicitly, because C++
        // leaves shifts by the full width or more undefined.
        const unsigned n = static_cast<unsigned>(count & 0xFF);
        uint64_t u = static_cast<uint64_t>(value);
        u = n >= 64 ? 0 : (left ? u << n : u >> n);
        PutInteger(*this, t, static_cast<int64_t>(u), false);
        return;
    }
    // Widened to 32 bits (signed types with their sign), shifted in zeros.
    const unsigned n = static_cast<unsigned>(count & 31);
    uint32_t u = static_cast<uint32_t>(value);
    u = left ? u << n : u >> n;
    const bool isSigned = t == 5 || t == 6;
    const int64_t result = isSigned || t == 7 ? static_cast<int64_t>(static_cast<int32_t>(u))
                                              : static_cast<int64_t>(u);
    // Small types must hold the 32-bit result: 200 shifted left by one in type 9 gives 400 and
    // raises ERangeError, and so does -1 shifted right by one in type 5, which gives 2147483647.
    PutInteger(*this, t, result, IsSmallInteger(t));
}

void TQVXVariant::ShiftLeft(const TQVXVariant& other) {
    Shift(other, true);
}
void TQVXVariant::ShiftRight(const TQVXVariant& other) {
    Shift(other, false);
}

// Texts become two digits per byte and integers a number padded to their width; other types are
// cleared to a null-like fixed text without an error.
void TQVXVariant::ConvertToHex(uint8_t prefixKind) {
    if (IsNull()) return;
    const bool text = IsTextBaseFieldType(BaseType);
    if (!text && !IsInteger()) {
        Clear(bftFixedChar);
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = prefixKind == 1 ? "$" : prefixKind == 2 ? "0x" : "";
    if (text) {
        std::string bytes;
        if (IsWideString()) {
            // Each wide character is written low byte first, so "A" gives 4100.
            for (char16_t c : GetAsWideString()) {
                bytes.push_back(static_cast<char>(c & 0xFF));
                bytes.push_back(static_cast<char>(c >> 8));
            }
        } else {
            bytes = IsBLOB() ? RawAnsiText(Data, DataSize) : GetAsString();
        }
        for (char c : bytes) {
            // The cast to uint8_t keeps bytes of 128 and above from becoming negative indexes
            // where char is signed.
            out.push_back(kDigits[static_cast<uint8_t>(c) >> 4]);
            out.push_back(kDigits[static_cast<uint8_t>(c) & 15]);
        }
    } else {
        const int64_t v = IntegerIn(*this, BaseType);
        int minDigits;
        uint64_t u;
        switch (BaseType) {
            case 5:
            case 9:
                minDigits = 2;
                break;
            case 6:
            case 10:
                minDigits = 4;
                break;
            case 8:
                minDigits = 16;
                break;
            default:
                minDigits = 8;
                break;
        }
        // Small signed values are widened with their sign to 32 bits.
        u = BaseType == 8 ? static_cast<uint64_t>(v) : static_cast<uint32_t>(v);
        std::string digits;
        // Digits are produced from the lowest up and inserted in front. The loop body runs once
        // even for 0, and padding then completes the width: 5 in type 9 gives 05. -1 in type 5 was
        // widened to 32 bits and gives FFFFFFFF, as the minimum is not a limit.
        do {
            digits.insert(digits.begin(), kDigits[u & 15]);
            u >>= 4;
        } while (u != 0);
        if (static_cast<int>(digits.size()) < minDigits)
            digits.insert(0, minDigits - digits.size(), '0');
        out += digits;
    }
    // Only the "0x" form is lower case: 255 in type 9 gives 0xff, but $FF with the other prefix.
    if (prefixKind == 2)
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // `out` is complete before Self is cleared, since the digits are read from Self's own data.
    Clear(bftFixedChar);
    SetAsString(out);
}

}  // namespace qvx
