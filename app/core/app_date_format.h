// The application's one date format: what the windows, the import and the
// export use wherever a date is shown or typed as "the system's short date
// format". It never consults the process locale.
//
// A pattern holds the day ("d" or "dd"), the month ("m" or "mm") and the year
// ("yy" or "yyyy"), each once, in any order, separated by one separator
// character ("dd/mm/yyyy", the default; "yyyy-mm-dd"; "m.d.yy"). Letters are
// compared without regard to case.
//
// Formatting writes "dd", "mm" and "yyyy" zero-padded, "d" and "m" without
// padding and "yy" as the last two digits. Parsing reads the three numbers in
// the pattern's order, separated by the pattern's separator, with blanks
// allowed around the whole text: day and month of one or two digits, the year
// of one to four digits. A year of one or two digits lies in 1950-2049 (00-49
// in the 2000s, 50-99 in the 1900s); a year of three or four digits is taken
// as written (so "0099" is the year 99). A date outside the calendar, or any
// other text, raises the platform's conversion error "'<text>' is not a
// valid date".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/datetime.h"

namespace qvx {
class TDataSet;
class TField;
}  // namespace qvx

namespace qvx::app {

// The year a date's year part stands for, read as value from digitsWritten
// digits: one or two digits lie in 1950-2049 (00-49 in the 2000s, 50-99 in
// the 1900s); more digits are taken as written. The one rule of typed and
// imported dates.
int YearOfWrittenDigits(int value, size_t digitsWritten);

class TAppDateFormat {
  public:
    static constexpr std::string_view kDefaultPattern = "dd/mm/yyyy";

    TAppDateFormat() : TAppDateFormat(kDefaultPattern) {}
    // std::invalid_argument for a pattern that is not of the form above.
    explicit TAppDateFormat(std::string_view pattern);

    const std::string& Pattern() const { return pattern_; }
    // The date part of value in the pattern.
    std::string Format(TDateTime value) const;
    // The date the text stands for (midnight).
    TDateTime Parse(std::string_view text) const;

    // Makes a date field show and take its text in this format: empty text
    // clears the field, other text is parsed (the conversion error passes to
    // the caller and the field keeps its value). The format must outlive the
    // field's use of it.
    void Apply(TField& field) const;
    // Apply to every date field of the dataset (call it after each open: a
    // dataset without persistent fields makes new ones then).
    void ApplyToDateFields(TDataSet& dataSet) const;

  private:
    enum class Part { Day, Month, Year };
    struct Slot {
        Part Kind;
        int Width;  // letters in the pattern: 1 or 2 (day, month), 2 or 4 (year)
    };

    std::string pattern_;
    Slot slots_[3];
    char separator_ = '/';
};

}  // namespace qvx::app
