/*
 * Implements DES, its two- and three-key forms and wider-block compositions of them over one
 * shared round function. Each Init expands its subkeys with MakeSlot into slots of 32 words, one
 * per key and direction, and the block functions then differ just in which slots they pass and in
 * what order. Decryption runs the same rounds over slots whose round keys are stored in reverse.
 * The 8-byte classes chain whole blocks through ChainWords, while the 16- and 24-byte ones go
 * through Widened and the shared chain templates. The slot numbers used by the block functions
 * must match the layout written by Init.
 */
#include "engine/cipher/cipher_des.h"

#include <cstring>

#include "engine/cipher/cipher_chain.h"
#include "engine/cipher/word_ops.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

// ---- the published tables (bit 1 is the most significant bit)

constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Entry k names the input bit that becomes output bit k + 1, and the two tables below are read the
// same way.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// No multiple of 8 appears here, so the lowest bit of each key byte has no effect on the schedule.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, a full turn of each 28-bit key half over the sixteen rounds.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-box and P combined, kept rotated left by one bit like the halves in the rounds.
struct SpTables {
    uint32_t sp[8][64];
    constexpr SpTables() : sp{} {
        for (int i = 0; i < 8; ++i)
            for (int v = 0; v < 64; ++v) {
                // The outer two of the six bits choose the row and the middle four the column. For
                // v = 27 (011011) that is row 1, column 13, which in the first box holds 5.
                int row = ((v >> 4) & 2) | (v & 1);
                int col = (v >> 1) & 15;
                // Puts the 4-bit result where box i belongs in the 32-bit word before P. The 5
                // from the first box becomes 0x50000000, so bits 2 and 4 are set; P sends them to
                // bits 17 and 31, giving 0x00008002, and the rotation stores 0x00010004.
                uint32_t in = uint32_t(kS[i][row * 16 + col]) << (28 - 4 * i);
                uint32_t out = 0;
                for (int k = 0; k < 32; ++k)
                    if (in >> (32 - kP[k]) & 1) out |= 1u << (31 - k);
                sp[i][v] = Rotl(out, 1);
            }
    }
};
constexpr SpTables kSp;

// Initial permutation; leaves both halves rotated left by one bit.
inline void InitialPermutation(uint32_t& l, uint32_t& r) {
    uint32_t w;
    // Each line exchanges the masked bits of one half with shifted bits of the other through w.
    // Such an exchange undoes itself when repeated, which is what FinalPermutation relies on.
    w = ((l >> 4) ^ r) & 0x0F0F0F0F, r ^= w, l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000FFFF, r ^= w, l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333, l ^= w, r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00FF00FF, l ^= w, r ^= w << 8;
    r = Rotl(r, 1);
    // This exchange works on r already rotated and l not yet rotated, so the two rotations cannot
    // be merged or moved across it.
    w = (l ^ r) & 0xAAAAAAAA, l ^= w, r ^= w;
    l = Rotl(l, 1);
}

// Inverse of InitialPermutation; l is the left half of the (rotated) pre-output.
inline void FinalPermutation(uint32_t& l, uint32_t& r) {
    uint32_t w;
    // The steps of InitialPermutation in exactly the opposite order; changing a step in one
    // requires the mirrored change in the other.
    l = Rotr(l, 1);
    w = (r ^ l) & 0xAAAAAAAA, r ^= w, l ^= w;
    r = Rotr(r, 1);
    w = ((r >> 8) ^ l) & 0x00FF00FF, l ^= w, r ^= w << 8;
    w = ((r >> 2) ^ l) & 0x33333333, l ^= w, r ^= w << 2;
    w = ((l >> 16) ^ r) & 0x0000FFFF, r ^= w, l ^= w << 16;
    w = ((l >> 4) ^ r) & 0x0F0F0F0F, r ^= w, l ^= w << 4;
}

// The round function over a rotated half: eight S-box lookups, combined as a
// balanced tree to keep the serial chain of the rounds short.
inline uint32_t F(uint32_t x, const uint32_t* key) {
    const auto& sp = kSp.sp;
    // With the half rotated left by one, the 6-bit inputs of the boxes line up with byte
    // boundaries without an expansion step. The low six bits of each byte of x feed the
    // even-numbered boxes, those of x rotated right by 4 the odd-numbered ones. The top byte of t,
    // for example, ends in bits 32, 1, 2, 3, 4, 5 of the half, the input of the first box. The key
    // words hold their 6-bit groups in the same places, so one xor covers four boxes.
    uint32_t t = Rotr(x, 4) ^ key[0], u = x ^ key[1];
    return ((sp[0][(t >> 24) & 63] ^ sp[2][(t >> 16) & 63]) ^
            (sp[4][(t >> 8) & 63] ^ sp[6][t & 63])) ^
           ((sp[1][(u >> 24) & 63] ^ sp[3][(u >> 16) & 63]) ^
            (sp[5][(u >> 8) & 63] ^ sp[7][u & 63]));
}

