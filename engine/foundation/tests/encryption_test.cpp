#include "engine/foundation/encryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/cipher/checksums.h"
#include "engine/cipher/cipher_family.h"
#include "engine/foundation/exception.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

TQVXCryptoInfo KeyInfo(uint8_t algorithm, uint8_t mode) {
    TQVXCryptoInfo info;
    Bytes key = Pattern(kCryptoKeyBytes, 7);
    info.SetKey(key.data(), kCryptoKeyBytes);
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = mode;
    return info;
}

TQVXCryptoInfo PasswordInfo(uint8_t algorithm, uint8_t mode, std::string_view password) {
    TQVXCryptoInfo info;
    info.SetPassword(password);
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = mode;
    return info;
}

Bytes Encrypted(const TQVXCryptoInfo& info, Bytes b) {
    EncryptBuffer(info, b.data(), static_cast<int32_t>(b.size()));
    return b;
}

Bytes Decrypted(const TQVXCryptoInfo& info, Bytes b) {
    DecryptBuffer(info, b.data(), static_cast<int32_t>(b.size()));
    return b;
}

// Every algorithm in every mode, with a raw key and with a password, over
// lengths around the block sizes and a whole page: each buffer decrypts back
// alone, the cached and uncached paths give the same bytes, and the bytes do
// change. Lengths that are not a multiple of the block size in mode 4 were
// the cipher library's irreversible ECB tail.
TEST(EncryptionTest, EveryAlgorithmAndModeRoundTripsAtEveryLength) {
    const int32_t lengths[] = {1, 7, 8, 16, 23, 24, 25, 100, 256, 4096, 4097};
    for (uint8_t algorithm = 1; algorithm <= 12; ++algorithm) {
        for (uint8_t mode = 0; mode <= 4; ++mode) {
            for (bool withPassword : {false, true}) {
                TQVXCryptoInfo info = withPassword ? PasswordInfo(algorithm, mode, "secret")
                                                   : KeyInfo(algorithm, mode);
                for (int32_t n : lengths) {
                    SCOPED_TRACE(testing::Message()
                                 << "algorithm " << int(algorithm) << " mode " << int(mode)
                                 << " password " << withPassword << " length " << n);
                    const Bytes plain = Pattern(static_cast<size_t>(n), static_cast<uint8_t>(n));
                    const Bytes cipher = Encrypted(info, plain);
                    Bytes uncached = plain;
                    EncryptBufferUncached(info, uncached.data(), n);
                    EXPECT_EQ(cipher, uncached);
                    if (n >= 8) {
                        EXPECT_NE(cipher, plain);
                    }
                    EXPECT_EQ(Decrypted(info, cipher), plain);
                    Bytes back = cipher;
                    DecryptBufferUncached(info, back.data(), n);
                    EXPECT_EQ(back, plain);
                }
            }
        }
    }
}

// Mode 4 over whole blocks is exactly the library's ECB, so pages written by
// any earlier build still read back; only the tail has the reversible rule.
TEST(EncryptionTest, EcbWholeBlocksAreTheLibrarysAndTheTailIsReversible) {
    for (uint8_t algorithm : {craRijndael_128, craBlowfish, craDES_Triple_24}) {
        TQVXCryptoInfo info = KeyInfo(algorithm, kCryptoModeECB);
        const Bytes page = Pattern(4096);
        const Bytes mine = Encrypted(info, page);

        Ref<TCipher> lib = CreateCipher(algorithm == craRijndael_128 ? TCipher_Rijndael::kClass
                                        : algorithm == craBlowfish   ? TCipher_Blowfish::kClass
                                                                     : TCipher_3TDES::kClass);
        lib->SetMode(cmECB);
        lib->Init(info.Key.data(), info.KeySize, lib->InitVector());
        const int32_t whole = 4096 / lib->BlockSize() * lib->BlockSize();
        Bytes viaLib = page;
        lib->EncryptChained(viaLib.data(), viaLib.data(), 4096);
        EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + whole, viaLib.begin()));
        EXPECT_EQ(Decrypted(info, mine), page);
        if (whole < 4096) {
            // The library's own tail rule does not decrypt back: the fault the
            // layer's tail rule mends.
            Bytes libBack = viaLib;
            lib->Done();
            lib->DecryptChained(libBack.data(), libBack.data(), 4096);
            EXPECT_FALSE(std::equal(libBack.begin() + whole, libBack.end(), page.begin() + whole));
        }
    }
}

