/*
 * Runs the Square block cipher behind the TCipher interface. Init turns the key into two word
 * schedules that share one buffer, and the block methods and ChainBlocks then read the encryption
 * or the decryption half, so Init has to come before them.
 */
#include "engine/cipher/cipher_square.h"

#include <cstring>

#include "engine/cipher/cipher_chain.h"
#include "engine/cipher/square_core.h"
#include "platform/os/secret.h"

namespace qvx {
namespace {

// Schedule layout: 36 encryption words, then 36 decryption words (288 bytes).
uint32_t* EncryptKeys(uint8_t* schedule) {
    return reinterpret_cast<uint32_t*>(schedule);
}
uint32_t* DecryptKeys(uint8_t* schedule) {
    return reinterpret_cast<uint32_t*>(schedule) + square::kScheduleWords;
}

}  // namespace

// The 288 in the context is the room both schedules need: 2 * 36 words * 4 bytes.
const TCipherClass TCipher_Square::kClass{
    "TCipher_Square", {16, 16, 288}, &NewCipherOf<TCipher_Square>};

TCipher_Square::TCipher_Square(TProtection* chained) : TCipher(kClass.context, chained) {}

void TCipher_Square::Init(const void* key, int32_t keyLength, const void* iv) {
    keyLength = InitBegin(keyLength, key);
    uint8_t padded[16] = {};
    // InitBegin's result replaces the caller's length and must not exceed 16 here; a 10-byte key
    // leaves bytes 10 to 15 zero.
    std::memcpy(padded, key, static_cast<size_t>(keyLength));
    square::ExpandKey(padded, EncryptKeys(KeySchedule()), DecryptKeys(KeySchedule()));
    // The padded copy is key material, so it is wiped before it goes out of scope.
    SecureZero(padded, sizeof padded);
    InitEnd(iv);
}

void TCipher_Square::EncodeBlock(void* block) {
    square::Encrypt(EncryptKeys(KeySchedule()), static_cast<uint8_t*>(block));
}

void TCipher_Square::DecodeBlock(void* block) {
    square::Decrypt(DecryptKeys(KeySchedule()), static_cast<uint8_t*>(block));
}

void TCipher_Square::ChainBlocks(bool encrypt, const uint8_t* source, uint8_t* dest, size_t count) {
    const uint32_t* ek = EncryptKeys(KeySchedule());
    const uint32_t* dk = DecryptKeys(KeySchedule());
    if (encrypt)
        chain::EncryptBlocks<16>(Mode(), Feedback(), source, dest, count,
                                 [&](uint8_t* b) { square::Encrypt(ek, b); });
    else
        chain::DecryptBlocks<16>(Mode(), Feedback(), source, dest, count,
                                 [&](uint8_t* b) { square::Decrypt(dk, b); });
}

}  // namespace qvx
