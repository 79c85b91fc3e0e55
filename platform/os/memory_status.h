#pragma once

#include <cstdint>

namespace qvx {

// Bytes of physical memory available to new allocations (MemAvailable).
int64_t AvailablePhysicalMemory();

// Hands the heap's free memory back to the system (malloc_trim): the C
// library keeps freed small blocks for later allocations, so after a large
// release the process would otherwise stay as large as before it.
void ReturnFreedMemoryToSystem();

}  // namespace qvx