// Sixteen rounds over the rotated halves; the halves come out exchanged, as the
// final permutation expects them (and as the next DES stage of EDE needs them).
inline void Rounds(const uint32_t* k, uint32_t& l, uint32_t& r) {
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        // Round i takes words 2i and 2i + 1 of the slot, so two rounds advance by four words. The
        // halves alternate as target instead of being swapped.
        l ^= F(r, k + 2 * i);
        r ^= F(l, k + 2 * i + 2);
    }
    std::swap(l, r);
}

// Rounds over two independent blocks in lockstep.
inline void Rounds2(const uint32_t* k, uint32_t& l0, uint32_t& r0, uint32_t& l1, uint32_t& r1) {
#pragma GCC unroll 8
    // Must stay step for step equal to Rounds: both blocks use the same subkeys, and ChainWords
    // mixes the two functions within one buffer.
    for (int i = 0; i < 16; i += 2) {
        l0 ^= F(r0, k + 2 * i);
        l1 ^= F(r1, k + 2 * i);
        r0 ^= F(l0, k + 2 * i + 2);
        r1 ^= F(l1, k + 2 * i + 2);
    }
    std::swap(l0, r0);
    std::swap(l1, r1);
}

// DES over one 8-byte unit through one to three schedules (EDE compositions).
template <int Stages>
inline void Crypt(const uint32_t* k0, const uint32_t* k1, const uint32_t* k2, uint8_t* block) {
    uint32_t l = LoadBE(block), r = LoadBE(block + 4);
    InitialPermutation(l, r);
    // Stages follow each other without permutations between them, because the final permutation of
    // one stage and the initial permutation of the next would cancel out. Subkey pointers beyond
    // Stages are not read, so callers may pass nullptr for them.
    Rounds(k0, l, r);
    if constexpr (Stages > 1) Rounds(k1, l, r);
    if constexpr (Stages > 2) Rounds(k2, l, r);
    FinalPermutation(l, r);
    StoreBE(block, l);
    StoreBE(block + 4, r);
}

inline void Exchange4(uint8_t* a, uint8_t* b) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(a, &y, 4);
    std::memcpy(b, &x, 4);
}

// Block-widened composition: DES over each unit of the stage's slot, with the
// word exchanges between the stages. Units is 2 (16-byte block) or 3 (24-byte).
template <int Units>
inline void Widened(const uint32_t* s0, const uint32_t* s1, const uint32_t* s2, uint8_t* block) {
    // The stages run in the order given. A caller that decrypts passes the inverse slots last
    // stage first, and since the exchanges undo themselves, the same loop then reverses the
    // encryption.
    const uint32_t* stage[3] = {s0, s1, s2};
    for (int st = 0; st < 3; ++st) {
        for (int u = 0; u < Units; ++u) Crypt<1>(stage[st], nullptr, nullptr, block + 8 * u);
        if (st < 2) {
            // Swaps the second word of one unit with the first word of the next, so a change in
            // one 8-byte unit reaches its neighbour in the following stage. Words 0 1 2 3 become 0
            // 2 1 3, and with three units 0 1 2 3 4 5 become 0 2 1 4 3 5. The last stage has no
            // exchange after it.
            Exchange4(block + 4, block + 8);
            if (Units == 3) Exchange4(block + 12, block + 16);
        }
    }
}

