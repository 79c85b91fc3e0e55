#include "engine/cipher/checksums.h"

#include <array>
#include <cstddef>

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/os/clock.h"

namespace qvx {
namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc16Table = MakeCrc16Table();

int32_t DetectCpuGeneration() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 4;
    return static_cast<int32_t>((eax >> 8) & 0xF);
#else
    return 6;
#endif
}

const uint8_t kTestInput[kLibraryTestInputSize] = {
    0x30, 0x44, 0xED, 0x6E, 0x45, 0xA4, 0x96, 0xF5, 0xF6, 0x35, 0xA2, 0xEB, 0x3D, 0x1A, 0x5D, 0xD6,
    0xCB, 0x1D, 0x09, 0x82, 0x2D, 0xBD, 0xF5, 0x60, 0xC2, 0xB8, 0x58, 0xA1, 0x91, 0xF9, 0x81, 0xB1};

const int32_t cpuGeneration = DetectCpuGeneration();

}  // namespace

// zlib's crc32 inverts the register on entry and on exit, so the raw
// register is the inversion of zlib's result from the inverted start value.
uint32_t UpdateCRC32(uint32_t crc, const void* data, int32_t size) {
    if (!data || size <= 0) return crc;
    const uLong zlibStart = ~crc & 0xFFFFFFFFu;
    return ~static_cast<uint32_t>(crc32(zlibStart, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

uint16_t UpdateCRC16(uint16_t crc, const void* data, int32_t size) {
    if (!data || size <= 0) return crc;
    auto* p = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < size; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

uint32_t LcgScrambleBuffer(uint32_t seed, void* buffer, int32_t size) {
    if (!buffer || size <= 0) return seed;
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t s = seed;
    for (int32_t i = 0; i < size; ++i) {
        s = ((s ^ p[i]) * 134775813u) + 1u;
        p[i] = static_cast<uint8_t>(s >> 24);
    }
    return s;
}

uint32_t ClockSeed() {
    uint64_t counter = static_cast<uint64_t>(QueryPerformanceCounter());
    return UtcMillisecondsOfDay() ^ static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32);
}

void XorBytes(const void* a, const void* b, int32_t size, void* dest) {
    auto* pa = static_cast<const uint8_t*>(a);
    auto* pb = static_cast<const uint8_t*>(b);
    auto* pd = static_cast<uint8_t*>(dest);
    for (int32_t i = 0; i < size; ++i) pd[i] = pa[i] ^ pb[i];
}

int32_t CompareBytes(const void* a, const void* b, int32_t size) {
    auto* pa = static_cast<const uint8_t*>(a);
    auto* pb = static_cast<const uint8_t*>(b);
    for (int32_t i = 0; i < size; ++i)
        if (pa[i] != pb[i]) return int32_t(pa[i]) - int32_t(pb[i]);
    return 0;
}

void ByteSwapWords(const uint32_t* source, uint32_t* dest, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) dest[i] = ByteSwap32(source[i]);
}

const uint8_t* LibraryTestInput() { return kTestInput; }

int32_t CpuGeneration() { return cpuGeneration; }

}  // namespace qvx
