#include "app/interchange/import_date_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/os/platform_errors.h"

namespace qvx::app {
namespace {

std::string Ymd(TDateTime date) {
    int y, m, d;
    DecodeDate(date, y, m, d);
    return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

TEST(ImportDateReader, TableOfCases) {
    struct Case {
        const char* tag;
        const char* value;
        const char* date;  // year-month-day
    };
    const Case cases[] = {
        {"DATE:DD/MM/YY", "16/08/2009", "2009-8-16"},
        {"DATE:dd/mm/yy", "16/08/2009", "2009-8-16"},
        {"DATE:MM-DD-YY", "08-16-2009", "2009-8-16"},
        {"DATE:YY.MM.DD", "2009.8.16", "2009-8-16"},
        {"DATE:DD MONTH YY", "12 March 2004", "2004-3-12"},
        {"DATE:DD MONTH YY", "12 MARCH 2004", "2004-3-12"},
        {"DATE:DAY DD MONTH YY", "Friday 12 March 2004", "2004-3-12"},
        // A year of one or two digits lies in 1950-2049, as a typed date's
        // does; three or four digits are taken as written.
        {"DATE:DD/MM/YY", "07/08/24", "2024-8-7"},
        {"DATE:DD/MM/YY", "07/08/00", "2000-8-7"},
        {"DATE:DD/MM/YY", "07/08/49", "2049-8-7"},
        {"DATE:DD/MM/YY", "07/08/50", "1950-8-7"},
        {"DATE:DD/MM/YY", "07/08/99", "1999-8-7"},
        {"DATE:DD/MM/YY", "07/08/7", "2007-8-7"},
        {"DATE:DD/MM/YY", "07/08/ 24", "2024-8-7"},
        {"DATE:YY-MM-DD", "24-08-07", "2024-8-7"},
        {"DATE:DD MONTH YY", "12 March 04", "2004-3-12"},
        {"DATE:DD/MM/YY", "07/08/1999", "1999-8-7"},
        {"DATE:DD/MM/YY", "07/08/2049", "2049-8-7"},
        {"DATE:DD/MM/YY", "07/08/0024", "24-8-7"},
        {"DATE:DD/MM/YY", "07/08/124", "124-8-7"},
        // Characters that are neither digits nor letters are dropped after a separator.
        {"DATE:DD/MM/YY", "16/ (08/2009", "2009-8-16"},
        // Separators in a row in the format are stepped over.
        {"DATE:DD, MM, YY", "16, 8, 2009", "2009-8-16"},
        // Other tokens are read and ignored.
        {"DATE:XX/DD/MM/YY", "foo/16/8/2009", "2009-8-16"},
        // Leading spaces of a number are allowed.
        {"DATE:DD/MM/YY", " 16/ 8/2009", "2009-8-16"},
    };
    for (const Case& c : cases) {
        TImportDateReader reader;
        EXPECT_EQ(Ymd(reader.Read(c.tag, c.value)), c.date) << c.tag << " <- " << c.value;
    }
}

TEST(ImportDateReader, PartsCarryOverBetweenLines) {
    TImportDateReader reader;
    EXPECT_EQ(Ymd(reader.Read("DATE:DD MONTH YY", "12 March 2004")), "2004-3-12");
    // No month name in the value: the month of the line before stays.
    EXPECT_EQ(Ymd(reader.Read("DATE:DD MONTH YY", "14 2005")), "2005-3-14");
    // A value used up before the last token leaves the missing parts as they were.
    EXPECT_EQ(Ymd(reader.Read("DATE:DD/MM/YY", "20/")), "2005-3-20");
    EXPECT_EQ(Ymd(reader.Read("DATE:DD/MM/YY", "")), "2005-3-20");
    // A tag without a sub-format reads nothing.
    EXPECT_EQ(Ymd(reader.Read("DATE", "1/1/1999")), "2005-3-20");
    EXPECT_EQ(reader.MonthName, "");
    // A two-digit year carries over as the year it stands for.
    EXPECT_EQ(Ymd(reader.Read("DATE:DD/MM/YY", "1/2/24")), "2024-2-1");
    EXPECT_EQ(Ymd(reader.Read("DATE:DD/MM/YY", "5/6/")), "2024-6-5");
}

// Each error names the date as written and the tag that could not read it,
// and says why.
TEST(ImportDateReader, ConversionErrors) {
    const struct {
        const char* tag;
        const char* value;
        const char* message;
    } cases[] = {
        // Nothing read: day, month and year 0.
        {"DATE", "16/08/2009",
         "The date \"16/08/2009\" cannot be read by [DATE]\r\nThe tag has no sub-format to say how a date is "
         "written, as [DATE:DD/MM/YY] has (DD the day, MM the month, YY the year in two or four digits)"},
        {"DATE:", "16/08/2009",
         "The date \"16/08/2009\" cannot be read by [DATE:]\r\nThe tag has no sub-format to say how a date is "
         "written, as [DATE:DD/MM/YY] has (DD the day, MM the month, YY the year in two or four digits)"},
        {"DATE:DD/MM/YY", "xx/08/2009",
         "The date \"xx/08/2009\" cannot be read by [DATE:DD/MM/YY]\r\nIts DD, \"xx\", is not a whole number"},
        {"DATE:DD/MM/YY", "16.08.2009",
         "The date \"16.08.2009\" cannot be read by [DATE:DD/MM/YY]\r\nThe \"/\" after its DD is missing"},
        {"DATE:DD/MM/YY", "31/02/2009",
         "The date \"31/02/2009\" cannot be read by [DATE:DD/MM/YY]\r\nDay 31, month 2, year 2009: no such date"},
        // The last part runs to the end of the value.
        {"DATE:DD/MM/YY", "16/08/2009 ",
         "The date \"16/08/2009 \" cannot be read by [DATE:DD/MM/YY]\r\nIts YY, \"2009 \", is not a whole number"},
        {"DATE:DD/MM/YY", "16/13/2009",
         "The date \"16/13/2009\" cannot be read by [DATE:DD/MM/YY]\r\nDay 16, month 13, year 2009: no such date"},
        {"DATE:DD/MM/YY", "16/08/99999999999",
         "The date \"16/08/99999999999\" cannot be read by [DATE:DD/MM/YY]\r\nIts YY, \"99999999999\", is not a "
         "whole number"},
        // A token the reader does not know (the format check refuses such a tag) reads no part.
        {"DATE:DD/MM/YYYY", "16/08/2009",
         "The date \"16/08/2009\" cannot be read by [DATE:DD/MM/YYYY]\r\nDay 16, month 8, no year: no such date"},
        {"DATE:MM/YY", "8/2009",
         "The date \"8/2009\" cannot be read by [DATE:MM/YY]\r\nNo day, month 8, year 2009: no such date"},
    };
    for (const auto& c : cases) {
        TImportDateReader reader;
        try {
            reader.Read(c.tag, c.value);
            ADD_FAILURE() << "no conversion error: " << c.tag << " <- " << c.value;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Without a colon the tag's first word, DATE, is its name, not a part of the
// sub-format: it takes nothing of the date, whatever separator follows it.
TEST(ImportDateReader, ABlankInPlaceOfTheColon) {
    const struct {
        const char* tag;
        const char* value;
        const char* date;
    } cases[] = {
        {"DATE DD/MM/YY", "16/08/2009", "2009-8-16"},
        {"DATE DD MONTH YY", "12 March 2004", "2004-3-12"},
        {"DATE DD MM YY", "1 2 2024", "2024-2-1"},
        {"DATE/DD/MM/YY", "16/08/2009", "2009-8-16"},
    };
    for (const auto& c : cases) {
        TImportDateReader reader;
        EXPECT_EQ(Ymd(reader.Read(c.tag, c.value)), c.date) << c.tag << " <- " << c.value;
    }
}

// Sub-formats the rules leave open (separators to the end, values used up
// early) and random ones: every read ends, with a date or a conversion error.
TEST(ImportDateReader, NoSubFormatMakesItLoop) {
    const char* formats[] = {"DATE:DD///", "DATE:DD/MM///", "DATE://", "DATE:/", "DATE:", "DATE:::",
                             "DATE:DD/ /", "DATE:DD/MM/YY/", "DATE:\xC3\xA9/DD"};
    for (const char* format : formats) {
        TImportDateReader reader;
        reader.Day = reader.Month = 1;
        reader.Year = 2000;
        try {
            reader.Read(format, "16/08/2009///");
        } catch (const EConvertError&) {
        }
    }
    std::mt19937 rng(12);
    const std::string alphabet = "DMYONTHA/ -.:,0123456789x";
    for (int i = 0; i < 20000; ++i) {
        std::string format = "DATE:", value;
        for (int n = rng() % 12; n > 0; --n) format += alphabet[rng() % alphabet.size()];
        for (int n = rng() % 14; n > 0; --n) value += alphabet[rng() % alphabet.size()];
        TImportDateReader reader;
        try {
            reader.Read(format, value);
        } catch (const EConvertError&) {
        }
    }
}

}  // namespace
}  // namespace qvx::app
