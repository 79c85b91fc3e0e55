/*
 * Expands a key into one byte-ordered schedule and runs 16-byte blocks through it, either with
 * lookup tables or with AES instructions. Init writes the encryption keys and, derived from them,
 * the decryption keys; both paths read the same bytes, so the run-time switch between them needs
 * no new schedule. The block and chain methods test that switch on each call, then pick a routine
 * by mode and round count. Chained routines load the feedback block at the start and store it back
 * at the end, so a later call continues the chain. Init has to come before any block is processed.
 */
#include "engine/cipher/cipher_rijndael.h"

#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstring>

#include "engine/cipher/cipher_chain.h"
#include "engine/cipher/word_ops.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

// ---- tables

constexpr uint8_t Mul2(uint8_t x) {
    // Doubling in GF(2^8): the cast drops the bit shifted out, and 0x1B folds it back in.
    // Mul2(0x80) is therefore 0x1B, not 0.
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}
// Shift-and-add multiplication in which addition is XOR: a is doubled for each bit of b and added
// where the bit is set. Mul(3, 7) is 3 ^ 6 ^ 12 = 9.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = Mul2(a);
        b >>= 1;
    }
    return r;
}

struct RijndaelTables {
    uint8_t sbox[256];
    uint8_t inv[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
    constexpr RijndaelTables() : sbox{}, inv{}, te{}, td{} {
        for (int x = 0; x < 256; ++x) {
            uint8_t v = 0;  // multiplicative inverse, 0 for 0
            // Zero has no inverse, so the test on x skips the search and v stays 0.
            for (int y = 1; y < 256 && x; ++y)
                if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
                    v = static_cast<uint8_t>(y);
                    break;
                }
            uint8_t s = v;
            // XORs v with its own rotations by one to four bits. For x = 1, v is 1, the XOR gives
            // 0x1F, and the constant below makes sbox[1] = 0x7C.
            for (int k = 1; k <= 4; ++k) s ^= static_cast<uint8_t>((v << k) | (v >> (8 - k)));
            s ^= 0x63;
            sbox[x] = s;
            // inv is filled at index s, so in scattered order. It is complete only when this loop
            // ends, which is why the word tables that read inv[x] are built in a second loop.
            inv[s] = static_cast<uint8_t>(x);
        }
        for (int x = 0; x < 256; ++x) {
            uint8_t s = sbox[x];
            // One entry joins the S-box with one column of MixColumns, the factors 2, 1, 1, 3 from
            // the top byte down. For x = 0, s is 0x63 and e is 0xC66363A5.
            uint32_t e =
                uint32_t(Mul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | Mul(s, 3);
            uint8_t i = inv[x];
            uint32_t d = uint32_t(Mul(i, 14)) << 24 | uint32_t(Mul(i, 9)) << 16 |
                         uint32_t(Mul(i, 13)) << 8 | Mul(i, 11);
            for (int k = 0; k < 4; ++k) {
                // Table k is table 0 rotated right by k bytes, so te[1][0] is 0xA5C66363. The case
                // k = 0 is kept apart because shifting a 32-bit value by 32 is undefined.
                te[k][x] = k ? (e >> (8 * k)) | (e << (32 - 8 * k)) : e;
                td[k][x] = k ? (d >> (8 * k)) | (d << (32 - 8 * k)) : d;
            }
        }
    }
};

// The tables are a function-local static, so the language guarantees that concurrent first callers
// see them fully built.
const RijndaelTables& T() {
    static const RijndaelTables tables;  // built once, ~10 KB
    return tables;
}

// Round keys are kept as bytes in state order: 15 encryption keys at offset 0,
// 15 decryption keys (equivalent inverse cipher) at offset 240.
constexpr int kDecryptOffset = 240;

// Works in place on four big-endian column words and reads rounds + 1 keys from rk. Each table
// lookup does the S-box and MixColumns for one byte; ShiftRows is expressed by which column each
// byte is taken from.
void EncryptPortable(const RijndaelTables& t, const uint8_t* rk, int rounds, uint8_t* block) {
    uint32_t s0 = LoadBE(block) ^ LoadBE(rk), s1 = LoadBE(block + 4) ^ LoadBE(rk + 4),
             s2 = LoadBE(block + 8) ^ LoadBE(rk + 8), s3 = LoadBE(block + 12) ^ LoadBE(rk + 12);
    for (int r = 1; r < rounds; ++r) {
        rk += 16;
        // The four bytes come from columns 0, 1, 2 and 3, one row further down each time. Results
        // go to t0 to t3 first, because each new column needs bytes of all four old ones.
        uint32_t t0 = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 255] ^ t.te[2][(s2 >> 8) & 255] ^
                      t.te[3][s3 & 255] ^ LoadBE(rk);
        uint32_t t1 = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 255] ^ t.te[2][(s3 >> 8) & 255] ^
                      t.te[3][s0 & 255] ^ LoadBE(rk + 4);
        uint32_t t2 = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 255] ^ t.te[2][(s0 >> 8) & 255] ^
                      t.te[3][s1 & 255] ^ LoadBE(rk + 8);
        uint32_t t3 = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 255] ^ t.te[2][(s1 >> 8) & 255] ^
                      t.te[3][s2 & 255] ^ LoadBE(rk + 12);
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 16;
    // The last round has no MixColumns, so it uses the plain S-box instead of the word tables.
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(t.sbox[a >> 24]) << 24 | uint32_t(t.sbox[(b >> 16) & 255]) << 16 |
               uint32_t(t.sbox[(c >> 8) & 255]) << 8 | t.sbox[d & 255];
    };
    StoreBE(block, last(s0, s1, s2, s3) ^ LoadBE(rk));
    StoreBE(block + 4, last(s1, s2, s3, s0) ^ LoadBE(rk + 4));
    StoreBE(block + 8, last(s2, s3, s0, s1) ^ LoadBE(rk + 8));
    StoreBE(block + 12, last(s3, s0, s1, s2) ^ LoadBE(rk + 12));
}

