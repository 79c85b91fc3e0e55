#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "engine/foundation/exception.h"
#include "engine/foundation/variant.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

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
    a.Add(n);
    EXPECT_TRUE(a.IsNull());
    V n2(7);
    V five = Int(7, 5);
    n2.Add(five);
    EXPECT_EQ(n2.GetAsInteger(), 5);
    V n3(7);
    n3.Multiply(five);
    EXPECT_TRUE(n3.IsNull());
    V ab = Str("ab"), ns(3);
    ab.Add(ns);
    EXPECT_EQ(ab.GetAsString(), "ab");
    V two = Int(7, 2), three = Str("3");
    two.Add(three);
    EXPECT_EQ(two.BaseType, 7);
    EXPECT_EQ(two.GetAsInteger(), 23);
    V t2 = Int(7, 2), x = Str("x");
    EXPECT_EQ(Outcome([&] { t2.Add(x); }), "engine:30051");
    V m = Int(7, 7), nn(7);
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
        a = narrow(a), b = narrow(b >> (rng() % 64));
        const bool small = t == 5 || t == 6 || t == 9 || t == 10;
        for (int op = 0; op < 3; ++op) {
            V x = Int(t, a), y = Int(t, b);
            std::string out = Outcome([&] {
                if (op == 0) x.Add(y);
                if (op == 1) x.Multiply(y);
                if (op == 2) x.Divide(y);
            });
            __int128 exact = op == 0 ? (__int128)a + b : op == 1 ? (__int128)a * b : 0;
            if (op == 2) {
                if (b == 0 || (t == 7 && a == INT32_MIN && b == -1) ||
                    (t == 8 && a == INT64_MIN && b == -1)) {
                    ASSERT_EQ(out, "engine:30128");
                    continue;
                }
                exact = a / b;
            }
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

TEST(Operators, EdgeCasesOfTheArithmetic) {
    V a = Int(5, 100), b = Int(5, 100);
    EXPECT_EQ(Outcome([&] { a.Add(b); }), "platform:Range check error");
    V c = Int(7, 2147483647), one = Int(7, 1);
    c.Add(one);
    EXPECT_EQ(c.GetAsInteger(), INT32_MIN);
    V d = Int(7, 7), two = Int(7, 2), zero = Int(7, 0);
    d.Divide(two);
    EXPECT_EQ(d.GetAsInteger(), 3);
    V e = Int(7, 7);
    try {
        e.Divide(zero);
        ADD_FAILURE();
    } catch (const EQVXException& ex) {
        EXPECT_EQ(ex.NativeError, 30128);
        EXPECT_NE(ex.Message().find("Division error: Division by zero"), std::string::npos);
    }
    V f = Int(5, -128), m1 = Int(5, -1);
    EXPECT_EQ(Outcome([&] { f.Divide(m1); }), "engine:30128");
    V g = Dbl(1.0), dz = Dbl(0.0);
    EXPECT_EQ(Outcome([&] { g.Divide(dz); }), "engine:30128");
    V s = Str("a"), s2 = Str("b");
    EXPECT_EQ(Outcome([&] { s.Divide(s2); }), "engine:30127");
    V blobA(18), blobB(7);
    blobA.SetData((void*)"x", 1, 18, true, false);
    blobB.SetAsInteger(1);
    EXPECT_EQ(Outcome([&] { blobA.Multiply(blobB); }), "engine:30052");
    V ts1(17), ts2(17);
    ts1.SetAsTimeStamp({1, 86399999});
    ts2.SetAsTimeStamp({0, 2});
    ts1.Add(ts2);
    EXPECT_EQ(ts1.GetAsTimeStamp().Date, 2);
    EXPECT_EQ(ts1.GetAsTimeStamp().Time, 1);
    V i32 = Int(7, 3), lg(21);
    lg.SetAsBoolean(true);
    i32.Add(lg);
    EXPECT_EQ(i32.GetAsInteger(), 4);
    V l1(21), l2(21);
    l1.SetAsBoolean(false);
    l2.SetAsBoolean(true);
    l1.Multiply(l2);
    EXPECT_TRUE(l1.GetAsBoolean());  // logical times logical is OR
    V date(15), lg2(21);
    date.SetAsRawDate(10);
    lg2.SetAsBoolean(true);
    EXPECT_EQ(Outcome([&] { date.Add(lg2); }), "engine:30052");
    // Currency first meets an integer in the integer type; second, in currency.
    V cur(22), ci = Int(7, 2);
    cur.SetAsCurrency(2.5);
    cur.Add(ci);
    EXPECT_EQ(cur.BaseType, 7);
    EXPECT_EQ(cur.GetAsInteger(), 4);
    V ci2 = Int(7, 2), cur2(22);
    cur2.SetAsCurrency(2.5);
    ci2.Add(cur2);
    EXPECT_EQ(ci2.BaseType, 22);
    EXPECT_EQ(ci2.GetAsCurrency(), 4.5);
}

TEST(Operators, UnaryOperators) {
    V u = Int(9, 5);
    u.Negate();
    EXPECT_EQ(u.GetAsByte(), 251);
    V u16 = Int(10, 5);
    u16.Negate();
    EXPECT_EQ(u16.GetAsWord(), 65531);
    V u32 = Int(11, 5);
    u32.Negate();
    EXPECT_EQ(u32.GetAsCardinal(), 4294967291u);
    V big = Int(9, 200);
    EXPECT_EQ(Outcome([&] { big.Negate(); }), "platform:Range check error");
    V minI = Int(7, INT32_MIN);
    EXPECT_EQ(Outcome([&] { minI.Negate(); }), "platform:Integer overflow");
    V s = Str("x");
    try {
        s.Negate();
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 30123);
        EXPECT_NE(e.Message().find("'STRING'"), std::string::npos);
    }
    V a8 = Int(5, -128);
    EXPECT_EQ(Outcome([&] { a8.Abs(); }), "platform:Range check error");
    V a64 = Int(8, INT64_MIN);
    EXPECT_EQ(Outcome([&] { a64.Abs(); }), "platform:Integer overflow");
    V sd = Dbl(-0.5);
    sd.Sign();
    EXPECT_EQ(sd.BaseType, 13);
    EXPECT_EQ(sd.GetAsDouble(), -1);
    V us = Int(9, 7);
    us.Sign();
    EXPECT_EQ(us.GetAsByte(), 1);
    V c = Dbl(2.1);
    c.Ceil();
    EXPECT_EQ(c.BaseType, 7);
    EXPECT_EQ(c.GetAsInteger(), 3);
    V fl = Dbl(-2.1);
    fl.Floor();
    EXPECT_EQ(fl.GetAsInteger(), -3);
    V cs = Str("x");
    cs.Ceil();
    EXPECT_TRUE(cs.IsNull());
    EXPECT_EQ(cs.BaseType, 3);
    V cbig = Dbl(1e12);
    EXPECT_EQ(Outcome([&] { cbig.Ceil(); }), "platform:Range check error");
    V c64 = Int(8, (1LL << 32) + 9);
    c64.Floor();
    EXPECT_EQ(c64.GetAsInteger(), 9);
    V cu = Int(11, 0x80000000u);
    EXPECT_EQ(Outcome([&] { cu.Ceil(); }), "engine:30051");
}

