// The Square block cipher's key schedule and transformation, shared by
// TCipher_Square and THash_Square.
#pragma once

#include <cstdint>

namespace qvx::square {

constexpr int kRounds = 8;
constexpr int kScheduleWords = 4 * (kRounds + 1);

// Expands a 16-byte key into the encryption and decryption round keys.
void ExpandKey(const uint8_t* key, uint32_t* encryptKeys, uint32_t* decryptKeys);
void Encrypt(const uint32_t* encryptKeys, uint8_t* block);
void Decrypt(const uint32_t* decryptKeys, uint8_t* block);

}  // namespace qvx::square
