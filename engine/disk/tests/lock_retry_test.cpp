/*
 * Counts the calls of a lock attempt to check that retrying ends at the first success or when the
 * count runs out, and that a count of zero or less makes no attempt.
 */
#include "engine/disk/lock_retry.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

TEST(LockRetry, AttemptsUpToTheCountAndStopsAtTheFirstSuccess) {
    const struct {
        int32_t retryCount;
        int succeedAt;  // 0 never
        bool result;
        // The counter is raised before the comparison, so succeedAt 0 never matches: {3, 0} fails
        // after three attempts, {3, 2} succeeds on the second.
        int attempts;
    } cases[] = {{0, 1, false, 0}, {-1, 1, false, 0}, {3, 0, false, 3}, {3, 2, true, 2}, {1, 1, true, 1}};
    for (const auto& c : cases) {
        int attempts = 0;
        const bool got = RetryLock(TQVXLockParams{c.retryCount, 0}, [&] {
            return ++attempts == c.succeedAt;
        });
        EXPECT_EQ(got, c.result) << c.retryCount << " " << c.succeedAt;
        EXPECT_EQ(attempts, c.attempts) << c.retryCount << " " << c.succeedAt;
    }
    uint8_t seen = 0;
    EXPECT_TRUE(RetryLockWithFlag(TQVXLockParams{2, 0}, 7, [&](uint8_t flag) {
        seen = flag;
        return true;
    }));
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(LockRetryDelay(25, 0, 10), 25u);
    EXPECT_EQ(LockRetryDelay(25, 9, 10), 25u);
    EXPECT_EQ(LockRetryDelay(-3, 0, 10), 0u);
}

}  // namespace
}  // namespace qvx
