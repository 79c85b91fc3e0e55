#include "app/interchange/import_date_reader.h"

#include <array>
#include <cstdint>

#include "app/core/app_date_format.h"
#include "app/interchange/interchange_text.h"

namespace qvx::app {
namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
    "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

bool IsTokenChar(char c) {
    return (c >= '0' && c <= '9') || static_cast<uint8_t>(c) >= 'A';
}

// The year a "YY" part stands for. Only a part of plain decimal digits
// (blanks around them allowed) counts its digits; anything else the number
// reader takes (a sign, a hexadecimal prefix) is a year as written.
int YearOfPart(std::string_view part) {
    const int32_t value = WholeNumber(part);
    const std::string_view digits = TrimBlanks(part);
    const bool plain = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    return YearOfWrittenDigits(value, plain ? digits.size() : SIZE_MAX);
}

}  // namespace

TDateTime TImportDateReader::Read(std::string_view tag, std::string_view value) {
    const size_t colon = tag.find(':');
    const std::string_view format = colon == std::string_view::npos ? tag : tag.substr(colon + 1);
    std::string rest(value);
    size_t pos = 0;
    while (pos < format.size()) {
        const size_t start = pos;
        while (pos < format.size() && IsTokenChar(format[pos])) ++pos;
        const std::string token = UpperCaseText(format.substr(start, pos - start));
        const bool last = pos >= format.size();
        const size_t separator = last ? std::string::npos : rest.find(format[pos]);
        if (!rest.empty()) {
            const std::string part =
                last ? rest : separator == std::string::npos ? std::string() : rest.substr(0, separator);
            if (token == "DD") Day = WholeNumber(part);
            else if (token == "MM") Month = WholeNumber(part);
            else if (token == "YY") Year = YearOfPart(part);
            else if (token == "MONTH") MonthName = part;
        }
        if (last) break;
        if (separator != std::string::npos) rest.erase(0, separator + 1);
        size_t skip = 0;
        while (skip < rest.size() && !IsTokenChar(rest[skip])) ++skip;
        rest.erase(0, skip);
        ++pos;
        if (format.size() - pos >= 2)
            while (pos < format.size() && static_cast<uint8_t>(format[pos]) < 'A') ++pos;
    }
    const std::string monthName = UpperCaseText(MonthName);
    for (size_t m = 0; m < kMonthNames.size(); ++m)
        if (monthName == kMonthNames[m]) Month = static_cast<int>(m) + 1;
    return EncodeDate(Year, Month, Day);
}

}  // namespace qvx::app
