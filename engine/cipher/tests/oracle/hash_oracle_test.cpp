// The library's hashes against published digests and against Crypto++.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/cipher/checksums.h"
#include "engine/cipher/hash_family.h"
#include "engine/cipher/string_format.h"

namespace qvx {
namespace {

// The digest comes back as hex text in the lower-case form the literals below use. EXPECT_EQ then
// compares contents, because one side is a std::string.
std::string Hex(const THashClass& cls, std::string_view data) {
    return THash::DigestOfString(cls, data, nullptr, kFormatHEXL);
}

// The 56-byte message matters for padding: with the 0x80 marker and the 8-byte length it no longer
// fits one 64-byte block, so a second block is needed. THash_SHA and THash_SHA1 must stay
// distinct, since "abc" gives 0164b8a9... for the first (SHA-0) and a9993e36... for the second.
// Checksums appear low byte first: the CRC-32 of "123456789" is 0xCBF43926 and is listed as
// 2639f4cb.
TEST(HashKnownAnswers, PublishedDigests) {
    struct Case {
        const THashClass& cls;
        std::string input;
        const char* digest;
    } cases[] = {
        {THash_MD4::kClass, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {THash_MD4::kClass, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {THash_MD5::kClass, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {THash_MD5::kClass, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {THash_SHA::kClass, "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
        {THash_SHA::kClass, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
        {THash_SHA1::kClass, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {THash_SHA1::kClass, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {THash_RipeMD128::kClass, "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {THash_RipeMD128::kClass, "abc", "c14a12199c66e4ba84636b0f69144c77"},
        {THash_RipeMD160::kClass, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {THash_RipeMD160::kClass, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {THash_RipeMD256::kClass, "abc",
         "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {THash_RipeMD256::kClass, "",
         "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {THash_RipeMD320::kClass, "abc",
         "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
        {THash_CRC32::kClass, "123456789", "2639f4cb"},
        {Thash_CRC16_Standard::kClass, "123456789", "3dbb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.digest, Hex(c.cls, c.input)) << c.cls.className << " '" << c.input << "'";
}

// The oracle's raw digest goes through the same hex encoder as the library's, so both sides of a
// comparison have one text form.
template <class Oracle>
std::string OracleDigest(std::string_view data) {
    Oracle h;
    std::string out(Oracle::DIGESTSIZE, '\0');
    h.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(out.data()),
                      reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
    return EncodeStringFormat(out, kFormatHEXL);
}

// Random lengths around the block and padding boundaries, fed in random pieces.
template <class Oracle>
void CompareWithOracle(const THashClass& cls) {
    // The fixed seed makes a failure repeatable. It depends on the digest size alone, so all
    // classes with 16-byte digests start from 16 * 7919 + 1 = 126705 and see the same inputs.
    std::mt19937 rng(cls.digestSize * 7919 + 1);
    for (int round = 0; round < 200; ++round) {
        // Rounds 0 to 129 use the round number as length, which covers the empty input, 55/56 and
        // 63/64 bytes, and just past two blocks. The remaining 70 rounds draw lengths from 0 to
        // 1999.
        size_t n = round < 130 ? static_cast<size_t>(round) : rng() % 2000;
        std::string data(n, '\0');
        for (auto& ch : data) ch = static_cast<char>(rng());
        Ref<THash> h = cls.create(nullptr);
        h->Reset();
        for (size_t done = 0; done < n;) {
            // A piece may be 0 bytes long, so an empty Update in mid-message is exercised too; the
            // loop still ends because later pieces advance it.
            size_t piece = std::min<size_t>(n - done, rng() % 150);
            h->Update(data.data() + done, static_cast<int32_t>(piece));
            done += piece;
        }
        h->Finish();
        // A fatal assertion leaves just this helper, so the calls for the other hash classes still
        // run.
        ASSERT_EQ(OracleDigest<Oracle>(data),
                  EncodeStringFormat(h->Digest(), h->DigestSize(), kFormatHEXL))
            << cls.className << " n=" << n;
    }
}

TEST(HashOracle, MatchesCryptoPP) {
    CompareWithOracle<CryptoPP::Weak::MD4>(THash_MD4::kClass);
    CompareWithOracle<CryptoPP::Weak::MD5>(THash_MD5::kClass);
    CompareWithOracle<CryptoPP::SHA1>(THash_SHA1::kClass);
    CompareWithOracle<CryptoPP::RIPEMD128>(THash_RipeMD128::kClass);
    CompareWithOracle<CryptoPP::RIPEMD160>(THash_RipeMD160::kClass);
    CompareWithOracle<CryptoPP::RIPEMD256>(THash_RipeMD256::kClass);
    CompareWithOracle<CryptoPP::RIPEMD320>(THash_RipeMD320::kClass);
}

// KnownAnswer() returns raw bytes without a length, hence the explicit digest sizes 32 and 16.
TEST(HashOracle, KnownAnswerIsTheDigestOfTheTestInput) {
    std::string input(reinterpret_cast<const char*>(LibraryTestInput()), kLibraryTestInputSize);
    EXPECT_EQ(OracleDigest<CryptoPP::RIPEMD256>(input),
              EncodeStringFormat(THash_RipeMD256::kClass.KnownAnswer(), 32, kFormatHEXL));
    EXPECT_EQ(OracleDigest<CryptoPP::Weak::MD5>(input),
              EncodeStringFormat(THash_MD5::kClass.KnownAnswer(), 16, kFormatHEXL));
}

}  // namespace
}  // namespace qvx