// Expects the decryption half of the schedule, which starts with the last encryption key. The
// structure is that of EncryptPortable, but the columns are taken in the order 0, 3, 2, 1, which
// undoes ShiftRows.
void DecryptPortable(const RijndaelTables& t, const uint8_t* rk, int rounds, uint8_t* block) {
    uint32_t s0 = LoadBE(block) ^ LoadBE(rk), s1 = LoadBE(block + 4) ^ LoadBE(rk + 4),
             s2 = LoadBE(block + 8) ^ LoadBE(rk + 8), s3 = LoadBE(block + 12) ^ LoadBE(rk + 12);
    for (int r = 1; r < rounds; ++r) {
        rk += 16;
        uint32_t t0 = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 255] ^ t.td[2][(s2 >> 8) & 255] ^
                      t.td[3][s1 & 255] ^ LoadBE(rk);
        uint32_t t1 = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 255] ^ t.td[2][(s3 >> 8) & 255] ^
                      t.td[3][s2 & 255] ^ LoadBE(rk + 4);
        uint32_t t2 = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 255] ^ t.td[2][(s0 >> 8) & 255] ^
                      t.td[3][s3 & 255] ^ LoadBE(rk + 8);
        uint32_t t3 = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 255] ^ t.td[2][(s1 >> 8) & 255] ^
                      t.td[3][s0 & 255] ^ LoadBE(rk + 12);
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 16;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(t.inv[a >> 24]) << 24 | uint32_t(t.inv[(b >> 16) & 255]) << 16 |
               uint32_t(t.inv[(c >> 8) & 255]) << 8 | t.inv[d & 255];
    };
    StoreBE(block, last(s0, s3, s2, s1) ^ LoadBE(rk));
    StoreBE(block + 4, last(s1, s0, s3, s2) ^ LoadBE(rk + 4));
    StoreBE(block + 8, last(s2, s1, s0, s3) ^ LoadBE(rk + 8));
    StoreBE(block + 12, last(s3, s2, s1, s0) ^ LoadBE(rk + 12));
}

// ---- AES-NI

#define QVX_AESNI __attribute__((target("aes,sse4.1")))

// k holds rounds + 1 keys. The first is XORed in before any round, and the last goes to the
// instruction that leaves out MixColumns.
QVX_AESNI inline __m128i EncryptNi(const __m128i* k, int rounds, __m128i x) {
    x = _mm_xor_si128(x, k[0]);
    for (int r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, k[r]);
    return _mm_aesenclast_si128(x, k[rounds]);
}

// AESDEC follows the equivalent inverse cipher, so k must come from the decryption half, whose
// inner keys have been through InvMixColumns. Encryption keys in reverse order would give wrong
// output.
QVX_AESNI inline __m128i DecryptNi(const __m128i* k, int rounds, __m128i x) {
    x = _mm_xor_si128(x, k[0]);
    for (int r = 1; r < rounds; ++r) x = _mm_aesdec_si128(x, k[r]);
    return _mm_aesdeclast_si128(x, k[rounds]);
}

// The rounds + 1 round keys of one direction (offset 0: encryption,
// kDecryptOffset: decryption) into registers.
QVX_AESNI inline void LoadRoundKeys(const uint8_t* schedule, int offset, int rounds, __m128i* k) {
    // These are aligned loads, so the schedule must lie on a 16-byte boundary. The decryption
    // offset of 240 is a multiple of 16 and keeps that alignment.
    for (int r = 0; r <= rounds; ++r)
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(schedule + offset + 16 * r));
}

