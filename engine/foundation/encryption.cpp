#include "engine/foundation/encryption.h"

#include <algorithm>
#include <cstring>

#include "engine/cipher/checksums.h"
#include "engine/cipher/cipher_family.h"
#include "engine/cipher/hash_family.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/filler_random.h"
#include "engine/foundation/recent_crypto_results.h"
#include "platform/os/little_endian.h"
#include "platform/os/system_random.h"

namespace qvx {

namespace {

const TCipherClass* CipherClassOf(uint8_t algorithm) {
    switch (algorithm) {
        case craRijndael_128:
        case craRijndael_256:
            return &TCipher_Rijndael::kClass;
        case craBlowfish:
            return &TCipher_Blowfish::kClass;
        case craTwofish_128:
        case craTwofish_256:
            return &TCipher_Twofish::kClass;
        case craSquare:
            return &TCipher_Square::kClass;
        case craDES_Single_8:
            return &TCipher_1DES::kClass;
        case craDES_Double_8:
            return &TCipher_2DES::kClass;
        case craDES_Double_16:
            return &TCipher_2DDES::kClass;
        case craDES_Triple_8:
            return &TCipher_3DES::kClass;
        case craDES_Triple_16:
            return &TCipher_3DDES::kClass;
        case craDES_Triple_24:
            return &TCipher_3TDES::kClass;
        default:
            return nullptr;
    }
}

// The settings' cipher class, or an error with the direction's codes. Nothing
// has touched the buffer when this raises.
const TCipherClass& CheckedCipherClass(const TQVXCryptoInfo& info, bool encrypt) {
    const TCipherClass* cls = CipherClassOf(info.CryptoAlgorithm);
    if (!cls)
        throw EQVXException::CreateFmt(encrypt ? 10699 : 10700,
                                       "Error - unknown crypto algorithm = %d",
                                       int32_t{info.CryptoAlgorithm});
    if (info.CryptoMode > kCryptoModeECB)
        throw EQVXException::CreateFmt(encrypt ? 10701 : 10702, "Error - unknown crypto mode = %d",
                                       int32_t{info.CryptoMode});
    return *cls;
}

int32_t RawKeyLength(const TQVXCryptoInfo& info) {
    return static_cast<int32_t>(
        std::min<size_t>({info.KeySize, size_t{kCryptoKeyBytes}, info.Key.size()}));
}

// A new cipher of the settings, keyed and at the start of a chain. The
// password reaches the constructor, which keys once with the default hash;
// the final key setup below replaces that key.
Ref<TCipher> CreateKeyedCipher(const TQVXCryptoInfo& info, const TCipherClass& cls) {
    Ref<TCipher> cipher = CreateCipher(cls, info.Password.view());
    if (info.CryptoAlgorithm == craRijndael_128 || info.CryptoAlgorithm == craTwofish_128)
        cipher->SetHashClass(&THash_RipeMD128::kClass);
    cipher->SetMode(info.CryptoMode);
    cipher->SetFlag(1, false);
    // Key setup fills the cipher's own IV with 0xFF bytes; handing it back in
    // keeps that block as the IV.
    const void* iv = info.UseInitVector ? info.InitVector : cipher->InitVector();
    if (!info.Password.empty())
        cipher->InitKey(info.Password.view(), iv);
    else
        cipher->Init(info.Key.data(), RawKeyLength(info), iv);
    return cipher;
}

// Mode 4's tail: XOR with the encryption of the last whole cipher block, or of
// the IV when there is none. Encrypting calls it after the whole blocks,
// decrypting before them, so both see the same cipher block.
void XorEcbTail(TCipher& cipher, uint8_t* buffer, int32_t whole, int32_t tail) {
    const int32_t b = cipher.BlockSize();
    alignas(16) uint8_t mask[64];
    std::memcpy(mask, whole > 0 ? buffer + whole - b : cipher.InitVector(), static_cast<size_t>(b));
    cipher.EncodeBlock(mask);
    for (int32_t i = 0; i < tail; ++i) buffer[whole + i] ^= mask[i];
    SecureZero(mask, sizeof mask);
}

void RunChain(TCipher& cipher, bool encrypt, void* buffer, int32_t size) {
    if (size <= 0) return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int32_t b = cipher.BlockSize();
    const int32_t tail = cipher.Mode() == cmECB ? size % b : 0;
    const int32_t whole = size - tail;
    if (encrypt) {
        cipher.EncryptChained(bytes, bytes, whole);
        if (tail > 0) XorEcbTail(cipher, bytes, whole, tail);
    } else {
        if (tail > 0) XorEcbTail(cipher, bytes, whole, tail);
        cipher.DecryptChained(bytes, bytes, whole);
    }
}

// Each buffer from the IV, several chains at once where the cipher can.
void EncryptEach(TCipher& cipher, std::span<uint8_t* const> buffers, int32_t size) {
    if (size <= 0 || buffers.empty()) return;
    if (size % cipher.BlockSize() == 0) {
        cipher.Done();
        cipher.EncryptChainedEach(buffers.data(), buffers.size(), size);
        return;
    }
    for (uint8_t* buffer : buffers) {
        cipher.Done();
        RunChain(cipher, true, buffer, size);
    }
}

void ProcessUncached(const TQVXCryptoInfo& info, bool encrypt, void* buffer, int32_t size) {
    if (info.CryptoAlgorithm == craNone) return;
    const TCipherClass& cls = CheckedCipherClass(info, encrypt);
    Ref<TCipher> cipher = CreateKeyedCipher(info, cls);
    RunChain(*cipher, encrypt, buffer, size);
}

}  // namespace

// A keyed cipher, a copy of the settings it was keyed with, and its recent
// results.
class TQVXCipherCache {
  public:
    TQVXCipherCache(const TQVXCryptoInfo& info, Ref<TCipher> keyed)
        : algorithm_(info.CryptoAlgorithm),
          mode_(info.CryptoMode),
          useInitVector_(info.UseInitVector),
          keySize_(info.KeySize),
          key_(info.Key),
          password_(info.Password),
          cipher_(std::move(keyed)) {
        std::memcpy(initVector_, info.InitVector, sizeof initVector_);
    }

