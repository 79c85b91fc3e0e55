/*
 * Runs the result parser over small hand-written formats and results and compares its grids,
 * refusals and error texts with exact expected values. The fixture holds the lists of events,
 * categories and rounds and an in-memory look-up that counts the questions put to it; Run splits
 * two strings into lines and parses them with games 3 and championship 12. Filled then turns each
 * closed row into one string by way of Render, which lets a table of cases state its rows as text.
 * The last two tests go through real files, for the character set and for quoted line breaks.
 */
#include "app/interchange/result_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/interchange/format_file.h"
#include "app/interchange/text_file.h"
#include "app/interchange/tests/import_test_support.h"
#include "platform/os/platform_errors.h"

namespace qvx::app {
namespace {

using testing::DayMonthYear;
using testing::MakeList;
using testing::TMemoryLookups;

// A row as its non-empty cells after the games and championship (the same
// in every row), each as title=value; a relay row's member cells are numbered
// ("Last2").
std::string Render(const TResultsGridRow& row) {
    std::string text;
    // Empty cells are left out, so an expected string also states which cells must be empty: a
    // value that turns up in an unexpected column adds a title and fails the comparison.
    for (size_t c = kResCategory; c < row.size(); ++c)
        if (!row[c].empty()) text += (text.empty() ? "" : ", ") + std::string(kResultsGridTitles[c]) + "=" + row[c];
    return text;
}
std::string Render(const TRelayGridRow& row) {
    std::string text;
    // A relay row begins with the same columns as a result row, so kResCategory is the first cell
    // to show here too.
    for (size_t c = kResCategory; c < row.size(); ++c) {
        if (row[c].empty()) continue;
        std::string title(kRelayGridTitles[c]);
        // Members take three cells each: code, surname, first name. The code's title already has
        // its number, so offsets that divide by 3 are left alone. Offset 4 is the second member's
        // surname: 4 % 3 is 1 and 4 / 3 + 1 is 2, which gives "Last2". The test against kRelMember
        // comes first because the subtraction would wrap for smaller columns.
        if (c > kRelMember && c < kRelCountryCode && (c - kRelMember) % 3 != 0)
            title += std::to_string((c - kRelMember) / 3 + 1);
        text += (text.empty() ? "" : ", ") + title + "=" + row[c];
    }
    return text;
}

// Every row but the open one at the end; each row also carries the chosen
// games and championship.
template <class Rows>
std::vector<std::string> Filled(const Rows& rows) {
    std::vector<std::string> text;
    // Written as r + 1 < size because size() - 1 would wrap to a huge number for an empty grid.
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        // These are the games and championship that Run passes, so a test that calls the parser
        // itself must ask for 3 and 12 as well before it uses Filled.
        EXPECT_EQ(rows[r][kResGames], "3");
        EXPECT_EQ(rows[r][kResChampionship], "12");
        text.push_back(Render(rows[r]));
    }
    return text;
}

// Each test gets a fixture of its own, so changes to the lists or to the question count do not
// reach another test.
class ResultParser : public ::testing::Test {
  protected:
    ResultParser() {
        // The third text of an entry is what the results file must hold to choose it: "100m" gives
        // event 100. The empty one of MAR is chosen by an empty event text.
        settings.Events = MakeList({{"100", "100 Metres", "100m"},
                                    {"4X100", "4x100 Metres Relay", "4x100m"},
                                    {"LJ", "Long Jump", "LJ"},
                                    {"MAR", "Marathon", ""}});
        // A row whose key names no stored event.
        settings.Events.Rows.push_back({"", "Marathon"});
        // Juniors has an empty file text, so it is the category of a line whose category is empty.
        // The cells show key and name together, as "1 - Men".
        settings.Categories = MakeList({{"1", "Men", "Men"}, {"2", "Women", "Women"}, {"3", "Juniors", ""}});
        // The name is HEATS but the file text is Heats; since letter case counts, "HEATS" in a
        // results file matches nothing. One test below depends on this difference.
        settings.Rounds = MakeList({{"1", "FINAL", "Final"}, {"2", "HEATS", "Heats"}});
        settings.FillDefaultPrefixes();
        lookups.AddEvent("100", false);
        // The second argument marks a relay event: after a result line of such an event, the next
        // line is read with the [B2] template as its members.
        lookups.AddEvent("4X100", true);
        lookups.AddEvent("LJ", false);
        lookups.AddEvent("MAR", false);
        // Surnames are stored in capitals, as the parser writes them to the grid: "Bolt Usain"
        // read with LAST becomes BOLT, Usain and finds code 17. A name not added here, such as Gay
        // Tyson, gets code 0.
        lookups.AddAthlete("BOLT", "Usain", 17);
        lookups.AddAthlete("VAN DIJK", "Jan", 21);
        lookups.CountriesByAbbrv = {{"JAM", 5}, {"USA", 7}, {"NED", 9}};
    }

    // The start line comes last here so that it can be left out, but goes first in the request. It
    // is text, because one test passes a value that is no number.
    TParseOutcome Run(const std::string& format, const std::string& results,
                      const std::string& startLine = "1") {
        TResultParser parser(settings, lookups, DayMonthYear);
        return parser.Parse({startLine, "3", "12"}, SplitTextLines(format), SplitTextLines(results));
    }