// Eight independent blocks at a time keep the AES unit's pipeline full.
template <bool Encrypt>
QVX_AESNI void EcbNi(const uint8_t* schedule, int rounds, uint8_t* data, size_t count) {
    // Fifteen registers cover the longest case, 14 rounds plus the initial key; shorter keys leave
    // the rest unused.
    __m128i k[15];
    LoadRoundKeys(schedule, Encrypt ? 0 : kDecryptOffset, rounds, k);
    auto* p = reinterpret_cast<__m128i*>(data);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i x[8];
        for (int j = 0; j < 8; ++j) x[j] = _mm_xor_si128(_mm_loadu_si128(p + i + j), k[0]);
        for (int r = 1; r < rounds; ++r)
            for (int j = 0; j < 8; ++j)
                x[j] = Encrypt ? _mm_aesenc_si128(x[j], k[r]) : _mm_aesdec_si128(x[j], k[r]);
        for (int j = 0; j < 8; ++j)
            _mm_storeu_si128(p + i + j, Encrypt ? _mm_aesenclast_si128(x[j], k[rounds])
                                                : _mm_aesdeclast_si128(x[j], k[rounds]));
    }
    // Takes what the batches left over: with 19 blocks, two batches cover 16 and this loop does
    // the last three. A single block from EncodeBlock or DecodeBlock goes straight here.
    for (; i < count; ++i) {
        __m128i x = _mm_loadu_si128(p + i);
        _mm_storeu_si128(p + i, Encrypt ? EncryptNi(k, rounds, x) : DecryptNi(k, rounds, x));
    }
    // The round keys were copied to the stack, so the copy is cleared before returning.
    SecureZero(k, sizeof k);
}

// Chained encryption is serial, so its speed is the latency of one block. The
// XORs between blocks are folded into the last round: the next block's input
// P[i+1] ^ F ^ k0 equals AESENCLAST(state, kLast ^ P[i+1] ^ k0 ^ F'), where F'
// is the feedback before this block's ciphertext is added (mode 0) or zero
// (mode 1), so only the rounds themselves stay on the dependency chain.
template <int R>
QVX_AESNI void ChainEncryptNiRounds(const uint8_t* schedule, uint8_t mode, uint8_t* feedback,
                                    const uint8_t* source, uint8_t* dest, size_t count) {
    // The first source block is loaded ahead of the loop, so an empty run must leave here. The
    // feedback then stays as it was.
    if (count == 0) return;
    __m128i k[R + 1];
    LoadRoundKeys(schedule, 0, R, k);
    // Cancels the last round key that AESENCLAST would add and brings in the first key of the next
    // block, both in a single XOR.
    const __m128i lastFirst = _mm_xor_si128(k[R], k[0]);
    const auto* src = reinterpret_cast<const __m128i*>(source);
    auto* dst = reinterpret_cast<__m128i*>(dest);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    __m128i x = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(src), f), k[0]);
    for (size_t i = 0; i < count; ++i) {
        for (int r = 1; r < R; ++r) x = _mm_aesenc_si128(x, k[r]);
        const __m128i c = _mm_aesenclast_si128(x, k[R]);
        // The last block has no successor, and loading one would read past the source. The next
        // block is also loaded before c is stored, so source and dest may be the same buffer.
        if (i + 1 < count) {
            __m128i next = _mm_xor_si128(_mm_loadu_si128(src + i + 1), lastFirst);
            // f must still be the feedback from before this block; the ciphertext part comes out
            // of AESENCLAST itself. Updating f earlier would count c twice.
            if (mode == 0) next = _mm_xor_si128(next, f);
            x = _mm_aesenclast_si128(x, next);
        }
        f = mode == 0 ? _mm_xor_si128(f, c) : c;
        _mm_storeu_si128(dst + i, c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
    SecureZero(k, sizeof k);
}

// Two chains interleaved, the second encrypting the first's output one block
// behind it; both fold their XORs into the last round as above. Both take the
// feedback from the same start; the first chain's feedback is kept.
template <int R>
QVX_AESNI void ChainEncryptTwiceNiRounds(const uint8_t* schedule, uint8_t mode, uint8_t* feedback,
                                         const uint8_t* source, uint8_t* once, uint8_t* twice,
                                         size_t count) {
    // Needed for the load of the first block and for the count - 1 after the loop.
    if (count == 0) return;
    __m128i k[R + 1];
    LoadRoundKeys(schedule, 0, R, k);
    const __m128i lastFirst = _mm_xor_si128(k[R], k[0]);
    const auto* src = reinterpret_cast<const __m128i*>(source);
    auto* first = reinterpret_cast<__m128i*>(once);
    auto* second = reinterpret_cast<__m128i*>(twice);
    __m128i fa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    // The second chain starts from the same feedback but advances its own copy, which is dropped
    // at the end.
    __m128i fb = fa;
    __m128i xa = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(src), fa), k[0]);
    // Just a defined starting value: pass 0 overwrites it before any round uses it.
    __m128i xb = _mm_setzero_si128();
    for (size_t i = 0; i < count; ++i) {
        for (int r = 1; r < R; ++r) xa = _mm_aesenc_si128(xa, k[r]);
        const __m128i ca = _mm_aesenclast_si128(xa, k[R]);
        _mm_storeu_si128(first + i, ca);
        // The second chain's block i takes ca as its plain block.
        if (i == 0) {
            xb = _mm_xor_si128(_mm_xor_si128(ca, fb), k[0]);
        } else {
            // Finishes block i - 1 of the second chain, whose inner rounds ran at the end of the
            // previous pass. With two blocks, pass 1 stores twice[0] here and twice[1] is stored
            // after the loop.
            const __m128i cb = _mm_aesenclast_si128(xb, k[R]);
            __m128i next = _mm_xor_si128(ca, lastFirst);
            if (mode == 0) next = _mm_xor_si128(next, fb);
            xb = _mm_aesenclast_si128(xb, next);
            // Follows the computation of next, which needs the feedback from before cb was added.
            fb = mode == 0 ? _mm_xor_si128(fb, cb) : cb;
            _mm_storeu_si128(second + i - 1, cb);
        }
        if (i + 1 < count) {
            __m128i next = _mm_xor_si128(_mm_loadu_si128(src + i + 1), lastFirst);
            if (mode == 0) next = _mm_xor_si128(next, fa);
            xa = _mm_aesenclast_si128(xa, next);
        }
        fa = mode == 0 ? _mm_xor_si128(fa, ca) : ca;
        // These rounds and those of the first chain at the top of the next pass do not depend on
        // each other, so the processor can overlap them.
        for (int r = 1; r < R; ++r) xb = _mm_aesenc_si128(xb, k[r]);
    }
    // The second chain runs one block behind, so its last block is still open when the loop ends.
    _mm_storeu_si128(second + count - 1, _mm_aesenclast_si128(xb, k[R]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), fa);
    SecureZero(k, sizeof k);
}

