// Settings.ini as the main window loads it when shown and as the Settings
// window shows and saves it, on real files.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/core/app_error.h"
#include "app/core/settings_file.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app::testing {
namespace {

using A = TNameAppearance;
using C = TCountrySelection;
using P = TNamePreference;

// Checks how the choices in Settings.ini get into and out of the live settings, comparing the file
// byte for byte. GoogleTest builds a new fixture for each test, so each one starts in its own
// folder with no Settings.ini until the test or the called function makes one. The tests set the
// choices beforehand to values that differ from the expected ones wherever a change must show.
class SettingsFileTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir_.File("Settings.ini"); }
    // Binary mode keeps "\r\n" as two characters. A file that can't be opened also reads as "", so
    // tests that care whether it is there ask exists() instead.
    std::string Text() const {
        std::ifstream in(Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // bytes are written before the next call reads them.
    void Write(const std::string& text) const { std::ofstream(Path(), std::ios::binary) << text; }

    qvx::testing::TTempDir dir_;
};

struct LoadCase {
    const char* Name;
    std::string File;
    TDisplayChoices Before;
    TDisplayChoices After;
};

// Each line that is exactly "0" or "1" sets its choice; any other line, and a
// missing one, leaves it.
const TDisplayChoices kAllOne = {A::FirstLast, C::ByName, P::RelatedPreference};
// An empty Before or After means LastFirst, ByAbbreviation, OriginalName, the choices that three
// "0" lines give. In BinaryBytes the length 12 is needed because the text holds a NUL: lines one
// and two are not exactly "0" or "1" and change nothing, and line three sets RelatedPreference.
const std::vector<LoadCase> kLoadCases = {
    {"CrLf", "1\r\n0\r\n1\r\n", {}, {A::FirstLast, C::ByAbbreviation, P::RelatedPreference}},
    {"Lf", "0\n1\n0\n", kAllOne, {A::LastFirst, C::ByName, P::OriginalName}},
    {"NoLastLineEnd", "1\r\n1\r\n1", {}, kAllOne},
    {"OneLineSetsOnlyTheNameAppearance", "1\r\n", {}, {A::FirstLast, C::ByAbbreviation, P::OriginalName}},
    {"OtherTextLeavesItsChoice", "1\r\nx\r\n1\r\n", {}, {A::FirstLast, C::ByAbbreviation, P::RelatedPreference}},
    {"BlanksAreOtherText", " 0\r\n0 \r\n\t0\r\n", kAllOne, kAllOne},
    {"TwoDigits", "01\r\n10\r\n2\r\n", kAllOne, kAllOne},
    {"EmptyLines", "\r\n\r\n0\r\n", kAllOne, {A::FirstLast, C::ByName, P::OriginalName}},
    {"EmptyFile", "", kAllOne, kAllOne},
    {"LinesAfterTheThirdAreIgnored", "0\r\n0\r\n0\r\n1\r\n1\r\n", kAllOne, {}},
    {"ALoneCarriageReturnEndsNoLine", "1\r0\r\n1\r\n0\r\n", {}, {A::LastFirst, C::ByName, P::OriginalName}},
    {"BinaryBytes", std::string("\xEF\xBB\xBF" "1\r\n\0\r\n1\r\n", 12), {}, {A::LastFirst, C::ByAbbreviation, P::RelatedPreference}},
};

TEST_F(SettingsFileTest, ShowingTheMainWindowAppliesTheLinesThatSayZeroOrOne) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.Name);
        Write(c.File);
        // A new object for each case, so no choice carries over from the case before.
        TLiveSettings live;
        live.Choices = c.Before;
        LoadSettingsOnShow(Path(), live);
        EXPECT_EQ(live.Choices, c.After);
        EXPECT_EQ(Text(), c.File) << "an existing file is only read";
    }
}

