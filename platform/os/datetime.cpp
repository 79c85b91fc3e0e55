/*
 * Converts date-times to and from calendar parts, stored numbers and text, with a signed day
 * number as the common ground between them. Calendar work counts days from 1970 and then shifts by
 * a constant so that 0001-01-01 becomes day 1. Decoding into parts goes through SplitDateTime,
 * whose rounding can carry into the next day, so date and time must come from the same split to
 * agree. The parsers move a Reader over the text, check each field's range and join the results
 * with ComposeDateTime. Nothing is shared between calls, and the public conversions report bad
 * input by throwing.
 */
#include "platform/os/datetime.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, so that the leap day falls at its end and no month length
    // depends on it; January and February belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to get the floor;
    // yoe then stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The day within the March-based year: March gives month index 0 and January 10. For
    // 1970-01-01 this is (153 * 10 + 2) / 5 + 0 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 has era 4 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: peels off the 400-year era, the year in it and the March-based
// month in turn, each from the remainder of the step before.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days gathered so far, so that the division by 365 does not
    // slip into the next year late in the era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the March-based year before, so the calendar year is
    // one higher.
    y += m <= 2;
}

constexpr int64_t kUnixEpochDay = 719163;  // day number of 1970-01-01

// Whole days and milliseconds of a date-time, by the platform's rule; the
// milliseconds are rounded (halves to even) and a full day carries over.
bool SplitDateTime(TDateTime value, int64_t& dayNumber, int32_t& msec) {
    // The bound keeps the casts below within range, but is wider than int32 and the calendar;
    // callers that need a narrower range check it themselves.
    if (!std::isfinite(value) || std::fabs(value) > 4.0e9) return false;
    // Truncation goes toward zero, not down: -1.25 gives whole -1 and 0.25 * 86400000 = 21600000
    // ms, which is day 693593 at 06:00.
    double whole = std::trunc(value);
    double ms = std::nearbyint(std::fabs(value - whole) * kMSecsPerDay);
    dayNumber = static_cast<int64_t>(whole) + kDateDelta;
    msec = static_cast<int32_t>(ms);
    if (msec >= kMSecsPerDay) {
        msec -= kMSecsPerDay;
        ++dayNumber;
    }
    return true;
}