// ---- VAES (four blocks an instruction), where the processor has it

#define QVX_VAES __attribute__((target("aes,sse4.1,avx512f,vaes")))

// Called from a static initializer, where __builtin_cpu_init has to run before the feature
// queries.
bool DetectVaes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vaes");
}

const bool kHasVaes = DetectVaes();

// The lane moves below in their masked forms with an explicit source (the
// plain forms leave the compiler an undefined one to warn about).
QVX_VAES inline __m512i Broadcast(__m128i block) {
    // The mask has a bit for each of the sixteen 32-bit elements, so nothing of the zero source
    // shows in the result. The 0xFF masks below do the same for eight 64-bit elements.
    return _mm512_mask_broadcast_i32x4(_mm512_setzero_si512(), 0xFFFF, block);
}
// Lanes b3, a0, a1, a2 (shift: 6), or b2, b3, a0, a1 (shift: 4).
QVX_VAES inline __m512i LanesUp(__m512i a, __m512i b, int shift) {
    // The instruction takes its shift as an immediate, hence one call for each value. It counts
    // 64-bit elements, two to a block: a shift of 6 skips three blocks of b, a shift of 4 skips
    // two.
    return shift == 6 ? _mm512_mask_alignr_epi64(_mm512_setzero_si512(), 0xFF, a, b, 6)
                      : _mm512_mask_alignr_epi64(_mm512_setzero_si512(), 0xFF, a, b, 4);
}
QVX_VAES inline __m512i LastLaneEverywhere(__m512i a) {
    // Each two-bit field of 0xFF selects lane 3, so lanes c0, c1, c2, c3 become c3 in all four.
    return _mm512_mask_shuffle_i64x2(_mm512_setzero_si512(), 0xFF, a, a, 0xFF);
}
QVX_VAES inline __m128i FirstLane(__m512i a) {
    return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, a, 0);
}

