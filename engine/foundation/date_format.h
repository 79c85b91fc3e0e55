// Date-format patterns such as 'YYYY-MM-DD HH24:NN:SS': a pattern is split into
// tokens once, then platform date-times are formatted as text and text is
// parsed back by that list. Used by the SQL conversion functions between texts
// and dates. Names of months and days are the English ones, whatever the
// process locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/datetime.h"

namespace qvx {

// Token kinds: the position of the word in the pattern-word table; 28 is literal text.
enum : uint8_t {
    dfYYYY,
    dfYY,
    dfYEAR,
    dfQ,
    dfMONTH,
    dfMON,
    dfMM,
    dfM,
    dfRM,
    dfDDD,
    dfDD,
    dfDAY,
    dfDY,
    dfDW,
    dfD,
    dfHH12,
    dfHH24,
    dfHH,
    dfH12,
    dfH24,
    dfH,
    dfNN,
    dfN,
    dfSS,
    dfS,
    dfZZZ,
    dfZ,
    dfAMPM,
    dfLiteral
};

extern const std::array<std::string_view, 28> DateFormatWords;
// Length of the longest pattern word (5), computed from the table.
extern const int MaxDateFormatWordLength;

extern const std::array<std::string_view, 12> LongMonthNames;  // "January".."December"
extern const std::array<std::string_view, 7> LongDayNames;     // "Sunday".."Saturday"

struct TDateFormatToken {
    uint8_t TokenKind;
    std::string TokenText;
};

class TDateFormater {
  public:
    explicit TDateFormater(std::string_view pattern) { ParsePattern(pattern); }

    void ParsePattern(std::string_view pattern);
    // The kind of the word equal to the upper-cased text; dfLiteral when none.
    static uint8_t GetTokenKind(std::string_view text);

    // Raises 30129 at an AMPM token without AM or PM, and the platform's
    // conversion error for a bad number, name or an invalid date or time.
    TDateTime TextToDateTime(std::string_view text) const;
    std::string DateTimeToText(TDateTime value) const;
    int32_t GetMaxTextLength() const;

    std::vector<TDateFormatToken> Tokens;
};

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int HourOf(TDateTime value);
int DayOfYear(TDateTime value);
int DayOfWeekMondayFirst(TDateTime value);  // Monday = 1
int DayOfWeekSundayFirst(TDateTime value);  // Sunday = 1

}  // namespace qvx
