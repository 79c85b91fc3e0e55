/*
 * Tries the child process wrapper on system programs: one that echoes lines until it is killed,
 * one that exits with a chosen status, and a path that does not exist.
 */
#include "platform/os/testing/child_process.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using testing::kAnswerTimeoutMs;
using testing::TChildProcess;

TEST(ChildProcess, AnswersLinesTimesOutAndIsKilled) {
    TChildProcess cat("/bin/cat", {});
    EXPECT_EQ("hello", cat.Ask("hello"));
    cat.Send("one");
    cat.Send("two");
    EXPECT_EQ("one", cat.ReadLine(kAnswerTimeoutMs));
    EXPECT_EQ("two", cat.ReadLine(kAnswerTimeoutMs));
    EXPECT_FALSE(cat.ReadLine(30).has_value());  // nothing more: a timeout
    EXPECT_FALSE(cat.Wait(30).has_value());      // still running
    cat.Kill();
    EXPECT_TRUE(cat.WasKilled());
    EXPECT_FALSE(cat.Running());
    EXPECT_FALSE(cat.ReadLine(1000).has_value());
    // Tells the missing line above apart from a timeout: the output has ended.
    EXPECT_TRUE(cat.AtEnd());
    EXPECT_THROW(cat.Send("late"), std::runtime_error);
}

TEST(ChildProcess, ReportsExitStatusAndAMissingProgram) {
    TChildProcess shell("/bin/sh", {"-c", "echo ready; exit 3"});
    EXPECT_EQ("ready", shell.ReadLine(kAnswerTimeoutMs));
    const std::optional<int> status = shell.Wait(kAnswerTimeoutMs);
    ASSERT_TRUE(status.has_value());
    // The status is in the raw form of waitpid, so the W macros must take it apart.
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(3, WEXITSTATUS(*status));
    EXPECT_FALSE(shell.ExitedCleanly());

    EXPECT_THROW(TChildProcess("/nonexistent/helper", {}), std::runtime_error);
}

}  // namespace
}  // namespace qvx
