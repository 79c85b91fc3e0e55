/*
 * Computes CRC registers, scrambles, XORs, compares and byte-swaps buffers, and supplies a clock
 * seed, a test input and the processor family. UpdateCRC32 splits its input: if the processor has
 * carry-less multiplication and at least 64 bytes are given, the longest multiple of 16 bytes is
 * folded and zlib takes the rest. Both paths work on the same raw register, so a buffer may be fed
 * in pieces, each result being the next start value.
 */
#include "engine/cipher/checksums.h"

#include <array>
#include <cstddef>

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/os/clock.h"

namespace qvx {
namespace {

// Entry i is the register after byte i has been shifted out in eight steps; entry 1 runs through
// 0xA001, 0xF001 and 0xD801 to 0xC0C1.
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
    // Falls back to 4 where CPUID has no leaf 1. Otherwise the result is the base family from bits
    // 8 to 11, without the extended family, so it stays within 0 to 15.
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

// zlib's crc32 inverts the register on entry and on exit, so the raw
// register is the inversion of zlib's result from the inverted start value.
uint32_t TableCrc32(uint32_t crc, const uint8_t* data, size_t size) {
    return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, data, static_cast<uInt>(size)));
}

#if defined(__x86_64__)
// The register after size bytes (a multiple of 16, at least 64) by carry-less
// multiplication: four 16-byte lanes are folded forward 64 bytes at a time,
// then into one lane, then reduced to 32 bits (Barrett). The constants are
// powers of x modulo the reflected polynomial.
#define QVX_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

QVX_CLMUL_TARGET inline __m128i Load16(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The lane moved forward by the distance k stands for, plus the next lane.
QVX_CLMUL_TARGET inline __m128i Fold16(__m128i lane, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

QVX_CLMUL_TARGET uint32_t FoldedCrc32(uint32_t crc, const uint8_t* p, size_t size) {
    // The start register goes into the first four bytes, which is how a running CRC enters the
    // folding. All four lanes are loaded up front, hence the 64-byte minimum. Of 192 bytes, 128
    // remain and the first loop runs twice; of 96, only the 16-byte loop runs, twice.
    __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load16(p + 16);
    __m128i x3 = Load16(p + 32);
    __m128i x4 = Load16(p + 48);
    p += 64;
    size -= 64;
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    while (size >= 64) {
        x1 = Fold16(x1, k1k2, Load16(p));
        x2 = Fold16(x2, k1k2, Load16(p + 16));
        x3 = Fold16(x3, k1k2, Load16(p + 32));
        x4 = Fold16(x4, k1k2, Load16(p + 48));
        p += 64;
        size -= 64;
    }
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    // The lanes lie 16 bytes apart, so x1 moves forward one lane at a time and must take in x2, x3
    // and x4 in stream order.
    x1 = Fold16(x1, k3k4, x2);
    x1 = Fold16(x1, k3k4, x3);
    x1 = Fold16(x1, k3k4, x4);
    while (size >= 16) {
        x1 = Fold16(x1, k3k4, Load16(p));
        p += 16;
        size -= 16;
    }
    // 128 -> 64 bits, then 64 -> 32 bits, each adding 32 zero bits.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00),
                       _mm_srli_si128(x1, 4));
    // The low half is the polynomial 0xEDB88320 shifted left once with its lowest bit set, the
    // high half the Barrett quotient factor. The first product uses the high half and the second
    // the low one; the result ends up in the second 32-bit word.
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(t, x1), 1));
}

#undef QVX_CLMUL_TARGET

bool HasCarrylessMultiply() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}
#endif

}  // namespace

uint32_t UpdateCRC32(uint32_t crc, const void* data, int32_t size) {
    if (!data || size <= 0) return crc;
    auto* p = static_cast<const uint8_t*>(data);
    size_t n = static_cast<size_t>(size);
#if defined(__x86_64__)
    if (n >= 64 && HasCarrylessMultiply()) {
        // 100 bytes give 96 to fold and leave 4 for TableCrc32.
        const size_t folded = n & ~size_t{15};
        crc = FoldedCrc32(crc, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    return n > 0 ? TableCrc32(crc, p, n) : crc;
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
        // The old byte is mixed in before the multiplication, so an output byte depends on the
        // seed and the contents up to that point. With seed 0 and two zero bytes the state goes to
        // 1, then 0x08088406, and the bytes become 0x00 and 0x08.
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
    // Each position is read before it is written, so dest may be a or b itself; the feedback
    // updates in TCipher rely on this.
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
