// Random bytes in bulk for the filling of new encrypted pages: AES-256 in
// counter mode, keyed from the operating system, one generator per thread. The
// key is replaced by fresh output after every call (earlier output cannot be
// recomputed from the state) and taken anew from the operating system after
// every kReseedBytes and in a child process after fork. Where AES-NI is absent
// the operating system's generator is faster, and it serves instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

constexpr size_t kFillerReseedBytes = size_t{1} << 20;

void FillFillerRandom(void* buffer, size_t size);

}  // namespace qvx
