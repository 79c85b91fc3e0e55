// MD4, MD5, SHA, SHA-1 and RIPEMD-128/160/256/320 over the shared MD4 framing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/cipher/checksums.h"
#include "engine/cipher/hash_family.h"
#include "platform/os/little_endian.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

// Needs n from 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rol(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

void LoadLE(uint32_t* x, const uint8_t* block) {
    for (int i = 0; i < 16; ++i) x[i] = le::GetU32(block + 4 * i);
}

}  // namespace

// Each size is the number of chaining words that carry the result times four, for example five
// words for the 20 bytes of SHA-1.
const THashClass THash_MD4::kClass{"THash_MD4", 16, &NewHashOf<THash_MD4>};
const THashClass THash_MD5::kClass{"THash_MD5", 16, &NewHashOf<THash_MD5>};
const THashClass THash_SHA::kClass{"THash_SHA", 20, &NewHashOf<THash_SHA>};
const THashClass THash_SHA1::kClass{"THash_SHA1", 20, &NewHashOf<THash_SHA1>};
const THashClass THash_RipeMD128::kClass{"THash_RipeMD128", 16, &NewHashOf<THash_RipeMD128>};
const THashClass THash_RipeMD160::kClass{"THash_RipeMD160", 20, &NewHashOf<THash_RipeMD160>};
const THashClass THash_RipeMD256::kClass{"THash_RipeMD256", 32, &NewHashOf<THash_RipeMD256>};
const THashClass THash_RipeMD320::kClass{"THash_RipeMD320", 40, &NewHashOf<THash_RipeMD320>};

// ---- framing

THash_MD4::~THash_MD4() {
    // The state and the buffer may stem from secret input such as a password, so both are cleared.
    SecureZero(digestWords_, sizeof digestWords_);
    SecureZero(block_, sizeof block_);
}

void THash_MD4::Reset() {
    // One table serves the whole family: MD4, MD5 and RIPEMD-128 use the first four words, SHA and
    // RIPEMD-160 the first five, and RIPEMD-320 all ten.
    static constexpr uint32_t kInit[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                           0xC3D2E1F0, 0x76543210, 0xFEDCBA98, 0x89ABCDEF,
                                           0x01234567, 0x3C2D1E0F};
    std::memset(block_, 0, sizeof block_);
    std::copy_n(kInit, 10, digestWords_);
    // Comes after the common values, which it may replace, and before the protection, so that a
    // TMAC mixes its password digest into the final start state.
    StartWords();
    byteCount_ = 0;
    ApplyProtection(true);
}

void THash_MD4::Update(const void* data, int32_t size) {
    if (size <= 0 || !data) return;
    auto* p = static_cast<const uint8_t*>(data);
    // Bytes already waiting in block_; it has to be read before the count is advanced.
    int32_t used = static_cast<int32_t>(byteCount_ & 63);
    byteCount_ += static_cast<uint64_t>(size);
    if (used > 0) {
        // Tops up the waiting block first. With 60 bytes waiting and 100 new ones, 4 complete the
        // block, 64 are hashed in place and 32 are kept.
        int32_t n = std::min(64 - used, size);
        std::memcpy(block_ + used, p, static_cast<size_t>(n));
        p += n;
        size -= n;
        // Still not a full block: the new bytes are stored and nothing may be hashed yet.
        if (used + n < 64) return;
        TransformBlock(block_);
    }
    for (; size >= 64; size -= 64, p += 64) TransformBlock(p);
    // Between 0 and 63 bytes are left, which always fit at the start of block_.
    std::memcpy(block_, p, static_cast<size_t>(size));
}

void THash_MD4::Finish() {
    // The padding records the message length in bits, taken before any padding is added.
    uint64_t bits = byteCount_ * 8;
    int32_t used = static_cast<int32_t>(byteCount_ & 63);
    // At most 63 bytes are waiting, so the marker byte always fits.
    block_[used++] = 0x80;
    std::memset(block_ + used, 0, static_cast<size_t>(64 - used));
    // The length takes the last 8 bytes. With 55 message bytes the marker makes 56 and exactly 8
    // remain, so one block is enough; with 56 only 7 remain, and the length moves to a block of
    // its own.
    if (64 - used < 8) {
        TransformBlock(block_);
        std::memset(block_, 0, sizeof block_);
    }
    // PutU64 writes the low byte first, so swapping beforehand gives the high-byte-first length
    // that SHA expects.
    if (BigEndianLength())
        le::PutU64(block_ + 56, __builtin_bswap64(bits));
    else
        le::PutU64(block_ + 56, bits);
    TransformBlock(block_);
    std::memset(block_, 0, sizeof block_);
    // Puts the words into digest order before the protection sees them; the other way round, the
    // protection's output would be rearranged.
    FinishWords();
    ApplyProtection(false);
}

