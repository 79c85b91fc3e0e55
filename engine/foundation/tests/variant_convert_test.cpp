/*
 * Tests how raw values, meaning bytes with a size and a numeric type code, are converted, copied
 * and compared. Small builders lay out a source value in a vector, Convert passes it to the engine
 * and sorts the outcome into bytes, a null result or an error code, and the As readers decode
 * those bytes for the checks. Comparisons go through Cmp, which reduces two values to -1, 0 or 1.
 * Engine blocks are copied and freed inside Convert, so the tests themselves hold plain vectors.
 * One test switches the process locale and sets it back at its end.
 */
#include "engine/foundation/variant_convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/variant_same_type_copy.h"
#include "platform/os/datetime.h"
#include "platform/os/little_endian.h"
#include "platform/text/code_page.h"

namespace qvx {
namespace {

// A raw value built from a C++ value, owning its bytes.
struct Raw {
    std::vector<uint8_t> bytes;
    uint8_t type;
    // The view borrows the vector's storage, so the Raw must outlive it and its bytes must not be
    // resized meanwhile.
    TRawValue view() const { return {bytes.data(), int32_t(bytes.size()), type}; }
};

// T must have the width that the type code calls for, because nothing here checks it. Type 14
// takes ten bytes written by PutF80, since the size of a long double in memory differs between
// platforms. Other types copy the host's bytes, which match the little-endian readers below on a
// little-endian host.
template <class T>
Raw Of(uint8_t type, T v) {
    Raw r{std::vector<uint8_t>(type == 14 ? 10 : sizeof(T)), type};
    if (type == 14)
        le::PutF80(r.bytes.data(), static_cast<long double>(v));
    else
        std::memcpy(r.bytes.data(), &v, sizeof(T));
    return r;
}
// The terminating zero counts in the size, so an empty text is one byte long and not zero.
Raw Text(const std::string& s, uint8_t type = 3) {
    Raw r{std::vector<uint8_t>(s.begin(), s.end()), type};
    r.bytes.push_back(0);
    return r;
}
// The vector starts zero-filled and the copy leaves out its last two bytes, which thus form the
// terminator: u"a" takes four bytes.
Raw Wide(const std::u16string& s, uint8_t type = 4) {
    Raw r{std::vector<uint8_t>((s.size() + 1) * 2), type};
    std::memcpy(r.bytes.data(), s.data(), s.size() * 2);
    return r;
}
// A timestamp is eight bytes, with the date in the first four and the time in the last four.
Raw StampBytes(int32_t d, int32_t t) {
    Raw r{std::vector<uint8_t>(8), 17};
    le::PutI32(r.bytes.data(), d);
    le::PutI32(r.bytes.data() + 4, t);
    return r;
}

// The converted bytes as a Raw, or the error code.
struct Result {
    // Filled when a block came back; after an error or a null result its bytes stay empty, so test
    // those two first when either is possible.
    Raw value;
    int32_t error = 0;
    bool empty = false;
};
// Catches the engine's own exception and keeps its code; another kind of exception passes through
// and fails the test. The block is copied before it is freed, so the result does not depend on
// engine memory.
Result Convert(const Raw& src, uint8_t target) {
    Result res;
    try {
        int32_t size = 0;
        void* block = ConvertRawValue(src.view(), target, size);
        res.empty = block == nullptr;
        if (block) {
            auto* p = static_cast<uint8_t*>(block);
            res.value = {std::vector<uint8_t>(p, p + size), target};
            MemoryManager().FreeAndNillMem(block);
        }
    } catch (const EQVXException& e) {
        res.error = e.NativeError;
    }
    return res;
}
// Widens by the signedness of the type: the byte 0xFF reads as -1 for type 5 and as 255 for type
// 9. A logical (21) reads as an unsigned 16-bit number, so a true stored as 0xFFFF gives 65535. A
// type code without an integer reading gives -999.
int64_t AsInt(const Raw& r) {
    switch (r.type) {
        case 5:
            return int8_t(r.bytes[0]);
        case 6:
            return le::GetI16(r.bytes.data());
        case 7:
        case 15:
        case 16:
            return le::GetI32(r.bytes.data());
        case 8:
            return le::GetI64(r.bytes.data());
        case 9:
            return r.bytes[0];
        case 10:
        case 21:
            return le::GetU16(r.bytes.data());
        case 11:
            return le::GetU32(r.bytes.data());
    }
    return -999;
}
// Types other than 12 and 14 are read as an eight-byte double, which serves both 13 and currency
// (22). Widening to long double loses nothing, so the callers may compare for equality.
long double AsFloat(const Raw& r) {
    if (r.type == 12) return le::GetF32(r.bytes.data());
    if (r.type == 14) return le::GetF80(r.bytes.data());
    return le::GetF64(r.bytes.data());
}
std::string AsText(const Raw& r) {
    return RawAnsiText(r.bytes.data(), int32_t(r.bytes.size()));
}

TEST(CommonType, MatrixIsAsymmetricWhereItMustBe) {
    EXPECT_EQ(GetCommonBaseType(5, 10), 10);
    // Swapping the arguments changes the answer: 5 with 10 gives 10, while 10 with 5 gives the
    // wider 7.
    EXPECT_EQ(GetCommonBaseType(10, 5), 7);
    EXPECT_EQ(GetCommonBaseType(7, 22), 22);
    EXPECT_EQ(GetCommonBaseType(22, 7), 7);
    EXPECT_EQ(GetCommonBaseType(2, 19), 1);
    EXPECT_EQ(GetCommonBaseType(19, 2), 2);
    EXPECT_EQ(GetCommonBaseType(3, 20), 2);
    EXPECT_EQ(GetCommonBaseType(20, 3), 4);
    EXPECT_EQ(GetCommonBaseType(15, 16), 17);
    EXPECT_EQ(GetCommonBaseType(17, 15), 15);
    EXPECT_EQ(GetCommonBaseType(0, 5), 0);
    // Types 18, 23 and 24 have no common type with a code from 1 to 24, whichever side they stand
    // on, themselves included.
    for (uint8_t t = 1; t <= 24; ++t)
        for (uint8_t bad : {18, 23, 24}) {
            EXPECT_EQ(GetCommonBaseType(t, bad), 0);
            EXPECT_EQ(GetCommonBaseType(bad, t), 0);
        }
    EXPECT_EQ(GetCommonAdvancedType(ftInteger, ftFloat), ftFloat);
    EXPECT_EQ(GetCommonAdvancedType(ftSmallint, ftWord), ftWord);
    // As in the matrix above, the order matters: smallint first gives word, word first gives
    // integer.
    EXPECT_EQ(GetCommonAdvancedType(ftWord, ftSmallint), ftInteger);
}

// Integer casts against C++'s own conversions: signed sources wrap to the
// target width, unsigned ones must fit.
TEST(CastMatrix, IntegerCastsFollowCppArithmetic) {
    std::mt19937_64 rng(1);
    const uint8_t types[] = {5, 6, 7, 8, 9, 10, 11};
    // Gives the value that remains after storing v in type t and reading it back. Type 8 already
    // has the full width, so it falls through unchanged.
    auto wrap = [](uint8_t t, int64_t v) -> int64_t {
        switch (t) {
            case 5:
                return static_cast<int8_t>(v);
            case 6:
                return static_cast<int16_t>(v);
            case 7:
                return static_cast<int32_t>(v);
            case 9:
                return static_cast<uint8_t>(v);
            case 10:
                return static_cast<uint16_t>(v);
            case 11:
                return static_cast<uint32_t>(v);
        }
        return v;
    };
    for (int i = 0; i < 3000; ++i) {
        uint8_t s = types[rng() % 7], t = types[rng() % 7];
        // The random shift by 0 to 59 bits spreads the magnitudes, so that small values which fit
        // the narrow targets turn up as well. The outer wrap then makes v a value that the source
        // type can hold.
        int64_t v = wrap(s, static_cast<int64_t>(rng()) >> (rng() % 60));
        // The unsigned casts choose the width and keep the bit pattern, so they serve the signed
        // type of the same width too: -1 in type 5 is stored as 0xFF.
        Raw src = s == 5 || s == 9    ? Of(s, uint8_t(v))
                  : s == 6 || s == 10 ? Of(s, uint16_t(v))
                  : s == 8            ? Of(s, v)
                                      : Of(s, uint32_t(v));
        Result r = Convert(src, t);
        // Codes 5 to 8 are the signed sources, which must succeed for every target. For an
        // unsigned source the value has to survive the wrap: 200 in type 9 wraps to -56 in type 5,
        // so error 30051 is expected.
        if (s <= 8 || wrap(t, v) == v) {
            ASSERT_EQ(r.error, 0) << int(s) << "->" << int(t) << " " << v;
            ASSERT_EQ(AsInt(r.value), wrap(t, v)) << int(s) << "->" << int(t) << " " << v;
        } else {
            ASSERT_EQ(r.error, 30051) << int(s) << "->" << int(t) << " " << v;
        }
    }
    // 300 is 256 + 44, and the low byte is what remains.
    EXPECT_EQ(AsInt(Convert(Of<int32_t>(7, 300), 5).value), 44);
    EXPECT_EQ(AsInt(Convert(Of<int8_t>(5, -1), 9).value), 255);
    EXPECT_EQ(Convert(Of<uint8_t>(9, 200), 5).error, 30051);
}

TEST(CastMatrix, FloatToIntegerTruncatesAndChecks) {
    const long double inputs[] = {2.75L, -2.75L,  127.9L,   128.0L,       -129.0L,
                                  1e30L, 9.2e18L, -9.3e18L, 4294967295.5L};
    const uint8_t targets[] = {5, 7, 8, 11};
    for (long double x : inputs)
        for (uint8_t t : targets) {
            Result r = Convert(Of<double>(13, double(x)), t);
            // The expectation starts from the rounded double and not from the long double literal,
            // because the double is what the converter receives.
            long double tr = std::trunc(static_cast<long double>(double(x)));
            // The range applies after truncation: 127.9 becomes 127 and fits type 5, while 128.0
            // does not. The upper 64-bit bound is written as strictly below 2^63, because 2^63 - 1
            // has no exact double.
            bool fits = t == 5    ? tr >= -128 && tr <= 127
                        : t == 7  ? tr >= INT32_MIN && tr <= INT32_MAX
                        : t == 11 ? tr >= 0 && tr <= UINT32_MAX
                                  : tr >= -0x1p63L && tr < 0x1p63L;
            if (fits) {
                ASSERT_EQ(r.error, 0) << double(x) << " -> " << int(t);
                EXPECT_EQ(AsInt(r.value), static_cast<int64_t>(tr));
            } else {
                EXPECT_EQ(r.error, 30051) << double(x) << " -> " << int(t);
            }
        }
    // NaN lies in no integer range, so it is refused and not turned into some number.
    EXPECT_EQ(Convert(Of<double>(13, NAN), 8).error, 30051);
}

TEST(CastMatrix, TableOfMixedCases) {
    // double 2.75 -> timestamp (2, 64800000) -> double 2.75
    Result ts = Convert(Of<double>(13, 2.75), 17);
    ASSERT_EQ(ts.error, 0);
    EXPECT_EQ(le::GetI32(ts.value.bytes.data()), 2);
    // 0.75 of the 86400000 milliseconds in a day is 64800000.
    EXPECT_EQ(le::GetI32(ts.value.bytes.data() + 4), 64800000);
    EXPECT_EQ(AsFloat(Convert(ts.value, 13).value), 2.75L);
    EXPECT_EQ(AsInt(Convert(Of<double>(13, 2.75), 7).value), 2);
    // The stored null date has no text form; the conversion succeeds but returns no block.
    EXPECT_TRUE(Convert(Of<int32_t>(15, kStoredNullDate), 3).empty);
    EXPECT_EQ(AsText(Convert(Of<uint16_t>(21, 0xFFFF), 3).value), "True");
    EXPECT_EQ(AsText(Convert(Of<uint16_t>(21, 0), 1).value), "False");
    // Code 30052 means that the pair of types has no conversion, whereas 30051 means that the
    // value does not fit or cannot be read.
    EXPECT_EQ(Convert(Of<double>(22, 1.5), 15).error, 30052);
    EXPECT_EQ(Convert(Of<uint16_t>(21, 1), 22).error, 30052);
    // Even an unchanged type is refused for 23.
    EXPECT_EQ(Convert(Text("ab", 23), 23).error, 30052);
    EXPECT_EQ(Convert(Text("1"), 23).error, 30052);
    // Type 18 refuses an integer here but accepts text further down.
    EXPECT_EQ(Convert(Of<int32_t>(7, 1), 18).error, 30052);
    EXPECT_EQ(Convert(Of<int32_t>(7, 1), 0).error, 30052);
    // Text to numbers and logical.
    EXPECT_EQ(AsFloat(Convert(Text("1.5"), 13).value), 1.5L);
    // The words "true" and "1" give 0xFFFF. Other text such as "yes" is no error and counts as
    // false.
    EXPECT_EQ(AsInt(Convert(Text("true"), 21).value), 0xFFFF);
    EXPECT_EQ(AsInt(Convert(Text("1"), 21).value), 0xFFFF);
    EXPECT_EQ(AsInt(Convert(Text("yes"), 21).value), 0);
    // Text has to fit its target: "300" fails here, while the 32-bit integer 300 wraps to 44 in
    // the same type.
    EXPECT_EQ(Convert(Text("300"), 5).error, 30051);
    EXPECT_EQ(Convert(Text("x"), 7).error, 30051);
    EXPECT_EQ(AsInt(Convert(Text(" -12"), 7).value), -12);
    EXPECT_EQ(AsInt(Convert(Text("$FF"), 10).value), 255);
    // The whole uint32 range reads from text.
    EXPECT_EQ(AsInt(Convert(Text("4294967295"), 11).value), 4294967295LL);
    // One above the largest signed 32-bit number, so a reading through int32 would fail here.
    EXPECT_EQ(AsInt(Convert(Text("2147483648"), 11).value), 2147483648LL);
    EXPECT_EQ(Convert(Text("4294967296"), 11).error, 30051);
    EXPECT_EQ(Convert(Text("-1"), 11).error, 30051);
    // Too large a number is an error, but one too small to represent becomes zero.
    EXPECT_EQ(Convert(Text("1e400"), 13).error, 30051);
    EXPECT_EQ(AsFloat(Convert(Text("1e-400"), 13).value), 0.0L);
    EXPECT_EQ(AsFloat(Convert(Text("-1e-5000"), 14).value), 0.0L);
    EXPECT_EQ(Convert(Text("nan"), 13).error, 30051);
    // Integers to date, time, timestamp.
    EXPECT_EQ(AsInt(Convert(Of<int64_t>(8, (1LL << 32) + 5), 15).value), 5);
    EXPECT_EQ(Convert(Of<uint32_t>(11, 0x80000000u), 15).error, 30051);
    Result its = Convert(Of<int32_t>(7, 9), 17);
    // The integer supplies no time, and the time half is then -1 and not 0, which would be
    // midnight.
    EXPECT_EQ(le::GetI32(its.value.bytes.data() + 4), -1);
    // Date and time pieces.
    EXPECT_EQ(AsInt(Convert(StampBytes(5, 7), 16).value), 7);
    // A time turned into a date keeps its plain number: 7 milliseconds become day 7.
    EXPECT_EQ(AsInt(Convert(Of<int32_t>(16, 7), 15).value), 7);
    // A date must fit the narrow target, unlike a signed integer, which would wrap.
    EXPECT_EQ(Convert(Of<int32_t>(15, 70000), 5).error, 30051);
    EXPECT_EQ(AsInt(Convert(Of<int32_t>(15, kStoredNullDate), 21).value), 0);
    EXPECT_EQ(AsInt(Convert(StampBytes(kStoredNullDate, kStoredNullTime), 21).value), 0);
    // The fraction is dropped first, then whole days: -90000000 is one day of 86400000 and 3600000
    // more, and the sign stays.
    EXPECT_EQ(AsInt(Convert(Of<double>(13, -90000000.5), 16).value), -3600000);
    // Currency text rounds to four decimals.
    EXPECT_EQ(AsText(Convert(Of<double>(22, 2.50005), 3).value), "2.5");
    EXPECT_EQ(AsFloat(Convert(Text("2.5"), 22).value), 2.5L);
    // Wide and 8-bit text, and the BLOB types.
    Result w = Convert(Text("\x80x"), 4);
    // The 8-bit code page maps byte 0x80 to the euro sign, U+20AC. The next check goes the other
    // way, where U+0416 has no 8-bit form and becomes a question mark.
    EXPECT_EQ(RawWideText(w.value.bytes.data(), int32_t(w.value.bytes.size())), u"\u20ACx");
    EXPECT_EQ(AsText(Convert(Wide(u"\u20AC\u0416"), 3).value), "\x80?");
    Result blob = Convert(Text("ab"), 18);
    // The terminator is carried into the BLOB as an ordinary byte, hence three bytes for two
    // letters.
    EXPECT_EQ(blob.value.bytes, (std::vector<uint8_t>{'a', 'b', 0}));
    // Reading stops at the zero byte, so the 9 behind it does not count and the result is 42, not
    // 429.
    Raw clob{{'4', '2', 0, '9'}, 19};
    EXPECT_EQ(AsInt(Convert(clob, 7).value), 42);
    // With no zero byte present, the size alone ends the text.
    Raw unterminated{{'4', '2'}, 18};
    EXPECT_EQ(AsInt(Convert(unterminated, 7).value), 42);
    // An empty text converts to null even when its type stays the same.
    EXPECT_TRUE(Convert(Text(""), 3).empty);
}

// A timestamp counts as its days plus the fraction of the day; before day 0
// the time moves the value further from zero (day -2 at noon is -2.5, not
// -1.5), and a float converts back by the same rule.
TEST(CastMatrix, TimeStampToFloatTakesTheTimeAwayFromZeroBeforeDayZero) {
    constexpr int32_t kHour = kMSecsPerDay / 24;
    // The fractions are quarters and halves, so they are exact even in a 32-bit float and equality
    // can be tested. Day -1 at 6 hours is -1 - 0.25 = -1.25. A null time adds nothing, and a null
    // date counts as day 0.
    const struct {
        int32_t date, time;
        long double days;
    } cases[] = {
        {-2, 12 * kHour, -2.5L},
        {-1, 6 * kHour, -1.25L},
        {-700000, 18 * kHour, -700000.75L},
        {-3, 0, -3.0L},
        {-3, kStoredNullTime, -3.0L},
        {0, 18 * kHour, 0.75L},
        {2, 12 * kHour, 2.5L},
        {kStoredNullDate, 6 * kHour, 0.25L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date << " " << c.time);
        for (uint8_t target : {12, 13, 14, 22}) {
            const Result r = Convert(StampBytes(c.date, c.time), target);
            ASSERT_EQ(r.error, 0) << int(target);
            EXPECT_EQ(AsFloat(r.value), c.days) << int(target);
        }
        // Null markers cannot come back from a float: -3.0 stands for day -3 with time 0 as well
        // as with the null time. The remaining cases must return exactly the pair they started
        // from.
        if (c.date == kStoredNullDate || c.time <= 0) continue;
        const Result back = Convert(Of<double>(13, static_cast<double>(c.days)), 17);
        ASSERT_EQ(back.error, 0);
        EXPECT_EQ(le::GetI32(back.value.bytes.data()), c.date);
        EXPECT_EQ(le::GetI32(back.value.bytes.data() + 4), c.time);
    }
}

TEST(CastMatrix, TextFormsReadBackTheSameValueUnderAnyLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string behind the returned pointer, so the name is
    // copied before the locale changes.
    std::string saved = old ? old : "C";
    // This locale writes a decimal comma, which must not reach the texts. If it is not installed,
    // the call changes nothing and the checks run under the current locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const double values[] = {0.1, -2.5, 1e300, 5e-324, 123456789.125};
    for (double v : values)
        for (uint8_t t : {12, 13, 14}) {
            Raw src = t == 12   ? Of<float>(12, float(v))
                      : t == 14 ? Of(14, (long double)v)
                                : Of(13, v);
            Result text = Convert(src, 3);
            // 1e300 is infinite as a 32-bit float, so there is no finite value to read back.
            if (t == 12 && std::isinf(float(v))) continue;
            ASSERT_EQ(text.error, 0);
            EXPECT_EQ(AsText(text.value).find(','), std::string::npos);
            Result back = Convert(text.value, t);
            ASSERT_EQ(back.error, 0) << AsText(text.value);
            // The text must carry enough digits to restore the very same value in its own type,
            // down to 5e-324, the smallest positive double.
            EXPECT_EQ(AsFloat(back.value), AsFloat(src)) << AsText(text.value);
        }
    EXPECT_EQ(AsText(Convert(Of<double>(13, 1.5), 3).value), "1.5");
    // Widened to double, 0.1f is about 0.10000000149, yet the text stays at the short form that
    // reads back as the same float.
    EXPECT_EQ(AsText(Convert(Of<float>(12, 0.1f), 3).value), "0.1");
    Result d = Convert(Of<int32_t>(15, DayNumberOf(2024, 3, 7)), 3);
    EXPECT_EQ(AsText(d.value), "2024-03-07");
    EXPECT_EQ(AsInt(Convert(d.value, 15).value), DayNumberOf(2024, 3, 7));
    // 10 * 3600000 + 20 * 60000 + 30 * 1000 + 250 = 37230250 milliseconds.
    Result t = Convert(Of<int32_t>(16, 37230250), 3);
    EXPECT_EQ(AsText(t.value), "10:20:30.250");
    EXPECT_EQ(AsInt(Convert(t.value, 16).value), 37230250);
    Result s = Convert(StampBytes(DayNumberOf(1999, 12, 31), 86399999), 3);
    EXPECT_EQ(AsText(s.value), "1999-12-31 23:59:59.999");
    Result sb = Convert(s.value, 17);
    EXPECT_EQ(le::GetI32(sb.value.bytes.data()), DayNumberOf(1999, 12, 31));
    EXPECT_EQ(le::GetI32(sb.value.bytes.data() + 4), 86399999);
    // The locale belongs to the whole process, so later tests would inherit the change.
    std::setlocale(LC_ALL, saved.c_str());
}

// Compare results as -1/0/1 from the result codes.
int Cmp(const Raw& a, const Raw& b, bool ci = false, int32_t count = -1) {
    // The two false flags mark both values as not null, and a count of -1 compares the whole text.
    return CompareRawValues(a.view(), b.view(), false, false, count, ci);
}

// A value of the target's own type copied straight into a field writes what
// the converted block would (a text without its terminator, cut at maxSize),
// and every case it does not take goes the long way.
TEST(CastMatrix, SameTypeCopyWritesWhatTheConversionWrites) {
    Raw unterminated{std::vector<uint8_t>{'a', 'b', 'c'}, 1};
    // The text ends at the first zero, so the expected content is "ab" although five bytes are
    // stored.
    Raw zeroInside{std::vector<uint8_t>{'a', 'b', 0, 'c', 0}, 3};
    const std::vector<Raw> copied = {
        Of<int8_t>(5, -7),        Of<int16_t>(6, -300),   Of<int32_t>(7, 123456),
        Of<int64_t>(8, -1234567890123LL), Of<uint8_t>(9, 250), Of<uint16_t>(10, 65000),
        Of<uint32_t>(11, 4000000000U), Of<float>(12, 1.5F), Of<double>(13, -2.25),
        Of<double>(14, 3.125),    Of<int32_t>(15, 730000), Of<int32_t>(16, 3600000),
        StampBytes(730000, 1000), Of<double>(22, 12.5),   Text("twelve chars"),
        Text("narrow", 1),        Text(""),               unterminated,
        zeroInside,
    };
    for (const Raw& value : copied) {
        // The conversion itself supplies the expected bytes, so the test demands agreement between
        // the two routes and does not fix the content separately.
        const Result longWay = Convert(value, value.type);
        ASSERT_EQ(longWay.error, 0) << int(value.type);
        std::vector<uint8_t> expected = longWay.value.bytes;
        // The converted block ends in a single zero byte for the texts used here. The check for
        // empty is needed because an empty text converts to null and leaves no terminator to
        // remove.
        if (value.type <= 4 && !expected.empty()) expected.pop_back();  // the terminator
        for (int32_t maxSize : {-1, 0, 2, 100}) {
            SCOPED_TRACE(testing::Message() << "type " << int(value.type) << " max " << maxSize);
            std::vector<uint8_t> want = expected;
            // The limit cuts numbers as well as text: with a limit of 2, the first two bytes of an
            // eight-byte integer are expected. A limit of -1 means no cut.
            if (maxSize >= 0 && int32_t(want.size()) > maxSize) want.resize(size_t(maxSize));
            // Sixteen bytes leave room behind the longest value, the twelve-character text, so the
            // marker byte at out[n] exists in each case.
            std::vector<uint8_t> out(16, 0xEE);
            const int32_t n = CopyRawValueOfSameType(value.view(), value.type, out.data(), maxSize);
            ASSERT_EQ(n, int32_t(want.size()));
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), want);
            EXPECT_EQ(out[size_t(n)], 0xEE);  // nothing written behind
        }
    }
    // Two bytes are too few for a type 7 value, which needs four.
    Raw shortInt{std::vector<uint8_t>{1, 2}, 7};
    // These must be declined with -1: a differing type, wide text, a logical, a value that is too
    // short and a BLOB.
    const std::vector<std::pair<Raw, uint8_t>> longWay = {
        {Of<int32_t>(7, 1), 8},  {Wide(u"wide"), 4}, {Of<uint16_t>(21, 1), 21},
        {shortInt, 7},           {Text("blob", 18), 18},
    };
    for (const auto& [value, target] : longWay) {
        uint8_t out[16] = {};
        EXPECT_EQ(CopyRawValueOfSameType(value.view(), target, out, -1), -1)
            << int(value.type) << " to " << int(target);
    }
}