// Whole blocks of modes 0, 1 and 4 for the 8-byte-block classes, with the
// block and the feedback kept as words (the same rules as chain::EncryptBlocks).
template <int Stages>
void ChainWords(bool encrypt, uint8_t mode, uint8_t* feedback, const uint32_t* k0,
                const uint32_t* k1, const uint32_t* k2, const uint8_t* src, uint8_t* dst,
                size_t count) {
    // The direction lies entirely in the slots passed in; encrypt below just selects how the
    // feedback is applied.
    auto crypt = [&](uint32_t& l, uint32_t& r) {
        InitialPermutation(l, r);
        Rounds(k0, l, r);
        if constexpr (Stages > 1) Rounds(k1, l, r);
        if constexpr (Stages > 2) Rounds(k2, l, r);
        FinalPermutation(l, r);
    };
    if (mode == 4) {
        // Independent blocks: two at a time, so their rounds overlap in the pipeline.
        for (; count >= 2; count -= 2, src += 16, dst += 16) {
            // All four words are loaded before anything is stored, so source and dest may be the
            // same buffer.
            uint32_t l0 = LoadBE(src), r0 = LoadBE(src + 4), l1 = LoadBE(src + 8),
                     r1 = LoadBE(src + 12);
            InitialPermutation(l0, r0);
            InitialPermutation(l1, r1);
            Rounds2(k0, l0, r0, l1, r1);
            if constexpr (Stages > 1) Rounds2(k1, l0, r0, l1, r1);
            if constexpr (Stages > 2) Rounds2(k2, l0, r0, l1, r1);
            FinalPermutation(l0, r0);
            FinalPermutation(l1, r1);
            StoreBE(dst, l0);
            StoreBE(dst + 4, r0);
            StoreBE(dst + 8, l1);
            StoreBE(dst + 12, r1);
        }
    }
    // In mode 4 at most one block is left for the loop below: five blocks make two pairs and one
    // single. The feedback is then written back unchanged.
    uint32_t fl = LoadBE(feedback), fr = LoadBE(feedback + 4);
    for (size_t i = 0; i < count; ++i, src += 8, dst += 8) {
        uint32_t l = LoadBE(src), r = LoadBE(src + 4);
        if (mode == 4) {
            crypt(l, r);
        } else if (encrypt) {
            // After crypt, l and r hold the ciphertext, which mode 0 folds into the feedback and
            // mode 1 puts in its place.
            l ^= fl, r ^= fr;
            crypt(l, r);
            if (mode == 0)
                fl ^= l, fr ^= r;
            else
                fl = l, fr = r;
        } else {
            // The feedback needs the ciphertext, but crypt overwrites l and r and the store below
            // may overwrite the source, so it is kept here.
            uint32_t cl = l, cr = r;
            crypt(l, r);
            l ^= fl, r ^= fr;
            if (mode == 0)
                fl ^= cl, fr ^= cr;
            else
                fl = cl, fr = cr;
        }
        StoreBE(dst, l);
        StoreBE(dst + 4, r);
    }
    // Carries the chain over to the next call, so a buffer may be passed in several runs of whole
    // blocks.
    StoreBE(feedback, fl);
    StoreBE(feedback + 4, fr);
}

}  // namespace

// The sizes are block, key and schedule bytes. A slot takes 128 bytes, so the schedules hold two,
// four or six slots.
const TCipherClass TCipher_1DES::kClass{"TCipher_1DES", {8, 8, 256}, &NewCipherOf<TCipher_1DES>};
const TCipherClass TCipher_2DES::kClass{"TCipher_2DES", {8, 16, 512}, &NewCipherOf<TCipher_2DES>};
const TCipherClass TCipher_3DES::kClass{"TCipher_3DES", {8, 24, 768}, &NewCipherOf<TCipher_3DES>};
const TCipherClass TCipher_2DDES::kClass{
    "TCipher_2DDES", {16, 16, 512}, &NewCipherOf<TCipher_2DDES>};
const TCipherClass TCipher_3DDES::kClass{
    "TCipher_3DDES", {16, 24, 768}, &NewCipherOf<TCipher_3DDES>};
const TCipherClass TCipher_3TDES::kClass{
    "TCipher_3TDES", {24, 24, 768}, &NewCipherOf<TCipher_3TDES>};