// ---- MD4

void THash_MD4::TransformBlock(const uint8_t* block) {
    uint32_t x[16];
    LoadLE(x, block);
    uint32_t a = digestWords_[0], b = digestWords_[1], c = digestWords_[2], d = digestWords_[3];
    // f picks y or z for each bit of x, g takes the majority of the three and h their parity; each
    // round uses one of them.
    auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto h = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    static constexpr int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
    // The second round reads the words column by column from a 4 by 4 square.
    static constexpr int k2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    // The third round reads them with the four index bits reversed: step 1 takes word 8, step 3
    // word 12.
    static constexpr int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        uint32_t t = Rol(a + f(b, c, d) + x[i], s1[i & 3]);
        // Shifts the values through the names instead of writing four variants of the step. After
        // 16 steps, a multiple of four, each name is back in its starting role.
        a = d, d = c, c = b, b = t;
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        uint32_t t = Rol(a + g(b, c, d) + x[k2[i]] + 0x5A827999u, s2[i & 3]);
        a = d, d = c, c = b, b = t;
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        uint32_t t = Rol(a + h(b, c, d) + x[k3[i]] + 0x6ED9EBA1u, s3[i & 3]);
        a = d, d = c, c = b, b = t;
    }
    // Adding the old state back keeps the block function from being run backwards from its output.
    digestWords_[0] += a, digestWords_[1] += b, digestWords_[2] += c, digestWords_[3] += d;
}

// ---- MD5

namespace {
// Entry i is the whole part of |sin(i + 1)| * 2^32, with the angle in radians; entry 0 is
// 0xD76AA478. The table is filled during static initialisation, so MD5 must not be used by statics
// that may be set up earlier.
const std::array<uint32_t, 64> kMd5Sines = [] {
    std::array<uint32_t, 64> t{};
    for (int i = 0; i < 64; ++i)
        t[i] = static_cast<uint32_t>(
            std::floor(std::fabs(std::sin(static_cast<long double>(i + 1))) * 4294967296.0L));
    return t;
}();
}  // namespace

void THash_MD5::TransformBlock(const uint8_t* block) {
    uint32_t x[16];
    LoadLE(x, block);
    uint32_t a = digestWords_[0], b = digestWords_[1], c = digestWords_[2], d = digestWords_[3];
    static constexpr int s[4][4] = {
        {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    const uint32_t* k = kMd5Sines.data();
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // Unlike MD4, each step adds b after the rotation and has its own constant from the sine
        // table.
        uint32_t t = b + Rol(a + ((b & c) | (~b & d)) + k[i] + x[i], s[0][i & 3]);
        a = d, d = c, c = b, b = t;
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // The index wraps within the 16 words: step 0 reads word 1, step 3 reads (15 + 1) & 15 =
        // word 0. Here d does the selecting between b and c.
        uint32_t t =
            b + Rol(a + ((b & d) | (c & ~d)) + k[16 + i] + x[(5 * i + 1) & 15], s[1][i & 3]);
        a = d, d = c, c = b, b = t;
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // Starts at word 5 and moves on by 3, so step 4 reads 17 & 15 = word 1.
        uint32_t t = b + Rol(a + (b ^ c ^ d) + k[32 + i] + x[(3 * i + 5) & 15], s[2][i & 3]);
        a = d, d = c, c = b, b = t;
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // Moves on by 7, so step 3 reads 21 & 15 = word 5. As 5, 3 and 7 are odd, each round
        // visits all 16 words once.
        uint32_t t = b + Rol(a + (c ^ (b | ~d)) + k[48 + i] + x[(7 * i) & 15], s[3][i & 3]);
        a = d, d = c, c = b, b = t;
    }
    digestWords_[0] += a, digestWords_[1] += b, digestWords_[2] += c, digestWords_[3] += d;
}

// ---- SHA and SHA-1

void THash_SHA::FinishWords() {
    // Digest() reads the words as memory bytes, and SHA's digest has the high byte of each word
    // first. Only the five result words are swapped.
    ByteSwapWords(digestWords_, digestWords_, 5);
}

void THash_SHA::TransformBlock(const uint8_t* block) {
    uint32_t w[80];
    // SHA reads its message words high byte first, so the little-endian load is swapped.
    for (int i = 0; i < 16; ++i) w[i] = __builtin_bswap32(le::GetU32(block + 4 * i));
    // Expands 16 words to 80. Word 16 is the XOR of words 13, 8, 2 and 0, and SHA-1 also rotates
    // it left by one bit.
    if (rotateSchedule_)
        for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    else
        for (int i = 16; i < 80; ++i) w[i] = w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16];
    uint32_t a = digestWords_[0], b = digestWords_[1], c = digestWords_[2], d = digestWords_[3],
             e = digestWords_[4];
    auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
        // The caller works out f from b, c and d before the step moves them.
        uint32_t t = Rol(a, 5) + f + e + k + wi;
        // The order matters: each name takes its neighbour's value before that neighbour is
        // overwritten, and a comes last.
        e = d, d = c, c = Rol(b, 30), b = a, a = t;
    };
