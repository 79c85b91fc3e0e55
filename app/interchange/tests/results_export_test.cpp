/*
 * Checks the results exporter on heats built in memory, with no file or database behind them. Row
 * and Heat fill in plausible input, Export runs it through one TResultsExport and gathers what its
 * two callbacks receive, and the tests compare those lines and counts with literal text. Several
 * tests pick lines by index, relying on a fixed layout: the title at 0, the first heat's line at
 * 1, the column header at 2 and its first result at 3. The last part tests the quoting rules,
 * first case by case and then by reading random fields back.
 */
#include "app/interchange/results_export.h"

#include <gtest/gtest.h>

#include <random>

#include "app/interchange/tests/import_test_support.h"

namespace qvx::app {
namespace {

using testing::DayMonthYear;

// Output of one export: lines holds each text given to the line callback, without a line end, and
// shown each number given to the count callback. One entry is one written line even when a quoted
// field inside it contains a line break.
struct Written {
    std::vector<std::string> lines;
    std::vector<int> shown;
};

// Sends all heats through the same exporter, because the title line and the running count carry
// over from one heat to the next. The text is copied into lines, so no view is kept after the
// callback returns. Count is read only when the caller passes a pointer.
Written Export(TExportDelimiter delimiter, const std::vector<TExportHeat>& heats, int* count = nullptr) {
    Written w;
    TResultsExport exporter(
        delimiter, DayMonthYear, [&](std::string_view line) { w.lines.emplace_back(line); },
        [&](int n) { w.shown.push_back(n); });
    for (const TExportHeat& heat : heats) exporter.WriteHeat(heat);
    if (count) *count = exporter.Count();
    return w;
}

// Comments and Relay stay unset for the test to fill in. The country name is derived from the
// abbreviation ("JAM" gives "Country JAM"), so an expected line shows which of the two was
// written.
TExportResultRow Row(std::optional<int32_t> position, const char* first, const char* last, const char* abbrv,
                     const char* score, int country = 1) {
    TExportResultRow row;
    row.Position = position;
    row.FirstName = first;
    row.LastName = last;
    row.Country = country;
    row.CountryName = "Country " + std::string(abbrv);
    row.CountryAbbrv = abbrv;
    row.Score = score;
    return row;
}

// IsRelay is left alone here; a test that wants the members' lines sets it on the returned heat.
TExportHeat Heat(int number, std::vector<TExportResultRow> rows) {
    TExportHeat heat;
    heat.GamesName = "World Championships";
    heat.ChampionshipName = "Berlin 2009";
    heat.CategoryName = "Men";
    heat.EventName = "100 Metres";
    heat.RoundName = "HEATS";
    heat.HeatGroupNo = number;
    heat.DateEvent = EncodeDate(2009, 8, 15);
    heat.Wind = "+0.3";
    heat.Rows = std::move(rows);
    return heat;
}

// Each heat takes its own line, a header, three rows and a closing empty line, so two heats make
// 12 lines and the title, written once, makes 13. The count stays one below the number of lines.
// The last row shows that a position of 0 is written as "0", unlike one that is absent.
TEST(ResultsExport, TwoHeatsOfThreeRowsAreThirteenLinesCountedTwelve) {
    int count = -1;
    const std::vector<TExportHeat> heats = {
        Heat(1, {Row(1, "Usain", "BOLT", "JAM", "9.58"), Row(2, "Tyson", "GAY", "USA", "9.71"),
                 Row(3, "Asafa", "POWELL", "JAM", "9.84")}),
        Heat(2, {Row(1, "A", "B", "C", "1"), Row(2, "D", "E", "F", "2"), Row(0, "G", "H", "I", "")})};
    const Written w = Export(TExportDelimiter::Tab, heats, &count);
    const std::vector<std::string> expected = {
        "World Championships\tBerlin 2009",
        "Men\t100 Metres\tHEATS\t1\t15/08/2009\t+0.3",
        "Rank\tAthlete\tCountry\tMark\tComments",
        "1\tUsain BOLT\tJAM\t9.58\t",
        "2\tTyson GAY\tUSA\t9.71\t",
        "3\tAsafa POWELL\tJAM\t9.84\t",
        "",
        "Men\t100 Metres\tHEATS\t2\t15/08/2009\t+0.3",
        "Rank\tAthlete\tCountry\tMark\tComments",
        "1\tA B\tC\t1\t",
        "2\tD E\tF\t2\t",
        "0\tG H\tI\t\t",
        ""};
    EXPECT_EQ(w.lines, expected);
    EXPECT_EQ(count, 12);
    // The count as shown while the export runs.
    EXPECT_EQ(w.shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(ResultsExport, AChampionshipWithoutHeatsWritesNothing) {
    // Starts at -1 so that the 0 expected below can only have come from the exporter.
    int count = -1;
    EXPECT_TRUE(Export(TExportDelimiter::Tab, {}, &count).lines.empty());
    EXPECT_EQ(count, 0);
}

// A row without a position writes an empty rank, which the import reads as
// a missing one; a rank of 0 it would refuse.
TEST(ResultsExport, EmptyHeatNumberDateAndPositionWithSemicolons) {
    TExportHeat heat = Heat(0, {Row(std::nullopt, "Mads", "JENSEN", "DEN", "DNF")});
    // A zero date, like the heat number 0 above, leaves its field empty but keeps the delimiter,
    // hence the three semicolons in a row after HEATS.
    heat.DateEvent = 0;
    const Written w = Export(TExportDelimiter::Semicolon, {heat});
    ASSERT_EQ(w.lines.size(), 5u);
    EXPECT_EQ(w.lines[1], "Men;100 Metres;HEATS;;;+0.3");
    EXPECT_EQ(w.lines[2], "Rank;Athlete;Country;Mark;Comments");
    EXPECT_EQ(w.lines[3], ";Mads JENSEN;DEN;DNF;");
}

TEST(ResultsExport, ARowWithoutAthleteShowsItsCountryName) {
    TExportResultRow row = Row(4, "", "", "KEN", "27:01", 3);
    // A first name of blanks alone still counts as no athlete, so the country name takes the
    // athlete's column.
    row.FirstName = "  ";
    const Written w = Export(TExportDelimiter::Comma, {Heat(1, {row})});
    EXPECT_EQ(w.lines[3], "4,Country KEN,KEN,27:01,");
}

// Every result of a relay event is followed by its members' line, as the
// import reads it: a member of another country with its abbreviation, a
// member without a country by name alone, a place without an athlete empty,
// and a row without a team an empty line of members.
TEST(ResultsExport, RelayTeamsFollowTheirRowInRelayEventsOnly) {
    TExportResultRow team = Row(1, "", "", "JAM", "37.04", 5);
    team.Comments = "WR";
    team.Relay = std::array<TExportRelayMember, 4>{{{"Nesta", "CARTER", 5, "JAM"},
                                                    {"Michael", "FRATER", 5, "JAM"},
                                                    {"Usain", "BOLT", 6, "TTO"},
                                                    {"Asafa", "POWELL", 0, ""}}};
    TExportResultRow partial = Row(3, "", "", "USA", "38.10", 7);
    // The second place has a country but no name and the third has neither; both come out empty,
    // and their tabs keep DIX in the fourth member's column.
    partial.Relay = std::array<TExportRelayMember, 4>{
        {{"Ivory", "WILLIAMS", 7, "USA"}, {"", "", 7, "USA"}, {}, {"Walter", "DIX", 7, "USA"}}};
    TExportHeat relay = Heat(1, {team, Row(2, "", "", "USA", "37.50", 7), partial});
    relay.IsRelay = true;
    int count = 0;
    const Written w = Export(TExportDelimiter::Tab, {relay}, &count);
    const std::vector<std::string> expected = {
        "World Championships\tBerlin 2009",
        "Men\t100 Metres\tHEATS\t1\t15/08/2009\t+0.3",
        "Rank\tAthlete\tCountry\tMark\tComments",
        "1\tCountry JAM\tJAM\t37.04\tWR",
        "\tNesta CARTER\tMichael FRATER\tUsain BOLT(TTO)\tAsafa POWELL",
        "2\tCountry USA\tUSA\t37.50\t",
        "\t\t\t\t",
        "3\tCountry USA\tUSA\t38.10\t",
        "\tIvory WILLIAMS\t\t\tWalter DIX",
        ""};
    EXPECT_EQ(w.lines, expected);
    EXPECT_EQ(count, 9);
    // Outside a relay event a relay row is not written.
    relay.IsRelay = false;
    // The teams still carry their members, but only title, heat line, header, three results and
    // the empty line remain: 7.
    EXPECT_EQ(Export(TExportDelimiter::Tab, {relay}).lines.size(), 7u);
}

TEST(ResultsExport, FieldsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        const char* value;
        char delimiter;
        const char* written;
    };
    // Quotes appear only for the delimiter in use, a quote, CR or LF: "10,52" is quoted under a
    // comma but not under a semicolon. Inner quotes are doubled, so a lone quote becomes four
    // characters.
    const Case cases[] = {
        {"10.52", ',', "10.52"},
        {"10,52", ',', "\"10,52\""},
        {"10,52", ';', "10,52"},
        {"+1,2", '\t', "+1,2"},
        {"a;b", ';', "\"a;b\""},
        {"a\tb", '\t', "\"a\tb\""},
        {"say \"hi\"", '\t', "\"say \"\"hi\"\"\""},
        {"\"", ',', "\"\"\"\""},
        {"two\r\nlines", ',', "\"two\r\nlines\""},
        {"cr\r", ';', "\"cr\r\""},
        {"", ',', ""},
        {"O'Neil", ',', "O'Neil"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportField(c.value, c.delimiter), c.written) << c.value;

    // The same quoting seen through a whole exported row, in both the mark and the comments.
    TExportResultRow row = Row(1, "Jo", "SMITH", "USA", "10,52");
    row.Comments = "PB, \"wet\"";
    const Written w = Export(TExportDelimiter::Comma, {Heat(1, {row})});
    EXPECT_EQ(w.lines[3], "1,Jo SMITH,USA,\"10,52\",\"PB, \"\"wet\"\"\"");
}

// A reader of quoted fields in the common form (a quoted field may hold the
// delimiter, doubled quotes and line ends) reads back every field as given.
std::vector<std::string> ReadFields(const std::string& line, char delimiter) {
    // Starts with one empty field, so a line with n unquoted delimiters gives n + 1 fields, a
    // trailing empty one included.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote adds one quote and skips its second half; a single one ends the
            // quoted part. The pair must be tested first, or the field would close too early.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"' && fields.back().empty()) {
            // A quote opens a quoted part only while the field is still empty; later in an
            // unquoted field it is kept as an ordinary character.
            quoted = true;
        } else if (c == delimiter) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

TEST(ResultsExport, AQuotingReaderGetsEveryFieldBack) {
    // The fixed seed gives the same rows on every run, so a failure can be repeated.
    std::mt19937 rng(2024);
    const std::string alphabet = "ab ,;\t\"\r\n'";
    for (int i = 0; i < 5000; ++i) {
        // Relies on the three delimiters having the values 0 to 2.
        const TExportDelimiter delimiter = static_cast<TExportDelimiter>(rng() % 3);
        // The position is always set, 0 to 9, so it can be dereferenced in the check below.
        TExportResultRow row = Row(static_cast<int>(rng() % 10), "F", "L", "ABC", "");
        for (std::string* field : {&row.Score, &row.Comments, &row.CountryAbbrv})
            for (int n = rng() % 6; n > 0; --n) *field += alphabet[rng() % alphabet.size()];
        const Written w = Export(delimiter, {Heat(1, {row})});
        const std::vector<std::string> fields = ReadFields(w.lines[3], ExportDelimiterChar(delimiter));
        ASSERT_EQ(fields, (std::vector<std::string>{std::to_string(*row.Position), "F L", row.CountryAbbrv,
                                                    row.Score, row.Comments}))
            << ::testing::PrintToString(w.lines[3]);
    }
}

TEST(ResultsExport, DelimiterItems) {
    EXPECT_EQ(ExportDelimiterChar(TExportDelimiter::Tab), '\t');
    EXPECT_EQ(ExportDelimiterChar(TExportDelimiter::Comma), ',');
    EXPECT_EQ(ExportDelimiterChar(TExportDelimiter::Semicolon), ';');
    // The item texts are indexed by the delimiter's numeric value, so the enumerators and the
    // texts must keep the same order.
    EXPECT_EQ(kExportDelimiterItems[1], "Comma (,)");
}

}  // namespace
}  // namespace qvx::app
