// Small routines the storage layers share: bits in a byte buffer (null bitmaps
// of record buffers), tick-count differences across the counter's wrap, and
// names that must not clash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// Bit (n mod 8) of byte (n div 8), least significant bit first.
inline bool GetBitInBuffer(int64_t bitNo, const void* buffer) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return (bytes[bitNo >> 3] >> (bitNo & 7)) & 1;
}

inline void SetBitInBuffer(bool value, int64_t bitNo, void* buffer) {
    auto* byte = static_cast<uint8_t*>(buffer) + (bitNo >> 3);
    const auto mask = static_cast<uint8_t>(1u << (bitNo & 7));
    *byte = value ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
}

// The platform's millisecond tick count (wraps at 2^32).
uint32_t GetCurrentTickCount();

// Milliseconds from start to current, allowing one wrap of the counter.
constexpr uint32_t TickCountDiff(uint32_t currentTick, uint32_t startTick) {
    return currentTick >= startTick ? currentTick - startTick
                                    : (4294967295u - startTick) + 1u + currentTick;
}

// prefix + decimal (random 0..2147483646 XOR tick count, unsigned 32-bit)
// + "-" + decimal thread ID.
std::string MakeUniqueName(std::string_view prefix);

}  // namespace qvx
