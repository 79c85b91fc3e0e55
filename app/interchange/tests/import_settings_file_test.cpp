/*
 * Checks how import settings become the lines of a text file and how such lines are put back into
 * rows and prefix cells. Most tests start from one filled set of settings; an emptied copy keeps
 * the row keys but no values, so a value found after a load must have come from the lines. Tests
 * of the file itself go through a temporary file, while tests of the loading rules pass lines
 * straight to ApplyImportSettingsLines. What could not be placed comes back as a list, which is
 * compared through the message built from it.
 */
#include "app/interchange/import_settings_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/interchange/tests/import_test_support.h"
#include "app/interchange/text_file.h"

namespace qvx::app {
namespace {

using testing::MakeList;

// The expected values in the tests below depend on this order and these counts: three events (100,
// 200, LJ), two categories and two rounds. Event 200 has no value on purpose, so that an empty
// value is written and loaded too.
TImportSettings FilledSettings() {
    TImportSettings s;
    s.Events = MakeList({{"100", "100 Metres", "100m"}, {"200", "200 Metres", ""}, {"LJ", "Long Jump", "Weit"}});
    s.Categories = MakeList({{"1", "Men", "Men"}, {"2", "Women", "Frauen \xC3\xA4"}});
    // A tab in a title is written as a blank; the row is still found by its code.
    s.Rounds = MakeList({{"1", "FINAL", "Final"}, {"2", "HE\tATS", "Vorlauf"}});
    s.FillDefaultPrefixes();
    return s;
}

// The same rows with every value emptied, as the import window shows them
// before a load.
TImportSettings Emptied(const TImportSettings& filled) {
    TImportSettings s = filled;
    for (TImportList* list : {&s.Events, &s.Categories, &s.Rounds})
        for (TImportListRow& row : list->Rows) row.Value.clear();
    // The full number of cells is kept, because ExpectSameValues compares the prefix vectors
    // whole, length included.
    s.Prefixes.assign(kPrefixCells, "");
    return s;
}

// Binary mode keeps "\r\n" as it stands in the file; text mode on Windows would turn it into "\n"
// and hide a wrong line end.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Keys are compared as well as values, so a load that rewrote a row's key would fail here. An
// ASSERT leaves only this function, before unequal lists could be indexed past their end; the
// calling test goes on.
void ExpectSameValues(const TImportSettings& a, const TImportSettings& b) {
    using Lists = std::pair<const TImportList*, const TImportList*>;
    for (const auto& [x, y] : {Lists{&a.Events, &b.Events}, Lists{&a.Categories, &b.Categories},
                               Lists{&a.Rounds, &b.Rounds}}) {
        ASSERT_EQ(x->Rows.size(), y->Rows.size());
        for (size_t i = 0; i < x->Rows.size(); ++i) {
            EXPECT_EQ(x->Rows[i].Key, y->Rows[i].Key);
            EXPECT_EQ(x->Rows[i].Value, y->Rows[i].Value);
        }
    }
    EXPECT_EQ(a.Prefixes, b.Prefixes);
}

// The message's lines after its first.
std::vector<std::string> NotPlacedLines(const std::vector<TSettingsNotPlaced>& notPlaced) {
    std::vector<std::string> lines;
    const std::string message = NotPlacedMessage(notPlaced);
    // Each round starts at a line break and takes the text up to the next one, or to the end:
    // "head\r\nA\r\nB" gives "A" and "B". An empty message has no break and gives no lines.
    for (size_t at = message.find("\r\n"); at != std::string::npos;) {
        const size_t next = message.find("\r\n", at + 2);
        lines.push_back(message.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next;
    }
    return lines;
}

TEST(ImportSettingsFile, WritesTheExactFormat) {
    TImportSettings s = FilledSettings();
    // Cell 10 still holds "Da", so the expected text shows that writing ends at the first empty
    // cell instead of skipping it.
    s.Prefixes[4].clear();  // an empty cell in row 5: only rows 1 to 4 are written
    const std::string path = ::testing::TempDir() + "/settings_format.set";
    SaveImportSettings(path, s);
    // Event 200 keeps its tab although its value is empty.
    EXPECT_EQ(FileBytes(path),
              "[EVENTS]\r\n100 - 100 Metres\t100m\r\n200 - 200 Metres\t\r\nLJ - Long Jump\tWeit\r\n[/EVENTS]\r\n"
              "[CATEGORIES]\r\n1 - Men\tMen\r\n2 - Women\tFrauen \xC3\xA4\r\n[/CATEGORIES]\r\n"
              "[ROUNDS]\r\n1 - FINAL\tFinal\r\n2 - HE ATS\tVorlauf\r\n[/ROUNDS]\r\n"
              "[PREFIXES]\r\nDe\r\nDe La\r\nVan\r\nVan De\r\n[/PREFIXES]\r\n");
    std::remove(path.c_str());
}

TEST(ImportSettingsFile, RoundTripRestoresEveryValue) {
    const TImportSettings saved = FilledSettings();
    const std::string path = ::testing::TempDir() + "/settings_round_trip.set";
    SaveImportSettings(path, saved);
    TImportSettings loaded = Emptied(saved);
    EXPECT_TRUE(LoadImportSettings(path, loaded).empty());
    ExpectSameValues(loaded, saved);
    std::remove(path.c_str());
}

TEST(ImportSettingsFile, LoadingRulesTableOfCases) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // In the list's row order: 100, 200, LJ.
        std::vector<std::string> events;      // values after the load
        std::vector<std::string> categories;
        std::vector<std::string> prefixes;    // the first cells
        std::vector<std::string> notPlaced;   // the message's lines after its first
    };
    // Most cases end with a spare line, "" or "end", because the last line is not interpreted; in
    // the first case that costs LJ its "b". Values by position need a line count equal to the row
    // count: four lines for three events place nothing, and three blank lines for two rounds are
    // not even reported. In the case with [PREFIXES] inside [EVENTS], "p" and "q" land in cells 3
    // and 5, two apart, because both open sections advance the shared counter.
    const Case cases[] = {
        {"the last line is read but not interpreted",
         {"[EVENTS]", "100 - 100 Metres\ta", "LJ - Long Jump\tb"},
         {"a", "", ""}, {"", ""}, {"", ""}, {}},
        {"a line names its row by key, or by code (a changed title, the code alone), blanks around "
         "trimmed; a value for a row the list does not hold is reported, an empty one is not",
         {"[EVENTS]", " LJ - Long Jump \tx", "200 - Two Hundred\ty\tz", "100\t", "HJ - High Jump\th",
          "MAR - Marathon\t", "[/EVENTS]", ""},
         {"", "y\tz", "x"}, {"", ""}, {"", ""},
         {"Events: \"h\" for HJ - High Jump, a row the list does not hold"}},
        {"values by position, as files were saved without keys, load where each row has its "
         "value; lines outside a section are ignored",
         {"x", "[CATEGORIES]", "c", "d", "[/CATEGORIES]", "y", "[ROUNDS]", "1 - FINAL\tf", "[/ROUNDS]", ""},
         {"", "", ""}, {"c", "d"}, {"", ""}, {}},
        {"values by position for another number of rows place nothing and add no row",
         {"[EVENTS]", "a", "b", "", "e", "[/EVENTS]", "[CATEGORIES]", "c", "[/CATEGORIES]", "[ROUNDS]", "", "",
          "", "[/ROUNDS]", ""},
         {"", "", ""}, {"", ""}, {"", ""},
         {"Events: 3 values saved by position in 4 lines, which do not fit the list's 3 rows",
          "Categories: 1 value saved by position in 1 line, which does not fit the list's 2 rows"}},
        {"two open sections share the row counter, so neither gets its values one a row",
         {"[EVENTS]", "[CATEGORIES]", "a", "b", "[/EVENTS]", "end"},
         {"", "", ""}, {"", ""}, {"", ""},
         {"Events: 2 values saved by position in 2 lines, which do not fit the list's 3 rows",
          "Categories: 2 values saved by position in 2 lines, which do not fit the list's 2 rows"}},
        {"an opening line does not reset the counter; values without a key among named lines are "
         "reported, blank ones passed over",
         {"[EVENTS]", "100\ta", "  ", "[PREFIXES]", "p", "q", "[/PREFIXES]", "end"},
         {"a", "", ""}, {"", ""}, {"", "", "", "p", "", "q"},
         {"Events: \"p\" without the key of its row", "Events: \"q\" without the key of its row"}},
        {"heads are compared exactly",
         {"[events]", "a", "[EVENTS] ", "b", "[EVENTS]", "100\tc", ""},
         {"c", "", ""}, {"", ""}, {"", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings for each case, so that no value carries over from the case before.
        TImportSettings s = Emptied(FilledSettings());
        const std::vector<TSettingsNotPlaced> notPlaced = ApplyImportSettingsLines(c.lines, s);
        std::vector<std::string> events, categories;
        for (const TImportListRow& row : s.Events.Rows) events.push_back(row.Value);
        for (const TImportListRow& row : s.Categories.Rows) categories.push_back(row.Value);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(categories, c.categories);
        for (size_t i = 0; i < c.prefixes.size(); ++i) EXPECT_EQ(s.Prefixes[i], c.prefixes[i]) << i;
        EXPECT_EQ(NotPlacedLines(notPlaced), c.notPlaced);
        // NotPlacedLines drops the first line, so a message of a heading alone would pass the
        // check above; this one catches it.
        EXPECT_EQ(NotPlacedMessage(notPlaced).empty(), c.notPlaced.empty());
    }
}

// The 15 codes X1 to X15 are in no event row, so each line is reported. The closing "and 3 more"
// means that 12 are listed, and that line itself is the one added to kNotPlacedListed.
TEST(ImportSettingsFile, AMessageListsTheFirstRowsNotPlacedAndCountsTheRest) {
    std::vector<std::string> lines = {"[EVENTS]"};
    for (int i = 1; i <= 15; ++i) lines.push_back("X" + std::to_string(i) + " - Gone\tv");
    lines.push_back("[/EVENTS]");
    TImportSettings s = Emptied(FilledSettings());
    const std::vector<std::string> shown = NotPlacedLines(ApplyImportSettingsLines(lines, s));
    ASSERT_EQ(shown.size(), kNotPlacedListed + 1);
    EXPECT_EQ(shown.front(), "Events: \"v\" for X1 - Gone, a row the list does not hold");
    EXPECT_EQ(shown.back(), "and 3 more");
    // The first line is checked here because NotPlacedLines leaves it out. Applying the lines
    // again gives the same report, as none of them found a row.
    EXPECT_TRUE(NotPlacedMessage(ApplyImportSettingsLines(lines, s))
                    .starts_with("The settings file does not fit the lists; these values were not loaded:\r\n"));
}

// Line i, counted from 0, carries "p" and i + 1, so the last cell holding "p499" shows that the
// cells filled in order and that the five surplus lines neither enlarged the grid nor overwrote
// its end.
TEST(ImportSettingsFile, PrefixesPastTheGridAreDropped) {
    std::vector<std::string> lines = {"[PREFIXES]"};
    for (size_t i = 0; i < kPrefixCells + 5; ++i) lines.push_back("p" + std::to_string(i + 1));
    lines.push_back("[/PREFIXES]");
    TImportSettings s;
    ApplyImportSettingsLines(lines, s);
    ASSERT_EQ(s.Prefixes.size(), kPrefixCells);
    EXPECT_EQ(s.Prefixes.back(), "p499");
}

TEST(ImportSettingsFile, ReadsFilesFromElsewhere) {
    // Windows-1252 and LF line ends.
    const std::string path = ::testing::TempDir() + "/settings_1252.set";
    {
        // Binary mode keeps the bare LF on every platform, and the end of the block closes the
        // stream, so the whole text is on disk before the load.
        std::ofstream out(path, std::ios::binary);
        out << "[EVENTS]\n100\t100m\n200 - 200 Metres\tH\xFCrden\n[/EVENTS]\n[PREFIXES]\nD'\n[/PREFIXES]\n";
    }
    TImportSettings s = Emptied(FilledSettings());
    EXPECT_TRUE(LoadImportSettings(path, s).empty());
    // The single byte FC is ü in Windows-1252 and must arrive as the UTF-8 pair C3 BC.
    EXPECT_EQ(s.Events.Rows[1].Value, "H\xC3\xBCrden");
    EXPECT_EQ(s.Prefixes[0], "D'");
    std::remove(path.c_str());
    // The file is gone by now, so the load throws; settings that were already filled must come
    // through a failed load unchanged.
    const TImportSettings before = s;
    EXPECT_THROW(LoadImportSettings(path, s), EFileError);
    ExpectSameValues(s, before);
}

TEST(ImportSettings, DefaultsAndKeys) {
    TImportSettings s;
    s.FillDefaultPrefixes();
    EXPECT_EQ(s.Prefixes.size(), kPrefixCells);
    EXPECT_EQ(s.Prefixes[0], "De");
    // The defaults fill cells 0 to 10, and the cells after them are empty.
    EXPECT_EQ(s.Prefixes[10], "Da");
    EXPECT_EQ(s.Prefixes[11], "");
    EXPECT_EQ(ImportListKey("4X100", "4x100 Metres"), "4X100 - 4x100 Metres");
    EXPECT_EQ(ImportListKeyCode("4X100 - 4x100 Metres"), "4X100");
    // The code is the text before the first " - ", trimmed, so a title may contain " - " itself.
    // Without blanks around the hyphen, as in "12-A", there is no code.
    EXPECT_EQ(ImportListKeyCode(" 12  - A - B"), "12");
    EXPECT_EQ(ImportListKeyCode("12-A"), "");
    EXPECT_EQ(ImportListKeyCode(""), "");
    // "x" stands in rows 0 and 2, and the first row wins. The comparison is case-sensitive, so "X"
    // gives -1, the result for a value not found.
    const TImportList list = MakeList({{"1", "A", "x"}, {"2", "B", "y"}, {"3", "C", "x"}});
    EXPECT_EQ(list.FindValue("x"), 0);
    EXPECT_EQ(list.FindValue("y"), 1);
    EXPECT_EQ(list.FindValue("X"), -1);
}

}  // namespace
}  // namespace qvx::app