TEST(RawCompare, NumbersOfAnyTwoTypesCompareByExactValue) {
    // int8 -1 < uint16 5 and currency 2.5 > int32 2, whatever the common type says.
    EXPECT_EQ(Cmp(Of<int8_t>(5, -1), Of<uint16_t>(10, 5)), -1);
    EXPECT_EQ(Cmp(Of<uint16_t>(10, 5), Of<int8_t>(5, -1)), 1);
    EXPECT_EQ(Cmp(Of<double>(22, 2.5), Of<int32_t>(7, 2)), 1);
    EXPECT_EQ(Cmp(Of<int32_t>(7, 2), Of<double>(22, 2.5)), -1);
    // 2^53 + 1 has no exact double and would round to 2^53. Comparing both as doubles would report
    // them equal.
    EXPECT_EQ(Cmp(Of<int64_t>(8, (1LL << 53) + 1), Of<double>(13, 9007199254740992.0)), 1);
    std::mt19937_64 rng(2);
    const uint8_t types[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22};
    for (int i = 0; i < 5000; ++i) {
        uint8_t ta = types[rng() % 11], tb = types[rng() % 11];
        // Returns the raw value together with the exact number it stores. The number is taken
        // after the same cast, so -5 in type 10 counts as 65531 on both sides.
        auto make = [&](uint8_t t, int64_t seed) -> std::pair<Raw, long double> {
            // The small range from -1000 to 1000 makes close values likely. The divisors 2, 4 and
            // 8 used for the float types are powers of two, so the quotients are exact.
            int64_t v = (seed % 2001) - 1000;
            switch (t) {
                case 5:
                    return {Of<int8_t>(t, int8_t(v / 8)), int8_t(v / 8)};
                case 6:
                    return {Of<int16_t>(t, int16_t(v)), int16_t(v)};
                case 7:
                    return {Of<int32_t>(t, int32_t(v)), int32_t(v)};
                case 8:
                    return {Of<int64_t>(t, v), (long double)v};
                case 9:
                    return {Of<uint8_t>(t, uint8_t(v & 0xFF)), uint8_t(v & 0xFF)};
                case 10:
                    return {Of<uint16_t>(t, uint16_t(v & 0xFFFF)), uint16_t(v & 0xFFFF)};
                case 11:
                    return {Of<uint32_t>(t, uint32_t(v)), uint32_t(v)};
                case 12:
                    return {Of<float>(t, v / 4.0f), v / 4.0f};
                case 14:
                    return {Of(t, v / 8.0L), v / 8.0L};
                default:
                    return {Of<double>(t, v / 2.0), v / 2.0};
            }
        };
        auto [a, va] = make(ta, int64_t(rng() % 100000));
        auto [b, vb] = make(tb, int64_t(rng() % 100000));
        int expected = va < vb ? -1 : (va > vb ? 1 : 0);
        ASSERT_EQ(Cmp(a, b), expected)
            << int(ta) << ":" << double(va) << " vs " << int(tb) << ":" << double(vb);
    }
}

