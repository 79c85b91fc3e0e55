#pragma once

#include <cstdint>

namespace qvx {

// Bytes of physical memory available to new allocations (MemAvailable).
int64_t AvailablePhysicalMemory();

}  // namespace qvx