// Chained decryption of whole batches of 32 blocks (eight registers of four),
// the feedback threaded through each batch with lane shifts: the block before
// (mode 1) or the running XOR of the ciphertexts before (mode 0). Every
// ciphertext of a batch is loaded before its plain blocks are stored, so the
// source may be the destination. Answers the blocks done; f is the feedback
// after them.
template <int R>
QVX_VAES size_t ChainDecryptVaesRounds(const __m128i* k, uint8_t mode, __m128i& f,
                                       const __m128i* src, __m128i* dst, size_t count) {
    // With less than one batch the key broadcast is not worth doing; f stays unchanged and the
    // caller handles all the blocks.
    if (count < 32) return 0;
    __m512i k4[R + 1];
    for (int r = 0; r <= R; ++r) k4[r] = Broadcast(k[r]);
    const __m512i zero = _mm512_setzero_si512();
    __m512i feedback = Broadcast(f);  // the same block in every lane
    size_t i = 0;
    // Only whole batches are done: for 100 blocks the loop runs three times and the function
    // returns 96.
    for (; i + 32 <= count; i += 32) {
        __m512i c[8], x[8];
        for (int j = 0; j < 8; ++j) {
            c[j] = _mm512_loadu_si512(src + i + 4 * j);
            x[j] = _mm512_xor_si512(c[j], k4[0]);
        }
        for (int r = 1; r < R; ++r)
            for (int j = 0; j < 8; ++j) x[j] = _mm512_aesdec_epi128(x[j], k4[r]);
        for (int j = 0; j < 8; ++j) {
            x[j] = _mm512_aesdeclast_epi128(x[j], k4[R]);
            __m512i before;  // the feedback of each lane's block
            if (mode == 0) {
                // Running XOR within the register: lanes c0, c0^c1, c0^c1^c2, all four.
                __m512i run = _mm512_xor_si512(c[j], LanesUp(c[j], zero, 6));
                // After the first step the lanes hold c0, c0^c1, c1^c2, c2^c3. Adding the same
                // value moved up two lanes, 0, 0, c0, c0^c1, completes the running XOR without a
                // step per lane.
                run = _mm512_xor_si512(run, LanesUp(run, zero, 4));
                // A block is XORed with the feedback from before its own ciphertext, so the
                // running XOR is moved up one lane: 0, c0, c0^c1, c0^c1^c2, each combined with the
                // incoming feedback.
                before = _mm512_xor_si512(feedback, LanesUp(run, zero, 6));
                feedback = _mm512_xor_si512(feedback, LastLaneEverywhere(run));
            } else {
                // Each lane takes the ciphertext one block back.
                before = LanesUp(c[j], feedback, 6);
                // Keeps the invariant that all four lanes hold the same block; the next register
                // takes its first lane from lane 3, and FirstLane reads lane 0 at the end.
                feedback = LastLaneEverywhere(c[j]);
            }
            _mm512_storeu_si512(dst + i + 4 * j, _mm512_xor_si512(x[j], before));
        }
    }
    f = FirstLane(feedback);
    SecureZero(k4, sizeof k4);
    return i;
}

// Chained decryption is parallel: eight blocks are deciphered at once and the
// feedback is threaded through them afterwards.
template <int R>
QVX_AESNI void ChainDecryptNiRounds(const uint8_t* schedule, uint8_t mode, uint8_t* feedback,
                                    const uint8_t* source, uint8_t* dest, size_t count) {
    __m128i k[R + 1];
    LoadRoundKeys(schedule, kDecryptOffset, R, k);
    const auto* src = reinterpret_cast<const __m128i*>(source);
    auto* dst = reinterpret_cast<__m128i*>(dest);
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    // f is passed by reference, so the loops below carry on from the feedback after the wide
    // batches. For 45 blocks, 32 are done here, eight in the next loop and five singly. This path
    // is reached only through the AES-NI code, so turning that off turns this off too.
    size_t i = kHasVaes ? ChainDecryptVaesRounds<R>(k, mode, f, src, dst, count) : 0;
    for (; i + 8 <= count; i += 8) {
        // The ciphertexts are held in c because the stores below may overwrite them when
        // decrypting in place, while the feedback still needs them.
        __m128i c[8], x[8];
        for (int j = 0; j < 8; ++j) {
            c[j] = _mm_loadu_si128(src + i + j);
            x[j] = _mm_xor_si128(c[j], k[0]);
        }
        for (int r = 1; r < R; ++r)
            for (int j = 0; j < 8; ++j) x[j] = _mm_aesdec_si128(x[j], k[r]);
        for (int j = 0; j < 8; ++j) {
            _mm_storeu_si128(dst + i + j, _mm_xor_si128(_mm_aesdeclast_si128(x[j], k[R]), f));
            // Comes after the plain block is formed, since a block is unmasked with the feedback
            // from before it.
            f = mode == 0 ? _mm_xor_si128(f, c[j]) : c[j];
        }
    }
    for (; i < count; ++i) {
        const __m128i c = _mm_loadu_si128(src + i);
        _mm_storeu_si128(dst + i, _mm_xor_si128(DecryptNi(k, R, c), f));
        f = mode == 0 ? _mm_xor_si128(f, c) : c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), f);
    SecureZero(k, sizeof k);
}

