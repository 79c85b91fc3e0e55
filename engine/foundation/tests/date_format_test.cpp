/*
 * Tests date patterns in both directions: a pattern is split into tokens once, and the same tokens
 * then drive reading text into a date value and writing a date value as text. Early tests fix the
 * token split, later ones the parsing rules, the written form of each word, and the longest text a
 * pattern can give. A seeded random run joins both directions by writing a value and reading it
 * back, and compares the calendar functions with std::chrono.
 */
#include "engine/foundation/date_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <random>

#include "engine/foundation/exception.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

std::vector<std::pair<int, std::string>> TokensOf(const char* pattern) {
    std::vector<std::pair<int, std::string>> out;
    // Tokens is read as a data member of the temporary formatter, which keeps the temporary alive
    // for the whole loop. An accessor returning a reference would not do so before C++23.
    for (auto& t : TDateFormater(pattern).Tokens) out.emplace_back(t.TokenKind, t.TokenText);
    return out;
}

TEST(DateFormat, PatternsSplitIntoWordsAndLiterals) {
    using P = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(MaxDateFormatWordLength, 5);
    EXPECT_EQ(
        TokensOf("YYYY-MM-DD"),
        (P{{dfYYYY, "YYYY"}, {dfLiteral, "-"}, {dfMM, "MM"}, {dfLiteral, "-"}, {dfDD, "DD"}}));
    EXPECT_EQ(TokensOf("dd.mm.yy"),
              (P{{dfDD, "dd"}, {dfLiteral, "."}, {dfMM, "mm"}, {dfLiteral, "."}, {dfYY, "yy"}}));
    // Quotes decide the meaning: quoted 'Day' is literal text and loses its quotes, while a bare
    // Day is matched as a word in any case and keeps its spelling in the token.
    EXPECT_EQ(TokensOf("'Day' D"), (P{{dfLiteral, "Day"}, {dfLiteral, " "}, {dfD, "D"}}));
    EXPECT_EQ(TokensOf("Day"), (P{{dfDAY, "Day"}}));
    // Either quote character can open a literal, and the other one is plain text inside it. An
    // empty pair gives an empty literal token, not an escaped quote.
    EXPECT_EQ(TokensOf("\"it's\"''HH24"),
              (P{{dfLiteral, "it's"}, {dfLiteral, ""}, {dfHH24, "HH24"}}));
    // A literal that is never closed runs to the end of the pattern.
    EXPECT_EQ(TokensOf("MONTH 'open"),
              (P{{dfMONTH, "MONTH"}, {dfLiteral, " "}, {dfLiteral, "open"}}));
    EXPECT_EQ(TDateFormater::GetTokenKind("ampm"), dfAMPM);
    EXPECT_EQ(TDateFormater::GetTokenKind("XX"), dfLiteral);
}

TEST(DateFormat, ParsesTheDocumentedExamples) {
    EXPECT_EQ(TDateFormater("YYYY-MM-DD").TextToDateTime("2024-03-07"), EncodeDate(2024, 3, 7));
    EXPECT_EQ(TDateFormater("DD.MM.YY").TextToDateTime("07.03.29"), EncodeDate(2029, 3, 7));
    // Two-digit years turn over at 30: 29 is read as 2029 and 30 as 1930.
    EXPECT_EQ(TDateFormater("DD.MM.YY").TextToDateTime("07.03.30"), EncodeDate(1930, 3, 7));
    EXPECT_EQ(TDateFormater("HH24:NN").TextToDateTime("10:30"), EncodeTime(10, 30, 0, 0));
    EXPECT_EQ(TDateFormater("RM").TextToDateTime("IV"), EncodeDate(1899, 12, 30));  // no day
    EXPECT_EQ(MonthOf(TDateFormater("YYYY RM DD").TextToDateTime("2020 IV 01")), 4);
    EXPECT_EQ(MonthOf(TDateFormater("YYYY RM DD").TextToDateTime("2020 IX 01")), 9);
    // The digits after the point are a plain count of milliseconds, so .5 means 5 ms and not half
    // a second.
    EXPECT_EQ(TDateFormater("HH24:NN:SS.ZZZ").TextToDateTime("23:59:58.5"),
              EncodeTime(23, 59, 58, 5));
    try {
        TDateFormater("HH AMPM").TextToDateTime("03 XM");
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 30129);
        EXPECT_NE(e.Message().find("AM/PM word expected, but 'XM' found"), std::string::npos);
    }
    EXPECT_THROW(TDateFormater("YYYY-MM-DD").TextToDateTime("2024-13-07"), EConvertError);
    EXPECT_THROW(TDateFormater("YYYY-MM-DD").TextToDateTime("2024-x3-07"), EConvertError);
    EXPECT_THROW(TDateFormater("YYYY-MM-DD").TextToDateTime("20"), EConvertError);
    // IIII is refused although it begins with the valid numeral III.
    EXPECT_THROW(TDateFormater("RM").TextToDateTime("IIII"), EConvertError);
}

