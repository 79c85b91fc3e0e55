// The platform date-time (`TDateTime`: days since 1899-12-30, the time of day as
// the fraction) and every conversion between it, calendar dates and the stored
// forms of the engine: the stored date (signed 32-bit day number, 0001-01-01 =
// day 1) and the stored time (signed 32-bit milliseconds since midnight).
//
// Negative date-times follow the platform's rule: the whole part is the day and
// the absolute value of the fraction the time of that day, so -1.25 is
// 1899-12-29 06:00.
//
// The text forms are fixed, independent of any locale: "YYYY-MM-DD",
// "HH:NN:SS" with ".ZZZ" when there are milliseconds, and the date-time as the
// date, a space and the time (the time left out at midnight).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

using TDateTime = double;

constexpr int32_t kDateDelta = 693594;  // stored day of TDateTime 0
constexpr int32_t kMSecsPerDay = 86400000;
constexpr int32_t kStoredNullDate = INT32_MIN;
constexpr int32_t kStoredNullTime = -1;
constexpr int32_t kMaxDayNumber = 3652059;  // 9999-12-31

struct TStoredDateTime {
    int32_t Date;
    int32_t Time;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);

// Day number of a calendar date (proleptic Gregorian, 0001-01-01 = 1).
int32_t DayNumberOf(int year, int month, int day);
// Calendar date of a day number; false when it lies outside 0001-01-01..9999-12-31.
bool DecodeDayNumber(int64_t dayNumber, int& year, int& month, int& day);

// Raise the platform's conversion error ("Invalid argument to date/time encode").
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Date plus time by the platform's rule for negative dates.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Raise the platform's conversion error for a date-time outside the calendar.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

// Stored forms. The null date gives 0, the null time 0.
TDateTime StoredDateToDateTime(int32_t storedDate);
// Trunc(value) + 693594; a range error outside int32 (NaN included).
int32_t DateTimeToStoredDate(TDateTime value);
TDateTime StoredTimeToDateTime(int32_t storedTime);
// Milliseconds of the time of day, rounded to nearest with halves to even; a
// time that rounds up to 24:00 is kept at 23:59:59.999, never past the day.
int32_t DateTimeToStoredTime(TDateTime value);
// A null time gives the date alone.
TDateTime StoredDateTimeToDateTime(TStoredDateTime stored);
// Both parts; a time that rounds up to 24:00 moves to 00:00 of the next day.
TStoredDateTime DateTimeToStoredDateTime(TDateTime value);

// Fixed text forms; the parsers raise the platform's conversion error.
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);
TDateTime TextToDate(std::string_view text);
TDateTime TextToTime(std::string_view text);
// A date, a date and a time, or a time alone.
TDateTime TextToDateTime(std::string_view text);

}  // namespace qvx
