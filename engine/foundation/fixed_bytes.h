// Copies of a fixed-size field value's bytes between a record buffer, a
// stored image and a caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace qvx {

// The usual widths as fixed-size copies, which need no library call; any
// other size by length.
inline void CopyFixedBytes(void* to, const void* from, int32_t size) {
    switch (size) {
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            std::memcpy(to, from, static_cast<size_t>(size));
            break;
    }
}

}  // namespace qvx