using ChainNiFunction = void (*)(const uint8_t*, uint8_t, uint8_t*, const uint8_t*, uint8_t*,
                                 size_t);

// Rounds fixed at compile time let the round loops unroll.
ChainNiFunction ChainNi(bool encrypt, int rounds) {
    switch (rounds) {
        case 10:
            return encrypt ? ChainEncryptNiRounds<10> : ChainDecryptNiRounds<10>;
        case 12:
            return encrypt ? ChainEncryptNiRounds<12> : ChainDecryptNiRounds<12>;
        // Init sets 10, 12 or 14 rounds, so the default stands for 14.
        default:
            return encrypt ? ChainEncryptNiRounds<14> : ChainDecryptNiRounds<14>;
    }
}

using ChainTwiceNiFunction = void (*)(const uint8_t*, uint8_t, uint8_t*, const uint8_t*, uint8_t*,
                                      uint8_t*, size_t);

ChainTwiceNiFunction ChainTwiceNi(int rounds) {
    switch (rounds) {
        case 10:
            return ChainEncryptTwiceNiRounds<10>;
        case 12:
            return ChainEncryptTwiceNiRounds<12>;
        default:
            return ChainEncryptTwiceNiRounds<14>;
    }
}

// N independent chains, each in place from the same start feedback, one round
// of every chain in turn: a block's rounds wait on each other, so N chains
// together cost about what one costs alone. Mode 0 (Cts) adds each
// ciphertext to the feedback, mode 1 takes it as the feedback. Answers the
// last chain's feedback.
template <int R, int N, bool Cts>
QVX_AESNI __m128i ChainEncryptLanesNi(const __m128i* k, __m128i start, uint8_t* const* buffers,
                                      size_t count) {
    // Each chain has its own pointer, feedback and state; the keys and the start value are shared.
    // With a count of 0 the result is start.
    __m128i* p[N];
    __m128i f[N], x[N];
    for (int j = 0; j < N; ++j) {
        p[j] = reinterpret_cast<__m128i*>(buffers[j]);
        f[j] = start;
    }
    for (size_t i = 0; i < count; ++i) {
        for (int j = 0; j < N; ++j)
            x[j] = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(p[j] + i), f[j]), k[0]);
        for (int r = 1; r < R; ++r)
            for (int j = 0; j < N; ++j) x[j] = _mm_aesenc_si128(x[j], k[r]);
        for (int j = 0; j < N; ++j) {
            const __m128i c = _mm_aesenclast_si128(x[j], k[R]);
            _mm_storeu_si128(p[j] + i, c);
            f[j] = Cts ? _mm_xor_si128(f[j], c) : c;
        }
    }
    return f[N - 1];
}

// Chains of count blocks in place, eight at a time, then four, two and one.
template <int R, bool Cts>
QVX_AESNI void ChainEncryptEachNiMode(const uint8_t* schedule, uint8_t* feedback,
                                      uint8_t* const* buffers, size_t n, size_t count) {
    __m128i k[R + 1];
    LoadRoundKeys(schedule, 0, R, k);
    const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
    // Starting from the initial feedback means that an empty list of buffers writes the same
    // feedback back.
    __m128i last = start;
    size_t i = 0;
    // Each group begins from start, not from last, so the grouping does not affect the output.
    // Fifteen buffers run as 8, 4, 2 and 1.
    for (; i + 8 <= n; i += 8) last = ChainEncryptLanesNi<R, 8, Cts>(k, start, buffers + i, count);
    // At most seven buffers remain here, so one test for each of four, two and one is enough.
    if (i + 4 <= n) {
        last = ChainEncryptLanesNi<R, 4, Cts>(k, start, buffers + i, count);
        i += 4;
    }
    if (i + 2 <= n) {
        last = ChainEncryptLanesNi<R, 2, Cts>(k, start, buffers + i, count);
        i += 2;
    }
    if (i < n) last = ChainEncryptLanesNi<R, 1, Cts>(k, start, buffers + i, count);
    // last comes from the group that ran last, and within it from its highest lane, so the stored
    // feedback belongs to the last buffer in the list.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), last);
    SecureZero(k, sizeof k);
}

using ChainEachNiFunction = void (*)(const uint8_t*, uint8_t*, uint8_t* const*, size_t, size_t);

template <int R>
ChainEachNiFunction ChainEachNiRounds(uint8_t mode) {
    // Turns the run-time mode into a template argument, so the inner loop carries no mode test.
    return mode == 0 ? ChainEncryptEachNiMode<R, true> : ChainEncryptEachNiMode<R, false>;
}