TEST(EncryptionTest, AlgorithmZeroPassesBuffersAndBlocksUnchanged) {
    TQVXCryptoInfo info;
    info.CryptoMode = 9;  // not looked at without an algorithm
    const Bytes page = Pattern(4096);
    EXPECT_EQ(Encrypted(info, page), page);
    EXPECT_EQ(Decrypted(info, page), page);

    std::array<uint8_t, kKeyCheckBlockSize> block;
    block.fill(0xEE);
    MakeKeyCheckBlock(info, block);
    for (int i = 0; i < kKeyCheckBlockSize; ++i)
        EXPECT_EQ(block[i], i == kKeyCheckAlgorithmOffset ? 0 : 0xEE) << i;
    EXPECT_TRUE(VerifyKeyCheckBlock(block, info));
}

TEST(EncryptionTest, PasswordPagesDependOnPasswordAndHashAndRepeat) {
    const Bytes page = Pattern(4096);
    TQVXCryptoInfo info = PasswordInfo(craRijndael_256, acmCTS, "athletics");
    const Bytes cipher = Encrypted(info, page);
    EXPECT_EQ(Encrypted(info, page), cipher);  // a fresh chain and a fixed IV each time
    EXPECT_EQ(Decrypted(info, cipher), page);
    EXPECT_NE(Decrypted(PasswordInfo(craRijndael_256, acmCTS, "athletix"), cipher), page);
    // RIPEMD-128's 16-byte key against RIPEMD-256's 32-byte key.
    EXPECT_NE(Encrypted(PasswordInfo(craRijndael_128, acmCTS, "athletics"), page), cipher);
    // A password wins over the raw key.
    TQVXCryptoInfo both = info;
    Bytes key = Pattern(kCryptoKeyBytes, 3);
    both.SetKey(key.data(), 32);
    EXPECT_EQ(Encrypted(both, page), cipher);
}

TEST(EncryptionTest, InitVectorUsesItsFirstBlockOnly) {
    const Bytes page = Pattern(4096);
    TQVXCryptoInfo info = KeyInfo(craRijndael_128, acmCBC);
    const Bytes noIv = Encrypted(info, page);
    info.UseInitVector = true;
    std::memset(info.InitVector, 0xFF, sizeof info.InitVector);
    EXPECT_EQ(Encrypted(info, page), noIv);  // the default IV is a block of 0xFF
    info.InitVector[16] = 0;                 // past Rijndael's 16-byte block
    EXPECT_EQ(Encrypted(info, page), noIv);
    info.InitVector[3] = 0;
    const Bytes withIv = Encrypted(info, page);
    EXPECT_NE(withIv, noIv);
    EXPECT_EQ(Decrypted(info, withIv), page);
}

TEST(EncryptionTest, UnknownAlgorithmOrModeRaisesAndLeavesTheBuffer) {
    struct Case {
        uint8_t algorithm, mode;
        int32_t encryptCode, decryptCode;
        const char* text;
    };
    const Case cases[] = {
        {13, 0, 10699, 10700, "Error - unknown crypto algorithm = 13"},
        {255, 9, 10699, 10700, "Error - unknown crypto algorithm = 255"},
        {craBlowfish, 5, 10701, 10702, "Error - unknown crypto mode = 5"},
    };
    const Bytes page = Pattern(256);
    for (const Case& c : cases) {
        TQVXCryptoInfo info = KeyInfo(c.algorithm, c.mode);
        for (bool encrypt : {true, false}) {
            Bytes b = page;
            try {
                encrypt ? EncryptBuffer(info, b.data(), 256) : DecryptBuffer(info, b.data(), 256);
                ADD_FAILURE() << "no error";
            } catch (const EQVXException& e) {
                EXPECT_EQ(e.NativeError, encrypt ? c.encryptCode : c.decryptCode);
                EXPECT_EQ(e.Message().rfind(c.text, 0), 0u) << e.Message();
            }
            EXPECT_EQ(b, page);
        }
        Bytes pages[3] = {page, page, page};
        uint8_t* buffers[3] = {pages[0].data(), pages[1].data(), pages[2].data()};
        try {
            EncryptBuffers(info, buffers, 256);
            ADD_FAILURE() << "no error";
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, c.encryptCode);
            EXPECT_EQ(e.Message().rfind(c.text, 0), 0u) << e.Message();
        }
        for (const Bytes& b : pages) EXPECT_EQ(b, page);
        std::array<uint8_t, kKeyCheckBlockSize> block;
        block.fill(0x11);
        EXPECT_THROW(MakeKeyCheckBlock(info, block), EQVXException);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t v) { return v == 0x11; }));
    }
}

TEST(EncryptionTest, EmptyKeyPassesTheCipherLibrarysError) {
    TQVXCryptoInfo info = KeyInfo(craBlowfish, acmCTS);
    info.KeySize = 0;
    Bytes b = Pattern(64);
    const Bytes before = b;
    EXPECT_THROW(EncryptBuffer(info, b.data(), 64), ECipherException);
    EXPECT_EQ(b, before);
}

