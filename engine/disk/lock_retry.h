// Retrying of non-waiting locks: the operating system never waits for a
// byte-range lock, the engine tries again after a fixed sleep.
#pragma once

#include <cstdint>
#include <functional>

namespace qvx {

struct TQVXLockParams {
    int32_t RetryCount = 0;
    int32_t Delay = 0;  // milliseconds
};

// Up to RetryCount attempts; true at the first one that succeeds. Every
// failed attempt, the last one included, is followed by a sleep of
// LockRetryDelay. RetryCount <= 0 makes no attempt and answers false.
bool RetryLock(const TQVXLockParams& params, const std::function<bool()>& attempt);
bool RetryLockWithFlag(const TQVXLockParams& params, uint8_t flag,
                       const std::function<bool(uint8_t)>& attempt);
// The sleep after a failed attempt: always Delay (none when negative).
uint32_t LockRetryDelay(int32_t delay, int32_t attempt, int32_t retryCount);

}  // namespace qvx