// Modes 0 and 1 only.
ChainEachNiFunction ChainEachNi(int rounds, uint8_t mode) {
    switch (rounds) {
        case 10:
            return ChainEachNiRounds<10>(mode);
        case 12:
            return ChainEachNiRounds<12>(mode);
        default:
            return ChainEachNiRounds<14>(mode);
    }
}

bool DetectAesNi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

// Has to stay above useAesNi, which copies it: variables in one source file are initialized in
// order of declaration.
const bool kHasAesNi = DetectAesNi();
std::atomic<bool> useAesNi{kHasAesNi};

}  // namespace

bool ProcessorHasAesNi() {
    return kHasAesNi;
}
bool RijndaelUsesAesNi() {
    // Relaxed order is enough because the flag publishes no other data; the tables and the
    // schedule do not depend on it.
    return useAesNi.load(std::memory_order_relaxed);
}
void SetRijndaelAesNi(bool enabled) {
    // Asking for AES-NI on a processor without it leaves the flag false, so the portable path
    // stays in use.
    useAesNi = enabled && kHasAesNi;
}

// The 480 bytes match what Init lays out: two halves of 15 round keys, 16 bytes each.
const TCipherClass TCipher_Rijndael::kClass{
    "TCipher_Rijndael", {16, 32, 480}, &NewCipherOf<TCipher_Rijndael>};

TCipher_Rijndael::TCipher_Rijndael(TProtection* chained) : TCipher(kClass.context, chained) {}

// Uses the tables whichever path is active. The copy into padded relies on InitBegin returning a
// length from 0 to 32.
void TCipher_Rijndael::Init(const void* key, int32_t keyLength, const void* iv) {
    keyLength = InitBegin(keyLength, key);
    const RijndaelTables& t = T();
    uint8_t padded[32] = {};
    std::memcpy(padded, key, static_cast<size_t>(keyLength));
    // The length is rounded up to the next key size and the gap stays zero: a 20-byte key gives nk
    // = 6, four zero bytes at the end, and 12 rounds.
    const int nk = keyLength <= 16 ? 4 : keyLength <= 24 ? 6 : 8;
    rounds_ = nk + 6;
    // Four words for each of rounds_ + 1 keys: 44, 52 or 60, the last being the full size of w.
    const int total = 4 * (rounds_ + 1);
    uint32_t w[60];
    for (int i = 0; i < nk; ++i) w[i] = LoadBE(padded + 4 * i);
    uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        uint32_t v = w[i - 1];
        if (i % nk == 0) {
            // Rotates the word left by one byte; this and the round constant apply once per nk
            // words.
            v = (v << 8) | (v >> 24);
            v = uint32_t(t.sbox[v >> 24]) << 24 | uint32_t(t.sbox[(v >> 16) & 255]) << 16 |
                uint32_t(t.sbox[(v >> 8) & 255]) << 8 | t.sbox[v & 255];
            v ^= uint32_t(rcon) << 24;
            // Doubling in the field matters for the shortest keys: with nk = 4 ten constants are
            // needed, and the ninth is 0x1B, where a plain shift would have given 0.
            rcon = Mul2(rcon);
        } else if (nk == 8 && i % nk == 4) {
            // Eight-word keys get an extra substitution halfway through each group, at i = 12, 20
            // and so on, without rotation or constant.
            v = uint32_t(t.sbox[v >> 24]) << 24 | uint32_t(t.sbox[(v >> 16) & 255]) << 16 |
                uint32_t(t.sbox[(v >> 8) & 255]) << 8 | t.sbox[v & 255];
        }
        w[i] = w[i - nk] ^ v;
    }
    uint8_t* ek = KeySchedule();
    uint8_t* dk = KeySchedule() + kDecryptOffset;
    // Big-endian storage puts the bytes in state order, which suits both LoadBE in the portable
    // code and the direct register loads of the AES-NI code.
    for (int i = 0; i < total; ++i) StoreBE(ek + 4 * i, w[i]);
    // Decryption keys in reverse order, the inner ones through InvMixColumns.
    for (int r = 0; r <= rounds_; ++r) {
        const uint8_t* src = ek + 16 * (rounds_ - r);
        uint8_t* dst = dk + 16 * r;
        // The first and last keys are used where no InvMixColumns takes place, so they are copied
        // as they are. With 10 rounds, decryption key 0 is encryption key 10 and decryption key 10
        // is encryption key 0.
        if (r == 0 || r == rounds_) {
            std::memcpy(dst, src, 16);
            continue;
        }
        // The decryption tables apply InvMixColumns after the inverse S-box;
        // the S-box in front cancels the latter.
        for (int c = 0; c < 4; ++c) {
            const uint8_t* a = src + 4 * c;
            StoreBE(dst + 4 * c, t.td[0][t.sbox[a[0]]] ^ t.td[1][t.sbox[a[1]]] ^
                                     t.td[2][t.sbox[a[2]]] ^ t.td[3][t.sbox[a[3]]]);
        }
    }
    SecureZero(padded, sizeof padded);
    SecureZero(w, sizeof w);
    InitEnd(iv);
}

