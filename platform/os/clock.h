// Clocks and threads as the engine expects them from the platform.
#pragma once

#include <cstdint>

namespace qvx {

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t GetTickCount();
// The same clock as the system last updated it (a few milliseconds behind at
// most), read without asking the clock hardware: for frequent checks of
// ages far longer than that.
uint32_t GetCoarseTickCount();
// Sleeps for the given milliseconds.
void Sleep(uint32_t milliseconds);
// The calling thread's id.
uint32_t GetCurrentThreadId();
// A high-resolution counter (nanoseconds of the monotonic clock).
int64_t QueryPerformanceCounter();
// Milliseconds since midnight, UTC.
uint32_t UtcMillisecondsOfDay();

}  // namespace qvx