    bool Matches(const TQVXCryptoInfo& info) const {
        return algorithm_ == info.CryptoAlgorithm && mode_ == info.CryptoMode &&
               useInitVector_ == info.UseInitVector && keySize_ == info.KeySize &&
               std::memcmp(initVector_, info.InitVector, sizeof initVector_) == 0 &&
               key_.view() == info.Key.view() && password_.view() == info.Password.view();
    }

    // Processes the buffer from the IV, or answers a repeated buffer from the
    // recent results.
    void Process(bool encrypt, uint8_t* buffer, int32_t size) {
        if (recent_.Recall(encrypt, buffer, size)) return;
        cipher_->Done();
        if (!TQVXRecentCryptoResults::Remembers(size)) {
            RunChain(*cipher_, encrypt, buffer, size);
        } else if (encrypt && EncryptsTwiceAtOnce(size)) {
            // Page images are often encrypted a second time as they are (the
            // free-space maps are): where both chains together cost about one,
            // the second encryption is made at once and remembered too.
            const auto first = recent_.Claim(size), second = recent_.Claim(size);
            const auto n = static_cast<size_t>(size);
            std::memcpy(first.plain, buffer, n);
            cipher_->EncryptChainedTwice(buffer, buffer, second.cipher, size);
            std::memcpy(first.cipher, buffer, n);
            std::memcpy(second.plain, buffer, n);
            recent_.Publish(first);
            recent_.Publish(second);
        } else {
            const auto slot = recent_.Claim(size);
            const auto n = static_cast<size_t>(size);
            std::memcpy(encrypt ? slot.plain : slot.cipher, buffer, n);
            RunChain(*cipher_, encrypt, buffer, size);
            std::memcpy(encrypt ? slot.cipher : slot.plain, buffer, n);
            recent_.Publish(slot);
        }
        cipher_->Done();
    }