TEST(RawCompare, NaNHasAPlaceInTheOrder) {
    // The expected order puts NaN below negative infinity and equal to itself, whereas C++
    // comparisons with NaN are false. A sort needs such a fixed place.
    Raw nan = Of<double>(13, NAN), one = Of<double>(13, 1.0), ninf = Of<double>(13, -INFINITY);
    EXPECT_EQ(Cmp(nan, nan), 0);
    EXPECT_EQ(Cmp(nan, ninf), -1);
    EXPECT_EQ(Cmp(one, nan), 1);
    EXPECT_EQ(Cmp(Of<int32_t>(7, 5), nan), 1);
}

TEST(RawCompare, TextUsesTheCollationAndPartialCounts) {
    // The collation's order, written out: punctuation before letters, a prefix
    // first, lower case before upper, the accent after the plain letter.
    const std::string ordered[] = {"a-c", "ab", "abc", "ABC", "ete", "\xE9t\xE9", "zulu", "Zulu"};
    const int n = static_cast<int>(std::size(ordered));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The array is in the expected order, so the indexes alone give the answer for each of
            // the 64 pairs, in both directions and for equal texts.
            const std::string& x = ordered[i];
            const std::string& y = ordered[j];
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(Cmp(Text(x), Text(y)), expected) << x << " vs " << y;
            EXPECT_EQ(Cmp(Wide(AnsiToWide(x)), Wide(AnsiToWide(y))), expected) << x << " vs " << y;
        }
    EXPECT_EQ(Cmp(Text("abc"), Text("ABC"), true), 0);
    // Only the first two characters count, and both texts start with "ab".
    EXPECT_EQ(Cmp(Text("abx"), Text("aby"), false, 2), 0);
    // A text without its terminator is bounded by its size.
    Raw unterminated{{'a', 'b'}, 3};
    EXPECT_EQ(Cmp(unterminated, Text("ab")), 0);
    // Mixed: number against text compares as text.
    EXPECT_EQ(Cmp(Of<int32_t>(7, 10), Text("9")), -1);
}

