/*
 * Checks the hash and checksum classes against fixed digests, a bit-by-bit CRC model and one
 * another, and also the hash in its second role as a protection that transforms data. A hash runs
 * through Reset, Update calls and Finish before its digest is read; some tests look at the state
 * earlier to see how it is built up. A MAC given at creation changes the state that Reset sets up.
 * The registry test renames a class in the shared list and then puts the usual name back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/cipher/checksums.h"
#include "engine/cipher/hash_family.h"
#include "engine/cipher/string_format.h"

namespace qvx {
namespace {

// Reads the digest as it stands and does not finish the hash, so Finish has to come first.
std::string DigestHex(THash& h) {
    return EncodeStringFormat(h.Digest(), h.DigestSize(), kFormatHEXL);
}

// CRC-16 CCITT as the register shifting the message in: (init * x^8n + M(x)) mod P, bit by bit.
uint16_t CcittModel(const std::string& data) {
    // The message bits enter at the low end and no zero bits are appended, so an empty message
    // leaves 0xFFFF as the result.
    uint32_t r = 0xFFFF;
    for (unsigned char c : data)
        for (int bit = 7; bit >= 0; --bit) {
            r = (r << 1) | ((c >> bit) & 1);
            // The constant includes bit 16, so the XOR also clears the bit that was shifted out
            // and r stays below 0x10000.
            if (r & 0x10000) r ^= 0x11021;
        }
    return static_cast<uint16_t>(r);
}

TEST(Hash, ChecksumValues) {
    THash_CRC32 crc;
    crc.Reset();
    crc.Update("123456789", 9);
    crc.Finish();
    // This is the usual CRC-32 check value CBF43926 with its low byte first.
    EXPECT_EQ("2639f4cb", DigestHex(crc));
    Ref<THash> xor32 = THash_XOR32::kClass.create(nullptr);
    auto& x = static_cast<THash_XOR32&>(*xor32);
    x.Reset();
    x.Update("A", 1);
    EXPECT_EQ(0x41u, x.Value());
    x.Reset();
    x.Update("AB", 2);
    // The first byte goes lowest: 0x41 for A, then 0x42 shifted up by 8 bits, gives 0x4241.
    EXPECT_EQ(0x4241u, x.Value());
    THash_XOR16 x16;
    x16.Reset();
    x16.Update("AB", 2);
    // The state moves up 5 bits before the next byte is mixed in: 0x41 becomes 0x820, and XOR with
    // 0x42 gives 0x862.
    EXPECT_EQ(((0x41 << 5) ^ 0x42), x16.Value());
    for (std::string data :
         {std::string("123456789"), std::string(), std::string("a"), std::string(300, 0x5A)}) {
        THash_CRC16_CCITT ccitt;
        ccitt.Reset();
        ccitt.Update(data.data(), static_cast<int32_t>(data.size()));
        ccitt.Finish();
        EXPECT_EQ(CcittModel(data), ccitt.Value()) << data;
    }
}

TEST(Hash, UpdateWithNoBytesAndFinishWithoutReset) {
    THash_RipeMD256 h;
    h.Reset();
    // Lengths of 0 and below must leave the state alone, so the digest is still the one for a
    // single abc.
    h.Update("abc", 0);
    h.Update("abc", -5);
    h.Update("abc", 3);
    h.Finish();
    EXPECT_EQ("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65", DigestHex(h));
    // Finish does not reset: a later Update continues from the finished state.
    h.Update("abc", 3);
    h.Finish();
    EXPECT_NE("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65", DigestHex(h));
    // Reset starts afresh even after the digest bytes were overwritten.
    std::memset(h.Digest(), 0, 32);
    h.Reset();
    h.Update("abc", 3);
    h.Finish();
    EXPECT_EQ("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65", DigestHex(h));
}

TEST(Hash, DigestOfStringFormats) {
    EXPECT_EQ("C14A12199C66E4BA84636B0F69144C77",
              THash::DigestOfString(THash_RipeMD128::kClass, "abc", nullptr, kFormatHEX));
    EXPECT_EQ(16u, THash::DigestOfString(THash_MD5::kClass, "abc", nullptr, kFormatCopy).size());
    EXPECT_EQ(32,
              static_cast<int>(
                  THash::DigestOfString(THash_Square::kClass, "abc", nullptr, kFormatHEX).size()));
    EXPECT_NE(THash::DigestOfString(THash_Square::kClass, "abc", nullptr, kFormatHEX),
              THash::DigestOfString(THash_Square::kClass, "abd", nullptr, kFormatHEX));
}

TEST(Hash, SquareHashFeedsAnyPiecesAlike) {
    std::string data(100, '\0');
    for (int i = 0; i < 100; ++i) data[i] = static_cast<char>(i * 13);
    std::string whole = THash::DigestOfString(THash_Square::kClass, data, nullptr, kFormatHEX);
    THash_Square h;
    h.Reset();
    // Pieces of 7 bytes never line up with a 16-byte block for long, and the last one has only 2
    // bytes, so buffering across calls is put to use.
    for (size_t i = 0; i < data.size(); i += 7)
        h.Update(data.data() + i, static_cast<int32_t>(std::min<size_t>(7, data.size() - i)));
    h.Finish();
    EXPECT_EQ(whole, EncodeStringFormat(h.Digest(), 16, kFormatHEX));
}

TEST(Hash, AsProtectionKeyStreamUndoesItselfAndScrambleReplaces) {
    Ref<THash> h = THash_RipeMD160::kClass.create(nullptr);
    std::string data = "some data to protect with a hash key stream";
    std::string enc = h->ProcessString(data, actEncode, kFormatMIME64);
    // The same object encodes and decodes, so the key stream has to begin anew with each
    // ProcessString call.
    EXPECT_EQ(data, h->ProcessString(enc, actDecode, kFormatMIME64));
    uint8_t block[25] = {};
    // 25 bytes are one full piece of 20, the digest size, and a rest of 5; only the full piece is
    // compared below.
    h->ProcessBuffer(block, 25, actScramble);
    THash_RipeMD160 check;
    check.Reset();
    check.Update(std::string(20, '\0').data(), 20);
    check.Finish();
    EXPECT_EQ(0, std::memcmp(block, check.Digest(), 20)) << "the first piece becomes its digest";
    uint8_t calc[10] = {1, 2, 3};
    h->ProcessBuffer(calc, 10, actCalculate);
    EXPECT_EQ(1, calc[0]) << "calculate leaves the data";
}

TEST(Hash, MacKeysTheStartStateWithThePasswordDigest) {
    Ref<TMAC> mac = MakeRef<TMAC>("key");
    Ref<THash> h = THash_MD5::kClass.create(mac.get());
    h->Reset();
    std::string passwordDigest =
        THash::DigestOfString(THash_MD5::kClass, "key", nullptr, kFormatCopy);
    THash_MD5 plain;
    plain.Reset();
    // Right after Reset the digest buffer holds the start state. The MAC has mixed the password's
    // digest into it by XOR, byte by byte.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(plain.Digest()[i] ^ static_cast<uint8_t>(passwordDigest[i]), h->Digest()[i]);
    h->Update("abc", 3);
    h->Finish();
    EXPECT_NE(THash::DigestOfString(THash_MD5::kClass, "abc", nullptr, kFormatHEXL), DigestHex(*h));
}

TEST(Hash, RegistryAndKnownAnswers) {
    auto list = HashClassList();
    ASSERT_EQ(14u, list.size());
    EXPECT_EQ("Message Digest 4=Hash", list[0].entry);
    EXPECT_EQ("CRC-32=Checksum", list[13].entry);
    // A blank name falls back to the class name without its prefix. The entry keeps its place in
    // the list, so registering again renames it and adds nothing.
    EXPECT_TRUE(RegisterHashClass(&THash_RipeMD256::kClass, "  ", "Hash"));
    EXPECT_EQ("RipeMD256=Hash", HashClassList()[6].entry);
    // The registry is shared, so the usual name is restored for whatever runs later.
    EXPECT_TRUE(RegisterHashClass(&THash_RipeMD256::kClass, "Ripe Message Digest 256", "Hash"));
    EXPECT_FALSE(RegisterHashClass(nullptr, "x", "y"));
    EXPECT_EQ(&THash_RipeMD256::kClass, &DefaultHashClass());
    EXPECT_EQ(&Thash_CRC16_Standard::kClass, FindHashClass("crc16_standard"));
    EXPECT_EQ(&THash_SHA::kClass, FindHashClass("SHA"));
    EXPECT_EQ(nullptr, FindHashClass("Whirlpool"));
    // The stored known answer is the digest of the library's 32-byte test input.
    std::string input(reinterpret_cast<const char*>(LibraryTestInput()), 32);
    EXPECT_EQ(THash::DigestOfString(THash_SHA1::kClass, input, nullptr, kFormatCopy),
              std::string(reinterpret_cast<const char*>(THash_SHA1::kClass.KnownAnswer()), 20));
}

}  // namespace
}  // namespace qvx