TEST_F(SettingsFileTest, AMissingFileIsWrittenAsThreeZerosWhenTheMainWindowShows) {
    TLiveSettings live;
    // Starting from all ones shows that a missing file resets the choices, whereas the EmptyFile
    // case above keeps them.
    live.Choices = kAllOne;
    LoadSettingsOnShow(Path(), live);
    EXPECT_EQ(Text(), "0\r\n0\r\n0\r\n");
    EXPECT_EQ(live.Choices, TDisplayChoices{});
    EXPECT_FALSE(std::filesystem::exists(Path() + ".new"));
}

TEST_F(SettingsFileTest, SaveWritesGroupsOneTwoThreeAsLinesOneToThreeAndUpdatesTheLiveSettings) {
    TLiveSettings live;
    // "FirstName, LastName", "By Athlete's Related Preference", "By Abbreviation".
    const TDisplayChoices chosen = {A::FirstLast, C::ByAbbreviation, P::RelatedPreference};
    SaveSettingsWindowChoices(Path(), chosen, live);
    EXPECT_EQ(Text(), "1\r\n0\r\n1\r\n");
    EXPECT_EQ(live.Choices, chosen);
    EXPECT_STREQ(live.AthleteNameField(), "FirstLast");
    EXPECT_STREQ(live.CountryNameField(), "Abbrv");
    EXPECT_TRUE(live.PrefersRelatedNames());

    // Saved again over the old file.
    SaveSettingsWindowChoices(Path(), {A::LastFirst, C::ByName, P::OriginalName}, live);
    // Each choice is the opposite of the first save, so all three lines must change.
    EXPECT_EQ(Text(), "0\r\n1\r\n0\r\n");
    EXPECT_STREQ(live.AthleteNameField(), "LastFirst");
    EXPECT_STREQ(live.CountryNameField(), "Country");
}

TEST_F(SettingsFileTest, TheSettingsWindowShowsTheFileOrFirstItemsAndMakesNoFile) {
    TDisplayChoices shown = kAllOne;
    LoadSettingsWindowChoices(Path(), shown);
    EXPECT_EQ(shown, TDisplayChoices{}) << "a deleted file shows every group at its first item";
    EXPECT_FALSE(std::filesystem::exists(Path())) << "closing without Save makes no file";

    Write("x\r\n1\r\n");
    // Groups one and three start away from their first items, so a reset would show. Only line two
    // of the file counts, and it moves ByAbbreviation to ByName.
    shown = {A::FirstLast, C::ByAbbreviation, P::RelatedPreference};
    LoadSettingsWindowChoices(Path(), shown);
    EXPECT_EQ(shown, (TDisplayChoices{A::FirstLast, C::ByName, P::RelatedPreference}))
        << "what the window showed stays where the file says nothing";
}

TEST_F(SettingsFileTest, FileErrorsAreReportedAndChangeNothing) {
    // A folder under the file's name makes both reading and writing fail.
    std::filesystem::create_directory(Path());
    TLiveSettings live;
    live.Choices = kAllOne;
    EXPECT_THROW(LoadSettingsOnShow(Path(), live), EAppError);
    EXPECT_EQ(live.Choices, kAllOne);
    EXPECT_THROW(SaveSettingsWindowChoices(Path(), {}, live), EAppError);
    EXPECT_EQ(live.Choices, kAllOne) << "the live settings change only after the file is written";

    // Here the parent folder is missing, so the file can be neither read nor made.
    const std::string missingFolder = dir_.File("gone/Settings.ini");
    try {
        LoadSettingsOnShow(missingFolder, live);
        FAIL() << "no error";
    } catch (const EAppError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr(missingFolder));
    }
}

TEST(LiveSettingsTest, TheCurrentCategoryIsACodeOnlyWhenItIsAWholeNumber) {
    TLiveSettings live;
    EXPECT_EQ(live.CurrentCategoryCode(), std::nullopt);
    live.CurrentCategory = "12";
    EXPECT_EQ(live.CurrentCategoryCode(), 12);
    // "99999999999" is all digits but exceeds 2147483647, the largest 32-bit integer.
    for (const char* text : {"x", "12a", " 12", "99999999999"}) {
        live.CurrentCategory = text;
        EXPECT_EQ(live.CurrentCategoryCode(), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace qvx::app::testing