#pragma GCC unroll 20
    for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999u, w[i]);
#pragma GCC unroll 20
    for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1u, w[i]);
#pragma GCC unroll 20
    for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[i]);
#pragma GCC unroll 20
    for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6u, w[i]);
    digestWords_[0] += a, digestWords_[1] += b, digestWords_[2] += c, digestWords_[3] += d,
        digestWords_[4] += e;
}

// ---- RIPEMD

namespace {

// The message word each step reads, 16 entries to a round. This is the left line; kRR serves the
// right line, and each row of both holds the numbers 0 to 15 once.
constexpr int kRL[80] = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                         7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                         3, 10, 14, 4,  9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                         1, 9,  11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,
                         4, 0,  5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr int kRR[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                         6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                         15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                         8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
                         12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Rotation amounts, indexed like the word orders above.
constexpr int kSL[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                         7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                         11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                         11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
                         9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr int kSR[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                         9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                         9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                         15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
                         8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t kKL[5] = {0, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kKR160[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0};
// Separate from kKR160 because the last right-hand round adds nothing: with four rounds the zero
// comes at index 3, where the five-round table has a constant.
constexpr uint32_t kKR128[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0};

template <int J>
inline uint32_t RF(uint32_t x, uint32_t y, uint32_t z) {
    // The round function is chosen at compile time, so the step loops contain no branch for it.
    if constexpr (J == 0) return x ^ y ^ z;
    if constexpr (J == 1) return (x & y) | (~x & z);
    if constexpr (J == 2) return (x | ~y) ^ z;
    if constexpr (J == 3) return (x & z) | (y & ~z);
    if constexpr (J == 4) return x ^ (y | ~z);
}

// One round of 16 steps of a four-word line (RIPEMD-128/256).
template <int J, int F, const int* R, const int* S>
inline void Line4(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x,
                  uint32_t k) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // J picks the row of both tables and F the function. They are separate because the left
        // line takes the functions in rising order and the right line in falling order.
        uint32_t t = Rol(a + RF<F>(b, c, d) + x[R[16 * J + i]] + k, S[16 * J + i]);
        a = d, d = c, c = b, b = t;
    }
}

// One round of 16 steps of a five-word line (RIPEMD-160/320).
template <int J, int F, const int* R, const int* S>
inline void Line5(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                  const uint32_t* x, uint32_t k) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        // The fifth word is added after the rotation, and c is rotated by 10 as it moves on to d.
        uint32_t t = Rol(a + RF<F>(b, c, d) + x[R[16 * J + i]] + k, S[16 * J + i]) + e;
        a = e, e = d, d = Rol(c, 10), c = b, b = t;
    }
}

template <bool Wide>
void RipeMD4Words(uint32_t* h, const uint8_t* block) {
    uint32_t x[16];
    LoadLE(x, block);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // The wide form starts the second line from its own half of the state; the narrow form starts
    // both lines from the same four words.
    uint32_t a2 = Wide ? h[4] : h[0], b2 = Wide ? h[5] : h[1], c2 = Wide ? h[6] : h[2],
             d2 = Wide ? h[7] : h[3];
    Line4<0, 0, kRL, kSL>(a, b, c, d, x, kKL[0]);
    Line4<0, 3, kRR, kSR>(a2, b2, c2, d2, x, kKR128[0]);
    // The wide lines are never added together, so this exchange is what links them. Each round
    // swaps a different word, and all four have crossed by the end.
    if (Wide) std::swap(a, a2);
    Line4<1, 1, kRL, kSL>(a, b, c, d, x, kKL[1]);
    Line4<1, 2, kRR, kSR>(a2, b2, c2, d2, x, kKR128[1]);
    if (Wide) std::swap(b, b2);
    Line4<2, 2, kRL, kSL>(a, b, c, d, x, kKL[2]);
    Line4<2, 1, kRR, kSR>(a2, b2, c2, d2, x, kKR128[2]);
    if (Wide) std::swap(c, c2);
    Line4<3, 3, kRL, kSL>(a, b, c, d, x, kKL[3]);
    Line4<3, 0, kRR, kSR>(a2, b2, c2, d2, x, kKR128[3]);
    if (Wide) {
        std::swap(d, d2);
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
        h[4] += a2, h[5] += b2, h[6] += c2, h[7] += d2;
    } else {
        // The narrow form adds both lines to the old state with the words shifted against each
        // other. Since h[1] is overwritten next and h[3] still needs the old h[0], the new h[0]
        // waits in t.
        uint32_t t = h[1] + c + d2;
        h[1] = h[2] + d + a2;
        h[2] = h[3] + a + b2;
        h[3] = h[0] + b + c2;
        h[0] = t;
    }
}

template <bool Wide>
void RipeMD5Words(uint32_t* h, const uint8_t* block) {
    uint32_t x[16];
    LoadLE(x, block);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // As in the four-word version, with the second line at words 5 to 9 when wide.
    uint32_t a2 = Wide ? h[5] : h[0], b2 = Wide ? h[6] : h[1], c2 = Wide ? h[7] : h[2],
             d2 = Wide ? h[8] : h[3], e2 = Wide ? h[9] : h[4];
    Line5<0, 0, kRL, kSL>(a, b, c, d, e, x, kKL[0]);
    Line5<0, 4, kRR, kSR>(a2, b2, c2, d2, e2, x, kKR160[0]);
    // The swaps follow the order b, d, a, c, e over the five rounds; another order would give a
    // different digest.
    if (Wide) std::swap(b, b2);
    Line5<1, 1, kRL, kSL>(a, b, c, d, e, x, kKL[1]);
    Line5<1, 3, kRR, kSR>(a2, b2, c2, d2, e2, x, kKR160[1]);
    if (Wide) std::swap(d, d2);
    Line5<2, 2, kRL, kSL>(a, b, c, d, e, x, kKL[2]);
    Line5<2, 2, kRR, kSR>(a2, b2, c2, d2, e2, x, kKR160[2]);
    if (Wide) std::swap(a, a2);
    Line5<3, 3, kRL, kSL>(a, b, c, d, e, x, kKL[3]);
    Line5<3, 1, kRR, kSR>(a2, b2, c2, d2, e2, x, kKR160[3]);
    if (Wide) std::swap(c, c2);
    Line5<4, 4, kRL, kSL>(a, b, c, d, e, x, kKL[4]);
    Line5<4, 0, kRR, kSR>(a2, b2, c2, d2, e2, x, kKR160[4]);
    if (Wide) {
        std::swap(e, e2);
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
        h[5] += a2, h[6] += b2, h[7] += c2, h[8] += d2, h[9] += e2;
    } else {
        // The same shifted sum over five words: h[4] still reads the old h[0], so t is stored
        // last.
        uint32_t t = h[1] + c + d2;
        h[1] = h[2] + d + e2;
        h[2] = h[3] + e + a2;
        h[3] = h[4] + a + b2;
        h[4] = h[0] + b + c2;
        h[0] = t;
    }
}

}  // namespace

// The narrow form touches only the first four words, and the wide form below the first eight.
void THash_RipeMD128::TransformBlock(const uint8_t* block) {
    RipeMD4Words<false>(digestWords_, block);
}
void THash_RipeMD160::TransformBlock(const uint8_t* block) {
    RipeMD5Words<false>(digestWords_, block);
}
void THash_RipeMD256::TransformBlock(const uint8_t* block) {
    RipeMD4Words<true>(digestWords_, block);
}
void THash_RipeMD320::TransformBlock(const uint8_t* block) {
    RipeMD5Words<true>(digestWords_, block);
}

void THash_RipeMD256::StartWords() {
    // The common table has these same values one place later, at words 5 to 8, because word 4
    // belongs to the five-word hashes. They are therefore written again at words 4 to 7.
    static constexpr uint32_t kSecondLine[4] = {0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
    std::copy_n(kSecondLine, 4, digestWords_ + 4);
}

}  // namespace qvx
