/*
 * Encrypts and decrypts 16-byte blocks with Twofish, using tables to replace most of the
 * arithmetic. Fixed q and MDS tables are built once as constants; Init combines them with the key
 * into 40 subkeys and four key-dependent tables, all kept in the cipher's schedule buffer. The
 * block methods and ChainBlocks view that buffer as a TwofishSchedule and do nothing but look-ups,
 * additions and rotations, so they depend on Init having run.
 */
#include "engine/cipher/cipher_twofish.h"

#include <cstring>

#include "engine/cipher/cipher_chain.h"
#include "engine/cipher/word_ops.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

// GF(2^8) products for the MDS matrix (x^8+x^6+x^5+x^3+1) and the RS code (x^8+x^6+x^3+x^2+1).
constexpr uint8_t GfMul(uint8_t a, uint8_t b, uint32_t poly) {
    // Shift-and-add multiplication: each set bit of b adds the matching doubling of a. Whenever a
    // doubling reaches bit 8 the polynomial, which has bit 8 set too, brings it back to one byte;
    // 0x80 times 2 under 0x169 is 0x100 ^ 0x169 = 0x69.
    uint32_t x = a, r = 0;
    while (b) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
        b >>= 1;
    }
    return static_cast<uint8_t>(r);
}

constexpr uint8_t kMds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                {0x5B, 0xEF, 0xEF, 0x01},
                                {0xEF, 0x5B, 0x01, 0xEF},
                                {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// The 4-bit permutations t0..t3 of q0 and q1.
constexpr uint8_t kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

struct TwofishTables {
    uint8_t q[2][256];
    uint32_t mds[4][256];  // column j of the MDS matrix times x
    constexpr TwofishTables() : q{}, mds{} {
        for (int n = 0; n < 2; ++n)
            for (int x = 0; x < 256; ++x) {
                // Rotates a 4-bit value right by one; the mask drops what the left shift pushes
                // above bit 3.
                auto ror4 = [](int v) { return ((v >> 1) | (v << 3)) & 15; };
                int a0 = x >> 4, b0 = x & 15;
                // The 8 * a0 term keeps only the lowest bit of a0, moved to bit 3: 8 when a0 is
                // odd, 0 when it is even.
                int a1 = a0 ^ b0, b1 = a0 ^ ror4(b0) ^ ((8 * a0) & 15);
                int a2 = kQt[n][0][a1], b2 = kQt[n][1][b1];
                int a3 = a2 ^ b2, b3 = a2 ^ ror4(b2) ^ ((8 * a2) & 15);
                int a4 = kQt[n][2][a3], b4 = kQt[n][3][b3];
                // The halves swap places, b4 becoming the high one. For n = 0, x = 0: a2 = 8, b2 =
                // 14, then a3 = 6, b3 = 15, then a4 = 9, b4 = 10, which gives 0xA9.
                q[n][x] = static_cast<uint8_t>(16 * b4 + a4);
            }
        for (int j = 0; j < 4; ++j)
            for (int x = 0; x < 256; ++x) {
                // Packs the four products of one matrix column, row 0 in the low byte. Column 0
                // with x = 1 gives 0xEFEF5B01, so a whole matrix product later costs four look-ups
                // and XORs.
                uint32_t w = 0;
                for (int i = 0; i < 4; ++i)
                    w |= uint32_t(GfMul(kMds[i][j], static_cast<uint8_t>(x), 0x169)) << (8 * i);
                mds[j][x] = w;
            }
    }
};
constexpr TwofishTables kT;

inline uint8_t Byte(uint32_t w, int i) {
    return static_cast<uint8_t>(w >> (8 * i));
}

// The q-chain of byte position j through the key words L[0..k-1] (h without the MDS step).
uint8_t QChain(int j, uint8_t y, const uint32_t* l, int k) {
    const auto& q = kT.q;
    static constexpr int k4[4] = {1, 0, 0, 1}, k3[4] = {1, 1, 0, 0};
    // Longer keys add stages in front: k = 4 runs both of these lines, k = 3 only the second, k =
    // 2 neither. The highest key word is therefore mixed in first and l[0] last.
    if (k == 4) y = q[k4[j]][y] ^ Byte(l[3], j);
    if (k >= 3) y = q[k3[j]][y] ^ Byte(l[2], j);
    // y0 = q1[q0[q0[y]^L1]^L0], y1 = q0[q0[q1[y]^L1]^L0], y2 = q1[q1[q0[y]^L1]^L0], y3 =
    // q0[q1[q1[y]^L1]^L0]
    static constexpr int first[4] = {0, 1, 0, 1};
    static constexpr int second[4] = {0, 0, 1, 1};
    static constexpr int third[4] = {1, 0, 1, 0};
    y = q[first[j]][y] ^ Byte(l[1], j);
    y = q[second[j]][y] ^ Byte(l[0], j);
    return q[third[j]][y];
}

// Runs each byte of x through its own q-chain, then XORs the matching MDS columns, which is the
// matrix-vector product.
uint32_t H(uint32_t x, const uint32_t* l, int k) {
    uint32_t z = 0;
    for (int j = 0; j < 4; ++j) z ^= kT.mds[j][QChain(j, Byte(x, j), l, k)];
    return z;
}

// Schedule layout: 40 round subkeys, then the four key-dependent g tables.
struct TwofishSchedule {
    uint32_t k[40];
    uint32_t s[4][256];
};
// 40 * 4 + 4 * 256 * 4 = 4256 bytes. The same number stands in kClass as the context's schedule
// size, and the casts of KeySchedule() rely on the two being equal.
static_assert(sizeof(TwofishSchedule) == 4256);

// Gives the same result as H(x, sbox, k), since Init has already folded the key words and the MDS
// step into the tables.
inline uint32_t G(const TwofishSchedule& s, uint32_t x) {
    return s.s[0][Byte(x, 0)] ^ s.s[1][Byte(x, 1)] ^ s.s[2][Byte(x, 2)] ^ s.s[3][Byte(x, 3)];
}

inline uint32_t Load(const uint8_t* p) {
    // Copying with memcpy puts no alignment demand on the block; the word takes the machine's byte
    // order.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

inline void Encrypt(const TwofishSchedule& s, uint8_t* block) {
    const uint32_t* k = s.k;
    uint32_t a = Load(block) ^ k[0], b = Load(block + 4) ^ k[1], c = Load(block + 8) ^ k[2],
             d = Load(block + 12) ^ k[3];
    // Each pass does two rounds with the roles of the word pairs exchanged, so no swap is needed.
    // Subkeys 2r + 8 to 2r + 11 are used: 8 to 11 in the first pass, 36 to 39 in the last.
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = G(s, a), t1 = G(s, Rotl(b, 8));
        c = Rotr(c ^ (t0 + t1 + k[2 * r + 8]), 1);
        d = Rotl(d, 1) ^ (t0 + 2 * t1 + k[2 * r + 9]);
        t0 = G(s, c), t1 = G(s, Rotl(d, 8));
        a = Rotr(a ^ (t0 + t1 + k[2 * r + 10]), 1);
        b = Rotl(b, 1) ^ (t0 + 2 * t1 + k[2 * r + 11]);
    }
    // The c, d pair is stored first, and Decrypt loads the words in this same order.
    Store(block, c ^ k[4]);
    Store(block + 4, d ^ k[5]);
    Store(block + 8, a ^ k[6]);
    Store(block + 12, b ^ k[7]);
}

inline void Decrypt(const TwofishSchedule& s, uint8_t* block) {
    const uint32_t* k = s.k;
    uint32_t c = Load(block) ^ k[4], d = Load(block + 4) ^ k[5], a = Load(block + 8) ^ k[6],
             b = Load(block + 12) ^ k[7];
    // Undoes the rounds from the last to the first. In each half the two words fed to G were left
    // unchanged by the matching encryption half, so t0 and t1 come out the same and XOR cancels
    // them; the one-bit rotations run the other way.
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = G(s, c), t1 = G(s, Rotl(d, 8));
        a = Rotl(a, 1) ^ (t0 + t1 + k[2 * r + 10]);
        b = Rotr(b ^ (t0 + 2 * t1 + k[2 * r + 11]), 1);
        t0 = G(s, a), t1 = G(s, Rotl(b, 8));
        c = Rotl(c, 1) ^ (t0 + t1 + k[2 * r + 8]);
        d = Rotr(d ^ (t0 + 2 * t1 + k[2 * r + 9]), 1);
    }
    Store(block, a ^ k[0]);
    Store(block + 4, b ^ k[1]);
    Store(block + 8, c ^ k[2]);
    Store(block + 12, d ^ k[3]);
}

}  // namespace

