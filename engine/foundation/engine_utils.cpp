/*
 * Reads the platform tick counter and builds names from random, tick and thread values.
 */
#include "engine/foundation/engine_utils.h"

#include "platform/os/clock.h"
#include "platform/os/system_random.h"

namespace qvx {

uint32_t GetCurrentTickCount() {
    return GetTickCount();
}

std::string MakeUniqueName(std::string_view prefix) {
    const uint32_t random = SystemRandom32() % 2147483647u;  // 0 to 2147483646
    const uint32_t mixed = random ^ GetCurrentTickCount();
    std::string name(prefix);
    name += std::to_string(mixed);
    // The dash keeps the numbers apart: 12 and 3 give 12-3, not 123.
    name += '-';
    name += std::to_string(GetCurrentThreadId());
    return name;
}

}  // namespace qvx
