// Table-driven CRCs and the library's small byte utilities.
#pragma once

#include <cstdint>

namespace qvx {

// Reflected CRC-32 (polynomial 0xEDB88320) register after the bytes, with no
// inversion inside: callers choose the start value and any final inversion.
uint32_t UpdateCRC32(uint32_t start, const void* data, int32_t size);
// CRC-16/ARC (polynomial 0x8005, reflected 0xA001) register, same shape.
uint16_t UpdateCRC16(uint16_t start, const void* data, int32_t size);

// Rewrites every byte from a linear congruential state steered by the old
// contents; returns the final state.
uint32_t LcgScrambleBuffer(uint32_t seed, void* buffer, int32_t size);

// Seed from the UTC time of day in milliseconds and the high-resolution counter.
uint32_t ClockSeed();

void XorBytes(const void* a, const void* b, int32_t size, void* dest);
// 0 when equal, else a[k] - b[k] (unsigned) of the first unequal bytes.
int32_t CompareBytes(const void* a, const void* b, int32_t size);

inline uint32_t RotateLeft32(uint32_t v, uint8_t count) {
    count &= 31;
    return count ? (v << count) | (v >> (32 - count)) : v;
}
inline uint32_t RotateRight32(uint32_t v, uint8_t count) {
    count &= 31;
    return count ? (v >> count) | (v << (32 - count)) : v;
}
inline uint32_t ByteSwap32(uint32_t v) { return __builtin_bswap32(v); }
// Dest[i] = ByteSwap32(Source[i]), from the last word down, so Dest may be Source.
void ByteSwapWords(const uint32_t* source, uint32_t* dest, int32_t count);

// True when the reference denotes an object of the class or of a descendant.
template <class Class, class Base>
bool IsObjectOf(const Base* reference) {
    return reference != nullptr && dynamic_cast<const Class*>(reference) != nullptr;
}

// The library's fixed 32-byte known-answer input.
const uint8_t* LibraryTestInput();
constexpr int kLibraryTestInputSize = 32;

// Processor generation recorded at start-up: the CPU family number on this
// platform (the alignment-check and identification flags always exist here).
int32_t CpuGeneration();

}  // namespace qvx