TEST(Operators, ModuloPowerRoundTrunc) {
    struct ModCase {
        int64_t a, b;
    };
    for (auto [a, b] : {ModCase{7, -3}, {-7, 3}, {INT64_MIN, -1}, {9, 4}}) {
        V x = Int(8, a), y = Int(8, b);
        x.Modulo(y);
        EXPECT_EQ(x.GetAsLargeInt(), b == -1 ? 0 : a % b);
    }
    V z = Int(7, 7), zero = Int(7, 0);
    EXPECT_EQ(Outcome([&] { z.Modulo(zero); }), "platform:Division by zero");
    V p = Int(7, 2), ten = Int(7, 10);
    p.Power(ten);
    EXPECT_EQ(p.BaseType, 8);
    EXPECT_EQ(p.GetAsLargeInt(), 1024);
    V q = Dbl(2), half = Dbl(0.5);
    q.Power(half);
    EXPECT_EQ(q.BaseType, 14);
    EXPECT_EQ(q.GetAsExtended(), std::sqrt(2.0L));
    V huge = Int(7, 10), e30 = Int(7, 30);
    EXPECT_EQ(Outcome([&] { huge.Power(e30); }), "platform:Invalid floating point operation");
    V neg = Dbl(-8), third = Dbl(0.5);
    EXPECT_EQ(Outcome([&] { neg.Power(third); }), "platform:Invalid floating point operation");
    // ROUND without digits: halves to even, int64.
    for (auto [x, want] : {std::pair{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-2.7, -3}}) {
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
        V r = Dbl(c.x), d = Int(7, c.digits);
        r.Round(d);
        EXPECT_EQ(r.BaseType, 14);
        EXPECT_NEAR(double(r.GetAsExtended()), double(c.want), 1e-12) << c.x << " " << c.digits;
    }
    V r10 = Dbl(1.5), d10 = Int(7, 10);
    EXPECT_EQ(Outcome([&] { r10.Round(d10); }), "platform:Integer overflow");
    V dbig = Int(8, 1LL << 40), rb = Dbl(1);
    EXPECT_EQ(Outcome([&] { rb.Round(dbig); }), "platform:Range check error");
    V t = Dbl(-2.7);
    t.Trunc();
    EXPECT_EQ(t.GetAsLargeInt(), -2);
    V t1 = Dbl(2.789), one = Int(7, 1);
    t1.Trunc(one);
    EXPECT_NEAR(double(t1.GetAsExtended()), 2.7, 1e-12);
    V tn = Dbl(1e300);
    EXPECT_EQ(Outcome([&] { tn.Trunc(); }), "platform:Invalid floating point operation");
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
    V s32 = Int(7, 1), c33 = Int(7, 33);
    s32.ShiftLeft(c33);
    EXPECT_EQ(s32.GetAsInteger(), 2);
    V s64 = Int(8, 1), c64 = Int(8, 64);
    s64.ShiftLeft(c64);
    EXPECT_EQ(s64.GetAsLargeInt(), 0);
    V s64b = Int(8, -1), c63 = Int(8, 63);
    s64b.ShiftRight(c63);
    EXPECT_EQ(s64b.GetAsLargeInt(), 1);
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
    V i16 = Int(6, 255), ab = Str("AB"), m1 = Int(5, -1), big = Int(8, 255), u8 = Int(9, 10);
    V wide(4);
    wide.SetAsWideString(u"A");
    const std::tuple<V*, uint8_t, const char*> cases[] = {
        {&i16, 1, "$00FF"}, {&ab, 2, "0x4142"}, {&m1, 0, "FFFFFFFF"}, {&big, 0, "00000000000000FF"},
        {&u8, 2, "0x0a"},   {&wide, 0, "4100"}};
    for (auto& [v, prefix, text] : cases) {
        v->ConvertToHex(prefix);
        EXPECT_EQ(v->BaseType, 1);
        EXPECT_EQ(v->GetAsString(), text);
    }
    V dh = Dbl(1.5);
    dh.ConvertToHex(0);
    EXPECT_TRUE(dh.IsNull());
    EXPECT_EQ(dh.BaseType, 1);
}

TEST(Operators, SharedOperandIsNeverWritten) {
    V source = Int(7, 40), result, two = Int(7, 2);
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
