// The library's block ciphers against published vectors and Crypto++, and its
// chaining modes against a reference written from the modes' definitions over
// Crypto++'s raw block functions.
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cipher/cipher_family.h"
#include "engine/cipher/hash_family.h"
#include "engine/cipher/string_format.h"
#include "engine/cipher/tests/oracle/mode_reference.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;
using reference::BlockFn;

Bytes FromHex(std::string_view hex) {
    std::string s = DecodeStringFormat(hex, kFormatHEX);
    return Bytes(s.begin(), s.end());
}
// The digits come out in upper case, so the published vectors below have to be written that way to
// compare equal.
std::string ToHex(const Bytes& b) {
    return EncodeStringFormat(b.data(), static_cast<int32_t>(b.size()), kFormatHEX);
}

// Brings a key to exactly n bytes: a longer one is cut and a shorter one filled with zeros. With n
// = 8, a 5-byte key gets three zero bytes; with n = 16, a 20-byte key loses its last four.
Bytes Padded(const Bytes& key, size_t n) {
    Bytes k(key.begin(), key.begin() + std::min(key.size(), n));
    k.resize(n, 0);
    return k;
}

// A Crypto++ block transformation pair kept alive by the closures.
template <class Cipher>
std::pair<BlockFn, BlockFn> Oracle(const Bytes& key) {
    // The closures share ownership of the keyed objects, so copies of the returned functions stay
    // valid after this function has ended.
    auto enc = std::make_shared<typename Cipher::Encryption>(key.data(), key.size());
    auto dec = std::make_shared<typename Cipher::Decryption>(key.data(), key.size());
    return {[enc](uint8_t* b) { enc->ProcessBlock(b); },
            [dec](uint8_t* b) { dec->ProcessBlock(b); }};
}

// DES stages over 8-byte units with the library's word exchanges between them.
std::pair<BlockFn, BlockFn> WidenedOracle(const Bytes& key, int units, bool threeKeys) {
    Bytes k = Padded(key, threeKeys ? 24 : 16);
    Bytes k1(k.begin(), k.begin() + 8), k2(k.begin() + 8, k.begin() + 16);
    // With two keys the third stage uses the first key again, as in two-key triple DES.
    Bytes k3 = threeKeys ? Bytes(k.begin() + 16, k.begin() + 24) : k1;
    auto [e1, d1] = Oracle<CryptoPP::DES>(k1);
    auto [e2, d2] = Oracle<CryptoPP::DES>(k2);
    auto [e3, d3] = Oracle<CryptoPP::DES>(k3);
    // Runs three stages, each over every 8-byte unit. After the first and second stage, bytes 4 to
    // 7 change places with bytes 8 to 11, and with three units bytes 12 to 15 with 16 to 19. There
    // is no exchange after the last stage.
    auto run = [units](std::vector<BlockFn> stages, uint8_t* b) {
        for (int s = 0; s < 3; ++s) {
            for (int u = 0; u < units; ++u) stages[s](b + 8 * u);
            if (s == 2) break;
            for (int i = 0; i < 4; ++i) std::swap(b[4 + i], b[8 + i]);
            if (units == 3)
                for (int i = 0; i < 4; ++i) std::swap(b[12 + i], b[16 + i]);
        }
    };
    BlockFn enc = [=](uint8_t* b) { run({e1, d2, e3}, b); };
    // Decryption takes the inverse stages in reverse order. The exchanges need no inverse of their
    // own, because swapping the same bytes again undoes them and they sit between the stages in
    // both directions.
    BlockFn dec = [=](uint8_t* b) { run({d3, e2, d1}, b); };
    return {enc, dec};
}

