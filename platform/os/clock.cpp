/*
 * Turns system clock readings into plain integers, keeping no state between calls; ticks and the
 * counter use the monotonic clock, which setting the system time does not move.
 */
#include "platform/os/clock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace qvx {

uint32_t GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast drops the high bits, so ages must be taken by unsigned subtraction: from 4294967290
    // to 4 is 10 ms.
    return static_cast<uint32_t>(ms);
}

uint32_t GetCoarseTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t milliseconds) {
    timespec req{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends the wait early with the time left written to req, so the loop sleeps only the
    // remainder.
    while (nanosleep(&req, &req) == -1 && errno == EINTR) {
    }
}

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(::gettid()); }

int64_t QueryPerformanceCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

uint32_t UtcMillisecondsOfDay() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t ms = (static_cast<uint64_t>(ts.tv_sec) % 86400u) * 1000u +
                  static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

}  // namespace qvx
