// Whole pages through the encryption layer against Crypto++, an independent
// implementation: AES in mode 4 is AES-ECB, mode 1 is CBC from the layer's IV,
// and a password key is the RIPEMD digest of the password.
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/modes.h>
#include <cryptopp/ripemd.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/encryption.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;

// 4096 bytes are a whole number of 16-byte AES and 8-byte Blowfish blocks, so no padding comes
// into play. i * 131 alone would repeat every 256 bytes; the i >> 8 term shifts each stretch, so
// page[0] is 0 and page[256] is 1.
Bytes Page() {
    Bytes page(4096);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return page;
}

// EncryptBuffer works in place. Taking b by value leaves the caller's page as plain text for the
// oracle.
Bytes Layer(const TQVXCryptoInfo& info, Bytes b) {
    EncryptBuffer(info, b.data(), static_cast<int32_t>(b.size()));
    return b;
}

// Encrypts with Crypto++ in the given mode. ECB uses no IV, so iv is ignored for it and may be
// empty.
template <class Mode>
Bytes Oracle(const Bytes& key, const Bytes& iv, Bytes b) {
    typename Mode::Encryption e;
    if constexpr (std::is_same_v<Mode, CryptoPP::ECB_Mode<CryptoPP::AES>>)
        e.SetKey(key.data(), key.size());
    else
        e.SetKeyWithIV(key.data(), key.size(), iv.data(), iv.size());
    e.ProcessData(b.data(), b.data(), b.size());
    return b;
}

TEST(EncryptionOracleTest, AesPageInModeFourIsAesEcb) {
    Bytes key(16);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x10 + i);
    TQVXCryptoInfo info;
    info.SetKey(key.data(), 16);
    info.CryptoAlgorithm = craRijndael_128;
    info.CryptoMode = kCryptoModeECB;
    const Bytes page = Page();
    EXPECT_EQ(Layer(info, page), Oracle<CryptoPP::ECB_Mode<CryptoPP::AES>>(key, {}, page));
}

TEST(EncryptionOracleTest, PasswordKeysAreTheRipemdDigest) {
    const std::string password = "Velkaro results";
    const Bytes page = Page();
    // The digest is as long as the key the algorithm needs: 32 bytes for the 256-bit case and 16
    // for the 128-bit one.
    Bytes d256(32), d128(16);
    CryptoPP::RIPEMD256().CalculateDigest(
        d256.data(), reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size());
    CryptoPP::RIPEMD128().CalculateDigest(
        d128.data(), reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size());
    struct Case {
        uint8_t algorithm;
        Bytes key;
    } cases[] = {{craRijndael_256, d256}, {craRijndael_128, d128}};
    for (const Case& c : cases) {
        TQVXCryptoInfo info;
        // The password is set before the algorithm, so the one call has to serve both key lengths.
        info.SetPassword(password);
        info.CryptoAlgorithm = c.algorithm;
        info.CryptoMode = kCryptoModeECB;
        EXPECT_EQ(Layer(info, page), Oracle<CryptoPP::ECB_Mode<CryptoPP::AES>>(c.key, {}, page))
            << int(c.algorithm);
    }
}

TEST(EncryptionOracleTest, ModeOneIsCbcFromTheLayersInitVector) {
    // 56 bytes is the longest key Blowfish takes.
    Bytes key(56);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    const Bytes page = Page();
    TQVXCryptoInfo info;
    info.SetKey(key.data(), 56);
    info.CryptoAlgorithm = craBlowfish;
    info.CryptoMode = acmCBC;
    // Without UseInitVector the IV is a block of 0xFF bytes.
    EXPECT_EQ(Layer(info, page),
              Oracle<CryptoPP::CBC_Mode<CryptoPP::Blowfish>>(key, Bytes(8, 0xFF), page));
    // The same page and key again, now from the caller's vector. Blowfish has 8-byte blocks, so
    // only the first 8 bytes of InitVector count.
    info.UseInitVector = true;
    for (int i = 0; i < kCryptoInitVectorBytes; ++i) info.InitVector[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Layer(info, page), Oracle<CryptoPP::CBC_Mode<CryptoPP::Blowfish>>(
                                     key, Bytes(info.InitVector, info.InitVector + 8), page));
}

}  // namespace
}  // namespace qvx
