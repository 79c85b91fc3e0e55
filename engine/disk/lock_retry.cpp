/*
 * Turns one non-waiting lock attempt into a bounded loop of tries and sleeps; the form without a
 * flag wraps its callable and runs through the same loop, so both share one timing.
 */
#include "engine/disk/lock_retry.h"

#include "platform/os/clock.h"

namespace qvx {

uint32_t LockRetryDelay(int32_t delay, int32_t attempt, int32_t retryCount) {
    return delay > 0 ? static_cast<uint32_t>(delay) : 0;
}

bool RetryLockWithFlag(const TQVXLockParams& params, uint8_t flag,
                       const std::function<bool(uint8_t)>& attempt) {
    for (int32_t i = 0; i < params.RetryCount; ++i) {
        if (attempt(flag)) return true;
        // With RetryCount 3 and Delay 50, three failures sleep 150 ms in total before the answer
        // false.
        const uint32_t ms = LockRetryDelay(params.Delay, i, params.RetryCount);
        if (ms > 0) Sleep(ms);
    }
    return false;
}

bool RetryLock(const TQVXLockParams& params, const std::function<bool()>& attempt) {
    return RetryLockWithFlag(params, 0, [&](uint8_t) { return attempt(); });
}

}  // namespace qvx