// The key-check block's layout, checked by hand: the first 256 bytes decrypt
// to bytes whose CRC-32 stands at 256, then algorithm, mode and password flag;
// 263-267 stay as the header had them. Every algorithm and mode, the 24-byte
// block of algorithm 12 in mode 4 included, verifies with its own settings
// and fails with another password or key.
TEST(EncryptionTest, KeyCheckBlockLayoutAndVerification) {
    for (uint8_t algorithm = 1; algorithm <= 12; ++algorithm) {
        for (uint8_t mode = 0; mode <= 4; ++mode) {
            for (bool withPassword : {true, false}) {
                SCOPED_TRACE(testing::Message() << "algorithm " << int(algorithm) << " mode "
                                                << int(mode) << " password " << withPassword);
                TQVXCryptoInfo info = withPassword ? PasswordInfo(algorithm, mode, "Velkaro")
                                                   : KeyInfo(algorithm, mode);
                std::array<uint8_t, kKeyCheckBlockSize> block;
                block.fill(0xEE);
                MakeKeyCheckBlock(info, block);
                EXPECT_EQ(block[260], algorithm);
                EXPECT_EQ(block[261], mode);
                EXPECT_EQ(block[262], withPassword ? 1 : 0);
                for (int i = 263; i < kKeyCheckBlockSize; ++i) EXPECT_EQ(block[i], 0xEE);

                Bytes plain(block.begin(), block.begin() + 256);
                DecryptBuffer(info, plain.data(), 256);
                EXPECT_EQ(UpdateCRC32(0, plain.data(), 256), le::Get<uint32_t>(&block[256]));

                EXPECT_TRUE(VerifyKeyCheckBlock(block, info));
                TQVXCryptoInfo wrong = info;
                if (withPassword)
                    wrong.SetPassword("velkaro");
                else
                    wrong.Key[0] ^= 0x10;  // not a DES parity bit
                EXPECT_FALSE(VerifyKeyCheckBlock(block, wrong));
                // Neither password nor key is a wrong key, not a cipher error.
                TQVXCryptoInfo none = info;
                none.Password.clear();
                none.KeySize = 0;
                EXPECT_FALSE(VerifyKeyCheckBlock(block, none));
                // The stored algorithm and mode are not compared here.
                std::array<uint8_t, kKeyCheckBlockSize> relabelled = block;
                relabelled[260] = 0;
                relabelled[261] = 77;
                EXPECT_TRUE(VerifyKeyCheckBlock(relabelled, info));
            }
        }
    }
}

TEST(EncryptionTest, RandomBytesAndKeyCheckBlocksNeverRepeat) {
    Bytes a(256), b(256);
    GenerateRandomBytes(a.data(), 256);
    GenerateRandomBytes(b.data(), 256);
    EXPECT_NE(a, b);
    TQVXCryptoInfo info = KeyInfo(craBlowfish, acmCTS);
    std::array<uint8_t, kKeyCheckBlockSize> first{}, second{};
    MakeKeyCheckBlock(info, first);
    MakeKeyCheckBlock(info, second);
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 256, second.begin()));
    GenerateRandomBytes(nullptr, 0);  // nothing to fill
}

// The cached cipher follows every change of the settings, also one made
// directly in the record's fields, and copies start without it.
TEST(EncryptionTest, CachedCipherFollowsChangedSettings) {
    const Bytes page = Pattern(4096);
    TQVXCryptoInfo info = PasswordInfo(craTwofish_256, acmCBC, "one");
    const Bytes first = Encrypted(info, page);
    auto uncached = [&](const TQVXCryptoInfo& i) {
        Bytes b = page;
        EncryptBufferUncached(i, b.data(), 4096);
        return b;
    };
    info.SetPassword("two");
    EXPECT_EQ(Encrypted(info, page), uncached(info));
    info.CryptoMode = acmOFB;
    EXPECT_EQ(Encrypted(info, page), uncached(info));
    info.Password.clear();
    info.Key[5] ^= 0x40;
    info.KeySize = 32;
    EXPECT_EQ(Encrypted(info, page), uncached(info));
    info.CryptoAlgorithm = craSquare;
    EXPECT_EQ(Encrypted(info, page), uncached(info));

    TQVXCryptoInfo copy = info;
    copy.SetPassword("one");
    copy.CryptoAlgorithm = craTwofish_256;
    copy.CryptoMode = acmCBC;
    EXPECT_EQ(Encrypted(copy, page), first);
    EXPECT_EQ(Encrypted(info, page), uncached(info));
    info = copy;
    EXPECT_EQ(Encrypted(info, page), first);
}