    TImportSettings settings;
    // Counts its questions over all the parses of a test, so a test that expects a number for one
    // parse works on a copy with the count set back to 0.
    TMemoryLookups lookups;
};

// One row of TableOfCases: a format, a results text and the rows they must give.
struct ParseCase {
    const char* name;
    const char* format;
    const char* results;
    // Counted from 1 over the lines of the results text, blank ones included.
    const char* startLine;
    // As Filled gives them, so without the open row at the end.
    std::vector<std::string> resultRows;
    // Empty for a case without relay member lines, which also checks that no relay row was closed.
    std::vector<std::string> relayRows;
};

TEST_F(ResultParser, TableOfCases) {
    // Has two header lines and no [B2]. "Event: " before the first tag is the literal text by
    // which a line after a blank is known to start a new block.
    const char* kHeatFormat =
        "[A]Event: [EVENT] [CATEGORY]\n"
        "[A2]{Heat|Group} [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]\n"
        "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]\n";
    // [B2] is used for relay events alone; in the case below, the 100m block reads each line after
    // the header as a result with [B].
    const char* kRelayFormat =
        "[A][EVENT] [CATEGORY] [ROUND]\n"
        "[B][RANK] [COUNTRY] [MARK]\n"
        "[B2][ATHLETE1], [ATHLETE2], [ATHLETE3], [ATHLETE4]\n";
    // Values stay from line to line until a template reads them again. In the third case "Heat 2"
    // follows a blank line and does not begin with "Event: ", so [A2] reads it: heat, wind and
    // date change to 2, -0.3 and 17/08/2009, while event 100 and category Men remain from the
    // first line, and the counter goes back from 2 to 1.
    const ParseCase cases[] = {
        {"a block: two header lines, then results; no round gives 1 - FINAL; trailing "
         "blanks of a line are dropped",
         kHeatFormat,
         "Event: 100m Men\n"
         "Heat 2 Wind: +1.2 Date: 16/08/2009\n"
         "1. Bolt Usain (JAM) 9.58\n"
         "2. Gay Tyson (USA) 9.71   \n",
         "1",
         {"Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=2, Date=16/08/2009, Wind=+1.2, "
          "Rank=1, Ath.Code=17, Last=BOLT, First=Usain, C.Code=5, Country=JAM, Mark=9.58, Cnt=1",
          "Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=2, Date=16/08/2009, Wind=+1.2, "
          "Rank=2, Ath.Code=0, Last=GAY, First=Tyson, C.Code=7, Country=USA, Mark=9.71, Cnt=2"},
         {}},
        {"blank lines, then a line that begins like the [A] template: a new block at "
         "state 0; Group chosen by the alternatives; a line that ends before a literal "
         "text gives the tag before it the rest and clears the tags after it",
         kHeatFormat,
         "Event: 100m Men\n"
         "Heat 2 Wind: +1.2 Date: 16/08/2009\n"
         "1. Bolt Usain (JAM) 9.58\n"
         "\n"
         "   \n"
         "Event: LJ Women\n"
         "Group 1 Wind: -0.5\n"
         "1. Van Dijk Jan (NED) 8.95\n",
         "1",
         {"Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=2, Date=16/08/2009, Wind=+1.2, "
          "Rank=1, Ath.Code=17, Last=BOLT, First=Usain, C.Code=5, Country=JAM, Mark=9.58, Cnt=1",
          "Category=2 - Women, Event=LJ, Round=1 - FINAL, H/G No=1, Wind=-0.5, "
          "Rank=1, Ath.Code=21, Last=VAN DIJK, First=Jan, C.Code=9, Country=NED, Mark=8.95, Cnt=1"},
         {}},
        {"a blank line followed by another line: read with the [A2] template, and the "
         "counter starts again at 1",
         kHeatFormat,
         "Event: 100m Men\n"
         "Heat 1 Wind: +0.1 Date: 16/08/2009\n"
         "1. Bolt Usain (JAM) 9.58\n"
         "2. Gay Tyson (USA) 9.71\n"
         "\n"
         "Heat 2 Wind: -0.3 Date: 17/08/2009\n"
         "1. Gay Tyson (USA) 9.80\n",
         "1",
         {"Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=1, Date=16/08/2009, Wind=+0.1, "
          "Rank=1, Ath.Code=17, Last=BOLT, First=Usain, C.Code=5, Country=JAM, Mark=9.58, Cnt=1",
          "Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=1, Date=16/08/2009, Wind=+0.1, "
          "Rank=2, Ath.Code=0, Last=GAY, First=Tyson, C.Code=7, Country=USA, Mark=9.71, Cnt=2",
          "Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=2, Date=17/08/2009, Wind=-0.3, "
          "Rank=1, Ath.Code=0, Last=GAY, First=Tyson, C.Code=7, Country=USA, Mark=9.80, Cnt=1"},
         {}},
        {"a heat whose date is empty or blank has none, not the date of the heat before",
         "[A][EVENT];[DATE:DD/MM/YY];[WIND]\n[B][RANK];[MARK]\n",
         "100m;16/08/2009;+0.1\n"
         "1;9.58\n"
         "\n"
         "LJ;;\n"
         "1;8.95\n"
         "\n"
         "100m; ;-0.2\n"
         "1;9.80\n",
         "1",
         {"Event=100, Round=1 - FINAL, H/G No=0, Date=16/08/2009, Wind=+0.1, Rank=1, Mark=9.58, "
          "Cnt=1",
          "Event=LJ, Round=1 - FINAL, H/G No=0, Rank=1, Mark=8.95, Cnt=1",
          "Event=100, Round=1 - FINAL, H/G No=0, Wind=-0.2, Rank=1, Mark=9.80, Cnt=1"},
         {}},
        {"start line 3 skips the first two lines, blank ones too; no heat gives 0",
         "[A][EVENT]\n[B][RANK] [MARK]\n",
         "\n"
         "junk\n"
         "100m\n"
         "1 9.58\n",
         "3",
         {"Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Mark=9.58, Cnt=1"},
         {}},
        {"a relay event: the line after its result line holds the members and the team "
         "country goes to the relay row; another event's next line is a result",
         kRelayFormat,
         "4x100m Men Final\n"
         "1 JAM 37.04\n"
         "Nesta Carter, Michael Frater, Usain Bolt, Asafa Powell\n"
         "2 USA 37.50\n"
         "Ivory Williams, Trell Kimmons, Doc Patton, Walter Dix\n"
         "\n"
         "100m Men Heats\n"
         "1 JAM 9.58\n"
         "2 USA 9.71\n",
         "1",
         {"Category=1 - Men, Event=4X100, Round=1 - FINAL, H/G No=0, "
          "Rank=1, C.Code=5, Country=JAM, Mark=37.04, Cnt=1",
          // A member line's athlete tags leave the athlete code "0" behind
          // until the next result line is cleared.
          "Category=1 - Men, Event=4X100, Round=1 - FINAL, H/G No=0, "
          "Rank=2, Ath.Code=0, C.Code=7, Country=USA, Mark=37.50, Cnt=2",
          "Category=1 - Men, Event=100, Round=2 - HEATS, H/G No=0, "
          "Rank=1, Ath.Code=0, C.Code=5, Country=JAM, Mark=9.58, Cnt=1",
          "Category=1 - Men, Event=100, Round=2 - HEATS, H/G No=0, "
          "Rank=2, C.Code=7, Country=USA, Mark=9.71, Cnt=2"},
         {"Category=1 - Men, Event=4X100, Round=1 - FINAL, H/G No=0, Cnt=1, "
          "Ath1=0, Last1=CARTER, First1=Nesta, Ath2=0, Last2=FRATER, First2=Michael, "
          "Ath3=17, Last3=BOLT, First3=Usain, Ath4=0, Last4=POWELL, First4=Asafa, C.Code=5, "
          "Country=JAM",
          "Category=1 - Men, Event=4X100, Round=1 - FINAL, H/G No=0, Cnt=2, "
          "Ath1=0, Last1=WILLIAMS, First1=Ivory, Ath2=0, Last2=KIMMONS, First2=Trell, "
          "Ath3=0, Last3=PATTON, First3=Doc, Ath4=0, Last4=DIX, First4=Walter, C.Code=7, "
          "Country=USA"}},
        {"a list row that names no stored event gives an empty event code, not the "
         "event of the block before",
         "[A][EVENT]\n[B][RANK] [MARK]\n",
         "100m\n"
         "1 9.58\n"
         "\n"
         "Marathon\n"
         "1 2:03:59\n",
         "1",
         {"Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Mark=9.58, Cnt=1",
          "Round=1 - FINAL, H/G No=0, Rank=1, Mark=2:03:59, Cnt=1"},
         {}},
        {"an empty event, category or round text takes the first row whose value is "
         "empty; texts no row has give empty cells, the round too",
         "[A][EVENT]/[CATEGORY]/[ROUND]/[HGNO]\n[B][RANK] [MARK]\n",
         "//Heats/3\n"
         "1 9.58\n"
         "\n"
         "Unknown/Boys/Quarter/\n"
         "1 9.99\n",
         "1",
         {"Category=3 - Juniors, Event=MAR, Round=2 - HEATS, H/G No=3, Rank=1, Mark=9.58, Cnt=1",
          "H/G No=0, Rank=1, Mark=9.99, Cnt=1"},
         {}},
        {"without [A2] and [B2], a line after a blank that does not begin like [A] has "
         "no template; the next line is read as [A]",
         "[A]Event: [EVENT]\n[B][RANK] [MARK]\n",
         "Event: 100m\n"
         "1 9.58\n"
         "\n"
         "Some remark\n"
         "Event: LJ\n"
         "1 8.95\n",
         "1",
         {"Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Mark=9.58, Cnt=1",
          "Event=LJ, Round=1 - FINAL, H/G No=0, Rank=1, Mark=8.95, Cnt=1"},
         {}},
        {"format lines between the sections are states of their own",
         "[A][EVENT]\nnote\n[B][RANK] [MARK]\n",
         "100m\n"
         "heading read in the state of the note line\n"
         "1 9.58\n",
         "1",
         {"Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Mark=9.58, Cnt=1"},
         {}},
        {"a separator that ends the line is found without its trailing blanks: an empty wind "
         "after the date, an empty comment after the mark",
         "[A][EVENT];[DATE:DD/MM/YY], wind [WIND]\n[B][RANK]. [ATHLETE:LAST] | [MARK] | "
         "[COMMENTS]\n",
         "100m;16/08/2009, wind \n"
         "1. Bolt Usain | 9.58 | \n"
         "2. Gay Tyson | 9.71 | PB\n",
         "1",
         {"Event=100, Round=1 - FINAL, H/G No=0, Date=16/08/2009, Rank=1, Ath.Code=17, Last=BOLT, "
          "First=Usain, Mark=9.58, Cnt=1",
          "Event=100, Round=1 - FINAL, H/G No=0, Date=16/08/2009, Rank=2, Ath.Code=0, Last=GAY, "
          "First=Tyson, Mark=9.71, Comments=PB, Cnt=2"},
         {}},
        {"blank lines at the end stop the reading",
         "[A][EVENT]\n[B][RANK] [MARK]\n",
         "100m\n1 9.58\n\n\n",
         "1",
         {"Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Mark=9.58, Cnt=1"},
         {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TParseOutcome outcome = Run(c.format, c.results, c.startLine);
        // Stops the whole test, not just this case, since without grids the comparisons below
        // would only repeat the failure.
        ASSERT_EQ(outcome.Refusal, "");
        EXPECT_EQ(Filled(outcome.Grids.Results), c.resultRows);
        EXPECT_EQ(Filled(outcome.Grids.Relays), c.relayRows);
        // The row under the last result is left empty.
        ASSERT_FALSE(outcome.Grids.Results.empty());
        // Render leaves out games and championship, so this speaks for the cells from the category
        // on.
        EXPECT_EQ(Render(outcome.Grids.Results.back()), "");
    }
}

// A text no list row holds (letter case counts) is kept for the write's
// refusal and leaves its cell empty, the round's too; only a heat whose round
// is not given, empty or missing from the line, is the final.
TEST_F(ResultParser, TextsNoListRowHoldsAreKeptAndOnlyARoundNotGivenIsTheFinal) {
    // Four heats, five results. "HEATS" is not the list's "Heats" and stays unmatched; "Heats"
    // matches, while "Unknown" and "Boys" do not; the third heat has a blank for its round and the
    // fourth ends after the category, and both become 1 - FINAL.
    const TParseOutcome outcome = Run("[A][EVENT]/[CATEGORY]/[ROUND]\n[B][RANK] [MARK]\n",
                                      "100m/Men/HEATS\n1 9.58\n2 9.60\n\n"
                                      "Unknown/Boys/Heats\n1 9.99\n\n"
                                      "100m/Men/ \n1 10.01\n\n"
                                      "100m/Men\n1 10.02\n");
    const auto& rows = outcome.Grids.Results;
    EXPECT_EQ(Filled(rows), (std::vector<std::string>{
                                "Category=1 - Men, Event=100, H/G No=0, Rank=1, Mark=9.58, Cnt=1",
                                "Category=1 - Men, Event=100, H/G No=0, Rank=2, Mark=9.60, Cnt=2",
                                "Round=2 - HEATS, H/G No=0, Rank=1, Mark=9.99, Cnt=1",
                                "Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Mark=10.01, Cnt=1",
                                "Category=1 - Men, Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Mark=10.02, Cnt=1"}));
    // Runs parallel to the result rows but ends at the last row that has a text to keep: here 3
    // entries for 5 results. Code that goes through the rows must compare its index with this size
    // first.
    const auto& unmatched = outcome.Grids.Unmatched;
    ASSERT_EQ(unmatched.size(), 3u) << "the rows after have none";
    // Both results of the first heat carry the text, because each row keeps its own copy of what
    // its header left unmatched.
    for (size_t r : {0u, 1u}) {
        EXPECT_EQ(unmatched[r].Round, "HEATS");
        // The joined text is empty only if both parts are, so one check covers the two.
        EXPECT_EQ(unmatched[r].Category + unmatched[r].Event, "");
    }
    // Kept as the file wrote them, so that the refusal can quote them.
    EXPECT_EQ(unmatched[2].Category, "Boys");
    EXPECT_EQ(unmatched[2].Event, "Unknown");
    EXPECT_EQ(unmatched[2].Round, "");
}

TEST_F(ResultParser, ARelayResultWithoutMemberLineLeavesItsCountryInTheOpenRelayRow) {
    // The format has no [B2], so no member line comes to close the relay row that the result line
    // has begun to fill.
    const TParseOutcome outcome = Run("[A][EVENT]\n[B][RANK] [COUNTRY] [MARK]\n", "4x100m\n1 JAM 37.04\n");
    // One row means that none was closed; the assertion also guards the call of back() below.
    ASSERT_EQ(outcome.Grids.Relays.size(), 1u);
    const TRelayGridRow& open = outcome.Grids.Relays.back();
    EXPECT_EQ(open[kResGames], "");  // the write stops before it
    EXPECT_EQ(open[kRelCountryCode], "5");
    EXPECT_EQ(open[kRelCountry], "JAM");
}

TEST_F(ResultParser, RefusesMissingInputsAndSectionsInOrder) {
    TResultParser parser(settings, lookups, DayMonthYear);
    // A complete format, so that the first three refusals can come only from the request.
    const std::vector<std::string> format = {"[A][EVENT]", "[B][RANK]"};
    // Each call fills in one thing more than the one before, which fixes the order of the checks:
    // start line, games, championship, section A, section B. With all of it missing, the start
    // line is named.
    EXPECT_EQ(parser.Parse({"", "", ""}, format, {}).Refusal, kNoStartLineMessage);
    EXPECT_EQ(parser.Parse({"1", "", ""}, format, {}).Refusal, kNoGamesMessage);
    EXPECT_EQ(parser.Parse({"1", "3", ""}, format, {}).Refusal, kNoChampionshipMessage);
    // [A2] does not stand in for [A], nor [B2] for [B] in the next call.
    EXPECT_EQ(parser.Parse({"1", "3", "12"}, {"[A2]x", "[B][RANK]"}, {}).Refusal, kNoSectionAMessage);
    EXPECT_EQ(parser.Parse({"1", "3", "12"}, {"[A]x", "[B2]y"}, {}).Refusal, kNoSectionBMessage);
    // Results without a line are no refusal; the parse just has nothing to read.
    EXPECT_EQ(parser.Parse({"1", "3", "12"}, format, {}).Refusal, "");
    // The count runs over all six calls, the accepted one too, as it had no line to look anything
    // up for.
    EXPECT_EQ(lookups.Questions, 0u);
}

TEST_F(ResultParser, ConversionErrorsStopTheRunNamingTheLine) {
    struct Case {
        const char* format;
        std::string results;
        const char* startLine;
        // Compared whole, line breaks included, so a change of wording in the parser has to be
        // made here as well.
        std::string message;
    };
    // All digits, yet far beyond what an integer holds, so it is refused as no whole number. The
    // message keeps the first 60 characters and puts an ellipsis in place of the other 240.
    const std::string longDay(300, '9');
    const Case cases[] = {
        // A start line that is no whole number.
        {"[A][EVENT]\n[B][RANK]\n", "100m\n", "first", "'first' is not a valid integer value"},
        // "[DATE]" as the editor inserts it reads no day, month or year: 0/0/0 is no date.
        {"[A][EVENT] [DATE]\n[B][RANK]\n", "x\n100m 16/08/2009\n", "2",
         "Error in line 2 of the results file\r\nThe date \"16/08/2009\" cannot be read by [DATE]\r\nThe tag has "
         "no sub-format to say how a date is written, as [DATE:DD/MM/YY] has (DD the day, MM the month, YY the "
         "year in two or four digits)"},
        // A day that is not a number, and one too long to quote whole.
        {"[A][EVENT] [DATE:DD/MM/YY]\n[B][RANK]\n", "100m xx/08/2009\n", "1",
         "Error in line 1 of the results file\r\nThe date \"xx/08/2009\" cannot be read by [DATE:DD/MM/YY]\r\nIts "
         "DD, \"xx\", is not a whole number"},
        {"[A][EVENT] [DATE:DD/MM/YY]\n[B][RANK]\n", "100m " + longDay + "/08/2009\n", "1",
         "Error in line 1 of the results file\r\nThe date \"" + longDay.substr(0, 60) +
             "\xE2\x80\xA6\" cannot be read by [DATE:DD/MM/YY]\r\nIts DD, \"" + longDay.substr(0, 60) +
             "\xE2\x80\xA6\", is not a whole number"},
        // 31 February.
        {"[A][EVENT] [DATE:DD/MM/YY]\n[B][RANK]\n", "100m 31/02/2009\n", "1",
         "Error in line 1 of the results file\r\nThe date \"31/02/2009\" cannot be read by [DATE:DD/MM/YY]\r\nDay "
         "31, month 2, year 2009: no such date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results);
        try {
            Run(c.format, c.results, c.startLine);
            // Reached only if Run returns. It marks the failure without leaving the loop, so the
            // cases after it still run.
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The templates are checked before any line is read: a tag the parser does
// not know, or a bracket without its partner, is named with its line.
TEST_F(ResultParser, RefusesAFormatWithAnUnknownTagOrABrokenBracketNamingTheLine) {
    struct Case {
        std::string format;
        // Empty for a format that must be accepted.
        std::string refusal;
    };
    const std::string longTag(11000, 'X');
    // The quoted part shows how far the check reads. An open tag is quoted up to the next "[", or
    // to the end of the line without its trailing blanks: "[ATHLETE:LAST (" and "[MARK". A stray
    // "]" is quoted with the text since the last tag, as in ". ATHLETE:LAST]".
    const Case cases[] = {
        {"[A][EVENT]\n[B][RANK] [ATHELTE] [MARK]\n",
         "Unknown tag \"[ATHELTE]\" in line 2 of the format file"},
        {"[A][EVENT]\nnote\n[B][RANK] [MARK  \n",
         "The tag \"[MARK\" in line 3 of the format file has no closing \"]\""},
        {"[A][EVENT]\n[B][RANK] [ATHLETE:LAST ([COUNTRY])\n",
         "The tag \"[ATHLETE:LAST (\" in line 2 of the format file has no closing \"]\""},
        {"[A][EVENT]\n[B][RANK]. ATHLETE:LAST] [MARK]\n",
         "A \"]\" in line 2 of the format file closes no tag: \". ATHLETE:LAST]\""},
        {"[A][EVENT] x]\n[B][RANK]\n",
         "A \"]\" in line 1 of the format file closes no tag: \" x]\""},
        // Only DATE and ATHLETE tags take a sub-format or order (the table
        // of AnAthleteOrDateTagIsKnownOnlyInTheFormsReadAsWritten).
        {"[A][EVENT:LONG]\n[B][RANK]\n",
         "Unknown tag \"[EVENT:LONG]\" in line 1 of the format file"},
        {"[A][EVENT]\n[B][RANK]\n[B2][ATHLET1]\n",
         "Unknown tag \"[ATHLET1]\" in line 3 of the format file"},
        {"[A][date]\n[B][RANK]\n", "Unknown tag \"[date]\" in line 1 of the format file"},
        {"[A][]\n[B][RANK]\n", "Unknown tag \"[]\" in line 1 of the format file"},
        // The first fault in file order; a section line that does not count is not checked.
        {"[B][RANKK]\n[A][EVNT]\n", "Unknown tag \"[RANKK]\" in line 1 of the format file"},
        {"[A][BOGUS]\n[A][EVENT]\n[B][RANK]\n", ""},
        // A long tag is cut in the message.
        {"[A][EVENT]\n[B][" + longTag + "]\n", "Unknown tag \"[" + longTag.substr(0, 60) +
                                                   "\xE2\x80\xA6]\" in line 2 of the format file"},
        // Every tag of the menu, with sub-formats and orders.
        {"[A][EVENT] [CATEGORY] [ROUND] {Heat|Group} [HGNO] [DATE:DD/MM/YY] [DATE] [WIND]\n"
         "[B][RANK] [ATHLETE] [ATHLETE:LAST] [COUNTRY] [MARK] [COMMENTS]\n"
         "[B2][ATHLETE1] [ATHLETE2:LAST] [ATHLETE3] [ATHLETE4]\n",
         ""},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters, or the case with the tag of 11,000 would fill the output.
        SCOPED_TRACE(c.format.substr(0, 80));
        TMemoryLookups asked = lookups;
        // The copy takes over the count along with the entries, so it is set to 0 for each case.
        asked.Questions = 0;
        TResultParser parser(settings, asked, DayMonthYear);
        // The results hold an event and a rank, so reading even the first line would ask for event
        // 100 and show up in Questions.
        EXPECT_EQ(parser.Parse({"1", "3", "12"}, SplitTextLines(c.format), {"100m", "1"}).Refusal,
                  c.refusal);
        // An accepted format goes on to read the two lines and may ask, so the count says nothing
        // there.
        if (!c.refusal.empty()) {
            EXPECT_EQ(asked.Questions, 0u) << "no line was read";
        }
    }
}

// The parser applies every tag that begins with ATHLETE or DATE, whatever
// follows; the check knows them only in the forms it reads as their writer
// means them: an order other than LAST would be read as first names first,
// and a date token other than DD, MM, YY, MONTH or DAY passed over with its
// part of the date. Each refusal says what such a tag is read by.
TEST_F(ResultParser, AnAthleteOrDateTagIsKnownOnlyInTheFormsReadAsWritten) {
    // The hint for a wrong ATHLETE tag. A tag with a valid member number gets the hint with that
    // number instead, as the ATHLETE3:FIRST case shows; ATHLETE5 is no member and gets this one.
    const std::string names = "\r\n[ATHLETE] reads a name first names first, [ATHLETE:LAST] surname first";
    // Kept apart from the line break before it because some messages first name the part that is
    // wrong and then go on with this text on the same line.
    const std::string parts =
        "A date's sub-format is made of DD (day), MM (month), YY (year, in two or four digits), MONTH (month's name) "
        "and DAY (day's name), with the date's separators between them, as in [DATE:DD/MM/YY]";
    const std::string dates = "\r\n" + parts;
    // Blanks after LAST are accepted but one before it is not, and LAST may be in any letter case.
    // In a sub-format a run of letters and underscores is judged whole, so YYYY is not taken as YY
    // twice, and DD_MM_YY is one unknown part. Of several wrong parts the first is named: "D" for
    // D/M/Y.
    const struct {
        const char* tag;
        std::string fault;  // after the message's first words; "" when known
    } cases[] = {
        {"ATHLETE", ""},
        {"ATHLETE:LAST", ""},
        {"ATHLETE:last", ""},
        {"ATHLETE:Last  ", ""},
        {"ATHLETE1", ""},
        {"ATHLETE4:LAST", ""},
        {"ATHLETE:LSAT", names},
        {"ATHLETE:FIRST", names},
        {"ATHLETE:LASTNAME", names},
        {"ATHLETE: LAST", names},
        {"ATHLETE:", names},
        {"ATHLETE LAST", names},
        {"ATHLETES", names},
        {"ATHLETE5", names},
        {"ATHLETE3:FIRST", "\r\n[ATHLETE3] reads a name first names first, [ATHLETE3:LAST] surname first"},
        {"DATE", ""},
        {"DATE:DD/MM/YY", ""},
        {"DATE:dd.mm.yy", ""},
        {"DATE:DAY, DD MONTH YY", ""},
        {"DATE:YY-MM-DD", ""},
        {"DATE DD/MM/YY", ""},
        {"DATE DD MONTH YY", ""},
        {"DATE:DD/MM/YYYY", "\r\n\"YYYY\" is no part of a date. " + parts},
        {"DATE:DD_MM_YY", "\r\n\"DD_MM_YY\" is no part of a date. " + parts},
        {"DATE:D/M/Y", "\r\n\"D\" is no part of a date. " + parts},
        {"DATE:", dates},
        {"DATE:/DD/MM/YY", dates},
        {"DATES", dates},
        {"DATEX:DD/MM/YY", dates},
        {"DATE DD:MM:YY", dates},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string format = std::string("[A][EVENT] [") + c.tag + "]\n[B][RANK]\n";
        TResultParser parser(settings, lookups, DayMonthYear);
        // There are no results, so just the check of the templates is tried. That is why [DATE]
        // passes here, though reading a date with it raises a conversion error.
        const std::string refusal = parser.Parse({"1", "3", "12"}, SplitTextLines(format), {}).Refusal;
        EXPECT_EQ(refusal, c.fault.empty() ? "" : "Unknown tag \"[" + std::string(c.tag) + "]\" in line 1 of the "
                                                                                          "format file" + c.fault);
    }
}

// The orders and sub-formats the check knows read as written: the surname
// first in any letter case, a blank in place of the colon, the month's name.
TEST_F(ResultParser, TheFormsTheCheckKnowsReadAsWritten) {
    // Each part uses a form other than the usual one: a blank after DATE, a month by name and
    // "last" in small letters. March becomes 03 in the date cell, and BOLT is found as athlete 17,
    // which proves that the surname was taken from the front.
    const TParseOutcome outcome = Run("[A][EVENT], [DATE DD MONTH YY]\n[B][RANK] [ATHLETE:last] ([COUNTRY])\n",
                                      "100m, 12 March 2004\n1 Bolt Usain (JAM)\n");
    ASSERT_EQ(outcome.Refusal, "");
    // One result and the open row.
    ASSERT_EQ(outcome.Grids.Results.size(), 2u);
    EXPECT_EQ(Render(outcome.Grids.Results[0]),
              "Event=100, Round=1 - FINAL, H/G No=0, Date=12/03/2004, Rank=1, Ath.Code=17, Last=BOLT, First=Usain, "
              "C.Code=5, Country=JAM, Cnt=1");
}

TEST_F(ResultParser, AnAthleteTagOfARelayEventReadsNoName) {
    // The event is a relay, so "Jamaica" in the place of the athlete is a team and must not end up
    // as a person's name.
    const TParseOutcome outcome =
        Run("[A][EVENT]\n[B][RANK] [ATHLETE] [COUNTRY]\n", "4x100m\n1 Jamaica JAM\n");
    ASSERT_EQ(outcome.Grids.Results.size(), 2u);
    const TResultsGridRow& row = outcome.Grids.Results[0];
    // The tag still sets the code, to 0 for no athlete, rather than leaving the cell empty.
    EXPECT_EQ(row[kResAthleteCode], "0");
    EXPECT_EQ(row[kResLast], "");
    EXPECT_EQ(row[kResFirst], "");
    // Shows that the text of the athlete tag was passed over and not left in the line: the tag
    // after it still finds JAM, country 5.
    EXPECT_EQ(row[kResCountryCode], "5");
}

TEST_F(ResultParser, ShowsEveryLineItReaches) {
    TResultParser parser(settings, lookups, DayMonthYear);
    std::vector<size_t> shown;
    parser.Parse({"2", "3", "12"}, {"[A][EVENT]", "[B][RANK]"}, {"x", "100m", "1", "", ""},
                 [&](size_t i) { shown.push_back(i); });
    // Line 0 is skipped by the start line but still shown; the blank lines at
    // the end are skipped together after line 3 and end the run.
    EXPECT_EQ(shown, (std::vector<size_t>{0, 1, 2, 3}));
}

TEST_F(ResultParser, AsksForEachEventCodeOnce) {
    std::string results = "100m\n";
    // Fifty results of one event, each just a rank, so that the event is the only thing to ask
    // about.
    for (int i = 1; i <= 50; ++i) results += std::to_string(i) + "\n";
    TMemoryLookups counting = lookups;
    counting.Questions = 0;
    TResultParser parser(settings, counting, DayMonthYear);
    // With a [B2] section the parser has to know after a result whether the event is a relay. That
    // answer must be kept for the event code; asking again at each result would make about 50
    // questions instead of 1.
    parser.Parse({"1", "3", "12"}, {"[A][EVENT]", "[B][RANK]", "[B2][ATHLETE1]"}, SplitTextLines(results));
    EXPECT_EQ(counting.Questions, 1u);
}

TEST_F(ResultParser, ReadsFormatAndResultFilesFromElsewhere) {
    const std::string dir = ::testing::TempDir();
    const std::string formatPath = dir + "/parser_format.txt";
    const std::string resultPath = dir + "/parser_results.txt";
    WriteTextFileLines(formatPath, {"[A][EVENT] [CATEGORY]", "[B][RANK];[ATHLETE];[MARK]"});
    {
        // Windows-1252 with LF: "José Müller".
        FILE* f = std::fopen(resultPath.c_str(), "wb");
        // Opened in binary mode, so the line ends stay LF on Windows too. The single bytes E9 and
        // FC are not valid UTF-8 here, which leaves the reader to take the file as Windows-1252.
        std::fputs("100m Men\n1;Jos\xE9 M\xFCller;10.01\n", f);
        std::fclose(f);
    }
    TResultParser parser(settings, lookups, DayMonthYear);
    const TParseOutcome outcome = parser.ParseFiles({"1", "3", "12"}, formatPath, resultPath);
    ASSERT_EQ(outcome.Grids.Results.size(), 2u);
    // The surname is put in capitals beyond ASCII as well: the letter after M has become the UTF-8
    // form of the capital. [ATHLETE] without LAST takes the first name from the front.
    EXPECT_EQ(outcome.Grids.Results[0][kResLast], "M\xC3\x9CLLER");
    EXPECT_EQ(outcome.Grids.Results[0][kResFirst], "Jos\xC3\xA9");
    // The request is checked before any file is read.
    EXPECT_EQ(parser.ParseFiles({"1", "", "12"}, dir + "/none", dir + "/none").Refusal, kNoGamesMessage);
    // With a complete request the missing format file is an exception, not a refusal.
    EXPECT_THROW(parser.ParseFiles({"1", "3", "12"}, dir + "/none", resultPath), EFileError);
    std::remove(formatPath.c_str());
    std::remove(resultPath.c_str());
}

// A comment with line breaks in it, quoted as the export writes it, runs on
// over the lines of the file: they belong to the result, the result after
// it is read as usual, and each line end comes back as the file had it.
TEST_F(ResultParser, AQuotedValueTakesTheLinesItRunsOnOver) {
    const std::string dir = ::testing::TempDir();
    // Other names than in the test before, so the two cannot overwrite each other's files when
    // they run side by side.
    const std::string formatPath = dir + "/parser_run_on_format.txt";
    const std::string resultPath = dir + "/parser_run_on_results.txt";
    WriteTextFileLines(formatPath, {"[A][EVENT]", "[B][RANK];[ATHLETE];[COUNTRY];[MARK];[COMMENTS]"});
    {
        // Binary mode again, here because the text mixes CRLF and a bare LF and the comment must
        // come back with exactly these.
        FILE* f = std::fopen(resultPath.c_str(), "wb");
        // The comment opens in line index 1 and closes in index 4. The empty line between them
        // lies inside the quotes, so it does not end the heat: the second result still has event
        // 100 and counter 2. Doubled quotes become one, and "9,71" loses its quotes but keeps its
        // comma.
        std::fputs("100m\r\n"
                   "1;Usain BOLT;JAM;9.58;\"Fell, \r\n"
                   "\r\n"
                   "got \"\"up\"\"\nlane 6\"\r\n"
                   "2;Tyson GAY;USA;\"9,71\";\r\n",
                   f);
        std::fclose(f);
    }
    TResultParser parser(settings, lookups, DayMonthYear);
    std::vector<size_t> shown;
    const TParseOutcome outcome =
        parser.ParseFiles({"1", "3", "12"}, formatPath, resultPath, [&](size_t i) { shown.push_back(i); });
    EXPECT_EQ(Filled(outcome.Grids.Results),
              (std::vector<std::string>{
                  "Event=100, Round=1 - FINAL, H/G No=0, Rank=1, Ath.Code=17, Last=BOLT, "
                  "First=Usain, C.Code=5, Country=JAM, Mark=9.58, Comments=Fell, \r\n\r\ngot \"up\"\nlane 6, Cnt=1",
                  "Event=100, Round=1 - FINAL, H/G No=0, Rank=2, Ath.Code=0, Last=GAY, "
                  "First=Tyson, C.Code=7, Country=USA, Mark=9,71, Cnt=2"}));
    // The lines that the comment runs on over are shown too, so the progress reaches all six lines
    // of the file although only three records are read.
    EXPECT_EQ(shown, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    std::remove(formatPath.c_str());
    std::remove(resultPath.c_str());
}

}  // namespace
}  // namespace qvx::app