TEST(RawCompare, NullsAndErrors) {
    Raw a = Of<int32_t>(7, 1);
    // The bytes are the same valid integer on both sides, so the null flags alone decide: 5 for
    // both null, 3 for the left and 4 for the right.
    EXPECT_EQ(CompareRawValuesEx(a.view(), a.view(), true, true, -1, false), 5);
    EXPECT_EQ(CompareRawValuesEx(a.view(), a.view(), true, false, -1, false), 3);
    EXPECT_EQ(CompareRawValuesEx(a.view(), a.view(), false, true, -1, false), 4);
    // The simpler call turns those codes into an order in which null comes before a value and
    // equals another null.
    EXPECT_EQ(CompareRawValues(a.view(), a.view(), true, false, -1, false), -1);
    EXPECT_EQ(CompareRawValues(a.view(), a.view(), true, true, -1, false), 0);
    // Gives the error code of a comparison, or 0 when it succeeds.
    auto code = [](const Raw& x, const Raw& y) {
        try {
            CompareRawValuesEx(x.view(), y.view(), false, false, -1, false);
        } catch (const EQVXException& e) {
            return e.NativeError;
        }
        return 0;
    };
    // Text against a BLOB and a BLOB against a BLOB fail with different codes.
    EXPECT_EQ(code(Text("a"), Text("a", 18)), 30044);
    EXPECT_EQ(code(Text("a", 18), Text("a", 18)), 30047);
    EXPECT_EQ(code(Wide(u"a", 20), Text("")), 30140);  // the empty text converts to nothing
    // Timestamps: dates first, then times.
    EXPECT_EQ(Cmp(StampBytes(2, 5), StampBytes(2, 7)), -1);
    EXPECT_EQ(Cmp(StampBytes(3, 0), StampBytes(2, 7)), 1);
    EXPECT_EQ(Cmp(Of<uint16_t>(21, 0), Of<uint16_t>(21, 1)), -1);
    // Two true values are equal even though 1 and 0xFFFF differ as stored numbers.
    EXPECT_EQ(Cmp(Of<uint16_t>(21, 1), Of<uint16_t>(21, 0xFFFF)), 0);
}

}  // namespace
}  // namespace qvx