// The oracle's raw block functions for the key as the library's class reads it.
std::pair<BlockFn, BlockFn> OracleFor(const TCipherClass& cls, const Bytes& key) {
    const std::string name = cls.className;
    // Bytes beyond the key size of the class are ignored, so the oracle must not see them either.
    size_t n = std::min<size_t>(key.size(), cls.context.keySize);
    // The length is rounded up to 16, 24 or 32 and the gap filled with zeros: a 17-byte key
    // becomes 24 bytes with seven zeros at the end.
    if (name == "TCipher_Rijndael")
        return Oracle<CryptoPP::AES>(Padded(key, n <= 16 ? 16 : n <= 24 ? 24 : 32));
    if (name == "TCipher_Twofish")
        return Oracle<CryptoPP::Twofish>(Padded(key, n <= 16 ? 16 : n <= 24 ? 24 : 32));
    if (name == "TCipher_Square") return Oracle<CryptoPP::Square>(Padded(key, 16));
    // Short keys are lengthened by whole copies until they have at least 4 bytes: one byte is
    // repeated four times, and three bytes become six. A partial copy would break the cycle and
    // give a different key.
    if (name == "TCipher_Blowfish") {
        // The key is taken cyclically, so repeating a short key changes nothing.
        Bytes k(key.begin(), key.begin() + n);
        while (k.size() < 4) k.insert(k.end(), key.begin(), key.begin() + n);
        return Oracle<CryptoPP::Blowfish>(k);
    }
    if (name == "TCipher_1DES") return Oracle<CryptoPP::DES>(Padded(key, 8));
    if (name == "TCipher_2DES") return Oracle<CryptoPP::DES_EDE2>(Padded(key, 16));
    if (name == "TCipher_3DES") return Oracle<CryptoPP::DES_EDE3>(Padded(key, 24));
    if (name == "TCipher_2DDES") return WidenedOracle(key, 2, false);
    if (name == "TCipher_3DDES") return WidenedOracle(key, 2, true);
    if (name == "TCipher_3TDES") return WidenedOracle(key, 3, true);
    // A class added to kAllClasses needs a branch above, or its tests end up here.
    ADD_FAILURE() << "no oracle for " << name;
    return {};
}

const TCipherClass* const kAllClasses[] = {&TCipher_Rijndael::kClass, &TCipher_Blowfish::kClass,
                                           &TCipher_Twofish::kClass,  &TCipher_Square::kClass,
                                           &TCipher_1DES::kClass,     &TCipher_2DES::kClass,
                                           &TCipher_3DES::kClass,     &TCipher_2DDES::kClass,
                                           &TCipher_3DDES::kClass,    &TCipher_3TDES::kClass};