// Expands 8 key bytes into the subkeys of one slot. With decrypt set, the sixteen subkeys are the
// same but stored last round first, which turns Rounds into its own inverse. The key must have 8
// readable bytes, which the callers ensure by zero padding.
void TCipher_1DES::MakeSlot(int index, const uint8_t* key, bool decrypt) {
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = k << 8 | key[i];
    uint64_t cd = 0;  // 56 bits, bit 1 of PC1's output at bit 55
    // Table entries count from the most significant bit: entry 57 shifts k right by 7 and so picks
    // the top bit of the last key byte.
    for (int j = 0; j < 56; ++j) cd |= ((k >> (64 - kPC1[j])) & 1) << (55 - j);
    uint32_t c = static_cast<uint32_t>(cd >> 28), d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
    auto* slot = reinterpret_cast<uint32_t*>(KeySchedule()) + 32 * index;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // Rotates within 28 bits; the mask drops the bit that the shift pushed out at the top
            // and that c >> 27 has brought back at the bottom.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        uint64_t joined = uint64_t(c) << 28 | d;
        uint8_t chunk[8] = {};
        // Collects eight groups of six bits, most significant bit first. The eighth selected bit,
        // j = 7, lands in chunk[1] as bit 4.
        for (int j = 0; j < 48; ++j)
            if ((joined >> (56 - kPC2[j])) & 1)
                chunk[j / 6] |= static_cast<uint8_t>(1u << (5 - j % 6));
        int at = decrypt ? 15 - round : round;
        // The first word takes chunks 0, 2, 4 and 6 and the second chunks 1, 3, 5 and 7, matching
        // the bytes from which F indexes its boxes.
        slot[2 * at] = uint32_t(chunk[0]) << 24 | uint32_t(chunk[2]) << 16 |
                       uint32_t(chunk[4]) << 8 | chunk[6];
        slot[2 * at + 1] = uint32_t(chunk[1]) << 24 | uint32_t(chunk[3]) << 16 |
                           uint32_t(chunk[5]) << 8 | chunk[7];
        SecureZero(chunk, sizeof chunk);
    }
    k = cd = 0;
    c = d = 0;
}

// ---- single DES

void TCipher_1DES::Init(const void* key, int32_t keyLength, const void* iv) {
    // Returns at most 8 here, the KeySize of this class, so the copy below fits. Shorter keys are
    // filled with zero bytes: a 5-byte key gives the same subkeys as that key followed by three
    // zeros.
    keyLength = InitBegin(keyLength, key);
    uint8_t padded[24] = {};
    std::memcpy(padded, key, static_cast<size_t>(keyLength));
    MakeSlot(0, padded, false);
    MakeSlot(1, padded, true);
    SecureZero(padded, sizeof padded);
    // Must follow the MakeSlot calls, since a null IV is made by encrypting with the new schedule.
    InitEnd(iv);
}

void TCipher_1DES::EncodeBlock(void* block) {
    Crypt<1>(Slot(0), nullptr, nullptr, static_cast<uint8_t*>(block));
}
void TCipher_1DES::DecodeBlock(void* block) {
    Crypt<1>(Slot(1), nullptr, nullptr, static_cast<uint8_t*>(block));
}

void TCipher_1DES::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    ChainWords<1>(encrypt, Mode(), Feedback(), Slot(encrypt ? 0 : 1), nullptr, nullptr, source,
                  dest, count);
}

// ---- two-key DES: slots K1 enc, K2 dec, K1 dec, K2 enc

void TCipher_2DES::Init(const void* key, int32_t keyLength, const void* iv) {
    // At most 16 bytes. A key of 8 bytes or fewer leaves the second key all zero instead of
    // repeating the first, so the result is not single DES.
    keyLength = InitBegin(keyLength, key);
    uint8_t padded[24] = {};
    std::memcpy(padded, key, static_cast<size_t>(keyLength));
    MakeSlot(0, padded, false);
    MakeSlot(1, padded + 8, true);
    MakeSlot(2, padded, true);
    MakeSlot(3, padded + 8, false);
    SecureZero(padded, sizeof padded);
    InitEnd(iv);
}

void TCipher_2DES::EncodeBlock(void* block) {
    // Encrypts with K1, decrypts with K2 and encrypts with K1 again; DecodeBlock uses the opposite
    // direction of each.
    Crypt<3>(Slot(0), Slot(1), Slot(0), static_cast<uint8_t*>(block));
}
void TCipher_2DES::DecodeBlock(void* block) {
    Crypt<3>(Slot(2), Slot(3), Slot(2), static_cast<uint8_t*>(block));
}

void TCipher_2DES::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    // The same slots as EncodeBlock and DecodeBlock; the two paths must agree, or single blocks
    // and chained buffers would no longer match.
    const uint32_t* a = Slot(encrypt ? 0 : 2);
    const uint32_t* b = Slot(encrypt ? 1 : 3);
    ChainWords<3>(encrypt, Mode(), Feedback(), a, b, a, source, dest, count);
}

// ---- three-key DES: slots K1 enc, K2 dec, K3 enc, K3 dec, K2 enc, K1 dec