    // Encrypts the buffers from the IV, those seen lately answered from the
    // recent results, the others run together and remembered.
    void EncryptEach(std::span<uint8_t* const> buffers, int32_t size) {
        if (!TQVXRecentCryptoResults::Remembers(size)) {
            qvx::EncryptEach(*cipher_, buffers, size);
            cipher_->Done();
            return;
        }
        constexpr size_t kRun = 8;  // the most chains the fastest cipher runs at once
        uint8_t* run[kRun];
        for (size_t i = 0; i < buffers.size();) {
            size_t n = 0;
            for (; i < buffers.size() && n < kRun; ++i)
                if (!recent_.Recall(true, buffers[i], size)) run[n++] = buffers[i];
            if (n == 0) continue;
            TQVXRecentCryptoResults::Slot slots[kRun];
            const auto bytes = static_cast<size_t>(size);
            for (size_t j = 0; j < n; ++j) {
                slots[j] = recent_.Claim(size);
                std::memcpy(slots[j].plain, run[j], bytes);
            }
            qvx::EncryptEach(*cipher_, std::span<uint8_t* const>(run, n), size);
            cipher_->Done();
            for (size_t j = 0; j < n; ++j) {
                std::memcpy(slots[j].cipher, run[j], bytes);
                recent_.Publish(slots[j]);
            }
        }
    }

  private:
    bool EncryptsTwiceAtOnce(int32_t size) const {
        return size % cipher_->BlockSize() == 0 &&
               (mode_ == acmCTS || mode_ == acmCBC || mode_ == kCryptoModeECB) &&
               cipher_->InterleavesTwoChains();
    }

