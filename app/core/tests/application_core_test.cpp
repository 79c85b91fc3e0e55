// The program's start as the windows drive it, from the command line to the
// main window shown.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "app/core/app_error.h"
#include "app/core/application_core.h"
#include "app/core/data_module.h"
#include "engine/access/engine_start.h"
#include "engine/access/table_component.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app::testing {
namespace {

// These tests drive TApplicationCore through a whole start: the command line starts the engine,
// then come the data module, the main window with its database, and the settings when the window
// is shown. The calls must come in that order, and the core's lifetime bounds the engine's. The
// second block starts again on the folder the first one left.
TEST(ApplicationCoreTest, StartsFromTheCommandLineToTheShownMainWindow) {
    qvx::testing::TTempDir dir;
    const std::string passwordFile = dir.File("password");
    std::ofstream(passwordFile) << "long horse\n";
    ::chmod(passwordFile.c_str(), 0600);
    const std::string dataDir = dir.File("results");
    {
        auto core = TApplicationCore::FromCommandLine(
            {"--data-dir", dataDir, "--password-file", passwordFile});
        EXPECT_TRUE(EngineStarted());
        EXPECT_EQ(core->Paths().DataDir(), dataDir);
        TDataMDL& module = core->CreateDataModule();
        // A core holds one data module; a second request throws and leaves the first usable.
        EXPECT_THROW(core->CreateDataModule(), std::logic_error);
        const TStartupOutcome outcome = core->CreateMainWindow();
        EXPECT_TRUE(outcome.Succeeded()) << outcome.Error;
        EXPECT_TRUE(outcome.CreatedDatabase);
        EXPECT_TRUE(module.Athletes().Active());
        // Changed before the window is shown, so that the defaults found afterwards must have been
        // set by ShowMainWindow.
        core->LiveSettings().Choices.NameAppearance = TNameAppearance::FirstLast;
        core->ShowMainWindow();
        EXPECT_EQ(core->LiveSettings().Choices, TDisplayChoices{}) << "a new Settings.ini";

        // The password went with the connect: connecting again finds none.
        module.Disconnect();
        const TStartupOutcome again = core->CreateMainWindow();
        EXPECT_THAT(again.Error, ::testing::HasSubstr("Native error"));
    }
    // Destroying the core at the end of the block has stopped the engine, so the next start begins
    // afresh.
    EXPECT_FALSE(EngineStarted());
    {
        auto core = TApplicationCore::FromCommandLine(
            {"--data-dir=" + dataDir, "meeting-format.txt", "--password-file=" + passwordFile});
        EXPECT_EQ(core->CommandLineFile(), "meeting-format.txt") << "the format editor's file";
        core->CreateDataModule();
        const TStartupOutcome outcome = core->CreateMainWindow();
        EXPECT_TRUE(outcome.Succeeded()) << outcome.Error;
        // The database made by the first start is opened with the same password, not created
        // again.
        EXPECT_FALSE(outcome.CreatedDatabase);
    }
}

TEST(ApplicationCoreTest, AWrongCommandLineOrAnOpenPasswordFileStopsTheStart) {
    qvx::testing::TTempDir dir;
    EXPECT_THROW(TApplicationCore::FromCommandLine({"--colour"}), EAppError);
    const std::string passwordFile = dir.File("password");
    std::ofstream(passwordFile) << "long horse\n";
    ::chmod(passwordFile.c_str(), 0644);
    // Mode 0644 lets group and others read the password file, which is enough to refuse it.
    EXPECT_THROW(TApplicationCore::FromCommandLine({"--password-file", passwordFile}), EAppError);
    // Neither failed start may leave the engine running.
    EXPECT_FALSE(EngineStarted());
}

}  // namespace
}  // namespace qvx::app::testing
