/*
 * Drives the block ciphers through their class descriptors and CreateCipher: key setup and its
 * failures, initial vectors, the chaining modes, key lengths, password keys made by a hash, and
 * the registry. A test usually picks a mode, keys the cipher with Init or InitKey, then encrypts.
 * The feedback carries the chain from one call to the next, so a result depends on the calls
 * before it until Done or a new key setup restarts the chain. The two tests that compare the
 * portable and AES-NI paths of Rijndael switch a setting held outside the cipher objects, so they
 * save it first and set it back after their loops.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cipher/cipher_family.h"
#include "engine/cipher/hash_family.h"
#include "engine/cipher/string_format.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;

// The loops over all classes cover just what is listed here, so a new cipher class has to be added
// by hand. The registry test expects the same number of entries, ten.
const TCipherClass* const kAllClasses[] = {&TCipher_Rijndael::kClass, &TCipher_Blowfish::kClass,
                                           &TCipher_Twofish::kClass,  &TCipher_Square::kClass,
                                           &TCipher_1DES::kClass,     &TCipher_2DES::kClass,
                                           &TCipher_3DES::kClass,     &TCipher_2DDES::kClass,
                                           &TCipher_3DDES::kClass,    &TCipher_3TDES::kClass};

// Exposes the key schedule to check that it is wiped.
class ProbeRijndael : public TCipher_Rijndael {
  public:
    using TCipher::KeySchedule;
};
class ProbeBlowfish : public TCipher_Blowfish {
  public:
    using TCipher::KeySchedule;
};

// An empty range counts as all zero, so the caller must pass the full length of the buffer for the
// check to mean anything.
bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Takes the data by value and encrypts that copy in place, so the caller's bytes stay usable as
// the expected plain text. The cipher's feedback does move, so two calls on one cipher continue
// the same chain.
Bytes Encrypt(TCipher& c, Bytes data) {
    c.EncryptChained(data.data(), data.data(), static_cast<int32_t>(data.size()));
    return data;
}

TEST(Cipher, UseBeforeKeySetupRaisesErrorCode3) {
    Ref<TCipher> c = CreateCipher(TCipher_Rijndael::kClass);
    uint8_t b[16] = {};
    // The exception is caught by hand because its code and text are checked too; ADD_FAILURE is
    // reached only when nothing was thrown.
    try {
        c->EncryptChained(b, b, 16);
        ADD_FAILURE();
    } catch (const ECipherException& e) {
        EXPECT_EQ(3, e.ErrorCode);
        EXPECT_STREQ("TCipher_Rijndael is not initialized call Init() or InitKey() before.",
                     e.what());
    }
    EXPECT_THROW(c->DecryptChained(b, b, 16), ECipherException);
    EXPECT_THROW(c->ProcessBuffer(b, 16, actEncode), ECipherException);
    c->Init("k", 1, nullptr);
    // Flag 1 says that a key is set up. Init has just succeeded, so the refusal below comes from
    // the cleared flag alone.
    c->SetFlag(1, false);  // a caller forcing a new key setup
    EXPECT_THROW(c->EncryptChained(b, b, 16), ECipherException);
}

// An empty raw key (an empty password with key size 0) used to key the cipher
// with zeros, and Blowfish divided by the key length; it is now refused.
TEST(Cipher, EmptyKeyIsRefusedForEveryClassAndLeavesTheCipherWiped) {
    for (const TCipherClass* cls : kAllClasses) {
        Ref<TCipher> c = CreateCipher(*cls);
        uint8_t key[8] = {1, 2, 3};
        // A valid key comes first, so the flag check after the refusal shows that the failed Init
        // took the old key away, and not merely that none was ever set.
        c->Init(key, 3, nullptr);
        // A negative length must give the same code and text as 0. The second round starts from
        // the cipher that the first one left without a key.
        for (int32_t length : {0, -4}) {
            try {
                c->Init(key, length, nullptr);
                ADD_FAILURE() << cls->className;
            } catch (const ECipherException& e) {
                EXPECT_EQ(kCipherErrorEmptyKey, e.ErrorCode);
                EXPECT_EQ(std::string(cls->className) + " cannot be keyed with an empty key.",
                          e.what());
            }
            EXPECT_FALSE(c->GetFlag(1)) << cls->className;
        }
        // A null key is refused even when its length is positive.
        EXPECT_THROW(c->Init(nullptr, 8, nullptr), ECipherException);
    }
    // The factory returns the base type, so the probe class is built directly to reach the
    // schedule.
    Ref<ProbeBlowfish> bf(new ProbeBlowfish);
    bf->Init("key", 3, nullptr);
    EXPECT_THROW(bf->Init("key", 0, nullptr), ECipherException);
    EXPECT_TRUE(AllZero(bf->KeySchedule(), 4168)) << "the old schedule is wiped";
}

TEST(Cipher, ProtectWipesKeyMaterial) {
    Ref<ProbeRijndael> c(new ProbeRijndael);
    c->InitKey("password", nullptr);
    EXPECT_TRUE(c->GetFlag(0));
    // Proves that the schedule was filled before Protect; otherwise the zero check below could
    // pass on memory that was never written.
    EXPECT_FALSE(AllZero(c->KeySchedule(), 480));
    c->Protect();
    EXPECT_TRUE(AllZero(c->KeySchedule(), 480));
    EXPECT_TRUE(AllZero(c->WorkBlock(), 16));
    // Protect sets the feedback and the vector to 0xFF bytes, not to zero, which is also the start
    // value that the IV rules below rely on.
    EXPECT_EQ(Bytes(16, 0xFF), Bytes(c->Feedback(), c->Feedback() + 16));
    EXPECT_EQ(Bytes(16, 0xFF), Bytes(c->InitVector(), c->InitVector() + 16));
    EXPECT_FALSE(c->GetFlag(0));
    EXPECT_FALSE(c->GetFlag(1));
}

// A protection that fails, to make a hash's Finish (and so InitKey) fail.
class FailingProtection : public TProtection {
  public:
    // Throws for every action. The type is not ECipherException, so a test can tell that the
    // original error came through InitKey unchanged.
    void ProcessChunk(void*, int32_t, TProtectionAction) override {
        throw std::runtime_error("protection failed");
    }
};

// Ignores the protection it is given and builds a real RipeMD256 hash on the failing one, so the
// error arises inside the hash and not in its creation.
Ref<THash> CreateFailingHash(TProtection*) {
    return THash_RipeMD256::kClass.create(new FailingProtection);
}
// The cipher is given the address of this descriptor, so it lives at namespace scope and outlasts
// every cipher that uses it.
const THashClass kFailingHashClass{"THash_Failing", 32, &CreateFailingHash};

TEST(Cipher, FailedPasswordKeySetupLeavesNoKeyMaterial) {
    Ref<ProbeRijndael> c(new ProbeRijndael);
    // This setup succeeds and leaves a schedule and both flags behind, so the checks after the
    // second call show that a failure also removes the earlier key.
    c->InitKey("first", nullptr);
    c->SetHashClass(&kFailingHashClass);
    EXPECT_THROW(c->InitKey("second", nullptr), std::runtime_error);
    EXPECT_TRUE(AllZero(c->KeySchedule(), 480));
    // The hash works on the password, so its digest has to be cleared along with the schedule.
    EXPECT_TRUE(AllZero(c->GetHash().Digest(), 32));
    EXPECT_FALSE(c->GetFlag(0));
    EXPECT_FALSE(c->GetFlag(1));
}

TEST(Cipher, IvRules) {
    Ref<TCipher> own = CreateCipher(TCipher_Blowfish::kClass);
    // Passing the cipher's own vector buffer means that its present bytes, eight times 0xFF,
    // become the feedback as they are, without being encrypted.
    own->Init("key", 3, own->InitVector());
    EXPECT_EQ(Bytes(8, 0xFF), Bytes(own->Feedback(), own->Feedback() + 8));
    Ref<TCipher> none = CreateCipher(TCipher_Blowfish::kClass);
    // With a null vector the feedback starts as the encryption of a block of 0xFF bytes, so it
    // depends on the key.
    none->Init("key", 3, nullptr);
    Bytes ff(8, 0xFF);
    // ECB mixes in no feedback, so this cipher, which holds the same key, can compute the expected
    // start block directly. Changing the mode after Init keeps the key.
    own->SetMode(cmECB);
    EXPECT_EQ(Encrypt(*own, ff), Bytes(none->Feedback(), none->Feedback() + 8))
        << "E(all 0xFF) under the key";
}

TEST(Cipher, Mode0TailAndSplitCalls) {
    Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
    // Blowfish has 8-byte blocks, so 20 bytes are two whole blocks and a tail of 4.
    Bytes plain(20);
    for (int i = 0; i < 20; ++i) plain[i] = static_cast<uint8_t>(i * 11);
    for (uint8_t mode = 0; mode <= 3; ++mode) {
        Ref<TCipher> enc = CreateCipher(TCipher_Blowfish::kClass),
                     dec = CreateCipher(TCipher_Blowfish::kClass);
        enc->SetMode(mode);
        dec->SetMode(mode);
        enc->Init("key", 3, iv.data());
        dec->Init("key", 3, iv.data());
        Bytes c = Encrypt(*enc, plain), back = c;
        dec->DecryptChained(back.data(), back.data(), 20);
        EXPECT_EQ(plain, back) << int(mode);
        // Restarts the chain from the initial vector and keeps the key. Without it the split run
        // below would continue from the feedback of the first run and give other bytes.
        enc->Done();
        // The cut falls on a block boundary: 8 bytes, then 12, which is one block and the tail of
        // 4. The tail stays in the last call, as in the single run.
        Bytes first(plain.begin(), plain.begin() + 8), rest(plain.begin() + 8, plain.end());
        Bytes c1 = Encrypt(*enc, first), c2 = Encrypt(*enc, rest);
        c1.insert(c1.end(), c2.begin(), c2.end());
        EXPECT_EQ(c, c1) << "two calls equal one, mode " << int(mode);
        Bytes f(enc->Feedback(), enc->Feedback() + 8);
        // The call gets a valid pointer with length 0, and the marker value shows that not even
        // one byte is touched.
        uint8_t none = 0x5A;
        enc->EncryptChained(&none, &none, 0);
        EXPECT_EQ(0x5A, none);
        EXPECT_EQ(f, Bytes(enc->Feedback(), enc->Feedback() + 8))
            << "a 0-byte call changes nothing";
    }
}

TEST(Cipher, MacModesNeverWriteTheOutput) {
    for (uint8_t mode = 5; mode <= 7; ++mode) {
        Ref<TCipher> a = CreateCipher(TCipher_Twofish::kClass),
                     b = CreateCipher(TCipher_Twofish::kClass);
        a->SetMode(mode);
        b->SetMode(mode);
        a->Init("k", 1, nullptr);
        b->Init("k", 1, nullptr);
        // With 16-byte blocks, 37 bytes are two blocks and a tail of 5. The output is filled with
        // 0xEE, so any write to it would show.
        Bytes in(37, 0x33), out(37, 0xEE);
        a->EncryptChained(in.data(), out.data(), 37);
        EXPECT_EQ(Bytes(37, 0xEE), out);
        b->DecryptChained(in.data(), out.data(), 37);
        EXPECT_EQ(Bytes(37, 0xEE), out);
        // In these modes the result is the feedback alone, and both directions must compute the
        // same one from the same input.
        EXPECT_EQ(Bytes(a->Feedback(), a->Feedback() + 16),
                  Bytes(b->Feedback(), b->Feedback() + 16));
        // Equal feedbacks could also come from two ciphers that both ignored the input; this
        // comparison is there to rule that out.
        EXPECT_NE(Bytes(a->Feedback(), a->Feedback() + 16),
                  Bytes(a->InitVector(), a->InitVector() + 16));
    }
    // Mode 7 is the highest one, and SetMode refuses 8 at once, before a key is set.
    EXPECT_THROW(CreateCipher(TCipher_Twofish::kClass)->SetMode(8), ECipherException);
}

TEST(Cipher, EcbTailEncryptsInBothDirections) {
    // The library's rule: a partial block in mode 4 is encrypted with the rest of
    // the work block in either direction, so it does not decrypt to its plain text.
    Ref<TCipher> c = CreateCipher(TCipher_Rijndael::kClass);
    c->SetMode(cmECB);
    c->Init("k", 1, nullptr);
    Bytes tail = {1, 2, 3}, e = tail, d = tail;
    // The 3 tail bytes are encrypted together with 13 bytes already in the work block. Both runs
    // must start from the same content there, or the two results could differ for that reason
    // alone.
    std::memset(c->WorkBlock(), 0, 16);
    c->EncryptChained(e.data(), e.data(), 3);
    std::memset(c->WorkBlock(), 0, 16);
    c->DecryptChained(d.data(), d.data(), 3);
    EXPECT_EQ(e, d);
    EXPECT_NE(tail, e);
}

TEST(Cipher, KeyLengthRules) {
    Ref<TCipher_Rijndael> r(new TCipher_Rijndael);
    // The key length is rounded up to 16, 24 or 32 bytes, which gives 10, 12 or 14 rounds: 17 and
    // 20 count as 24, 25 counts as 32, and 40 is cut to 32.
    for (auto [length, rounds] :
         {std::pair{1, 10}, {16, 10}, {17, 12}, {20, 12}, {24, 12}, {25, 14}, {40, 14}}) {
        Bytes key(static_cast<size_t>(length), 0x42);
        r->Init(key.data(), length, nullptr);
        EXPECT_EQ(rounds, r->Rounds()) << length;
    }
    // Keys longer than KeySize are cut; a short DES key is padded with zeros.
    Bytes key32(32);
    // The bytes run from 1 to 32, so the two halves differ and none is zero; a key that was folded
    // or padded instead of cut would give another result.
    for (int i = 0; i < 32; ++i) key32[i] = static_cast<uint8_t>(i + 1);
    Bytes key16(key32.begin(), key32.begin() + 16);
    Bytes key5 = {9, 8, 7, 6, 5}, key5padded = {9, 8, 7, 6, 5, 0, 0, 0};
    // Encrypts one block under a fresh cipher in ECB, so the result depends on the key and the
    // class only, and two keys can be compared by their output.
    auto ecb = [](const TCipherClass& cls, const Bytes& key) {
        Ref<TCipher> c = CreateCipher(cls);
        c->SetMode(cmECB);
        c->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
        return Encrypt(*c, Bytes(cls.context.blockSize, 0x17));
    };
    EXPECT_EQ(ecb(TCipher_Square::kClass, key16), ecb(TCipher_Square::kClass, key32));
    EXPECT_EQ(ecb(TCipher_1DES::kClass, key5), ecb(TCipher_1DES::kClass, key5padded));
    // Two- and three-key DES with equal keys are single DES.
    Bytes k = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1}, kk = k, kkk = k;
    // Two- and three-key DES encrypt, decrypt and encrypt again. With equal keys the first two
    // stages cancel and one encryption is left.
    kk.insert(kk.end(), k.begin(), k.end());
    kkk.insert(kkk.end(), kk.begin(), kk.end());
    EXPECT_EQ(ecb(TCipher_1DES::kClass, k), ecb(TCipher_2DES::kClass, kk));
    EXPECT_EQ(ecb(TCipher_1DES::kClass, k), ecb(TCipher_3DES::kClass, kkk));
}

TEST(Cipher, WidenedDesMixesBothHalves) {
    Bytes key(16);
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 3 + 1);
    Ref<TCipher> c = CreateCipher(TCipher_2DDES::kClass);
    c->SetMode(cmECB);
    c->Init(key.data(), 16, nullptr);
    Bytes a(16, 0), b(16, 0);
    // Only the first 8-byte half differs between the two inputs. DES on separate halves would
    // leave the second half of the output equal, so a change there shows that the stages exchange
    // data.
    b[0] = 1;
    Bytes ea = Encrypt(*c, a), eb = Encrypt(*c, b);
    EXPECT_NE(Bytes(ea.begin(), ea.begin() + 8), Bytes(eb.begin(), eb.begin() + 8));
    EXPECT_NE(Bytes(ea.begin() + 8, ea.end()), Bytes(eb.begin() + 8, eb.end()));
}

TEST(Cipher, InitKeyTakesTheLeadingDigestBytesAndWipesTheDigest) {
    // A 40-byte digest with a 16-byte key: the first 16 bytes key the cipher.
    Ref<TCipher> c = CreateCipher(TCipher_Square::kClass);
    c->SetHashClass(&THash_RipeMD320::kClass);
    c->SetMode(cmECB);
    c->InitKey("password", nullptr);
    // Computes the digest apart from the cipher; kFormatCopy returns the raw bytes, which can be
    // used directly as a key.
    std::string digest =
        THash::DigestOfString(THash_RipeMD320::kClass, "password", nullptr, kFormatCopy);
    EXPECT_NE(0, std::memcmp(c->GetHash().Digest(), digest.data(), 40))
        << "no plain digest stays in the hash";
    Ref<TCipher> raw = CreateCipher(TCipher_Square::kClass);
    raw->SetMode(cmECB);
    raw->Init(digest.data(), 16, nullptr);
    EXPECT_EQ(Encrypt(*raw, Bytes(16, 1)), Encrypt(*c, Bytes(16, 1)));
    // The same password twice gives the same key.
    Ref<TCipher> again = CreateCipher(TCipher_Square::kClass);
    again->SetHashClass(&THash_RipeMD320::kClass);
    again->SetMode(cmECB);
    again->InitKey("password", nullptr);
    // The second call finds the hash holding the encrypted digest of the first, so this matches
    // only if each setup starts the hash afresh.
    again->InitKey("password", nullptr);
    EXPECT_EQ(Encrypt(*raw, Bytes(16, 2)), Encrypt(*again, Bytes(16, 2)));
}

TEST(Cipher, CreateWithPasswordKeysThroughTheDefaultHash) {
    Ref<TCipher> a = CreateCipher(TCipher_Rijndael::kClass, "pw");
    EXPECT_TRUE(a->GetFlag(0) && a->GetFlag(1));
    EXPECT_EQ(&THash_RipeMD256::kClass, &a->HashClass());
    Ref<TCipher> b = CreateCipher(TCipher_Rijndael::kClass);
    b->InitKey("pw", nullptr);
    // 33 bytes make two blocks and a tail of 1. Neither mode nor vector is set here, so those
    // defaults have to agree as well as the key.
    EXPECT_EQ(Encrypt(*a, Bytes(33, 4)), Encrypt(*b, Bytes(33, 4)));
}

// Random keys of every length, every mode, buffers around the multiples of
// the eight- and 32-block batches and a page with a tail, encrypted in one call and in
// two (the first whole blocks): both paths give the same bytes and decrypt back.
TEST(Cipher, AesNiAndPortablePathsGiveTheSameBytes) {
    if (!ProcessorHasAesNi()) GTEST_SKIP() << "no AES-NI on this processor";
    // The fixed seed makes a failing combination come back on the next run.
    std::mt19937 rng(5);
    const bool original = RijndaelUsesAesNi();
    // 112, 128 and 144 are 7, 8 and 9 blocks, and 143 is 8 blocks and 15 bytes. 43 blocks split
    // into 32, 8 and 3, so one call can go through both batch sizes and single blocks.
    const int32_t sizes[] = {0, 5, 16, 112, 128, 143, 144, 256, 512, 16 * 43, 4096, 4096 + 7};
    for (int round = 0; round < 3; ++round)
        for (int32_t size : sizes)
            for (uint8_t mode = 0; mode <= 7; ++mode) {
                // Lengths run from 1 to 40, past the 32 bytes Rijndael uses, so cut keys are
                // covered too.
                const auto keyLength = static_cast<int32_t>(1 + rng() % 40);
                Bytes key(static_cast<size_t>(keyLength)), iv(16), data(static_cast<size_t>(size));
                for (auto* b : {&key, &iv, &data})
                    for (auto& x : *b) x = static_cast<uint8_t>(rng());
                // Picks a whole number of blocks for the first call. Size 143 allows 0 to 8
                // blocks, so 0 to 128 bytes; size 5 allows only 0. Both paths use the same split.
                const int32_t split =
                    static_cast<int32_t>(rng() % static_cast<uint32_t>(size / 16 + 1)) * 16;
                Bytes out[2], back[2];
                for (int path = 0; path < 2; ++path) {
                    SetRijndaelAesNi(path == 1);
                    // Makes sure the switch took effect, since otherwise a path would be compared
                    // with itself.
                    ASSERT_EQ(path == 1, RijndaelUsesAesNi());
                    Ref<TCipher> c = CreateCipher(TCipher_Rijndael::kClass);
                    c->SetMode(mode);
                    c->Init(key.data(), keyLength, iv.data());
                    out[path] = data;
                    c->EncryptChained(out[path].data(), out[path].data(), split);
                    c->EncryptChained(out[path].data() + split, out[path].data() + split,
                                      size - split);
                    // Decryption has to start from the initial vector again, and the two encrypt
                    // calls have moved the feedback.
                    c->Done();
                    back[path] = out[path];
                    c->DecryptChained(back[path].data(), back[path].data(), size);
                }
                EXPECT_EQ(out[0], out[1]) << keyLength << " mode " << int(mode) << " size " << size;
                EXPECT_EQ(back[0], back[1]) << keyLength << " mode " << int(mode);
                // Only these modes promise the plain text for any size. Mode 4 does not restore a
                // partial block, and modes 5 to 7 produce no cipher text.
                if (mode <= 3) {
                    EXPECT_EQ(back[1], data) << keyLength << " mode " << int(mode);
                }
            }
    SetRijndaelAesNi(original);
    EXPECT_EQ(original, RijndaelUsesAesNi());
}

// EncryptChainedTwice gives what two EncryptChained calls from the same
// feedback give, in place and aside, for every class and mode, whole blocks
// and tails, after an earlier call moved the feedback, on both Rijndael paths;
// the feedback ends as the first chain left it.
TEST(Cipher, EncryptChainedTwiceEqualsTwoChainsFromTheSameFeedback) {
    std::mt19937 rng(11);
    const bool original = RijndaelUsesAesNi();
    for (bool aesNi : {false, true})
        for (const TCipherClass* cls : kAllClasses)
            for (uint8_t mode = 0; mode <= 7; ++mode)
                for (int32_t blocks : {0, 1, 7, 9, 256}) {
                    SetRijndaelAesNi(aesNi);
                    const int32_t b = cls->context.blockSize;
                    // Only the nine-block case gets a tail: 75 bytes for an 8-byte block, 147 for
                    // a 16-byte one.
                    const int32_t size = blocks * b + (blocks == 9 ? 3 : 0);
                    Bytes key(static_cast<size_t>(cls->context.keySize)), lead(16 * 3),
                        data(static_cast<size_t>(size));
                    for (auto* v : {&key, &lead, &data})
                        for (auto& x : *v) x = static_cast<uint8_t>(rng());
                    // Ciphers in the same state, the feedback moved by a first call.
                    auto prepared = [&] {
                        Ref<TCipher> c = CreateCipher(*cls);
                        c->SetMode(mode);
                        c->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
                        Bytes out(lead.size());
                        c->EncryptChained(lead.data(), out.data(), b * 2);
                        return c;
                    };
                    Ref<TCipher> one = prepared();
                    // A copy is needed because the next call overwrites the feedback in the
                    // cipher.
                    const Bytes start(one->Feedback(), one->Feedback() + b);
                    Bytes once = data, twice(data.size());
                    one->EncryptChained(once.data(), once.data(), size);
                    const Bytes end(one->Feedback(), one->Feedback() + b);
                    // Puts the start feedback back, so the second chain begins where the first one
                    // did and not where it ended.
                    std::memcpy(one->Feedback(), start.data(), start.size());
                    // The second chain encrypts the output of the first, so the data ends up
                    // encrypted twice.
                    one->EncryptChained(Bytes(once).data(), twice.data(), size);

                    const std::string what = std::string(cls->className) + " mode " +
                                             std::to_string(mode) + " size " +
                                             std::to_string(size) + (aesNi ? " AES-NI" : "");
                    for (bool inPlace : {true, false}) {
                        Ref<TCipher> two = prepared();
                        // gotOnce starts as the data even when the source lies elsewhere: modes 5
                        // to 7 write no output, so once still holds the data there and the
                        // comparison needs the same start.
                        Bytes source = data, gotOnce = data, gotTwice(data.size());
                        two->EncryptChainedTwice(inPlace ? gotOnce.data() : source.data(),
                                                 gotOnce.data(), gotTwice.data(), size);
                        EXPECT_EQ(once, gotOnce) << what;
                        EXPECT_EQ(twice, gotTwice) << what;
                        // The expected feedback was taken after the first chain, before the second
                        // one ran.
                        EXPECT_EQ(end, Bytes(two->Feedback(), two->Feedback() + b)) << what;
                    }
                }
    SetRijndaelAesNi(original);
}

TEST(Cipher, RegistryAndLookup) {
    auto list = CipherList();
    ASSERT_EQ(10u, list.size());
    EXPECT_EQ("Blowfish=", list[0].entry);
    EXPECT_EQ("DES Single 8byte=", list[3].entry);
    EXPECT_EQ("Rijndael=", list[9].entry);
    // The lookup takes the class name without its prefix and ignores case; an unknown name gives
    // null instead of an exception.
    EXPECT_EQ(&TCipher_3TDES::kClass, FindCipherClass("3tdes"));
    EXPECT_EQ(&TCipher_Rijndael::kClass, FindCipherClass("Rijndael"));
    EXPECT_EQ(nullptr, FindCipherClass("Serpent"));
    EXPECT_FALSE(RegisterCipher(nullptr, "x", ""));
    for (const TCipherClass* cls : kAllClasses) EXPECT_NE(nullptr, cls->TestVector());
}

}  // namespace
}  // namespace qvx
