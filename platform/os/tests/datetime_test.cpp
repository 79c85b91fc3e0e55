/*
 * Checks date, time and currency conversions against the standard calendar, fixed values and
 * random round trips. A date-time is a floating-point count of days from 1899-12-30 with the time
 * of day as its fraction. The stored form is a pair of integers: a day number that is 1 on
 * 0001-01-01, and milliseconds since midnight. The random tests use fixed seeds, so a failure
 * repeats.
 */
#include "platform/os/datetime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <random>

#include "platform/os/currency.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

// Oracle: the standard library's civil calendar.
int64_t ChronoDayNumber(int y, int m, int d) {
    using namespace std::chrono;
    sys_days sd = year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}};
    sys_days first = year_month_day{year{1}, January, day{1}};
    // The difference is 0 for 0001-01-01, while day numbers start at 1.
    return (sd - first).count() + 1;
}

TEST(DateTime, DayNumbersAgreeWithTheStandardCalendar) {
    EXPECT_EQ(DayNumberOf(1, 1, 1), 1);
    EXPECT_EQ(DayNumberOf(1899, 12, 30), kDateDelta);
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) {
        // The declarators are evaluated from left to right, so y and m are set when DaysInMonth
        // limits the day.
        int y = 1 + rng() % 9999, m = 1 + rng() % 12, d = 1 + rng() % DaysInMonth(y, m);
        ASSERT_EQ(DayNumberOf(y, m, d), ChronoDayNumber(y, m, d));
        int yy, mm, dd;
        ASSERT_TRUE(DecodeDayNumber(DayNumberOf(y, m, d), yy, mm, dd));
        ASSERT_EQ(std::tie(yy, mm, dd), std::tie(y, m, d));
    }
    int y, m, d;
    EXPECT_FALSE(DecodeDayNumber(0, y, m, d));
    EXPECT_FALSE(DecodeDayNumber(kMaxDayNumber + 1, y, m, d));
}

TEST(DateTime, StoredFormsConvertAsTheEngineStoresThem) {
    EXPECT_EQ(StoredDateToDateTime(kDateDelta), 0.0);
    // A null date gives the same value as 1899-12-30, so the two cannot be told apart after the
    // conversion.
    EXPECT_EQ(StoredDateToDateTime(kStoredNullDate), 0.0);
    EXPECT_EQ(StoredDateToDateTime(1), EncodeDate(1, 1, 1));
    EXPECT_EQ(StoredTimeToDateTime(43200000), 0.5);
    EXPECT_EQ(StoredTimeToDateTime(kStoredNullTime), 0.0);
    EXPECT_EQ(DateTimeToStoredTime(0.5), 43200000);
    // The time of -1 adds nothing; the result is the whole day after the epoch.
    EXPECT_EQ(StoredDateTimeToDateTime({693595, -1}), 1.0);
    // The whole part is cut toward zero, so -0.5 still belongs to day 0; rounding down would give
    // the day before.
    EXPECT_EQ(DateTimeToStoredDate(-0.5), kDateDelta);
    EXPECT_THROW(DateTimeToStoredDate(3e9), ERangeError);
    EXPECT_THROW(DateTimeToStoredDate(std::nan("")), ERangeError);
}

TEST(DateTime, LateTimesCarryIntoTheNextDayOrClamp) {
    // 23:59:59.9996 rounds to 24:00.
    TDateTime late = 10.0 + 86399999.6 / kMSecsPerDay;
    // 86399999.6 ms rounds to 86400000, a full day, so day 10 becomes 11 and the time 0.
    TStoredDateTime s = DateTimeToStoredDateTime(late);
    EXPECT_EQ(s.Date, kDateDelta + 11);
    EXPECT_EQ(s.Time, 0);
    // A time alone has no date to carry into, so it stops at the last millisecond of the day.
    EXPECT_EQ(DateTimeToStoredTime(late), kMSecsPerDay - 1);
    EXPECT_EQ(DateTimeToStoredTime(0.9999999999999), kMSecsPerDay - 1);
}

