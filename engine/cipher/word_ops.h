// The 32-bit word operations the block ciphers share: rotations and
// big-endian loads and stores of unaligned bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace qvx {

// n in 1..31.
constexpr uint32_t Rotl(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}
constexpr uint32_t Rotr(uint32_t v, int n) {
    return (v >> n) | (v << (32 - n));
}

inline uint32_t LoadBE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline void StoreBE(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

}  // namespace qvx
