// The engine's encryption layer: buffer encryption under a database's settings,
// the key-check block that tells on opening whether a password or key is the
// one a file was created with, and random bytes for keys, key-check blocks and
// the filling of new encrypted pages.
//
// Every call starts a fresh chain from the IV, so a buffer encrypted alone
// decrypts alone. EncryptBuffer / DecryptBuffer keep the keyed cipher of the
// settings cached in the TQVXCryptoInfo (checked against the settings on every
// call) with its recent results, which answer a page-sized buffer seen again
// (recent_crypto_results.h); the *Uncached forms key a new cipher per call and
// give identical bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/os/secret.h"

namespace qvx {

enum TQVXCryptoAlgorithm : uint8_t {
    craNone = 0,
    craRijndael_128 = 1,
    craRijndael_256 = 2,
    craBlowfish = 3,
    craTwofish_128 = 4,
    craTwofish_256 = 5,
    craSquare = 6,
    craDES_Single_8 = 7,
    craDES_Double_8 = 8,
    craDES_Double_16 = 9,
    craDES_Triple_8 = 10,
    craDES_Triple_16 = 11,
    craDES_Triple_24 = 12,
};
constexpr uint8_t kCryptoAlgorithmCount = 13;

// Chaining modes of the cipher library; the layer also takes 4, its ECB.
enum TQVXCryptoMode : uint8_t { acmCTS = 0, acmCBC = 1, acmCFB = 2, acmOFB = 3 };
constexpr uint8_t kCryptoModeECB = 4;

constexpr int32_t kCryptoKeyBytes = 56;
constexpr int32_t kCryptoInitVectorBytes = 32;

class TQVXCipherCache;

// The keyed cipher of one TQVXCryptoInfo and its recent results (secrets,
// wiped when the settings change or the record is released); never copied
// with it.
class TQVXCipherCacheSlot {
  public:
    TQVXCipherCacheSlot();
    ~TQVXCipherCacheSlot();
    TQVXCipherCacheSlot(const TQVXCipherCacheSlot&) : TQVXCipherCacheSlot() {}
    TQVXCipherCacheSlot& operator=(const TQVXCipherCacheSlot&);

    std::mutex lock;
    std::unique_ptr<TQVXCipherCache> cache;
};

// Encryption settings of a database or a temporary file (memory only). Key and
// Password are wiped when the record is released or they are reassigned.
struct TQVXCryptoInfo {
    TQVXCryptoInfo();

    // Raw key, used when Password is empty; always kCryptoKeyBytes long.
    SecretBuffer Key;
    // Valid bytes of Key (a larger value counts as kCryptoKeyBytes).
    uint16_t KeySize = 0;
    // Its first BlockSize bytes are the IV when UseInitVector is set.
    uint8_t InitVector[kCryptoInitVectorBytes] = {};
    // When not empty the key is derived from it through RIPEMD-128 or -256.
    SecretBuffer Password;
    uint8_t CryptoAlgorithm = craNone;
    uint8_t CryptoMode = acmCTS;
    // Otherwise the IV is a block of 0xFF bytes.
    bool UseInitVector = false;

    void SetKey(const void* key, uint16_t size);
    void SetPassword(std::string_view password) {
        Password.assign(password.data(), password.size());
    }

    mutable TQVXCipherCacheSlot CipherCache;
};

// Encrypt / decrypt size bytes in place. Algorithm 0 leaves the buffer as it is.
// 10699 / 10700 "Error - unknown crypto algorithm = %d" for an algorithm above
// 12, 10701 / 10702 "Error - unknown crypto mode = %d" for a mode above 4; the
// buffer is untouched then. The cipher library's errors pass on unchanged.
//
// Mode 4 encrypts whole blocks as the library's ECB does. A tail shorter than a
// block is XORed with the encryption of the last whole cipher block (of the IV
// when the buffer is shorter than one block), as the library's CBC treats its
// tail, so that every length decrypts back.
void EncryptBuffer(const TQVXCryptoInfo& info, void* buffer, int32_t size);
void DecryptBuffer(const TQVXCryptoInfo& info, void* buffer, int32_t size);
// Encrypts each buffer in place as EncryptBuffer would, with the same bytes
// and errors; the ciphers that can run several chains at once do (the buffers
// must not overlap). Nothing is touched when the settings raise.
void EncryptBuffers(const TQVXCryptoInfo& info, std::span<uint8_t* const> buffers, int32_t size);

// The same bytes, with a new cipher created and keyed for this one call.
void EncryptBufferUncached(const TQVXCryptoInfo& info, void* buffer, int32_t size);
void DecryptBufferUncached(const TQVXCryptoInfo& info, void* buffer, int32_t size);

// Fills the buffer with random bytes: from the operating system for requests
// below kPageFillMinBytes (keys, key-check blocks), from the generator of
// filler_random.h for page fills.
constexpr int32_t kPageFillMinBytes = 1024;
void GenerateRandomBytes(void* buffer, int32_t size);

// Key-check block, kept in the database header: 256 random bytes stored
// encrypted, the CRC-32 of their plain form at 256, the algorithm at 260, the
// mode at 261 and the password flag at 262. Bytes 263-267 belong to the header.
constexpr int32_t kKeyCheckBlockSize = 268;
constexpr int32_t kKeyCheckRandomBytes = 256;
constexpr int32_t kKeyCheckCRCOffset = 256;
constexpr int32_t kKeyCheckAlgorithmOffset = 260;
constexpr int32_t kKeyCheckModeOffset = 261;
constexpr int32_t kKeyCheckPasswordOffset = 262;

// Builds the block under the settings; with algorithm 0 only byte 260 (the 0)
// is written. On failure the block is left as it was.
void MakeKeyCheckBlock(const TQVXCryptoInfo& info, std::span<uint8_t, kKeyCheckBlockSize> block);
// True when the settings decrypt the block to bytes that match its CRC; always
// true for algorithm 0, false for settings with neither password nor key. The
// stored algorithm, mode and flag are not compared.
bool VerifyKeyCheckBlock(std::span<const uint8_t, kKeyCheckBlockSize> block,
                         const TQVXCryptoInfo& info);

uint32_t CalcKeyCheckCRC32(uint32_t start, const void* data, int32_t size);

}  // namespace qvx
