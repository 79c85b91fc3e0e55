// The date of a result file, read by the sub-format of its tag
// ("[DATE:DD/MM/YY]", "[DATE:DD MONTH YY]"): the tag's text after its first
// ":" (the whole tag without one). A token is a run of characters that are
// digits or not below "A"; the character after it is its separator. For each
// token in turn, the part of the value up to the separator's first occurrence
// (nothing when it does not occur; the whole rest for the format's last
// token) is taken by the token in capitals: "DD" day, "MM" month, "YY" year
// (each a whole number; a year of one or two digits lies in 1950-2049 as a
// typed date's does, app_date_format.h), "MONTH" a month's English name,
// "DAY" a day's name (not used); other tokens are ignored. The part and the separator then leave the value, and so
// do the characters at its start that are neither digits nor at or above "A".
// Past a separator, further format characters below "A" are skipped when at
// least two format characters remain.
//
// A token that finds the value used up leaves its part unset. Day, month,
// year and the month name carry over from line to line. Every step consumes
// format characters, so no sub-format makes the reader loop.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/datetime.h"

namespace qvx::app {

class TImportDateReader {
  public:
    // Reads value by the sub-format of tag and returns the date of the
    // current day, month and year. Raises the platform's conversion error for
    // a part that is not a whole number and for a day, month and year that
    // form no date.
    TDateTime Read(std::string_view tag, std::string_view value);

    // The date parts so far; 0 and empty at the start.
    int Day = 0;
    int Month = 0;
    int Year = 0;
    std::string MonthName;
};

}  // namespace qvx::app