    uint8_t algorithm_;
    uint8_t mode_;
    bool useInitVector_;
    uint16_t keySize_;
    uint8_t initVector_[kCryptoInitVectorBytes];
    SecretBuffer key_;
    SecretBuffer password_;
    Ref<TCipher> cipher_;
    TQVXRecentCryptoResults recent_;
};

TQVXCipherCacheSlot::TQVXCipherCacheSlot() = default;
TQVXCipherCacheSlot::~TQVXCipherCacheSlot() = default;

TQVXCipherCacheSlot& TQVXCipherCacheSlot::operator=(const TQVXCipherCacheSlot& other) {
    if (this != &other) {
        std::lock_guard guard(lock);
        cache.reset();
    }
    return *this;
}

TQVXCryptoInfo::TQVXCryptoInfo() : Key(static_cast<size_t>(kCryptoKeyBytes)) {}

void TQVXCryptoInfo::SetKey(const void* key, uint16_t size) {
    const size_t n = std::min<size_t>(size, kCryptoKeyBytes);
    Key.assign(key, n);
    Key.resize(kCryptoKeyBytes);
    KeySize = static_cast<uint16_t>(n);
}

namespace {

// Runs cached(cache) on the settings' cached cipher, keyed anew when the
// settings changed, or uncached() when another thread is using it.
template <class Cached, class Uncached>
void WithCachedCipher(const TQVXCryptoInfo& info, const TCipherClass& cls, Cached cached,
                      Uncached uncached) {
    TQVXCipherCacheSlot& slot = info.CipherCache;
    std::unique_lock guard(slot.lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        uncached();
        return;
    }
    if (!slot.cache || !slot.cache->Matches(info)) {
        slot.cache.reset();
        slot.cache = std::make_unique<TQVXCipherCache>(info, CreateKeyedCipher(info, cls));
    }
    cached(*slot.cache);
}

void ProcessCached(const TQVXCryptoInfo& info, bool encrypt, void* buffer, int32_t size) {
    if (info.CryptoAlgorithm == craNone) return;
    const TCipherClass& cls = CheckedCipherClass(info, encrypt);
    WithCachedCipher(
        info, cls,
        [&](TQVXCipherCache& cache) {
            cache.Process(encrypt, static_cast<uint8_t*>(buffer), size);
        },
        [&] { ProcessUncached(info, encrypt, buffer, size); });
}

}  // namespace

void EncryptBuffer(const TQVXCryptoInfo& info, void* buffer, int32_t size) {
    ProcessCached(info, true, buffer, size);
}

void DecryptBuffer(const TQVXCryptoInfo& info, void* buffer, int32_t size) {
    ProcessCached(info, false, buffer, size);
}

void EncryptBuffers(const TQVXCryptoInfo& info, std::span<uint8_t* const> buffers, int32_t size) {
    if (info.CryptoAlgorithm == craNone || buffers.empty()) return;
    const TCipherClass& cls = CheckedCipherClass(info, true);
    WithCachedCipher(
        info, cls, [&](TQVXCipherCache& cache) { cache.EncryptEach(buffers, size); },
        [&] {
            Ref<TCipher> cipher = CreateKeyedCipher(info, cls);
            EncryptEach(*cipher, buffers, size);
        });
}

void EncryptBufferUncached(const TQVXCryptoInfo& info, void* buffer, int32_t size) {
    ProcessUncached(info, true, buffer, size);
}

void DecryptBufferUncached(const TQVXCryptoInfo& info, void* buffer, int32_t size) {
    ProcessUncached(info, false, buffer, size);
}

void GenerateRandomBytes(void* buffer, int32_t size) {
    if (size <= 0) return;
    if (size >= kPageFillMinBytes)
        FillFillerRandom(buffer, static_cast<size_t>(size));
    else
        FillSystemRandom(buffer, static_cast<size_t>(size));
}

uint32_t CalcKeyCheckCRC32(uint32_t start, const void* data, int32_t size) {
    return UpdateCRC32(start, data, size);
}

void MakeKeyCheckBlock(const TQVXCryptoInfo& info, std::span<uint8_t, kKeyCheckBlockSize> block) {
    if (info.CryptoAlgorithm == craNone) {
        block[kKeyCheckAlgorithmOffset] = craNone;
        return;
    }
    // Built aside, so that a failure leaves the caller's block as it was.
    uint8_t work[kKeyCheckBlockSize];
    std::memcpy(work, block.data(), sizeof work);
    try {
        work[kKeyCheckAlgorithmOffset] = info.CryptoAlgorithm;
        GenerateRandomBytes(work, kKeyCheckRandomBytes);
        le::Put<uint32_t>(work + kKeyCheckCRCOffset,
                          CalcKeyCheckCRC32(0, work, kKeyCheckRandomBytes));
        work[kKeyCheckModeOffset] = info.CryptoMode;
        EncryptBuffer(info, work, kKeyCheckRandomBytes);
        work[kKeyCheckPasswordOffset] = info.Password.empty() ? 0 : 1;
    } catch (...) {
        SecureZero(work, sizeof work);
        throw;
    }
    std::memcpy(block.data(), work, sizeof work);
    SecureZero(work, sizeof work);
}

bool VerifyKeyCheckBlock(std::span<const uint8_t, kKeyCheckBlockSize> block,
                         const TQVXCryptoInfo& info) {
    if (info.CryptoAlgorithm == craNone) return true;
    // Neither a password nor a key: no file was encrypted with such settings
    // (the cipher cannot even be keyed with them), so they are the wrong ones.
    if (info.Password.empty() && RawKeyLength(info) == 0) return false;
    uint8_t work[kKeyCheckBlockSize];
    std::memcpy(work, block.data(), sizeof work);
    bool ok = false;
    try {
        DecryptBuffer(info, work, kKeyCheckRandomBytes);
        ok = CalcKeyCheckCRC32(0, work, kKeyCheckRandomBytes) ==
             le::Get<uint32_t>(work + kKeyCheckCRCOffset);
    } catch (...) {
        SecureZero(work, sizeof work);
        throw;
    }
    SecureZero(work, sizeof work);
    return ok;
}

}  // namespace qvx
