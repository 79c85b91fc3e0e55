// The application's date format: patterns, formatting and parsing.
#include <gmock/gmock.h>

#include "app/core/app_date_format.h"
#include "platform/os/platform_errors.h"

namespace qvx::app::testing {
namespace {

// These tests pin down how TAppDateFormat turns a pattern into text and text back into a date. The
// pattern is checked when the object is built, and Format and Parse then follow its field order
// and separator. Parse is looser than Format about leading zeros, so the tests compare dates after
// parsing, not strings.
TEST(AppDateFormatTest, FormatsByThePattern) {
    const TDateTime date = EncodeDate(2005, 8, 7);
    struct Case {
        const char* Pattern;
        const char* Text;
    } cases[] = {{"dd/mm/yyyy", "07/08/2005"}, {"d/m/yyyy", "7/8/2005"}, {"yyyy-mm-dd", "2005-08-07"},
                 {"mm.dd.yy", "08.07.05"},     {"D/M/YY", "7/8/05"}};
    for (const Case& c : cases) EXPECT_EQ(TAppDateFormat(c.Pattern).Format(date), c.Text) << c.Pattern;
    EXPECT_EQ(TAppDateFormat().Pattern(), "dd/mm/yyyy");
    // EncodeDate takes 99 as the year 99, not 1999, so yyyy pads it to 0099.
    EXPECT_EQ(TAppDateFormat().Format(EncodeDate(99, 1, 2)), "02/01/0099");
    // The 0.75 is a time of day, 18:00, which must not change the date shown.
    EXPECT_EQ(TAppDateFormat().Format(EncodeDate(2024, 2, 29) + 0.75), "29/02/2024");
}

TEST(AppDateFormatTest, ParsesInThePatternsOrder) {
    const TAppDateFormat dmy;
    struct Case {
        const char* Text;
        int Year, Month, Day;
    } cases[] = {{"07/08/2005", 2005, 8, 7}, {"7/8/2005", 2005, 8, 7},   {" 7/8/2005 ", 2005, 8, 7},
                 {"29/02/2024", 2024, 2, 29}, {"1/1/05", 2005, 1, 1},    {"1/1/49", 2049, 1, 1},
                 {"1/1/50", 1950, 1, 1},      {"1/1/0", 2000, 1, 1},      {"1/1/0099", 99, 1, 1},    {"31/12/9999", 9999, 12, 31}};
    // Short years get a century: 49 gives 2049, 50 gives 1950 and 0 gives 2000. Four digits are
    // taken literally, so 0099 stays the year 99.
    for (const Case& c : cases)
        EXPECT_EQ(dmy.Parse(c.Text), EncodeDate(c.Year, c.Month, c.Day)) << c.Text;
    EXPECT_EQ(TAppDateFormat("yyyy-mm-dd").Parse("2005-8-7"), EncodeDate(2005, 8, 7));
    EXPECT_EQ(TAppDateFormat("mm/dd/yyyy").Parse("8/7/2005"), EncodeDate(2005, 8, 7));
    // Every formatted date reads back.
    for (TDateTime d = EncodeDate(1899, 12, 25); d < EncodeDate(2031, 1, 1); d += 17)
        EXPECT_EQ(dmy.Parse(dmy.Format(d)), d);
}

TEST(AppDateFormatTest, RefusesWhatIsNoDate) {
    const TAppDateFormat dmy;
    // Blanks around the whole text are accepted elsewhere, but a blank inside it, as in "7
    // /8/2005", is refused.
    for (const char* text : {"", "7/8", "7/8/2005/1", "7-8-2005", "32/1/2005", "29/2/2023", "0/1/2005",
                             "1/13/2005", "1/1/0000", "1/1/20055", "007/8/2005", "a/b/c",
                             "7 /8/2005", "7/8/2005x"}) {
        try {
            dmy.Parse(text);
            ADD_FAILURE() << "'" << text << "' accepted";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.what(), "'" + std::string(text) + "' is not a valid date");
        }
    }
    // A bad pattern fails in the constructor with std::invalid_argument, unlike bad text, which
    // raises EConvertError.
    for (const char* pattern : {"", "dd/mm", "dd/mm/yyy", "dd/dd/yyyy", "dd/mm-yyyy", "ddd/mm/yyyy",
                                "dd/mm/yyyy/", "xx/mm/yyyy", "ddmmyyyy"})
        EXPECT_THROW(TAppDateFormat{pattern}, std::invalid_argument) << pattern;
}

}  // namespace
}  // namespace qvx::app::testing
