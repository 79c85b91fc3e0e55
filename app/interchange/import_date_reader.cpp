/*
 * Turns a date's text into a TDateTime in two stages: the tag is cut into tokens with their
 * separators, then the value is consumed from the left, one token at a time. The parts found go
 * into the reader's own members, which outlast the call, and only the date they form together is
 * checked at the end. A call that throws has already stored the parts it read before the failure,
 * and they stay for the next call.
 */
#include "app/interchange/import_date_reader.h"

#include <array>
#include <cstdint>

#include "app/core/app_date_format.h"
#include "app/interchange/interchange_text.h"
#include "platform/os/platform_errors.h"

namespace qvx::app {
namespace {

// The order matters: a name's index plus one is the month, so JUNE at index 5 gives 6.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
    "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// The tokens of a sub-format, each with its separator.
std::vector<TDateToken> FormatTokens(std::string_view format) {
    std::vector<TDateToken> tokens;
    size_t pos = 0;
    while (pos < format.size()) {
        const size_t start = pos;
        while (pos < format.size() && IsDateTokenChar(format[pos])) ++pos;
        TDateToken token;
        token.Text = format.substr(start, pos - start);
        token.Last = pos >= format.size();
        if (!token.Last) token.Separator = format[pos];
        tokens.push_back(token);
        if (token.Last) break;
        ++pos;
        // In "DD, MONTH YY" this passes the blank after the comma, which would otherwise become an
        // empty token of its own.
        if (format.size() - pos >= 2)
            while (pos < format.size() && static_cast<uint8_t>(format[pos]) < 'A') ++pos;
    }
    return tokens;
}

// The conversion error for a value the tag cannot read: a line naming both,
// then why.
EConvertError CannotRead(std::string_view value, std::string_view tag, const std::string& why) {
    return EConvertError("The date \"" + MessageValue(value) + "\" cannot be read by [" +
                         MessageValue(tag) + "]\r\n" + why);
}

// The whole number of a part; the conversion error names the value, the tag
// and the token.
int32_t PartNumber(std::string_view part, std::string_view token, std::string_view tag,
                   std::string_view value) {
    try {
        return WholeNumber(part);
    } catch (const EConvertError&) {
        throw CannotRead(value, tag,
                         "Its " + std::string(token) + ", \"" + MessageValue(part) +
                             "\", is not a whole number");
    }
}

// The year a "YY" part stands for. Only a part of plain decimal digits
// (blanks around them allowed) counts its digits; anything else the number
// reader takes (a sign, a hexadecimal prefix) is a year as written.
int YearOfPart(int32_t value, std::string_view part) {
    const std::string_view digits = TrimBlanks(part);
    const bool plain = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    return YearOfWrittenDigits(value, plain ? digits.size() : SIZE_MAX);
}

// "day 31", or "no day" for a part never read.
std::string PartInWords(std::string_view name, int value) {
    return value == 0 ? "no " + std::string(name) : std::string(name) + " " + std::to_string(value);
}

}  // namespace

bool IsDateTokenChar(char c) {
    // The cast makes bytes from 0x80 up count as token characters even where char is signed, so a
    // UTF-8 letter does not split a token. Lower-case letters count too.
    return (c >= '0' && c <= '9') || static_cast<uint8_t>(c) >= 'A';
}

bool IsDatePartToken(std::string_view token) {
    return token == "DD" || token == "MM" || token == "YY" || token == "MONTH" || token == "DAY";
}

std::vector<TDateToken> DateTagTokens(std::string_view tag) {
    const size_t colon = tag.find(':');
    if (colon != std::string_view::npos) return FormatTokens(tag.substr(colon + 1));
    // The tag's name, DATE, is no part of its sub-format.
    std::vector<TDateToken> tokens = FormatTokens(tag);
    if (!tokens.empty()) tokens.erase(tokens.begin());
    return tokens;
}

TDateTime TImportDateReader::Read(std::string_view tag, std::string_view value) {
    const std::vector<TDateToken> tokens = DateTagTokens(tag);
    // Without tokens the loop below does nothing, so the call can only return the date carried
    // over from earlier ones, which has to be valid already.
    if (tokens.empty() && !IsValidDate(Year, Month, Day))
        throw CannotRead(value, tag,
                         "The tag has no sub-format to say how a date is written, as "
                         "[DATE:DD/MM/YY] has (DD the day, MM the month, YY the year in two or "
                         "four digits)");
    std::string rest(value);
    for (const TDateToken& t : tokens) {
        const std::string token = UpperCaseText(t.Text);
        const size_t separator = t.Last ? std::string::npos : rest.find(t.Separator);
        if (!rest.empty()) {
            // A number needs its separator, since nothing else marks where it ends; MONTH with a
            // missing separator reads an empty name instead.
            const bool counted = token == "DD" || token == "MM" || token == "YY";
            if (counted && separator == std::string::npos && !t.Last)
                throw CannotRead(value, tag,
                                 "The \"" + std::string(1, t.Separator) + "\" after its " +
                                     std::string(t.Text) + " is missing");
            const std::string part = t.Last                           ? rest
                                     : separator == std::string::npos ? std::string()
                                                                      : rest.substr(0, separator);
            if (token == "DD") {
                Day = PartNumber(part, t.Text, tag, value);
            } else if (token == "MM") {
                Month = PartNumber(part, t.Text, tag, value);
            } else if (token == "YY") {
                Year = YearOfPart(PartNumber(part, t.Text, tag, value), part);
            } else if (token == "MONTH") {
                MonthName = part;
            }
        }
        if (t.Last) break;
        // With DD/MM/YY, "12/06/04" gives day 12 and leaves "06/04", then month 6 and "04", which
        // the last token takes whole.
        if (separator != std::string::npos) rest.erase(0, separator + 1);
        // For "12, June 2009" read by "DD, MONTH YY" this drops the blank left before "June";
        // otherwise MONTH would find its separator, a blank, at once and read nothing.
        size_t skip = 0;
        while (skip < rest.size() && !IsDateTokenChar(rest[skip])) ++skip;
        rest.erase(0, skip);
    }
    // Runs after all tokens, so a matching name replaces the number in Month; a name that matches
    // none leaves Month as it was.
    const std::string monthName = UpperCaseText(MonthName);
    for (size_t m = 0; m < kMonthNames.size(); ++m)
        if (monthName == kMonthNames[m]) Month = static_cast<int>(m) + 1;
    if (!IsValidDate(Year, Month, Day)) {
        std::string parts = PartInWords("day", Day) + ", " + PartInWords("month", Month) + ", " +
                            PartInWords("year", Year);
        // The text begins with "day" or "no day", so its first character is a lower-case letter
        // that this arithmetic can raise.
        parts[0] = static_cast<char>(parts[0] - 'a' + 'A');
        throw CannotRead(value, tag, parts + ": no such date");
    }
    return EncodeDate(Year, Month, Day);
}

}  // namespace qvx::app