// Takes one generator value per byte, so an added or removed call shifts the random data of
// everything drawn after it.
Bytes Random(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Runs a test body with the portable Rijndael path and, where present, AES-NI.
template <class Body>
void ForBothRijndaelPaths(Body body) {
    // The setting is kept so that later tests run on the path chosen before. A fatal assertion in
    // the body leaves only the body, so the line that restores the setting is still reached.
    const bool original = RijndaelUsesAesNi();
    SetRijndaelAesNi(false);
    body("portable");
    if (ProcessorHasAesNi()) {
        SetRijndaelAesNi(true);
        body("AES-NI");
    }
    SetRijndaelAesNi(original);
}

TEST(CipherKnownAnswers, PublishedVectors) {
    struct Case {
        const TCipherClass& cls;
        const char *key, *plain, *cipher;
    } cases[] = {
        {TCipher_Rijndael::kClass, "000102030405060708090A0B0C0D0E0F",
         "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {TCipher_Rijndael::kClass, "000102030405060708090A0B0C0D0E0F1011121314151617",
         "00112233445566778899AABBCCDDEEFF", "DDA97CA4864CDFE06EAF70A0EC0D7191"},
        {TCipher_Rijndael::kClass,
         "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
        {TCipher_1DES::kClass, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {TCipher_Blowfish::kClass, "0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {TCipher_Blowfish::kClass, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {TCipher_Twofish::kClass, "00000000000000000000000000000000",
         "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
    };
    ForBothRijndaelPaths([&](const char* path) {
        for (const auto& c : cases) {
            Ref<TCipher> cipher = CreateCipher(c.cls);
            // In ECB a whole block goes through the raw block function with no feedback, which is
            // what the published vectors describe.
            cipher->SetMode(cmECB);
            Bytes key = FromHex(c.key), block = FromHex(c.plain);
            cipher->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
            cipher->EncryptChained(block.data(), block.data(), static_cast<int32_t>(block.size()));
            EXPECT_EQ(c.cipher, ToHex(block)) << c.cls.className << " " << c.key << " " << path;
            // Decrypts the result just produced, in place, so the block has to return to the plain
            // text.
            cipher->DecryptChained(block.data(), block.data(), static_cast<int32_t>(block.size()));
            EXPECT_EQ(c.plain, ToHex(block)) << c.cls.className << " " << path;
        }
    });
}

TEST(CipherOracle, RawBlocksMatchCryptoPPForRandomKeysOfEveryLength) {
    ForBothRijndaelPaths([](const char* path) {
        // The generator is seeded inside the body, so both paths get the same keys and data.
        std::mt19937 rng(4242);
        for (const TCipherClass* cls : kAllClasses) {
            const int b = cls->context.blockSize;
            // Goes eight bytes past the key size, so keys that are padded, exact and cut are all
            // compared.
            for (int keyLength = 1; keyLength <= cls->context.keySize + 8; ++keyLength) {
                Bytes key = Random(rng, static_cast<size_t>(keyLength));
                auto [e, d] = OracleFor(*cls, key);
                Ref<TCipher> cipher = CreateCipher(*cls);
                cipher->SetMode(cmECB);
                cipher->Init(key.data(), keyLength, nullptr);
                // Eleven blocks are more than one batch of eight, so the three blocks left over
                // are checked as well.
                Bytes plain = Random(rng, static_cast<size_t>(b) * 11), expected = plain,
                      got = plain;
                // The oracle works on one block at a time and in place, which is ECB by
                // definition.
                for (size_t k = 0; k < expected.size(); k += b) e(expected.data() + k);
                cipher->EncryptChained(got.data(), got.data(), static_cast<int32_t>(got.size()));
                ASSERT_EQ(ToHex(expected), ToHex(got))
                    << cls->className << " key " << keyLength << " " << path;
                cipher->DecryptChained(got.data(), got.data(), static_cast<int32_t>(got.size()));
                ASSERT_EQ(ToHex(plain), ToHex(got))
                    << cls->className << " key " << keyLength << " " << path;
            }
        }
    });
}

// None and Own are different cases: a null vector makes the chain start from an encrypted block of
// 0xFF bytes, while the cipher's own buffer is taken as it is.
enum class IvKind { Given, None, Own };

// One class in one mode, IV given / absent / the cipher's own buffer, against
// the reference model: four split calls, the earlier ones whole blocks (up to
// maxBlocks), the last one with a tail of any length.
void CheckChainingAgainstReference(const TCipherClass& cls, int mode, size_t keyLength,
                                   size_t maxBlocks, std::mt19937& rng, const char* path) {
    const int b = cls.context.blockSize;
    for (IvKind ivKind : {IvKind::Given, IvKind::None, IvKind::Own}) {
        Bytes key = Random(rng, keyLength);
        Bytes iv = Random(rng, static_cast<size_t>(b));
        auto [e, d] = OracleFor(cls, key);
        // The model uses only the raw block functions of the oracle, so an error in the library's
        // chaining cannot hide in the expected values.
        reference::ModeModel model(b, e, d);
        Ref<TCipher> enc = CreateCipher(cls), dec = CreateCipher(cls);
        enc->SetMode(static_cast<uint8_t>(mode));
        dec->SetMode(static_cast<uint8_t>(mode));
        // For Own, each cipher must get the address of its own buffer, so the pointers for
        // encryption and decryption are chosen separately.
        const void* encIv = ivKind == IvKind::Given ? iv.data()
                            : ivKind == IvKind::Own ? enc->InitVector()
                                                    : nullptr;
        const void* decIv = ivKind == IvKind::Given ? iv.data()
                            : ivKind == IvKind::Own ? dec->InitVector()
                                                    : nullptr;
        enc->Init(key.data(), static_cast<int32_t>(key.size()), encIv);
        dec->Init(key.data(), static_cast<int32_t>(key.size()), decIv);
        // The vector buffer of a new cipher holds 0xFF bytes, so the model is started with the
        // same bytes.
        Bytes ownIv(b, 0xFF);
        model.Start(ivKind == IvKind::Given ? iv.data()
                    : ivKind == IvKind::Own ? ownIv.data()
                                            : nullptr);
        // Copied after Start, so both directions begin with the same feedback and then move on
        // independently, as the two ciphers do.
        reference::ModeModel decModel = model;
        // The first three calls take 0 to maxBlocks whole blocks, so the chain continues across
        // calls and through empty ones. The last takes any number of bytes: with 16-byte blocks
        // and maxBlocks 3, that is 0 to 48.
        for (int call = 0; call < 4; ++call) {
            // Whole blocks for the first calls, a tail on the last one.
            size_t n = call < 3 ? static_cast<size_t>(b) * (rng() % (maxBlocks + 1))
                                : rng() % (maxBlocks * b + 1);
            Bytes plain = Random(rng, n), expected = plain, got = plain;
            model.Encrypt(mode, expected);
            enc->EncryptChained(got.data(), got.data(), static_cast<int32_t>(n));
            ASSERT_EQ(ToHex(expected), ToHex(got)) << cls.className << " mode " << mode << " call "
                                                   << call << " n " << n << " " << path;
            // The feedback is compared after each call, so a wrong chain shows in the call that
            // caused it. In modes 5 to 7, which write no output, it is the only result to compare.
            ASSERT_EQ(ToHex(model.f), ToHex(Bytes(enc->Feedback(), enc->Feedback() + b)));
            Bytes back(n), modelBack = got;
            decModel.Decrypt(mode, modelBack);
            // Decrypts into a separate buffer, while encryption above runs in place, so both ways
            // of calling are covered.
            dec->DecryptChained(got.data(), back.data(), static_cast<int32_t>(n));
            // In modes 5 to 7 the library leaves back as it was, all zeros, so it cannot be
            // compared with the model's buffer, which started as the input.
            if (mode < 5) {
                ASSERT_EQ(ToHex(modelBack), ToHex(back)) << cls.className << " mode " << mode;
            }
            ASSERT_EQ(ToHex(decModel.f), ToHex(Bytes(dec->Feedback(), dec->Feedback() + b)));
            // Mode 4 is left out because a partial block is encrypted in both directions there and
            // does not return to the plain text.
            if (mode <= 3) {
                ASSERT_EQ(ToHex(plain), ToHex(back)) << cls.className << " mode " << mode;
            }
        }
    }
}

// Every class, every mode, short calls.
TEST(CipherOracle, ChainingModesMatchTheReference) {
    ForBothRijndaelPaths([](const char* path) {
        std::mt19937 rng(777);
        for (const TCipherClass* cls : kAllClasses)
            for (int mode = 0; mode <= 7; ++mode) {
                // Uses the full key size and at most 3 blocks a call; other key lengths are
                // covered by the raw block test and the long Rijndael chains.
                CheckChainingAgainstReference(*cls, mode, static_cast<size_t>(cls->context.keySize),
                                              3, rng, path);
                // A fatal assertion in the helper returns only from the helper, so the loop has to
                // check for it and stop.
                if (::testing::Test::HasFatalFailure()) return;
            }
    });
}

// Rijndael's block-parallel paths (several blocks at once, a remainder after
// them) for every key size, with calls of up to 40 blocks.
TEST(CipherOracle, RijndaelLongChainsMatchTheReference) {
    ForBothRijndaelPaths([](const char* path) {
        std::mt19937 rng(2024);
        // These lengths give 10, 12 and 14 rounds, so each form of the key schedule goes through
        // the long chains.
        for (size_t keyLength : {16, 24, 32})
            for (int mode = 0; mode <= 7; ++mode)
                for (int round = 0; round < 4; ++round) {
                    // Calls of up to 40 blocks can fill a batch of 32 and still leave blocks over.
                    CheckChainingAgainstReference(TCipher_Rijndael::kClass, mode, keyLength, 40,
                                                  rng, path);
                    if (::testing::Test::HasFatalFailure()) return;
                }
    });
}

// Several buffers encrypted in one call, each from the feedback the call
// starts with (moved by an earlier call first): every buffer is what the
// reference makes of it alone, and the feedback ends as the last buffer's
// chain left it. Every Rijndael key size and mode, counts 1 to 9 (eight
// chains at once, then four, two and one), whole blocks and a tail.
TEST(CipherOracle, RijndaelBuffersEncryptedTogetherMatchTheReference) {
    ForBothRijndaelPaths([](const char* path) {
        std::mt19937 rng(515);
        for (size_t keyLength : {16, 24, 32})
            for (int mode = 0; mode <= 7; ++mode)
                for (size_t size : {size_t{16 * 67}, size_t{16 * 67 + 5}})
                    for (size_t count = 1; count <= 9; ++count) {
                        Bytes key = Random(rng, keyLength), iv = Random(rng, 16);
                        auto [e, d] = OracleFor(TCipher_Rijndael::kClass, key);
                        // This model follows the cipher up to the point where the buffers are
                        // encrypted, and is then only copied, so it keeps the common start
                        // feedback.
                        reference::ModeModel start(16, e, d);
                        start.Start(iv.data());
                        Ref<TCipher> cipher = CreateCipher(TCipher_Rijndael::kClass);
                        cipher->SetMode(static_cast<uint8_t>(mode));
                        cipher->Init(key.data(), static_cast<int32_t>(key.size()), iv.data());
                        // Moves the feedback away from the initial vector. Otherwise a call that
                        // wrongly restarted each buffer from the vector would still pass.
                        Bytes lead = Random(rng, 16 * 3), leadModel = lead;
                        cipher->EncryptChained(lead.data(), lead.data(), 16 * 3);
                        start.Encrypt(mode, leadModel);
                        std::vector<Bytes> plain, got;
                        std::vector<uint8_t*> buffers;
                        for (size_t i = 0; i < count; ++i) plain.push_back(Random(rng, size));
                        got = plain;
                        // The pointers lead into the elements of got, so got must not grow or be
                        // reassigned while they are in use.
                        for (Bytes& b : got) buffers.push_back(b.data());
                        cipher->EncryptChainedEach(buffers.data(), count,
                                                   static_cast<int32_t>(size));
                        // Starts as a copy and takes over the model of each buffer in turn, so
                        // after the loop it holds the chain of the last one.
                        reference::ModeModel last = start;
                        for (size_t i = 0; i < count; ++i) {
                            // Each buffer gets a new copy of the start model, because no buffer
                            // may depend on those before it.
                            reference::ModeModel model = start;
                            Bytes expected = plain[i];
                            model.Encrypt(mode, expected);
                            ASSERT_EQ(ToHex(expected), ToHex(got[i]))
                                << "key " << keyLength << " mode " << mode << " size " << size
                                << " count " << count << " buffer " << i << " " << path;
                            last = model;
                        }
                        // One cipher has a single feedback for all the buffers, so the order
                        // matters: it has to come from the last buffer and not from whichever
                        // chain was finished last.
                        ASSERT_EQ(ToHex(last.f),
                                  ToHex(Bytes(cipher->Feedback(), cipher->Feedback() + 16)))
                            << "key " << keyLength << " mode " << mode << " " << path;
                    }
    });
}

// InitKey: the key is the first min(digest, KeySize) bytes of the password's
// digest; the digest is then encrypted in the current mode and the chain restarted.
TEST(CipherOracle, PasswordKeySetupMatchesTheReference) {
    std::mt19937 rng(99);
    for (const TCipherClass* cls : kAllClasses)
        for (bool ripemd128 : {false, true})
            for (int mode : {0, 2, 4}) {
                const int b = cls->context.blockSize;
                std::string password = "pw-" + std::to_string(rng());
                // With 16 bytes the digest is shorter than some keys, such as the 32 bytes of
                // Rijndael, so both sides of the minimum are reached.
                Bytes digest(ripemd128 ? 16 : 32);
                if (ripemd128)
                    CryptoPP::RIPEMD128().CalculateDigest(
                        digest.data(), reinterpret_cast<const CryptoPP::byte*>(password.data()),
                        password.size());
                else
                    CryptoPP::RIPEMD256().CalculateDigest(
                        digest.data(), reinterpret_cast<const CryptoPP::byte*>(password.data()),
                        password.size());
                // Takes only as many bytes as the digest has; padding up to the key size is left
                // to OracleFor, as it is to the library's key setup.
                Bytes key(digest.begin(),
                          digest.begin() + std::min<size_t>(digest.size(), cls->context.keySize));
                auto [e, d] = OracleFor(*cls, key);
                reference::ModeModel model(b, e, d);
                model.Start(nullptr);
                Bytes wipedDigest = digest;
                // The order follows InitKey: the digest is encrypted under the new key, then Done
                // restarts the chain. Without Done the feedback would still reflect the digest,
                // and the data below would not match.
                model.Encrypt(mode, wipedDigest);
                model.Done();

                Ref<TCipher> cipher = CreateCipher(*cls);
                // The 32-byte case sets no class because RipeMD256 is the default hash.
                if (ripemd128) cipher->SetHashClass(&THash_RipeMD128::kClass);
                cipher->SetMode(static_cast<uint8_t>(mode));
                cipher->InitKey(password, nullptr);
                EXPECT_TRUE(cipher->GetFlag(0));
                // The digest bytes must match the model's encryption exactly, so this checks how
                // they were overwritten and not just that they changed.
                EXPECT_EQ(ToHex(wipedDigest),
                          ToHex(Bytes(cipher->GetHash().Digest(),
                                      cipher->GetHash().Digest() + digest.size())))
                    << "the digest left in the hash is encrypted";
                // Three blocks and 5 more bytes: 29 bytes for an 8-byte block. The tail is
                // included because it goes through a separate step in the chaining modes.
                Bytes plain = Random(rng, static_cast<size_t>(3 * b + 5)), expected = plain,
                      got = plain;
                // Continues with the model that has already encrypted the digest, so this also
                // shows that the chain was restarted properly after key setup.
                model.Encrypt(mode, expected);
                cipher->EncryptChained(got.data(), got.data(), static_cast<int32_t>(got.size()));
                EXPECT_EQ(ToHex(expected), ToHex(got)) << cls->className << " mode " << mode;
            }
}

}  // namespace
}  // namespace qvx