// Transforms one 16-byte block in place, without touching the feedback.
void TCipher_Rijndael::EncodeBlock(void* block) {
    if (RijndaelUsesAesNi())
        EcbNi<true>(KeySchedule(), rounds_, static_cast<uint8_t*>(block), 1);
    else
        EncryptPortable(T(), KeySchedule(), rounds_, static_cast<uint8_t*>(block));
}

void TCipher_Rijndael::DecodeBlock(void* block) {
    // EcbNi adds the decryption offset itself and takes the whole schedule, while DecryptPortable
    // expects a pointer already moved to the decryption half.
    if (RijndaelUsesAesNi())
        EcbNi<false>(KeySchedule(), rounds_, static_cast<uint8_t*>(block), 1);
    else
        DecryptPortable(T(), KeySchedule() + kDecryptOffset, rounds_, static_cast<uint8_t*>(block));
}

void TCipher_Rijndael::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest,
                                   size_t count) {
    const uint8_t mode = Mode();
    if (RijndaelUsesAesNi()) {
        if (mode == cmECB) {
            // EcbNi works in place, so the data is moved to dest first; memmove allows the two
            // ranges to overlap.
            if (source != dest) std::memmove(dest, source, count * 16);
            encrypt ? EcbNi<true>(KeySchedule(), rounds_, dest, count)
                    : EcbNi<false>(KeySchedule(), rounds_, dest, count);
        } else {
            // The chosen routine writes the new feedback into Feedback(), so splitting a message
            // over several calls gives the same result as one call.
            ChainNi(encrypt, rounds_)(KeySchedule(), mode, Feedback(), source, dest, count);
        }
        return;
    }
    // The portable path gives the shared chain templates a function for one block and leaves the
    // mode handling to them.
    const RijndaelTables& t = T();
    const uint8_t* ek = KeySchedule();
    const uint8_t* dk = KeySchedule() + kDecryptOffset;
    const int rounds = rounds_;
    if (encrypt)
        chain::EncryptBlocks<16>(mode, Feedback(), source, dest, count,
                                 [&](uint8_t* b) { EncryptPortable(t, ek, rounds, b); });
    else
        chain::DecryptBlocks<16>(mode, Feedback(), source, dest, count,
                                 [&](uint8_t* b) { DecryptPortable(t, dk, rounds, b); });
}

bool TCipher_Rijndael::InterleavesTwoChains() const {
    // Follows the current switch, not the processor, so the answer can change after
    // SetRijndaelAesNi.
    return RijndaelUsesAesNi();
}

// Encrypts source into once and then once into twice, both chains starting from the current
// feedback. On the AES-NI path the feedback left behind is that of the first chain.
void TCipher_Rijndael::ChainBlocksTwice(const uint8_t* source, uint8_t* once, uint8_t* twice,
                                        size_t count) {
    if (!RijndaelUsesAesNi()) {
        TCipher::ChainBlocksTwice(source, once, twice, count);
    } else if (Mode() == cmECB) {
        if (source != once) std::memmove(once, source, count * 16);
        EcbNi<true>(KeySchedule(), rounds_, once, count);
        // Without chaining the second pass is a plain encryption of the first result, made on a
        // copy so that once is kept. As memcpy is used, once and twice must not overlap.
        std::memcpy(twice, once, count * 16);
        EcbNi<true>(KeySchedule(), rounds_, twice, count);
    } else {
        ChainTwiceNi(rounds_)(KeySchedule(), Mode(), Feedback(), source, once, twice, count);
    }
}

// Here count is the number of buffers and blocks the length of each one; the AES-NI routines call
// these n and count, in the same order.
void TCipher_Rijndael::ChainBlocksEach(uint8_t* const* buffers, size_t count, size_t blocks) {
    if (!RijndaelUsesAesNi()) {
        TCipher::ChainBlocksEach(buffers, count, blocks);
    } else if (Mode() == cmECB) {
        // ECB has no feedback to share, so the buffers are simply encrypted one after another.
        for (size_t i = 0; i < count; ++i) EcbNi<true>(KeySchedule(), rounds_, buffers[i], blocks);
    } else {
        ChainEachNi(rounds_, Mode())(KeySchedule(), Feedback(), buffers, count, blocks);
    }
}

}  // namespace qvx
