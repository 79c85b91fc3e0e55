// Two instances of the program on one data folder, each a real process with
// its own data module: both may make the database at the first start, each
// sees what the other saved once it refreshes or reopens a table, and a row
// the other is editing is refused with the engine's lock message.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/core/tests/app_instance.h"
#include "platform/os/testing/temp_dir.h"

namespace qvx::app::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class TwoInstancesTest : public ::testing::Test {
  protected:
    std::string DataDir() const { return dir_.File("data"); }
    // Two instances started one after the other (the first makes the file).
    void StartBoth() {
        first_ = std::make_unique<AppInstance>(DataDir());
        ASSERT_THAT(first_->Started(), StartsWith("R "));
        second_ = std::make_unique<AppInstance>(DataDir());
        ASSERT_THAT(second_->Started(), StartsWith("R "));
    }
    void QuitBoth() {
        first_->Quit();
        second_->Quit();
    }

    qvx::testing::TTempDir dir_;
    std::unique_ptr<AppInstance> first_, second_;
};

TEST_F(TwoInstancesTest, BothStartOnANewFolderAndShareOneDatabase) {
    AppInstance first(DataDir()), second(DataDir());
    const std::string a = first.Started(), b = second.Started();
    ASSERT_THAT(a, StartsWith("R ")) << a;
    ASSERT_THAT(b, StartsWith("R ")) << b;
    EXPECT_EQ((a == "R 1") + (b == "R 1"), 1) << "one of them made the file: " << a << ", " << b;
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DataDir()))
        entries += entry.path().filename() != "Velkaro.kvb-journal";
    EXPECT_EQ(entries, 1) << "only the database, no file made under a temporary name";

    EXPECT_EQ(first.Value("add-athlete BERG Cid"), "1");
    EXPECT_EQ(second.Value("count Athletes"), "1") << "seen after a refresh";
    EXPECT_EQ(second.Value("add-athlete AALTO Ann"), "2");
    EXPECT_EQ(first.Value("reopen Athletes"), "1");
    EXPECT_EQ(first.Value("count Athletes"), "2");
    EXPECT_EQ(first.Value("count Games"), "13") << "the starting rows were added once";
    first.Quit();
    second.Quit();
}

TEST_F(TwoInstancesTest, ARowTheOtherInstanceEditsIsRefusedWithTheLockMessage) {
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    AppInstance& first = *first_;
    AppInstance& second = *second_;
    ASSERT_EQ(first.Value("add-athlete BERG Cid"), "1");

    EXPECT_EQ(first.Value("edit-athlete 1"), "1");
    const std::string refused = second.Ask("edit-athlete 1");
    EXPECT_THAT(refused, StartsWith("E "));
    EXPECT_THAT(refused, HasSubstr("cannot lock record"));
    std::cout << "refused edit: " << refused << "\n";

    EXPECT_EQ(first.Value("rename-athlete BERGE"), "1");
    EXPECT_EQ(second.Value("edit-athlete 1"), "1") << "free once the other has posted";
    EXPECT_EQ(second.Value("rename-athlete BERGEN"), "1");
    EXPECT_EQ(first.Value("cancel-athlete"), "1");
    QuitBoth();
}

// The athlete report empties its scratch table (an exclusive lock) while the
// other instance's report window holds the table open: the action is refused
// after the data module's short wait, where the engine's default budget
// would have frozen the window for more than five minutes.
TEST_F(TwoInstancesTest, AnActionWaitingForTheOtherInstancesTableIsRefusedWithinSeconds) {
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    AppInstance& first = *first_;
    AppInstance& second = *second_;
    EXPECT_EQ(first.Value("open-scratch"), "1");
    const auto start = std::chrono::steady_clock::now();
    const std::string refused = second.Ask("empty-scratch");
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_THAT(refused, StartsWith("E "));
    EXPECT_THAT(refused, HasSubstr("cannot lock table in 'X' mode"));
    std::cout << "refused table: " << refused << "\n";
    // A deadline far beyond the 4 s budget and far below the old five minutes.
    EXPECT_LT(waited.count(), 90);

    EXPECT_EQ(first.Value("close-scratch"), "1");
    EXPECT_EQ(second.Value("empty-scratch"), "1") << "done once the other lets go";
    QuitBoth();
}

}  // namespace
}  // namespace qvx::app::testing
