// Random bytes from the operating system, for keys, key-check blocks and fills.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

void FillSystemRandom(void* buffer, size_t size);
uint32_t SystemRandom32();

}  // namespace qvx
