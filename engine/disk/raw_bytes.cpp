#include "engine/disk/raw_bytes.h"

#include <cstring>

namespace qvx {

namespace {

// Equal blocks are skipped with memcmp (vectorised by the C library), large
// ones first; the first differing small block is then searched eight bytes a
// step.
constexpr int64_t kLargeBlock = 512;
constexpr int64_t kBlock = 64;

}  // namespace

int64_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, int64_t n) {
    int64_t i = 0;
    while (i + kLargeBlock <= n && std::memcmp(a + i, b + i, kLargeBlock) == 0) i += kLargeBlock;
    while (i + kBlock <= n && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
    for (uint64_t x, y; i + 8 <= n; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

int64_t CommonSuffixLength(const uint8_t* a, const uint8_t* b, int64_t n) {
    int64_t i = 0;
    while (i + kLargeBlock <= n &&
           std::memcmp(a + n - i - kLargeBlock, b + n - i - kLargeBlock, kLargeBlock) == 0)
        i += kLargeBlock;
    while (i + kBlock <= n && std::memcmp(a + n - i - kBlock, b + n - i - kBlock, kBlock) == 0)
        i += kBlock;
    for (uint64_t x, y; i + 8 <= n; i += 8) {
        std::memcpy(&x, a + n - i - 8, 8);
        std::memcpy(&y, b + n - i - 8, 8);
        if (x != y) break;
    }
    while (i < n && a[n - i - 1] == b[n - i - 1]) ++i;
    return i;
}

}  // namespace qvx