TEST(DateFormat, MendedParsingRules) {
    // Names advance by their own length, so the fields after them are read.
    TDateFormater long_("DAY, DD MONTH YYYY");
    EXPECT_EQ(long_.TextToDateTime("Thursday, 07 March 2024"), EncodeDate(2024, 3, 7));
    EXPECT_EQ(long_.TextToDateTime("monday, 04 september 2023"), EncodeDate(2023, 9, 4));
    EXPECT_EQ(TDateFormater("DY DD MON YYYY").TextToDateTime("Thu 07 Mar 2024"),
              EncodeDate(2024, 3, 7));
    // The weekday adds nothing to the date, yet an unknown name is still an error.
    EXPECT_THROW(long_.TextToDateTime("Someday, 07 March 2024"), EConvertError);
    // 12 AM is midnight, 12 PM noon; 00 PM (as noon is formatted) is noon too.
    TDateFormater ampm("HH:NN AMPM");
    EXPECT_EQ(ampm.TextToDateTime("12:00 AM"), EncodeTime(0, 0, 0, 0));
    EXPECT_EQ(ampm.TextToDateTime("12:00 PM"), EncodeTime(12, 0, 0, 0));
    EXPECT_EQ(ampm.TextToDateTime("00:00 PM"), EncodeTime(12, 0, 0, 0));
    EXPECT_EQ(ampm.TextToDateTime("03:05 pm"), EncodeTime(15, 5, 0, 0));
    // The quarter gives the first month of the quarter; a month token overrides it.
    EXPECT_EQ(TDateFormater("YYYY Q DD").TextToDateTime("2024 1 15"), EncodeDate(2024, 1, 15));
    // A quarter q starts in month (q - 1) * 3 + 1, so 4 gives October.
    EXPECT_EQ(TDateFormater("YYYY Q DD").TextToDateTime("2024 4 15"), EncodeDate(2024, 10, 15));
    // Quarter 2 alone would give April; the month field 05 wins.
    EXPECT_EQ(TDateFormater("YYYY Q MM DD").TextToDateTime("2024 2 05 15"),
              EncodeDate(2024, 5, 15));
    EXPECT_THROW(TDateFormater("YYYY Q DD").TextToDateTime("2024 5 15"), EConvertError);
}

