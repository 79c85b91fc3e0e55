// The date of a result file, read by the sub-format of its tag
// ("[DATE:DD/MM/YY]", "[DATE:DD MONTH YY]"): the tag's text after its first
// ":" (the whole tag without one, whose first token DATE is then passed
// over). A token is a run of characters that are digits or not below "A";
// the character after it is its separator. For each token in turn, the part
// of the value up to the separator's first occurrence (nothing when it does
// not occur; the whole rest for the format's last token) is taken by the
// token in capitals: "DD" day, "MM" month, "YY" year (each a whole number; a
// year of one or two digits lies in 1950-2049 as a typed date's does,
// app_date_format.h), "MONTH" a month's English name, "DAY" a day's name (not
// used); other tokens are ignored. The part and the separator then leave the
// value, and so do the characters at its start that are neither digits nor
// at or above "A". Past a separator, further format characters below "A"
// are skipped when at least two format characters remain.
//
// A token that finds the value used up leaves its part unset. Day, month,
// year and the month name carry over from line to line. Every step consumes
// format characters, so no sub-format makes the reader loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/datetime.h"

namespace qvx::app {

// Whether c belongs to a token: a digit, or a character not below "A".
bool IsDateTokenChar(char c);

// The parts a date's sub-format is made of, in capitals: "DD", "MM", "YY",
// "MONTH", "DAY".
bool IsDatePartToken(std::string_view tokenInCapitals);

// A token of a date tag's sub-format as the reader takes it, in order.
struct TDateToken {
    std::string_view Text;  // as written; empty where a separator stands first
    char Separator = 0;     // the character after it; 0 for the last token
    bool Last = false;      // the part it reads runs to the value's end
};
// The tokens of the tag's sub-format (see above), without the DATE that
// begins a tag without ":"; views into tag. A tag of DATE alone, or with
// nothing after its ":", has none.
std::vector<TDateToken> DateTagTokens(std::string_view tag);

class TImportDateReader {
  public:
    // Reads value by the sub-format of tag and returns the date of the
    // current day, month and year. Raises the platform's conversion error,
    // its first line naming the value and the tag and its second why, for a
    // tag without sub-format whose day, month and year (carried over) form no
    // date, for a part that is not a whole number, for a separator the value
    // does not hold, and for a day, month and year that form no date:
    //   The date "xx/08/2009" cannot be read by [DATE:DD/MM/YY] CR LF
    //   Its DD, "xx", is not a whole number
    //   The date "31/02/2009" cannot be read by [DATE:DD/MM/YY] CR LF
    //   Day 31, month 2, year 2009: no such date
    TDateTime Read(std::string_view tag, std::string_view value);

    // The date parts so far; 0 and empty at the start.
    int Day = 0;
    int Month = 0;
    int Year = 0;
    std::string MonthName;
};

}  // namespace qvx::app
