/*
 * Runs Blowfish on 8-byte blocks and plugs it into the TCipher base. Init fills the key schedule
 * with constants, mixes the key in and then encrypts its way through the whole schedule, so it
 * must run before any block is processed. The block functions afterwards only read that schedule.
 * Single blocks go through EncodeBlock and DecodeBlock, while runs of blocks take ChainBlocks,
 * which also advances the base's feedback.
 */
#include "engine/cipher/cipher_blowfish.h"

#include <cstring>

#include "engine/cipher/cipher_chain.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

// Schedule layout: 18 P words, then the four 256-word S-boxes (4168 bytes).
struct Schedule {
    uint32_t p[18];
    uint32_t s[4][256];
};
// Init copies kPiWords over the schedule in one memcpy, so this size, the table's (18 + 1024) * 4
// bytes and the schedule size in kClass must agree.
static_assert(sizeof(Schedule) == 4168);

inline uint32_t F(const Schedule& k, uint32_t x) {
    return ((k.s[0][x >> 24] + k.s[1][(x >> 16) & 255]) ^ k.s[2][(x >> 8) & 255]) + k.s[3][x & 255];
}

// Two rounds per pass with the halves trading roles, so the loop needs no swap. The one at the end
// puts the halves in the order from which Decrypt can start with p[17].
inline void Encrypt(const Schedule& k, uint32_t& l, uint32_t& r) {
    for (int i = 0; i < 16; i += 2) {
        l ^= k.p[i];
        r ^= F(k, l);
        r ^= k.p[i + 1];
        l ^= F(k, r);
    }
    l ^= k.p[16];
    r ^= k.p[17];
    std::swap(l, r);
}

inline void Decrypt(const Schedule& k, uint32_t& l, uint32_t& r) {
    for (int i = 17; i > 1; i -= 2) {
        l ^= k.p[i];
        r ^= F(k, l);
        r ^= k.p[i - 1];
        l ^= F(k, r);
    }
    l ^= k.p[1];
    r ^= k.p[0];
    std::swap(l, r);
}

// Blocks are two big-endian words.
inline void EncryptBytes(const Schedule& k, uint8_t* b) {
    uint32_t l, r;
    std::memcpy(&l, b, 4);
    std::memcpy(&r, b + 4, 4);
    l = __builtin_bswap32(l), r = __builtin_bswap32(r);
    Encrypt(k, l, r);
    l = __builtin_bswap32(l), r = __builtin_bswap32(r);
    std::memcpy(b, &l, 4);
    std::memcpy(b + 4, &r, 4);
}

inline void DecryptBytes(const Schedule& k, uint8_t* b) {
    uint32_t l, r;
    std::memcpy(&l, b, 4);
    std::memcpy(&r, b + 4, 4);
    l = __builtin_bswap32(l), r = __builtin_bswap32(r);
    Decrypt(k, l, r);
    l = __builtin_bswap32(l), r = __builtin_bswap32(r);
    std::memcpy(b, &l, 4);
    std::memcpy(b + 4, &r, 4);
}

}  // namespace

const TCipherClass TCipher_Blowfish::kClass{
    "TCipher_Blowfish", {8, 56, 4168}, &NewCipherOf<TCipher_Blowfish>};

TCipher_Blowfish::TCipher_Blowfish(TProtection* chained) : TCipher(kClass.context, chained) {}

void TCipher_Blowfish::Init(const void* key, int32_t keyLength, const void* iv) {
    // InitBegin refuses an empty key, so the cyclic key index never divides by zero.
    keyLength = InitBegin(keyLength, key);
    auto& k = *reinterpret_cast<Schedule*>(KeySchedule());
    std::memcpy(&k, blowfish::kPiWords, sizeof(Schedule));
    auto* bytes = static_cast<const uint8_t*>(key);
    int32_t j = 0;
    // The key bytes repeat cyclically over the 72 bytes of P: a 3-byte key a, b, c gives the words
    // abca, bcab, cabc and so on.
    for (auto& p : k.p) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b) {
            v = v << 8 | bytes[j];
            j = (j + 1) % keyLength;
        }
        p ^= v;
    }
    // Each result is both stored and fed into the next encryption, which already uses the words
    // just replaced. P must therefore be finished before the S-boxes, and neither loop can be
    // reordered.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encrypt(k, l, r);
        k.p[i] = l, k.p[i + 1] = r;
    }
    for (auto& box : k.s)
        for (int i = 0; i < 256; i += 2) {
            Encrypt(k, l, r);
            box[i] = l, box[i + 1] = r;
        }
    l = r = 0;
    // Comes last because a null IV is derived by encrypting a block under the finished schedule.
    InitEnd(iv);
}

void TCipher_Blowfish::EncodeBlock(void* block) {
    EncryptBytes(*reinterpret_cast<const Schedule*>(KeySchedule()), static_cast<uint8_t*>(block));
}

void TCipher_Blowfish::DecodeBlock(void* block) {
    DecryptBytes(*reinterpret_cast<const Schedule*>(KeySchedule()), static_cast<uint8_t*>(block));
}

void TCipher_Blowfish::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest,
                                   size_t count) {
    const auto& k = *reinterpret_cast<const Schedule*>(KeySchedule());
    if (encrypt)
        chain::EncryptBlocks<8>(Mode(), Feedback(), source, dest, count,
                                [&](uint8_t* b) { EncryptBytes(k, b); });
    else
        chain::DecryptBlocks<8>(Mode(), Feedback(), source, dest, count,
                                [&](uint8_t* b) { DecryptBytes(k, b); });
}

}  // namespace qvx