TEST(DateTime, NegativeDateTimesKeepAPositiveTimeOfDay) {
    // -1.25 is 1899-12-29 06:00 on the platform.
    TStoredDateTime s = DateTimeToStoredDateTime(-1.25);
    // The sign belongs to the days only: -1.25 is one day back plus a quarter of a day forward
    // from midnight, 6 hours.
    EXPECT_EQ(s.Date, kDateDelta - 1);
    EXPECT_EQ(s.Time, 6 * 3600000);
    EXPECT_EQ(DateTimeToStoredTime(-1.25), 6 * 3600000);
    EXPECT_EQ(StoredDateTimeToDateTime(s), -1.25);
    int y, m, d, h, n, sec, z;
    DecodeDateTime(-1.25, y, m, d, h, n, sec, z);
    EXPECT_EQ(std::tie(y, m, d, h), std::make_tuple(1899, 12, 29, 6));
    // Round trip over many stored pairs, both sides of the epoch.
    std::mt19937 rng(5);
    // Equality can be exact because the way back rounds to whole milliseconds, which absorbs the
    // floating-point error.
    for (int i = 0; i < 5000; ++i) {
        TStoredDateTime in{int32_t(1 + rng() % kMaxDayNumber), int32_t(rng() % kMSecsPerDay)};
        TStoredDateTime out = DateTimeToStoredDateTime(StoredDateTimeToDateTime(in));
        ASSERT_EQ(out.Date, in.Date);
        ASSERT_EQ(out.Time, in.Time);
    }
}

TEST(DateTime, FixedTextFormsReadBackUnderAnyLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    // German writes a decimal comma, while the texts below must keep the point.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    TDateTime v = EncodeDate(2024, 3, 7) + EncodeTime(10, 30, 5, 250);
    EXPECT_EQ(DateToText(v), "2024-03-07");
    EXPECT_EQ(TimeToText(v), "10:30:05.250");
    EXPECT_EQ(DateTimeToText(v), "2024-03-07 10:30:05.250");
    // A time of midnight is left out of the text.
    EXPECT_EQ(DateTimeToText(EncodeDate(2024, 3, 7)), "2024-03-07");
    EXPECT_EQ(TextToDateTime("2024-03-07 10:30:05.250"), v);
    EXPECT_EQ(TextToDate(" 2024-3-7 "), EncodeDate(2024, 3, 7));
    EXPECT_EQ(TextToTime("10:30"), EncodeTime(10, 30, 0, 0));
    // Text with a time alone reads as that time on day 0.
    EXPECT_EQ(TextToDateTime("10:30"), EncodeTime(10, 30, 0, 0));
    EXPECT_THROW(TextToDate("2024-02-30"), EConvertError);
    EXPECT_THROW(TextToTime("24:00"), EConvertError);
    EXPECT_THROW(TextToDateTime("2024-01-01x"), EConvertError);
    try {
        TextToDate("x");
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid date");
    }
    EXPECT_EQ(TCurrency::FromText("1234.5").ToText(), "1234.5");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Currency, ScaledArithmeticRoundsHalvesToEven) {
    struct Case {
        const char* text;
        int64_t scaled;
        const char* back;
    };
    // Amounts are counted in ten-thousandths. "0.00005" is half a unit and goes to the even 0,
    // "0.00015" is 1.5 units and goes to 2, and "0.000051" is just over half and goes to 1.
    const Case cases[] = {{"2.5", 25000, "2.5"},
                          {"-3", -30000, "-3"},
                          {"0.00005", 0, "0"},
                          {"0.00015", 2, "0.0002"},
                          {"0.000051", 1, "0.0001"},
                          {" 12.3400 ", 123400, "12.34"},
                          {"-922337203685477.5808", INT64_MIN, "-922337203685477.5808"}};
    for (const Case& c : cases) {
        TCurrency v = TCurrency::FromText(c.text);
        EXPECT_EQ(v.Scaled(), c.scaled) << c.text;
        EXPECT_EQ(v.ToText(), c.back) << c.text;
    }
    EXPECT_THROW(TCurrency::FromText("1,5"), EConvertError);
    // One unit above the largest 64-bit value, although the same amount with a minus sign still
    // fits.
    EXPECT_THROW(TCurrency::FromText("922337203685477.5808"), EConvertError);
    EXPECT_THROW(TCurrency::FromText(""), EConvertError);
    EXPECT_EQ(TCurrency::FromFloat(1.00005L).Scaled(), 10000);  // half to even
    EXPECT_EQ(TCurrency::FromFloat(-2.5L).Scaled(), -25000);
    EXPECT_THROW(TCurrency::FromFloat(1e30L), EOverflow);
    EXPECT_THROW(TCurrency::FromFloat(std::nanl("")), EInvalidOp);
}

}  // namespace
}  // namespace qvx
