/*
 * Tests the arithmetic, rounding, bit and hex operators of TQVXVariant, which write their result
 * into the left operand and may change its BaseType. The builders set up typed values, and Outcome
 * runs an operation and turns engine and platform exceptions into texts with different prefixes.
 * For the table tests, Shown renders a value with its type and Applied picks either that text or
 * the error, so one string checks type and content together. Since an operator overwrites its left
 * side, operands are rebuilt whenever an operation needs fresh input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <sstream>

#include "engine/foundation/exception.h"
#include "engine/foundation/variant.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

// Lets the tests create a variant of a chosen type and return it from a builder. Declaring the
// move constructor removes the implicit copy constructor, so these values can be moved but not
// copied. The move builds the base with the source's type and then takes the content through
// Assign.
struct V : TQVXVariant {
    explicit V(uint8_t t = 0) : TQVXVariant(t) {}
    V(V&& o) : TQVXVariant(o.BaseType) { Assign(o, true); }
};

V Int(uint8_t type, int64_t v) {
    V x(type);
    x.SetAsLargeInt(v);
    return x;
}
V Dbl(double v, uint8_t type = 13) {
    V x(type);
    x.SetAsDouble(v);
    return x;
}
V Str(const std::string& s, uint8_t type = 3) {
    V x(type);
    x.SetAsString(s);
    return x;
}

// "engine:<code>", "platform:<message>" or "" for no error.
std::string Outcome(const std::function<void()>& f) {
    // An exception of some other kind is not caught and fails the calling test.
    try {
        f();
    } catch (const EQVXException& e) {
        return "engine:" + std::to_string(e.NativeError);
    } catch (const EPlatformError& e) {
        return std::string("platform:") + e.what();
    }
    return "";
}

TEST(Operators, NullsFollowEachOperatorsRule) {
    V a = Int(7, 5), n(7);
    // Addition treats null by side: 5 + null becomes null, while null + 5 below gives 5.
    a.Add(n);
    EXPECT_TRUE(a.IsNull());
    V n2(7);
    V five = Int(7, 5);
    n2.Add(five);
    EXPECT_EQ(n2.GetAsInteger(), 5);
    V n3(7);
    // Multiplication differs from addition here: a null left side stays null.
    n3.Multiply(five);
    EXPECT_TRUE(n3.IsNull());
    V ab = Str("ab"), ns(3);
    ab.Add(ns);
    EXPECT_EQ(ab.GetAsString(), "ab");
    V two = Int(7, 2), three = Str("3");
    // An integer plus a text joins them as text, "2" and "3" to "23", and the result goes back
    // into the integer type as 23.
    two.Add(three);
    EXPECT_EQ(two.BaseType, 7);
    EXPECT_EQ(two.GetAsInteger(), 23);
    V t2 = Int(7, 2), x = Str("x");
    // The joined text "2x" cannot be read as an integer, hence the conversion error.
    EXPECT_EQ(Outcome([&] { t2.Add(x); }), "engine:30051");
    V m = Int(7, 7), nn(7);
    // Modulo and Round refuse a null with error 30016, whereas addition and multiplication pass it
    // on.
    EXPECT_EQ(Outcome([&] { m.Modulo(nn); }), "engine:30016");
    V r(13);
    EXPECT_EQ(Outcome([&] { r.Round(); }), "engine:30016");
    V w = Str("a", 4), wide(4);
    wide.SetAsWideString(u"\u0416");
    w.Add(wide);
    EXPECT_EQ(w.GetAsWideString(), u"a\u0416");
}

TEST(Operators, IntegerArithmeticAgreesWithCpp) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 3000; ++i) {
        const uint8_t t = std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11}[rng() % 7];
        int64_t a = static_cast<int64_t>(rng()), b = static_cast<int64_t>(rng());
        // Cuts a 64-bit number to the width and signedness of type t; type 8 needs no cut.
        auto narrow = [&](int64_t v) -> int64_t {
            switch (t) {
                case 5:
                    return int8_t(v);
                case 6:
                    return int16_t(v);
                case 7:
                    return int32_t(v);
                case 9:
                    return uint8_t(v);
                case 10:
                    return uint16_t(v);
                case 11:
                    return uint32_t(v);
            }
            return v;
        };
        // The shift makes b small in many rounds, so that products also fit and quotients are not
        // nearly all zero.
        a = narrow(a), b = narrow(b >> (rng() % 64));
        const bool small = t == 5 || t == 6 || t == 9 || t == 10;
        for (int op = 0; op < 3; ++op) {
            // Both operands are built anew for each operator, because x receives the result.
            V x = Int(t, a), y = Int(t, b);
            std::string out = Outcome([&] {
                if (op == 0) x.Add(y);
                if (op == 1) x.Multiply(y);
                if (op == 2) x.Divide(y);
            });
            // 128 bits hold the sum and the product of two 64-bit numbers without overflow, so the
            // expected result is exact.
            __int128 exact = op == 0 ? (__int128)a + b : op == 1 ? (__int128)a * b : 0;
            if (op == 2) {
                // Zero divisors and the smallest number divided by -1 must fail, as 2147483648
                // does not fit in 32 signed bits. Leaving the round here also keeps the test's own
                // a / b below from running into undefined behaviour.
                if (b == 0 || (t == 7 && a == INT32_MIN && b == -1) ||
                    (t == 8 && a == INT64_MIN && b == -1)) {
                    ASSERT_EQ(out, "engine:30128");
                    continue;
                }
                exact = a / b;
            }
            // The 8- and 16-bit types must report a result that does not fit. Two errors are
            // accepted, since -128 / -1 fails as a division (30128) and the other operators fail
            // the range check.
            if (small && narrow(int64_t(exact)) != exact) {
                ASSERT_TRUE(out == "platform:Range check error" || out == "engine:30128") << out;
                continue;
            }
            ASSERT_EQ(out, "") << int(t) << " " << a << " op" << op << " " << b;
            // 32- and 64-bit types wrap.
            ASSERT_EQ(x.GetAsLargeInt(), narrow(static_cast<int64_t>(static_cast<uint64_t>(exact))))
                << int(t) << " " << a << " op" << op << " " << b;
        }
    }
}

V Logical(bool b) {
    V x(21);
    x.SetAsBoolean(b);
    return x;
}
V Currency(double amount) {
    V x(22);
    x.SetAsCurrency(amount);
    return x;
}
V Stamp(int32_t date, int32_t time) {
    V x(17);
    x.SetAsTimeStamp({date, time});
    return x;
}
V RawDate(int32_t date) {
    V x(15);
    x.SetAsRawDate(date);
    return x;
}
// The length comes from strlen, so the bytes must contain no zero and the terminator is not part
// of the value.
V Blob(const char* bytes) {
    V x(18);
    x.SetData(const_cast<char*>(bytes), static_cast<int32_t>(std::strlen(bytes)), 18, true, false);
    return x;
}

// A value as "<type>:<content>", "<type>:null" when it is null.
std::string Shown(const V& v) {
    std::ostringstream out;
    out << int(v.BaseType) << ':';
    // Null is tested first, so no getter is asked for the content of a null value.
    if (v.IsNull()) {
        out << "null";
        return out.str();
    }
    switch (v.BaseType) {
        case 1:
        case 3:
            out << v.GetAsString();
            break;
        case 12:
        case 13:
        case 14:
            // A stream prints six significant digits by default, so the expected texts in the
            // tables must keep to short numbers.
            out << v.GetAsExtended();
            break;
        case 17:
            out << v.GetAsTimeStamp().Date << '+' << v.GetAsTimeStamp().Time;
            break;
        case 18:
        case 19:
            out << "blob";
            break;
        case 21:
            out << (v.GetAsBoolean() ? "true" : "false");
            break;
        case 22:
            out << v.GetAsCurrency();
            break;
        // Integers, dates and times are shown as plain numbers. Wide text (4) has no branch of its
        // own, so keep it out of the tables.
        default:
            out << v.GetAsLargeInt();
    }
    return out.str();
}

// What an operation gives: its error (as Outcome names it) or its result shown.
std::string Applied(V& value, const std::function<void(V&)>& op) {
    const std::string error = Outcome([&] { op(value); });
    // After an error the value itself is not shown, so the tables say nothing about what the left
    // operand holds then.
    return error.empty() ? Shown(value) : error;
}

struct BinaryCase {
    // The left operand is overwritten by the run, so a case can be used once.
    V left, right;
    const char* expected;
};

// Applies the operator to each case's operands (left receives the result).
void ExpectBinary(void (TQVXVariant::*op)(const TQVXVariant&), std::span<BinaryCase> cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        BinaryCase& c = cases[i];
        // Both operands are rendered before the call; afterwards the left one would show the
        // result in the failure message.
        const std::string left = Shown(c.left), right = Shown(c.right);
        EXPECT_EQ(Applied(c.left, [&](V& v) { (v.*op)(c.right); }), c.expected)
            << "case " << i << ": " << left << " with " << right;
    }
}

struct UnaryCase {
    V value;
    const char* expected;
};

void ExpectUnary(void (TQVXVariant::*op)(), std::span<UnaryCase> cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        UnaryCase& c = cases[i];
        const std::string before = Shown(c.value);
        EXPECT_EQ(Applied(c.value, [&](V& v) { (v.*op)(); }), c.expected)
            << "case " << i << ": " << before;
    }
}

TEST(Operators, AddWrapsChecksAndPicksTheResultType) {
    // In the timestamp case 86399999 + 2 is 86400001 milliseconds, one day and 1 ms, so the days
    // become 1 + 0 + 1 = 2. With an integer on the right, currency 2.5 is first cut to 2, giving
    // 4; with the currency on the right, the sum stays 4.5.
    BinaryCase cases[] = {
        {Int(5, 100), Int(5, 100), "platform:Range check error"},  // 8-bit types check
        {Int(7, 2147483647), Int(7, 1), "7:-2147483648"},           // 32-bit types wrap
        {Stamp(1, 86399999), Stamp(0, 2), "17:2+1"},                // the time carries a day
        {Int(7, 3), Logical(true), "7:4"},                          // true counts 1
        {RawDate(10), Logical(true), "engine:30052"},
        // Currency first meets an integer in the integer type; second, in currency.
        {Currency(2.5), Int(7, 2), "7:4"},
        {Int(7, 2), Currency(2.5), "22:4.5"},
    };
    ExpectBinary(&TQVXVariant::Add, cases);
}

TEST(Operators, DivideTruncatesIntegersAndRefusesZero) {
    // Quotients are cut toward zero, so -7 / 2 is -3. A floating division by zero is an error and
    // does not give infinity. -128 / -1 would be 128, above the limit of 127, and shares the code
    // of a zero divisor.
    BinaryCase cases[] = {
        {Int(7, 7), Int(7, 2), "7:3"},
        {Int(7, -7), Int(7, 2), "7:-3"},
        {Int(7, 7), Int(7, 0), "engine:30128"},
        {Int(5, -128), Int(5, -1), "engine:30128"},  // the quotient does not fit
        {Dbl(1.0), Dbl(0.0), "engine:30128"},
        {Str("a"), Str("b"), "engine:30127"},
    };
    ExpectBinary(&TQVXVariant::Divide, cases);
    V e = Int(7, 7), zero = Int(7, 0);
    try {
        e.Divide(zero);
        // Reached when nothing was thrown; without it a missing exception would pass unnoticed.
        ADD_FAILURE();
    } catch (const EQVXException& ex) {
        EXPECT_NE(ex.Message().find("Division error: Division by zero"), std::string::npos);
    }
}

TEST(Operators, MultiplyOfLogicalsIsOrAndOfABLOBIsRefused) {
    // The pair false and true is the one that tells "or" from "and", as its result must be true.
    BinaryCase cases[] = {
        {Logical(false), Logical(true), "21:true"},
        {Logical(false), Logical(false), "21:false"},
        {Int(7, -6), Int(7, 7), "7:-42"},
        {Blob("x"), Int(7, 1), "engine:30052"},
    };
    ExpectBinary(&TQVXVariant::Multiply, cases);
}

TEST(Operators, NegateWrapsUnsignedAndChecksSigned) {
    // Unsigned values wrap at their width: 256 - 5 = 251, 65536 - 5 = 65531 and 2^32 - 5 =
    // 4294967291. The byte 200 is refused all the same. The smallest 32-bit integer has no
    // positive counterpart and overflows.
    UnaryCase cases[] = {
        {Int(9, 5), "9:251"},
        {Int(10, 5), "10:65531"},
        {Int(11, 5), "11:4294967291"},
        {Int(9, 200), "platform:Range check error"},
        {Int(7, INT32_MIN), "platform:Integer overflow"},
        {Str("x"), "engine:30123"},
    };
    ExpectUnary(&TQVXVariant::Negate, cases);
    V s = Str("x");
    try {
        s.Negate();
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        // The message has to name the operand's type in quotes.
        EXPECT_NE(e.Message().find("'STRING'"), std::string::npos);
    }
}

TEST(Operators, AbsOfTheSmallestIntegerOverflows) {
    // -128 would become 128, one above the 8-bit limit. The error text depends on the width: the
    // 8-bit case fails the range check, the 64-bit case overflows.
    UnaryCase cases[] = {
        {Int(5, -128), "platform:Range check error"},
        {Int(8, INT64_MIN), "platform:Integer overflow"},
        {Int(7, -5), "7:5"},
        {Dbl(-0.5), "13:0.5"},
    };
    ExpectUnary(&TQVXVariant::Abs, cases);
}

TEST(Operators, SignKeepsTheType) {
    // The result takes the operand's type, so a double gives the double -1 even for -0.5.
    UnaryCase cases[] = {
        {Dbl(-0.5), "13:-1"},
        {Int(9, 7), "9:1"},
        {Int(7, 0), "7:0"},
    };
    ExpectUnary(&TQVXVariant::Sign, cases);
}

TEST(Operators, CeilAndFloorGiveIntegers) {
    // The result is a 32-bit integer, so 1e12 is out of range. 0x80000000 is one above the largest
    // such integer and fails with the engine's conversion error instead.
    UnaryCase ceil[] = {
        {Dbl(2.1), "7:3"},
        {Str("x"), "3:null"},  // text has no ceiling
        {Dbl(1e12), "platform:Range check error"},
        {Int(11, 0x80000000u), "engine:30051"},
    };
    ExpectUnary(&TQVXVariant::Ceil, ceil);
    UnaryCase floor[] = {
        {Dbl(-2.1), "7:-3"},
        {Int(8, (1LL << 32) + 9), "7:9"},  // a 64-bit integer is cut to 32 bits
    };
    ExpectUnary(&TQVXVariant::Floor, floor);
}

TEST(Operators, ModuloPowerRoundTrunc) {
    struct ModCase {
        int64_t a, b;
    };
    // The remainder takes the sign of the dividend: 7 modulo -3 is 1, and -7 modulo 3 is -1.
    for (auto [a, b] : {ModCase{7, -3}, {-7, 3}, {INT64_MIN, -1}, {9, 4}}) {
        V x = Int(8, a), y = Int(8, b);
        x.Modulo(y);
        // The expected 0 is written out because INT64_MIN % -1 is undefined in C++.
        EXPECT_EQ(x.GetAsLargeInt(), b == -1 ? 0 : a % b);
    }
    V z = Int(7, 7), zero = Int(7, 0);
    // Modulo reports a zero divisor as a platform error, whereas Divide raises the engine's 30128.
    EXPECT_EQ(Outcome([&] { z.Modulo(zero); }), "platform:Division by zero");
    // Integer operands give a 64-bit integer, and double operands give the extended type 14.
    V p = Int(7, 2), ten = Int(7, 10);
    p.Power(ten);
    EXPECT_EQ(p.BaseType, 8);
    EXPECT_EQ(p.GetAsLargeInt(), 1024);
    V q = Dbl(2), half = Dbl(0.5);
    q.Power(half);
    EXPECT_EQ(q.BaseType, 14);
    EXPECT_EQ(q.GetAsExtended(), std::sqrt(2.0L));
    // 10^30 is far above the 64-bit limit of about 9.2 * 10^18, and this is an error, not a
    // wrapped number.
    V huge = Int(7, 10), e30 = Int(7, 30);
    EXPECT_EQ(Outcome([&] { huge.Power(e30); }), "platform:Invalid floating point operation");
    // A negative base with the exponent 0.5 has no real result.
    V neg = Dbl(-8), third = Dbl(0.5);
    EXPECT_EQ(Outcome([&] { neg.Power(third); }), "platform:Invalid floating point operation");
    // ROUND without digits: halves to even, int64.
    for (auto [x, want] : {std::pair{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-2.7, -3}}) {
        // 2.5 lies midway and goes to the even 2, and 3.5 goes to the even 4. -2.7 is no tie and
        // goes to the nearest integer, -3.
        V r = Dbl(x);
        r.Round();
        EXPECT_EQ(r.BaseType, 8);
        EXPECT_EQ(r.GetAsLargeInt(), want) << x;
    }
    // ROUND with digits: halves away from zero for both signs.
    struct RoundCase {
        double x;
        int digits;
        long double want;
    };
    for (auto c : {RoundCase{2.5, 0, 3},
                   {-2.7, 0, -3},
                   {-2.5, 0, -3},
                   {2.4, 0, 2},
                   {-2.4, 0, -2},
                   {1.25, 1, 1.3L},
                   {-1.25, 1, -1.3L},
                   {123.4, -1, 123}}) {
        // Here 2.5 becomes 3, where the form without digits gives 2. A digit count of -1 does not
        // round to tens: 123.4 gives 123.
        V r = Dbl(c.x), d = Int(7, c.digits);
        r.Round(d);
        EXPECT_EQ(r.BaseType, 14);
        // Decimal results such as 1.3 have no exact binary form, so a small tolerance is needed.
        EXPECT_NEAR(double(r.GetAsExtended()), double(c.want), 1e-12) << c.x << " " << c.digits;
    }
    V r10 = Dbl(1.5), d10 = Int(7, 10);
    EXPECT_EQ(Outcome([&] { r10.Round(d10); }), "platform:Integer overflow");
    // 2^40 does not fit a 32-bit digit count.
    V dbig = Int(8, 1LL << 40), rb = Dbl(1);
    EXPECT_EQ(Outcome([&] { rb.Round(dbig); }), "platform:Range check error");
    // Trunc cuts toward zero, so the result is -2 and not -3.
    V t = Dbl(-2.7);
    t.Trunc();
    EXPECT_EQ(t.GetAsLargeInt(), -2);
    // One digit is kept and the rest dropped: 2.789 gives 2.7, where rounding would give 2.8.
    V t1 = Dbl(2.789), one = Int(7, 1);
    t1.Trunc(one);
    EXPECT_NEAR(double(t1.GetAsExtended()), 2.7, 1e-12);
    V tn = Dbl(1e300);
    EXPECT_EQ(Outcome([&] { tn.Trunc(); }), "platform:Invalid floating point operation");
    // The numbers are random, so the test checks bounds over many draws: 0 to 9 with the argument
    // 10, and from 0 up to but not including 1 without an argument.
    for (int i = 0; i < 50; ++i) {
        V rnd, arg = Int(7, 10);
        rnd.Random(arg);
        EXPECT_EQ(rnd.BaseType, 7);
        EXPECT_GE(rnd.GetAsInteger(), 0);
        EXPECT_LT(rnd.GetAsInteger(), 10);
        V u;
        u.Random();
        EXPECT_GE(u.GetAsExtended(), 0);
        EXPECT_LT(u.GetAsExtended(), 1);
    }
}

TEST(Operators, BitsShiftsAndHex) {
    // In binary 12 is 1100 and 10 is 1010, so "and" gives 1000 (8), "or" 1110 (14) and "xor" 0110
    // (6).
    V a = Int(7, 12), b = Int(7, 10);
    a.BitAnd(b);
    EXPECT_EQ(a.GetAsInteger(), 8);
    V o = Int(7, 12);
    o.BitOr(b);
    EXPECT_EQ(o.GetAsInteger(), 14);
    V x = Int(7, 12);
    x.BitXor(b);
    EXPECT_EQ(x.GetAsInteger(), 6);
    V n = Int(9, 0x0F);
    n.BitNot();
    EXPECT_EQ(n.GetAsByte(), 0xF0);
    V d = Dbl(1), d2 = Dbl(2);
    EXPECT_EQ(Outcome([&] { d.BitAnd(d2); }), "engine:11645");
    V sh = Int(5, -1), c1 = Int(5, 1);
    EXPECT_EQ(Outcome([&] { sh.ShiftRight(c1); }), "platform:Range check error");
    // For 32 bits the shift count is taken modulo 32, so 33 shifts by one place.
    V s32 = Int(7, 1), c33 = Int(7, 33);
    s32.ShiftLeft(c33);
    EXPECT_EQ(s32.GetAsInteger(), 2);
    // A 64-bit value treats the count differently: shifting by the full width clears it, where a
    // count modulo 64 would leave 1.
    V s64 = Int(8, 1), c64 = Int(8, 64);
    s64.ShiftLeft(c64);
    EXPECT_EQ(s64.GetAsLargeInt(), 0);
    // Zeros come in from the left, so the sign bit ends up as 1; a shift that keeps the sign would
    // give -1.
    V s64b = Int(8, -1), c63 = Int(8, 63);
    s64b.ShiftRight(c63);
    EXPECT_EQ(s64b.GetAsLargeInt(), 1);
    // -8 is 0xFFFFFFF8, and two places to the right with zeros filled in give 0x3FFFFFFE.
    V neg32 = Int(7, -8), c2 = Int(7, 2);
    neg32.ShiftRight(c2);
    EXPECT_EQ(neg32.GetAsInteger(), 0x3FFFFFFE);
    V l1(21), l2(21);
    l1.SetAsBoolean(true);
    l2.SetAsBoolean(true);
    l1.BitXor(l2);
    EXPECT_FALSE(l1.GetAsBoolean());
    struct HexCase {
        V value;
        uint8_t prefix;
        const char* text;
    };
    // An integer's width sets the digit count: four for 16 bits, sixteen for 64. The signed 8-bit
    // -1 is widened to 32 bits first and shows eight digits. Text shows its bytes in memory order,
    // so the wide "A" gives 4100, low byte first.
    V i16 = Int(6, 255), ab = Str("AB"), m1 = Int(5, -1), big = Int(8, 255), u8 = Int(9, 10);
    V wide(4);
    wide.SetAsWideString(u"A");
    // The table holds pointers because the values cannot be copied into it.
    const std::tuple<V*, uint8_t, const char*> cases[] = {
        {&i16, 1, "$00FF"}, {&ab, 2, "0x4142"}, {&m1, 0, "FFFFFFFF"}, {&big, 0, "00000000000000FF"},
        {&u8, 2, "0x0a"},   {&wide, 0, "4100"}};
    for (auto& [v, prefix, text] : cases) {
        v->ConvertToHex(prefix);
        EXPECT_EQ(v->BaseType, 1);
        EXPECT_EQ(v->GetAsString(), text);
    }
    // A double has no hex form; it becomes a null of type 1 without an error.
    V dh = Dbl(1.5);
    dh.ConvertToHex(0);
    EXPECT_TRUE(dh.IsNull());
    EXPECT_EQ(dh.BaseType, 1);
}

TEST(Operators, SharedOperandIsNeverWritten) {
    V source = Int(7, 40), result, two = Int(7, 2);
    // After this Assign the two variants may share data, so changing the result must leave the
    // source at 40.
    result.Assign(source, false);
    result.Add(two);
    EXPECT_EQ(result.GetAsInteger(), 42);
    EXPECT_EQ(source.GetAsInteger(), 40);
    V src2 = Dbl(2.5), r2;
    r2.Assign(src2, false);
    r2.Negate();
    EXPECT_EQ(src2.GetAsDouble(), 2.5);
    EXPECT_EQ(r2.GetAsDouble(), -2.5);
}

}  // namespace
}  // namespace qvx
