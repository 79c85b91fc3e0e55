// Whole-block chaining of the block-unit modes (0 CTS, 1 CBC, 4 ECB), shared by
// the generic cipher path and the ciphers' inlined fast paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qvx::chain {

template <int B>
inline void Xor(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    static_assert(B % 8 == 0, "block sizes are multiples of 8 bytes");
    for (int i = 0; i < B; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(dst + i, &x, 8);
    }
}

// Mode 0: C = E(P xor F), F = C xor F.  Mode 1: C = E(P xor F), F = C.
// Mode 4: C = E(P).  Source and dest may be the same buffer.
template <int B, class Encode>
void EncryptBlocks(uint8_t mode, uint8_t* f, const uint8_t* src, uint8_t* dst, size_t count,
                   Encode&& encode) {
    alignas(16) uint8_t t[B];
    switch (mode) {
        case 0:
            for (size_t k = 0; k < count; ++k, src += B, dst += B) {
                Xor<B>(t, src, f);
                encode(t);
                Xor<B>(f, f, t);
                std::memcpy(dst, t, B);
            }
            break;
        case 1:
            for (size_t k = 0; k < count; ++k, src += B, dst += B) {
                Xor<B>(t, src, f);
                encode(t);
                std::memcpy(f, t, B);
                std::memcpy(dst, t, B);
            }
            break;
        case 4:
            if (src != dst) std::memmove(dst, src, count * B);
            for (size_t k = 0; k < count; ++k, dst += B) encode(dst);
            break;
    }
}

// Mode 0: P = D(C) xor F, F = C xor F.  Mode 1: P = D(C) xor F, F = C.  Mode 4: P = D(C).
template <int B, class Decode>
void DecryptBlocks(uint8_t mode, uint8_t* f, const uint8_t* src, uint8_t* dst, size_t count,
                   Decode&& decode) {
    alignas(16) uint8_t c[B];
    alignas(16) uint8_t t[B];
    switch (mode) {
        case 0:
        case 1:
            for (size_t k = 0; k < count; ++k, src += B, dst += B) {
                std::memcpy(c, src, B);
                std::memcpy(t, c, B);
                decode(t);
                Xor<B>(dst, t, f);
                if (mode == 0)
                    Xor<B>(f, f, c);
                else
                    std::memcpy(f, c, B);
            }
            break;
        case 4:
            if (src != dst) std::memmove(dst, src, count * B);
            for (size_t k = 0; k < count; ++k, dst += B) decode(dst);
            break;
    }
}

}  // namespace qvx::chain