// Small cursor over text for the fixed formats.
struct Reader {
    std::string_view s;
    size_t p = 0;
    void SkipSpaces() {
        while (p < s.size() && s[p] == ' ') ++p;
    }
    // Reads up to maxDigits digits and leaves further ones for the next step to reject. The cursor
    // stays moved even on failure, so a caller that wants to try another form must restore p.
    bool Number(int minDigits, int maxDigits, int& out) {
        size_t start = p;
        out = 0;
        while (p < s.size() && p - start < static_cast<size_t>(maxDigits) && s[p] >= '0' &&
               s[p] <= '9')
            out = out * 10 + (s[p++] - '0');
        return p - start >= static_cast<size_t>(minDigits);
    }
    bool Char(char c) {
        if (p < s.size() && s[p] == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool AtEnd() const { return p == s.size(); }
};

bool ReadDate(Reader& r, TDateTime& out) {
    int y, m, d;
    // The order matters: the fields are filled one after another, and IsValidDate runs last, when
    // all three have values.
    if (!r.Number(1, 4, y) || !r.Char('-') || !r.Number(1, 2, m) || !r.Char('-') ||
        !r.Number(1, 2, d) || !IsValidDate(y, m, d))
        return false;
    out = DayNumberOf(y, m, d) - kDateDelta;
    return true;
}

bool ReadTime(Reader& r, TDateTime& out) {
    int h, n, sec = 0, ms = 0;
    if (!r.Number(1, 2, h) || !r.Char(':') || !r.Number(1, 2, n)) return false;
    if (r.Char(':')) {
        if (!r.Number(1, 2, sec)) return false;
        if (r.Char('.')) {
            size_t start = r.p;
            if (!r.Number(1, 3, ms)) return false;
            // Scales a short fraction to milliseconds: ".5" reads 5 and becomes 500, ".25" becomes
            // 250.
            for (size_t k = r.p - start; k < 3; ++k) ms *= 10;
        }
    }
    // 24:00 and a leap second 60 are refused, so the result stays below one whole day.
    if (h > 23 || n > 59 || sec > 59) return false;
    out = static_cast<double>(((h * 60 + n) * 60 + sec) * 1000 + ms) / kMSecsPerDay;
    return true;
}

std::string TwoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1..12, since it indexes the table directly; IsValidDate tests the month before
// it calls this.
int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

int32_t DayNumberOf(int year, int month, int day) {
    return static_cast<int32_t>(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

// The range is checked before any output is written, so a false result leaves year, month and day
// as they were.
bool DecodeDayNumber(int64_t dayNumber, int& year, int& month, int& day) {
    if (dayNumber < 1 || dayNumber > kMaxDayNumber) return false;
    int64_t y;
    CivilFromDays(dayNumber - kUnixEpochDay, y, month, day);
    year = static_cast<int>(y);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day)) throw DateEncodeError();
    return DayNumberOf(year, month, day) - kDateDelta;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        throw TimeEncodeError();
    return static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
}

// On a negative date the time is subtracted so that it lands in the fraction's absolute value: -1
// and 0.25 give -1.25, where adding would give -0.75, another day.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    return date < 0 ? date - time : date + time;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
    int64_t dayNumber;
    int32_t ms;
    if (!SplitDateTime(value, dayNumber, ms) || !DecodeDayNumber(dayNumber, year, month, day))
        throw InvalidDateError(std::to_string(value));
    hour = ms / 3600000;
    minute = ms / 60000 % 60;
    second = ms / 1000 % 60;
    msec = ms % 1000;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int h, n, s, z;
    DecodeDateTime(value, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    int64_t dayNumber;
    int32_t ms;
    // The day is not checked against the calendar here. A time that rounds up to 24:00 comes out
    // as 00:00, its day carry left unused.
    if (!SplitDateTime(value, dayNumber, ms)) throw InvalidTimeError(std::to_string(value));
    hour = ms / 3600000;
    minute = ms / 60000 % 60;
    second = ms / 1000 % 60;
    msec = ms % 1000;
}

TDateTime StoredDateToDateTime(int32_t storedDate) {
    // The null date and stored day 693594 both become 0, so converting back gives 693594 and not
    // null.
    if (storedDate == kStoredNullDate) return 0;
    return static_cast<double>(storedDate) - kDateDelta;
}

int32_t DateTimeToStoredDate(TDateTime value) {
    if (!std::isfinite(value)) throw ERangeError();
    double day = std::trunc(value) + kDateDelta;
    // The range is tested while the value is still a double, because casting an out-of-range
    // double to an integer is undefined.
    if (day < INT32_MIN || day > INT32_MAX) throw ERangeError();
    return static_cast<int32_t>(day);
}

TDateTime StoredTimeToDateTime(int32_t storedTime) {
    if (storedTime == kStoredNullTime) return 0;
    return static_cast<double>(storedTime) / kMSecsPerDay;
}

int32_t DateTimeToStoredTime(TDateTime value) {
    if (!std::isfinite(value)) throw ERangeError();
    double ms = std::nearbyint(std::fabs(value - std::trunc(value)) * kMSecsPerDay);
    // There is no date here to carry into, unlike in SplitDateTime, so a full day is held at
    // 86399999.
    return ms >= kMSecsPerDay ? kMSecsPerDay - 1 : static_cast<int32_t>(ms);
}

TDateTime StoredDateTimeToDateTime(TStoredDateTime stored) {
    TDateTime date = StoredDateToDateTime(stored.Date);
    if (stored.Time == kStoredNullTime) return date;
    return ComposeDateTime(date, StoredTimeToDateTime(stored.Time));
}

TStoredDateTime DateTimeToStoredDateTime(TDateTime value) {
    int64_t dayNumber;
    int32_t ms;
    // SplitDateTime admits days up to about 4.0e9 in size, beyond int32, so the range is tested
    // again before narrowing.
    if (!SplitDateTime(value, dayNumber, ms) || dayNumber < INT32_MIN || dayNumber > INT32_MAX)
        throw ERangeError();
    return {static_cast<int32_t>(dayNumber), ms};
}

std::string DateToText(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
    return b;
}

std::string TimeToText(TDateTime value) {
    int h, n, s, z;
    DecodeTime(value, h, n, s, z);
    std::string out = TwoDigits(h) + ":" + TwoDigits(n) + ":" + TwoDigits(s);
    if (z != 0) {
        char b[8];
        std::snprintf(b, sizeof b, ".%03d", z);
        out += b;
    }
    return out;
}

std::string DateTimeToText(TDateTime value) {
    int y, m, d, h, n, s, z;
    DecodeDateTime(value, y, m, d, h, n, s, z);
    // Both texts are built from the parts already rounded. A value a hair before midnight
    // therefore prints as the next day's date, and the test below then sees midnight and leaves
    // the time out.
    TDateTime date = EncodeDate(y, m, d);
    std::string out = DateToText(date);
    if (h || n || s || z) {
        out += ' ';
        out += TimeToText(EncodeTime(h, n, s, z));
    }
    return out;
}

TDateTime TextToDate(std::string_view text) {
    Reader r{text};
    TDateTime v;
    r.SkipSpaces();
    if (!ReadDate(r, v)) throw InvalidDateError(std::string(text));
    r.SkipSpaces();
    if (!r.AtEnd()) throw InvalidDateError(std::string(text));
    return v;
}

TDateTime TextToTime(std::string_view text) {
    Reader r{text};
    TDateTime v;
    r.SkipSpaces();
    if (!ReadTime(r, v)) throw InvalidTimeError(std::string(text));
    r.SkipSpaces();
    if (!r.AtEnd()) throw InvalidTimeError(std::string(text));
    return v;
}

TDateTime TextToDateTime(std::string_view text) {
    Reader r{text};
    r.SkipSpaces();
    TDateTime date = 0, time = 0;
    size_t start = r.p;
    if (!ReadDate(r, date)) {
        // A failed ReadDate may have used up digits: for "12:30" it reads 12 as a year before
        // missing the '-'. The time must start over from the same place.
        r.p = start;
        date = 0;
        if (!ReadTime(r, time)) throw InvalidDateTimeError(std::string(text));
    } else {
        r.SkipSpaces();
        if (!r.AtEnd() && !ReadTime(r, time)) throw InvalidDateTimeError(std::string(text));
    }
    r.SkipSpaces();
    if (!r.AtEnd()) throw InvalidDateTimeError(std::string(text));
    return ComposeDateTime(date, time);
}

}  // namespace qvx
