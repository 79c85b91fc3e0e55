// The command line, the default data folder and the files' places.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/core/app_error.h"
#include "app/core/app_paths.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app::testing {
namespace {

// These tests follow a start's folders from the arguments to the disk. ParseCommandLine yields the
// data folder, the password file and an optional file name; DefaultDataDir works out a folder from
// two environment values; TAppPaths joins the program and data folders with file names. Except for
// MakeDataDir, which creates folders, the path checks compare strings, so the paths in them need
// not exist.
TEST(CommandLineTest, TakesTheDataFolderAndThePasswordFileInBothForms) {
    struct Case {
        std::vector<std::string> Arguments;
        std::string DataDir, PasswordFile, FileName = "";
    } cases[] = {
        {{}, "", ""},
        {{"--data-dir", "/srv/data"}, "/srv/data", ""},
        {{"--data-dir=/srv/data"}, "/srv/data", ""},
        {{"--password-file", "pw", "--data-dir", "d"}, "d", "pw"},
        {{"--password-file=/run/pw"}, "", "/run/pw"},
        {{"--data-dir", "--password-file"}, "--password-file", ""},
        // One argument that is no option names a file for the format editor,
        // wherever it stands among the options.
        {{"meeting-format.txt"}, "", "", "meeting-format.txt"},
        {{"--data-dir", "d", "/tmp/f.txt", "--password-file=pw"}, "d", "pw", "/tmp/f.txt"},
        {{"--data-dir", "plain"}, "plain", ""},
    };
    // An option written without "=" takes the next argument as its value, whatever it looks like:
    // after "--data-dir", the word "--password-file" is the folder's name. All three fields are
    // compared in each case, so a value landing in the wrong one is noticed.
    for (const Case& c : cases) {
        const TCommandLine line = ParseCommandLine(c.Arguments);
        EXPECT_EQ(line.DataDir, c.DataDir);
        EXPECT_EQ(line.PasswordFile, c.PasswordFile);
        EXPECT_EQ(line.FileName, c.FileName);
    }
}

TEST(CommandLineTest, RefusesWhatItDoesNotKnow) {
    // Refused are a missing or empty value, an unknown option, a second file name and a repeated
    // option. "--data-dirx=/a" checks that an option's name must match whole, not just by its
    // beginning.
    const std::vector<std::vector<std::string>> refused = {
        {"--data-dir"},          {"--data-dir="},           {"--data-dir", ""},
        {"--password-file"},     {"--verbose"},             {"a.txt", "b.txt"},
        {"-x"},
        {"--data-dirx=/a"},      {"--data-dir", "a", "--data-dir", "b"},
    };
    for (const auto& arguments : refused)
        EXPECT_THROW(ParseCommandLine(arguments), EAppError) << ::testing::PrintToString(arguments);
}

TEST(DataDirTest, FollowsXdgDataHomeThenHome) {
    EXPECT_EQ(DefaultDataDir("/x/share", "/home/u"), "/x/share/velkaro");
    EXPECT_EQ(DefaultDataDir("/x/share/", "/home/u"), "/x/share/velkaro");
    EXPECT_EQ(DefaultDataDir(nullptr, "/home/u"), "/home/u/.local/share/velkaro");
    EXPECT_EQ(DefaultDataDir("", "/home/u"), "/home/u/.local/share/velkaro");
    EXPECT_EQ(DefaultDataDir("relative/share", "/home/u"), "/home/u/.local/share/velkaro")
        << "a relative XDG_DATA_HOME is ignored";
    // With neither value usable there is no fallback to the current folder; the call throws. A
    // relative home counts as unusable too.
    EXPECT_THROW(DefaultDataDir(nullptr, nullptr), EAppError);
    EXPECT_THROW(DefaultDataDir("", "relative"), EAppError);
}

TEST(AppPathsTest, ReadOnlyFilesLieBesideTheProgramAndWrittenOnesInTheDataFolder) {
    // The trailing slash and the "./" are there to be normalised away, so joined paths come out in
    // one form.
    const TAppPaths paths("/opt/velkaro/bin/", "/home/u/data/./velkaro");
    EXPECT_EQ(paths.ProgramDir(), "/opt/velkaro/bin");
    EXPECT_EQ(paths.DataDir(), "/home/u/data/velkaro");
    EXPECT_EQ(paths.DatabaseFile(), "/home/u/data/velkaro/Velkaro.kvb");
    EXPECT_EQ(paths.SettingsFile(), "/home/u/data/velkaro/Settings.ini");
    EXPECT_EQ(paths.HelpDocument(kUserGuideFileName), "/opt/velkaro/bin/Help/MRV Manual.pdf");
    EXPECT_EQ(paths.HelpDocument(kImportHelpFileName), "/opt/velkaro/bin/Help/MRV Import.pdf");
    EXPECT_EQ(paths.ProgramFile("fr_Countries.frf"), "/opt/velkaro/bin/fr_Countries.frf");
    EXPECT_EQ(TAppPaths::ForProgram({}).ProgramDir(), ProgramDir());
    // The running test binary lies in ProgramDir, which ties that function to the executable's own
    // folder rather than the current one.
    EXPECT_TRUE(std::filesystem::exists(ProgramDir() + "/qvx_app_core_tests"));
}

TEST(AppPathsTest, TheDataFolderIsMadeWithItsParentsForItsOwnerOnly) {
    qvx::testing::TTempDir dir;
    const TAppPaths paths("/opt", dir.File("a/b/velkaro"));
    paths.MakeDataDir();
    paths.MakeDataDir();  // a second start finds it
    // The parents made on the way get mode 0700 as well, not just the last folder.
    for (const char* folder : {"a", "a/b", "a/b/velkaro"}) {
        struct stat status {};
        ASSERT_EQ(::stat(dir.File(folder).c_str(), &status), 0) << folder;
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    // A plain file in the folder's place, or as one of its parents, must raise an error.
    std::ofstream(dir.File("file")) << "x";
    EXPECT_THROW(TAppPaths("/opt", dir.File("file")).MakeDataDir(), EAppError);
    EXPECT_THROW(TAppPaths("/opt", dir.File("file/sub")).MakeDataDir(), EAppError);
}

}  // namespace
}  // namespace qvx::app::testing