void TCipher_3DES::Init(const void* key, int32_t keyLength, const void* iv) {
    keyLength = InitBegin(keyLength, key);
    uint8_t padded[24] = {};
    std::memcpy(padded, key, static_cast<size_t>(keyLength));
    // Slots 3 to 5 undo slots 0 to 2 in reverse, so both directions can pass three consecutive
    // slots in ascending order.
    MakeSlot(0, padded, false);
    MakeSlot(1, padded + 8, true);
    MakeSlot(2, padded + 16, false);
    MakeSlot(3, padded + 16, true);
    MakeSlot(4, padded + 8, false);
    MakeSlot(5, padded, true);
    SecureZero(padded, sizeof padded);
    InitEnd(iv);
}

void TCipher_3DES::EncodeBlock(void* block) {
    Crypt<3>(Slot(0), Slot(1), Slot(2), static_cast<uint8_t*>(block));
}
void TCipher_3DES::DecodeBlock(void* block) {
    Crypt<3>(Slot(3), Slot(4), Slot(5), static_cast<uint8_t*>(block));
}

void TCipher_3DES::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    ChainWords<3>(encrypt, Mode(), Feedback(), Slot(encrypt ? 0 : 3), Slot(encrypt ? 1 : 4),
                  Slot(encrypt ? 2 : 5), source, dest, count);
}

// ---- block-widened variants

void TCipher_2DDES::EncodeBlock(void* block) {
    // Same slots as two-key DES, but each stage runs over both 8-byte units with a word exchange
    // between stages.
    Widened<2>(Slot(0), Slot(1), Slot(0), static_cast<uint8_t*>(block));
}
void TCipher_2DDES::DecodeBlock(void* block) {
    Widened<2>(Slot(2), Slot(3), Slot(2), static_cast<uint8_t*>(block));
}

void TCipher_2DDES::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    const uint32_t* a = Slot(encrypt ? 0 : 2);
    const uint32_t* b = Slot(encrypt ? 1 : 3);
    // One function serves both directions because a and b already carry the direction; the chain
    // template chosen below handles the feedback.
    auto f = [a, b](uint8_t* x) { Widened<2>(a, b, a, x); };
    encrypt ? chain::EncryptBlocks<16>(Mode(), Feedback(), source, dest, count, f)
            : chain::DecryptBlocks<16>(Mode(), Feedback(), source, dest, count, f);
}

void TCipher_3DDES::EncodeBlock(void* block) {
    Widened<2>(Slot(0), Slot(1), Slot(2), static_cast<uint8_t*>(block));
}
void TCipher_3DDES::DecodeBlock(void* block) {
    Widened<2>(Slot(3), Slot(4), Slot(5), static_cast<uint8_t*>(block));
}

void TCipher_3DDES::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    // Slot choice as in three-key DES: 0, 1, 2 to encrypt and 3, 4, 5 to decrypt.
    const uint32_t* a = Slot(encrypt ? 0 : 3);
    const uint32_t* b = Slot(encrypt ? 1 : 4);
    const uint32_t* c = Slot(encrypt ? 2 : 5);
    auto f = [a, b, c](uint8_t* x) { Widened<2>(a, b, c, x); };
    encrypt ? chain::EncryptBlocks<16>(Mode(), Feedback(), source, dest, count, f)
            : chain::DecryptBlocks<16>(Mode(), Feedback(), source, dest, count, f);
}

void TCipher_3TDES::EncodeBlock(void* block) {
    // Three units per stage, so the block must have 24 bytes.
    Widened<3>(Slot(0), Slot(1), Slot(2), static_cast<uint8_t*>(block));
}
void TCipher_3TDES::DecodeBlock(void* block) {
    Widened<3>(Slot(3), Slot(4), Slot(5), static_cast<uint8_t*>(block));
}

void TCipher_3TDES::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    const uint32_t* a = Slot(encrypt ? 0 : 3);
    const uint32_t* b = Slot(encrypt ? 1 : 4);
    const uint32_t* c = Slot(encrypt ? 2 : 5);
    auto f = [a, b, c](uint8_t* x) { Widened<3>(a, b, c, x); };
    // The template argument must equal 8 times the Units of Widened, as it sets both the step
    // through the buffers and the number of feedback bytes used.
    encrypt ? chain::EncryptBlocks<24>(Mode(), Feedback(), source, dest, count, f)
            : chain::DecryptBlocks<24>(Mode(), Feedback(), source, dest, count, f);
}

}  // namespace qvx
