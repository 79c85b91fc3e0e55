/*
 * Checks the checksum and byte helpers against fixed values and, for CRC-32, against two
 * independent references. The CRC functions are tested as raw registers: the caller passes the
 * start value and does any inversion, so a result can be fed back in as the next start. The
 * reference functions below follow the same convention, which lets the random test compare the
 * results directly.
 */
#include "engine/cipher/checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace qvx {
namespace {

// zlib's crc32 inverts on entry and exit; the raw register is the inversion of it.
uint32_t ZlibRawCrc32(uint32_t start, const uint8_t* p, size_t n) {
    // A raw start of 0 is passed to zlib as 0xFFFFFFFF, which its own inversion turns back into 0.
    return ~static_cast<uint32_t>(crc32(~start & 0xFFFFFFFFu, p, static_cast<uInt>(n)));
}

// The register defined bit by bit (reflected polynomial 0xEDB88320), written
// independently of any table or library.
uint32_t BitwiseRawCrc32(uint32_t reg, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // XORing a byte into the low end and shifting right eight times handles its lowest bit
        // first, as the reflected form requires.
        reg ^= p[i];
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

TEST(CRC32, KnownValues) {
    EXPECT_EQ(0xCA6598D0u, UpdateCRC32(0, "abc", 3));
    // Starting from all ones and inverting the result gives the common CRC-32; 0xCBF43926 is its
    // published check value for "123456789".
    EXPECT_EQ(0x352441C2u, ~UpdateCRC32(0xFFFFFFFFu, "abc", 3));
    EXPECT_EQ(0xCBF43926u, ~UpdateCRC32(0xFFFFFFFFu, "123456789", 9));
    // Zero length, negative length and a null buffer must each hand the start value back
    // unchanged.
    EXPECT_EQ(0x1234u, UpdateCRC32(0x1234, "abc", 0));
    EXPECT_EQ(0x1234u, UpdateCRC32(0x1234, "abc", -1));
    EXPECT_EQ(0x1234u, UpdateCRC32(0x1234, nullptr, 3));
}

TEST(CRC32, MatchesZlibAndTheBitwiseRegisterOverRandomBuffersAndStartValues) {
    // The fixed seed repeats the same buffers on each run, so a failure can be reproduced from the
    // printed n and start.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        size_t n = rng() % 9000;  // past the 64-byte blocks and a page too
        // The 8 spare bytes leave room for an offset of up to 7, and keep the pointer non-null
        // when n is 0.
        std::vector<uint8_t> buf(n + 8);
        for (auto& b : buf) b = static_cast<uint8_t>(rng());
        size_t offset = rng() % 8;  // unaligned starts too
        uint32_t start = round % 3 == 0 ? 0 : rng();
        const uint32_t crc = UpdateCRC32(start, buf.data() + offset, static_cast<int32_t>(n));
        EXPECT_EQ(ZlibRawCrc32(start, buf.data() + offset, n), crc) << "n=" << n << " start=" << start;
        EXPECT_EQ(BitwiseRawCrc32(start, buf.data() + offset, n), crc) << "n=" << n << " start=" << start;
    }
}

TEST(CRC16, KnownValues) {
    // 0xBB3D is the usual check value of the reflected CRC-16 that starts at 0 and is not
    // inverted.
    EXPECT_EQ(0xBB3D, UpdateCRC16(0, "123456789", 9));
    EXPECT_EQ(0x55, UpdateCRC16(0x55, "1", 0));
    EXPECT_EQ(0x55, UpdateCRC16(0x55, nullptr, 5));
}

TEST(LcgScramble, KnownValues) {
    uint8_t zero[4] = {};
    // The buffer is rewritten in place and the new seed returned; here its top byte, 0x33, is also
    // the last byte written.
    EXPECT_EQ(0x33DC589Cu, LcgScrambleBuffer(0, zero, 4));
    const uint8_t expect[4] = {0x00, 0x08, 0xDC, 0x33};
    EXPECT_EQ(0, std::memcmp(expect, zero, 4));
    uint8_t untouched[2] = {7, 9};
    EXPECT_EQ(42u, LcgScrambleBuffer(42, untouched, 0));
    EXPECT_EQ(7, untouched[0]);
    // The old contents steer the sequence.
    uint8_t a[3] = {1, 2, 3}, b[3] = {1, 2, 4};
    // The inputs differ only in their third byte, so the second output byte must still agree and
    // the third must not.
    LcgScrambleBuffer(5, a, 3);
    LcgScrambleBuffer(5, b, 3);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_NE(a[2], b[2]);
}

TEST(ByteUtilities, XorCompareRotateSwap) {
    uint8_t a[7] = {1, 2, 3, 4, 5, 6, 7};
    const uint8_t b[7] = {7, 6, 5, 4, 3, 2, 1};
    // The destination is also the first source, so this covers working in place; 1 ^ 7 = 6 comes
    // first.
    XorBytes(a, b, 7, a);
    const uint8_t x[7] = {6, 4, 6, 0, 6, 4, 6};
    EXPECT_EQ(0, CompareBytes(a, x, 7));
    EXPECT_EQ(0, CompareBytes("ab", "zz", 0));
    EXPECT_EQ(-1, CompareBytes("ab", "ac", 2));
    // The result is the difference of the bytes taken as unsigned, 254; signed characters would
    // give -2.
    EXPECT_EQ(0xFF - 0x01, CompareBytes("\xFF", "\x01", 1));
    EXPECT_EQ(0x00000003u, RotateLeft32(0x80000001u, 1));
    // Rotation counts work modulo 32: 33 acts as 1, and 32 below changes nothing.
    EXPECT_EQ(0x80000001u, RotateRight32(0x00000003u, 33));
    EXPECT_EQ(0x12345678u, RotateLeft32(0x12345678u, 32));
    EXPECT_EQ(0x78563412u, ByteSwap32(0x12345678u));
    uint32_t words[3] = {0x01020304u, 0xA0B0C0D0u, 0x11223344u};
    // The count is in words, not bytes, and source and destination may be the same array.
    ByteSwapWords(words, words, 3);
    EXPECT_EQ(0x04030201u, words[0]);
    EXPECT_EQ(0x44332211u, words[2]);
}

// The virtual destructor makes the type polymorphic, so a Base pointer still leads to the object's
// real class.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Other : Base {};

TEST(ByteUtilities, IsObjectOfAndStartUpValues) {
    Derived d;
    Other o;
    EXPECT_TRUE((IsObjectOf<Derived>(static_cast<Base*>(&d))));
    EXPECT_TRUE((IsObjectOf<Base>(static_cast<Base*>(&d))));
    // A sibling class and a null pointer must both give false rather than fail.
    EXPECT_FALSE((IsObjectOf<Derived>(static_cast<Base*>(&o))));
    EXPECT_FALSE((IsObjectOf<Derived>(static_cast<Base*>(nullptr))));
    // Depends on the machine running the test, so only a lower bound is checked.
    EXPECT_GE(CpuGeneration(), 3);
    EXPECT_NE(nullptr, LibraryTestInput());
}

}  // namespace
}  // namespace qvx
