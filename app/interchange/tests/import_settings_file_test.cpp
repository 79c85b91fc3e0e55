#include "app/interchange/import_settings_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/interchange/tests/import_test_support.h"
#include "app/interchange/text_file.h"

namespace qvx::app {
namespace {

using testing::MakeList;

TImportSettings FilledSettings() {
    TImportSettings s;
    s.Events = MakeList({{"100", "100 Metres", "100m"}, {"200", "200 Metres", ""}, {"LJ", "Long Jump", "Weit"}});
    s.Categories = MakeList({{"1", "Men", "Men"}, {"2", "Women", "Frauen \xC3\xA4"}});
    s.Rounds = MakeList({{"1", "FINAL", "Final"}, {"2", "HEATS", "Vorlauf"}});
    s.FillDefaultPrefixes();
    return s;
}

// The same rows with every value emptied, as the import window shows them
// before a load.
TImportSettings Emptied(const TImportSettings& filled) {
    TImportSettings s = filled;
    for (TImportList* list : {&s.Events, &s.Categories, &s.Rounds})
        for (TImportListRow& row : list->Rows) row.Value.clear();
    s.Prefixes.assign(kPrefixCells, "");
    return s;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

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

TEST(ImportSettingsFile, WritesTheExactFormat) {
    TImportSettings s = FilledSettings();
    s.Prefixes[4].clear();  // an empty cell in row 5: only rows 1 to 4 are written
    const std::string path = ::testing::TempDir() + "/settings_format.set";
    SaveImportSettings(path, s);
    EXPECT_EQ(FileBytes(path),
              "[EVENTS]\r\n100m\r\n\r\nWeit\r\n[/EVENTS]\r\n"
              "[CATEGORIES]\r\nMen\r\nFrauen \xC3\xA4\r\n[/CATEGORIES]\r\n"
              "[ROUNDS]\r\nFinal\r\nVorlauf\r\n[/ROUNDS]\r\n"
              "[PREFIXES]\r\nDe\r\nDe La\r\nVan\r\nVan De\r\n[/PREFIXES]\r\n");
    std::remove(path.c_str());
}

TEST(ImportSettingsFile, RoundTripRestoresEveryValue) {
    const TImportSettings saved = FilledSettings();
    const std::string path = ::testing::TempDir() + "/settings_round_trip.set";
    SaveImportSettings(path, saved);
    TImportSettings loaded = Emptied(saved);
    LoadImportSettings(path, loaded);
    ExpectSameValues(loaded, saved);
    std::remove(path.c_str());
}

TEST(ImportSettingsFile, LoadingRulesTableOfCases) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> events;      // values after the load
        std::vector<std::string> categories;
        std::vector<std::string> prefixes;    // the first cells
    };
    const Case cases[] = {
        {"the last line is read but not interpreted",
         {"[EVENTS]", "a", "b"},
         {"a", "", ""}, {"", ""}, {"", ""}},
        {"lines outside a section are ignored; a closing line sets the counter back",
         {"x", "[EVENTS]", "a", "[/EVENTS]", "y", "[CATEGORIES]", "c", "[/CATEGORIES]", ""},
         {"a", "", ""}, {"c", ""}, {"", ""}},
        {"two open sections share the counter: each line counts once per open list",
         {"[EVENTS]", "[CATEGORIES]", "a", "b", "[/EVENTS]", "end"},
         {"a", "", "b"}, {"", "a", "b"}, {"", ""}},
        {"an opening line does not reset the counter",
         {"[EVENTS]", "a", "[PREFIXES]", "p", "q", "[/PREFIXES]", "end"},
         {"a", "p", "", "q"}, {"", ""}, {"", "", "p", "", "q"}},
        {"a value past the list's last row adds a row with an empty key",
         {"[EVENTS]", "a", "b", "c", "d", "e", "[/EVENTS]", ""},
         {"a", "b", "c", "d", "e"}, {"", ""}, {"", ""}},
        {"heads are compared exactly",
         {"[events]", "a", "[EVENTS] ", "b", "[EVENTS]", "c", ""},
         {"c", "", ""}, {"", ""}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImportSettings s = Emptied(FilledSettings());
        ApplyImportSettingsLines(c.lines, s);
        std::vector<std::string> events, categories;
        for (const TImportListRow& row : s.Events.Rows) events.push_back(row.Value);
        for (const TImportListRow& row : s.Categories.Rows) categories.push_back(row.Value);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(categories, c.categories);
        for (size_t i = 0; i < c.prefixes.size(); ++i) EXPECT_EQ(s.Prefixes[i], c.prefixes[i]) << i;
        for (size_t i = 3; i < s.Events.Rows.size(); ++i) EXPECT_EQ(s.Events.Rows[i].Key, "");
    }
}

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
        std::ofstream out(path, std::ios::binary);
        out << "[EVENTS]\n100m\nH\xFCrden\n[/EVENTS]\n[PREFIXES]\nD'\n[/PREFIXES]\n";
    }
    TImportSettings s = Emptied(FilledSettings());
    LoadImportSettings(path, s);
    EXPECT_EQ(s.Events.Rows[1].Value, "H\xC3\xBCrden");
    EXPECT_EQ(s.Prefixes[0], "D'");
    std::remove(path.c_str());
    const TImportSettings before = s;
    EXPECT_THROW(LoadImportSettings(path, s), EFileError);
    ExpectSameValues(s, before);
}

TEST(ImportSettings, DefaultsAndKeys) {
    TImportSettings s;
    s.FillDefaultPrefixes();
    EXPECT_EQ(s.Prefixes.size(), kPrefixCells);
    EXPECT_EQ(s.Prefixes[0], "De");
    EXPECT_EQ(s.Prefixes[10], "Da");
    EXPECT_EQ(s.Prefixes[11], "");
    EXPECT_EQ(ImportListKey("4X100", "4x100 Metres"), "4X100 - 4x100 Metres");
    EXPECT_EQ(ImportListKeyCode("4X100 - 4x100 Metres"), "4X100");
    EXPECT_EQ(ImportListKeyCode(" 12  - A - B"), "12");
    EXPECT_EQ(ImportListKeyCode("12-A"), "");
    EXPECT_EQ(ImportListKeyCode(""), "");
    const TImportList list = MakeList({{"1", "A", "x"}, {"2", "B", "y"}, {"3", "C", "x"}});
    EXPECT_EQ(list.FindValue("x"), 0);
    EXPECT_EQ(list.FindValue("y"), 1);
    EXPECT_EQ(list.FindValue("X"), -1);
}

}  // namespace
}  // namespace qvx::app