// Repeated buffers are answered from the cipher's recent results: a page
// encrypted again, a page encrypted twice over and decrypted back twice, pages
// seen again after many others pushed them out, sizes on both sides of the
// smallest one remembered, in every mode. Every answer is the uncached one.
TEST(EncryptionTest, RepeatedBuffersGiveTheUncachedBytes) {
    const bool original = RijndaelUsesAesNi();
    for (bool aesNi : {true, false})
        for (uint8_t algorithm : {craRijndael_256, craBlowfish, craDES_Triple_24})
            for (uint8_t mode = 0; mode <= kCryptoModeECB; ++mode) {
                SetRijndaelAesNi(aesNi);
                const TQVXCryptoInfo info = PasswordInfo(algorithm, mode, "again");
                auto uncached = [&](bool encrypt, Bytes b) {
                    (encrypt ? EncryptBufferUncached : DecryptBufferUncached)(
                        info, b.data(), static_cast<int32_t>(b.size()));
                    return b;
                };
                std::vector<Bytes> pages;
                for (size_t n : {size_t{511}, size_t{512}, size_t{4096}, size_t{4096 + 5}})
                    for (uint8_t seed = 1; seed <= 6; ++seed) pages.push_back(Pattern(n, seed));
                for (int pass = 0; pass < 3; ++pass)
                    for (const Bytes& page : pages) {
                        const Bytes once = Encrypted(info, page);
                        ASSERT_EQ(once, uncached(true, page))
                            << int(algorithm) << " mode " << int(mode);
                        const Bytes twice = Encrypted(info, once);
                        ASSERT_EQ(twice, uncached(true, once));
                        ASSERT_EQ(Encrypted(info, page), once);
                        ASSERT_EQ(Decrypted(info, twice), once);
                        ASSERT_EQ(Decrypted(info, page), uncached(false, page));
                        ASSERT_EQ(Decrypted(info, once), page);
                    }
            }
    SetRijndaelAesNi(original);
}

// Several buffers encrypted in one call give the bytes each gives alone: both
// Rijndael sizes (eight chains at once, then four, two and one) and a cipher
// that runs them one after the other, every mode, raw key and password,
// counts 1 to 9, pages, a page with a tail and a buffer too small to be
// remembered. Each call holds a buffer encrypted just before (answered from
// the recent results) and two equal ones; the calls run on the cached cipher
// and on one keyed for the call while another thread holds the cached one.
TEST(EncryptionTest, BuffersEncryptedTogetherGiveTheirBytesAlone) {
    const bool original = RijndaelUsesAesNi();
    for (bool aesNi : {true, false})
        for (uint8_t algorithm : {craRijndael_128, craRijndael_256, craBlowfish})
            for (uint8_t mode = 0; mode <= kCryptoModeECB; ++mode)
                for (bool withPassword : {false, true}) {
                    SetRijndaelAesNi(aesNi);
                    const TQVXCryptoInfo info = withPassword
                                                    ? PasswordInfo(algorithm, mode, "together")
                                                    : KeyInfo(algorithm, mode);
                    for (int32_t size : {4096, 4096 + 5, 256})
                        for (size_t count = 1; count <= 9; ++count)
                            for (bool cachedHeld : {false, true}) {
                                SCOPED_TRACE(testing::Message()
                                             << "AES-NI " << aesNi << " algorithm "
                                             << int(algorithm) << " mode " << int(mode)
                                             << " password " << withPassword << " size " << size
                                             << " count " << count << " held " << cachedHeld);
                                std::vector<Bytes> plain;
                                for (size_t i = 0; i < count; ++i)
                                    plain.push_back(Pattern(static_cast<size_t>(size),
                                                            static_cast<uint8_t>(i * 3 + count)));
                                if (count >= 3) plain[2] = plain[0];
                                if (count >= 2) Encrypted(info, plain[1]);
                                std::vector<Bytes> got = plain;
                                std::vector<uint8_t*> buffers;
                                for (Bytes& b : got) buffers.push_back(b.data());
                                auto run = [&] { EncryptBuffers(info, buffers, size); };
                                if (cachedHeld) {
                                    std::lock_guard hold(info.CipherCache.lock);
                                    std::thread(run).join();
                                } else {
                                    run();
                                }
                                for (size_t i = 0; i < count; ++i) {
                                    Bytes alone = plain[i];
                                    EncryptBufferUncached(info, alone.data(), size);
                                    ASSERT_EQ(got[i], alone) << "buffer " << i;
                                }
                            }
                }
    SetRijndaelAesNi(original);
}

TEST(EncryptionTest, OneRecordServesSeveralThreadsAtOnce) {
    TQVXCryptoInfo info = PasswordInfo(craBlowfish, acmCTS, "shared");
    const Bytes page = Pattern(4096);
    Bytes expected = page;
    EncryptBufferUncached(info, expected.data(), 4096);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                Bytes b = page;
                EncryptBuffer(info, b.data(), 4096);
                if (b != expected) ++mismatches;
                DecryptBuffer(info, b.data(), 4096);
                if (b != page) ++mismatches;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace qvx