const TCipherClass TCipher_Twofish::kClass{
    "TCipher_Twofish", {16, 32, 4256}, &NewCipherOf<TCipher_Twofish>};

TCipher_Twofish::TCipher_Twofish(TProtection* chained) : TCipher(kClass.context, chained) {}

void TCipher_Twofish::Init(const void* key, int32_t keyLength, const void* iv) {
    keyLength = InitBegin(keyLength, key);
    uint8_t padded[32] = {};
    std::memcpy(padded, key, static_cast<size_t>(keyLength));
    // Rounds the length up to a full key size: 20 bytes become 24, so k is 3 and bytes 20 to 23
    // count as zeros.
    const int n = keyLength <= 16 ? 16 : keyLength <= 24 ? 24 : 32;
    const int k = n / 8;
    uint32_t even[4] = {}, odd[4] = {}, sbox[4] = {};
    for (int i = 0; i < k; ++i) {
        even[i] = Load(padded + 8 * i);
        odd[i] = Load(padded + 8 * i + 4);
        uint32_t w = 0;
        for (int r = 0; r < 4; ++r) {
            uint8_t v = 0;
            for (int c = 0; c < 8; ++c) v ^= GfMul(kRs[r][c], padded[8 * i + c], 0x14D);
            // Each group of eight key bytes is condensed to one word by the RS matrix, row r
            // giving byte r.
            w |= uint32_t(v) << (8 * r);
        }
        sbox[k - 1 - i] = w;  // the g function takes them in reverse order
    }
    auto& s = *reinterpret_cast<TwofishSchedule*>(KeySchedule());
    constexpr uint32_t rho = 0x01010101;
    for (int i = 0; i < 20; ++i) {
        // Multiplying by rho repeats the counter in all four bytes: for i = 1 the inputs are
        // 0x02020202 and 0x03030303. Even counters go with the even key words, odd ones with the
        // odd.
        uint32_t a = H(2 * i * rho, even, k);
        uint32_t b = Rotl(H((2 * i + 1) * rho, odd, k), 8);
        s.k[2 * i] = a + b;
        s.k[2 * i + 1] = Rotl(a + 2 * b, 9);
    }
    // Precomputes the whole key-dependent chain for each byte value, so the cost of a longer key
    // falls on Init and not on the blocks.
    for (int j = 0; j < 4; ++j)
        for (int x = 0; x < 256; ++x)
            s.s[j][x] = kT.mds[j][QChain(j, static_cast<uint8_t>(x), sbox, k)];
    // All four buffers hold the key or words derived from it, so they are wiped before returning.
    SecureZero(padded, sizeof padded);
    SecureZero(even, sizeof even);
    SecureZero(odd, sizeof odd);
    SecureZero(sbox, sizeof sbox);
    InitEnd(iv);
}

void TCipher_Twofish::EncodeBlock(void* block) {
    Encrypt(*reinterpret_cast<const TwofishSchedule*>(KeySchedule()), static_cast<uint8_t*>(block));
}

void TCipher_Twofish::DecodeBlock(void* block) {
    Decrypt(*reinterpret_cast<const TwofishSchedule*>(KeySchedule()), static_cast<uint8_t*>(block));
}

void TCipher_Twofish::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest,
                                  size_t count) {
    const auto& s = *reinterpret_cast<const TwofishSchedule*>(KeySchedule());
    if (encrypt)
        chain::EncryptBlocks<16>(Mode(), Feedback(), source, dest, count,
                                 [&](uint8_t* b) { Encrypt(s, b); });
    else
        chain::DecryptBlocks<16>(Mode(), Feedback(), source, dest, count,
                                 [&](uint8_t* b) { Decrypt(s, b); });
}

}  // namespace qvx