TEST(DateFormat, FormatsEveryWord) {
    // This value is a Thursday and day 67 of a leap year (31 + 29 + 7). Its one-digit hour on the
    // 12-hour clock, minute and second show which words pad with zeros, and 45 ms separates ZZZ
    // (045) from Z (45).
    TDateTime v = EncodeDate(2024, 3, 7) + EncodeTime(15, 5, 9, 45);
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {{"HH12:NN AMPM", "03:05 PM"},
                          {"H24:N", "15:5"},
                          {"YYYY YEAR YY", "2024 2024 24"},
                          {"Q", "1"},
                          {"MONTH MON", "March Mar"},
                          {"MM M RM", "03 3 III"},
                          {"DDD", "67"},
                          {"DD D", "07 7"},
                          {"DAY DY DW", "Thursday Thu 4"},
                          {"HH H12 H", "03 3 3"},
                          {"HH24", "15"},
                          {"SS S", "09 9"},
                          {"ZZZ Z", "045 45"},
                          {"'Q'Q", "Q1"}};
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string returned by setlocale may be overwritten by the next call, so it is copied before
    // the locale changes.
    std::string saved = old ? old : "C";
    // Under a German locale the C library would give German month and day names. The English texts
    // expected above show that the formatter does not take its names from the locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const Case& c : cases)
        EXPECT_EQ(TDateFormater(c.pattern).DateTimeToText(v), c.text) << c.pattern;
    // The locale belongs to the whole process, so it is put back for later tests. EXPECT in the
    // loop, unlike ASSERT, does not return early and skip this.
    std::setlocale(LC_ALL, saved.c_str());
    // The 12-hour field is the hour modulo 12, so noon is written as 00 with PM.
    EXPECT_EQ(TDateFormater("HH AMPM").DateTimeToText(EncodeTime(12, 0, 0, 0)), "00 PM");
    EXPECT_EQ(TDateFormater("HH AMPM").DateTimeToText(EncodeTime(11, 0, 0, 0)), "11 AM");
}

TEST(DateFormat, RoundTripAndCalendarAgreeWithTheStandardLibrary) {
    std::mt19937 rng(4);
    // The pattern names each part down to the millisecond, so nothing is lost and the value read
    // back can be compared exactly. AMPM comes last, so the hour can be settled only once the
    // whole text is read.
    TDateFormater f("DY, DD MON YYYY HH12:NN:SS.ZZZ AMPM");
    for (int i = 0; i < 2000; ++i) {
        // The declarators are initialised from left to right, so y and m are ready when
        // DaysInMonth limits d to a day that exists.
        int y = 1 + rng() % 9999, m = 1 + rng() % 12, d = 1 + rng() % DaysInMonth(y, m);
        TDateTime v = ComposeDateTime(EncodeDate(y, m, d),
                                      EncodeTime(rng() % 24, rng() % 60, rng() % 60, rng() % 1000));
        ASSERT_EQ(f.TextToDateTime(f.DateTimeToText(v)), v) << f.DateTimeToText(v);
        using namespace std::chrono;
        sys_days sd = year_month_day{year{y}, month{unsigned(m)}, day{unsigned(d)}};
        // c_encoding counts from Sunday as 0, hence the added 1; iso_encoding already runs from
        // Monday as 1 to Sunday as 7.
        ASSERT_EQ(DayOfWeekSundayFirst(v), int(weekday(sd).c_encoding()) + 1);
        ASSERT_EQ(DayOfWeekMondayFirst(v), int(weekday(sd).iso_encoding()));
        sys_days jan1 = year_month_day{year{y}, January, day{1}};
        // The distance from 1 January is 0 on that day itself, while DayOfYear starts at 1.
        ASSERT_EQ(DayOfYear(v), (sd - jan1).count() + 1);
    }
    EXPECT_EQ(DayOfWeekMondayFirst(EncodeDate(1, 1, 1)), 1);
}

TEST(DateFormat, MaxTextLength) {
    EXPECT_EQ(TDateFormater("DAY, DD MONTH YYYY").GetMaxTextLength(), 31);
    // The length counts the text written, not the pattern: HH24 and AMPM take four characters each
    // in the pattern but two in the result, 15 in total.
    EXPECT_EQ(TDateFormater("HH24:NN:SS.ZZZ AMPM").GetMaxTextLength(),
              2 + 1 + 2 + 1 + 2 + 1 + 3 + 1 + 2);
}

}  // namespace
}  // namespace qvx
