/*
 * Checks the random generators: register sizes, the bytes they produce, saving and loading their
 * state, draws within a range, and use as a protection. Many tests build two generators and expect
 * equal bytes once they share a seed or a loaded state. Drawing advances a generator, so both must
 * have drawn the same amount before they are compared. The stepping test instead predicts the
 * bytes with its own model, started from the saved state record.
 */
#include "engine/cipher/random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/cipher/checksums.h"
#include "engine/cipher/cipher_family.h"
#include "engine/cipher/string_format.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Draw(TRandom& r, int n) {
    Bytes b(static_cast<size_t>(n));
    r.FillRandom(b.data(), n);
    return b;
}

TEST(RandomLfsr, RegisterSizes) {
    Ref<TRandom_LFSR> r = MakeRef<TRandom_LFSR>("seed", 2032, false);
    EXPECT_EQ(2032, r->RegisterBits());
    // A size between supported ones falls to the next lower, as 100 to 96 and 2000 to 1232.
    // Requests below 32 give 128, and those above 2032 give 2032.
    for (auto [asked, got] : {std::pair{2000, 1232},
                              {31, 128},
                              {1, 128},
                              {0, 128},
                              {-5, 128},
                              {32, 32},
                              {100, 96},
                              {5000, 2032}}) {
        r->SetRegisterSize(asked);
        EXPECT_EQ(got, r->RegisterBits()) << asked;
    }
    // Asking for the current size again neither changes nor reseeds the register.
    Ref<TRandom_LFSR> once = MakeRef<TRandom_LFSR>("seed", 1232, false);
    Ref<TRandom_LFSR> twin = MakeRef<TRandom_LFSR>("seed", 1232, false);
    Draw(*once, 10);
    Draw(*twin, 10);
    // Both generators are 10 bytes into the same stream here; a reseed would put twin out of step
    // with once.
    twin->SetRegisterSize(1232);
    EXPECT_EQ(Draw(*once, 20), Draw(*twin, 20));
    // The base generator reports 32 bits whatever size was asked for.
    EXPECT_EQ(32, MakeRef<TRandom>("x", 2032, false)->RegisterBits());
}

// A model of the register written from its definition, started from the state
// record: output byte, table step, feedback into the previous byte, the buffer
// filled from its end.
TEST(RandomLfsr, SteppingFollowsTheDefinition) {
    for (int32_t bits : {32, 128, 2032}) {
        Ref<TRandom_LFSR> r = MakeRef<TRandom_LFSR>("model", bits, false);
        Draw(*r, 13);
        std::string record = DecodeStringFormat(r->GetStateText(), kFormatMIME64);
        // The register field takes 256 bytes from offset 6 even for a 4-byte register; the index
        // of the last byte in use is stored at offset 274.
        std::vector<uint8_t> reg(record.begin() + 6, record.begin() + 6 + 256);
        int32_t pos, last;
        std::memcpy(&pos, record.data() + 270, 4);
        std::memcpy(&last, record.data() + 274, 4);
        ASSERT_EQ(bits / 8 - 1, last);
        uint8_t taps = TRandom_LFSR::TapByte(bits), rev = 0;
        // Mirrors the tap byte, moving bit k to bit 7 - k; 0x03, for example, would become 0xC0.
        for (int k = 0; k < 8; ++k)
            if (taps >> k & 1) rev |= static_cast<uint8_t>(0x80 >> k);
        const int32_t n = last + 1;
        Bytes expect(1000);
        for (int i = 999; i >= 0; --i) {
            uint8_t b = reg[pos];
            // With b = 0x03 and rev = 0xC0 the product is 0xC0 ^ 0x180 = 0x140. The low byte 0x40
            // replaces the current register byte, and the high byte 0x01 is XORed into the one
            // before it.
            uint32_t v = 0;  // carry-less product of b and the reversed taps
            for (int k = 0; k < 8; ++k)
                if (b >> k & 1) v ^= uint32_t(rev) << k;
            reg[pos] = static_cast<uint8_t>(v);
            // Adding n keeps the index from going negative: at pos 0 with n = 4 it gives 3.
            reg[(pos - 1 + n) % n] ^= static_cast<uint8_t>(v >> 8);
            expect[i] = b;
            pos = (pos + 1) % n;
        }
        // r has drawn nothing since its state was read, so it continues from where the model
        // began.
        EXPECT_EQ(expect, Draw(*r, 1000)) << bits;
    }
}

TEST(RandomLfsr, SameSeedSameBytesClockReseedDiffers) {
    Ref<TRandom_LFSR> a = MakeRef<TRandom_LFSR>("seed text", 2032, false);
    Ref<TRandom_LFSR> b = MakeRef<TRandom_LFSR>("seed text", 2032, false);
    EXPECT_EQ(Draw(*a, 1000), Draw(*b, 1000));
    a->Reseed(nullptr, -1);
    b->Reseed(nullptr, -2);
    EXPECT_NE(Draw(*a, 64), Draw(*b, 64));
    int before = a->DrawnCount();
    uint8_t x = 7;
    // A zero or negative count must neither write to the buffer nor move the drawn count.
    a->FillRandom(&x, 0);
    a->FillRandom(&x, -3);
    EXPECT_EQ(7, x);
    EXPECT_EQ(before, a->DrawnCount());
}

TEST(RandomLfsr, StateTextRoundTripsAndDetectsDamage) {
    Ref<TRandom_LFSR> a = MakeRef<TRandom_LFSR>("state", 2032, false);
    Draw(*a, 77);
    std::string text = a->GetStateText();
    // The record is 282 bytes, and 282 / 3 * 4 = 376 characters without padding. Byte 280 is 0 for
    // an unprotected state and 1 for a protected one.
    ASSERT_EQ(376u, text.size());
    std::string record = DecodeStringFormat(text, kFormatMIME64);
    EXPECT_EQ(0x00, record[280]);
    EXPECT_EQ(0x01, record[281]);
    // Seed and size differ on purpose, so equal output proves that loading replaces both.
    Ref<TRandom_LFSR> b = MakeRef<TRandom_LFSR>("other", 128, false);
    b->SetStateText(text);
    EXPECT_EQ(2032, b->RegisterBits());
    EXPECT_EQ(a->DrawnCount(), b->DrawnCount());
    EXPECT_EQ(Draw(*a, 300), Draw(*b, 300));
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < 360; i += 7) {
        std::string damaged = text;
        // Moving to the next letter of the alphabet, with '/' wrapping to 'A', keeps the text
        // valid Base64. The damage therefore reaches the record check instead of failing in the
        // decoder. The first 360 characters cover record bytes 0 to 269.
        damaged[i] = letters[(letters.find(damaged[i]) + 1) % 64];
        try {
            b->SetStateText(damaged);
            ADD_FAILURE() << i;
        } catch (const ERandom& e) {
            EXPECT_STREQ("Invalid Random Data detected.", e.what());
        }
    }
    try {
        b->SetStateText("not base64!");
        ADD_FAILURE();
    } catch (const EStringFormat& e) {
        EXPECT_STREQ("Input is not an valid MIME Base 64 Format.", e.what());
    }
    // This is valid Base64 but decodes to a single byte, far too short for a record.
    EXPECT_THROW(b->SetStateText("QQ=="), ERandom);
}

// A state record with a valid check but a position outside the register is refused
// instead of letting the generator step bytes beyond it.
TEST(RandomLfsr, StateWithAPositionOutsideTheRegisterIsRefused) {
    Ref<TRandom_LFSR> a = MakeRef<TRandom_LFSR>("s", 32, false);
    std::string record = DecodeStringFormat(a->GetStateText(), kFormatMIME64);
    // A 32-bit register has 4 bytes, so valid positions are 0 to 3.
    record[270] = static_cast<char>(200);  // Position
    // The check is recomputed over the 278 bytes before it and stored low byte first; otherwise
    // the load would be refused for a bad check and the position would go untested.
    uint16_t check = static_cast<uint16_t>(~UpdateCRC16(0xFFFF, record.data(), 278));
    record[278] = static_cast<char>(check & 0xFF);
    record[279] = static_cast<char>(check >> 8);
    EXPECT_THROW(a->SetStateText(EncodeStringFormat(record, kFormatMIME64)), ERandom);
}

TEST(RandomLfsr, ProtectedStateNeedsTheProtection) {
    Ref<TCipher> cipher = CreateCipher(TCipher_Blowfish::kClass, "state key");
    Ref<TRandom_LFSR> a = MakeRef<TRandom_LFSR>("p", 256, false, cipher.get());
    std::string text = a->GetStateText();
    EXPECT_EQ(0x01, DecodeStringFormat(text, kFormatMIME64)[280]);
    Ref<TRandom_LFSR> bare = MakeRef<TRandom_LFSR>("p", 256, false);
    try {
        bare->SetStateText(text);
        ADD_FAILURE();
    } catch (const ERandom& e) {
        EXPECT_STREQ("Random Data are protected.", e.what());
    }
    // A separate cipher object with the same key is enough to read the state.
    Ref<TCipher> sameKey = CreateCipher(TCipher_Blowfish::kClass, "state key");
    Ref<TRandom_LFSR> b = MakeRef<TRandom_LFSR>("q", 256, false, sameKey.get());
    b->SetStateText(text);
    EXPECT_EQ(Draw(*a, 50), Draw(*b, 50));
}

TEST(RandomLfsr, StateStreamBlock) {
    Ref<TRandom_LFSR> a = MakeRef<TRandom_LFSR>("stream", 2032, false);
    TMemoryByteStream s;
    a->WriteStateStream(s);
    const std::string& bytes = s.Bytes();
    // The block is the name "LFSR", four hex digits of length, a line break and the text. The 376
    // characters are split into lines of 64, which takes five two-byte breaks: 376 + 10 = 386, or
    // 0x0182.
    ASSERT_EQ(4u + 4u + 2u + 386u, bytes.size());
    EXPECT_EQ("LFSR0182\r\n", bytes.substr(0, 10));
    EXPECT_EQ("\r\n", bytes.substr(10 + 64, 2));
    Ref<TRandom_LFSR> b = MakeRef<TRandom_LFSR>("x", 64, false);
    s.Seek(0);
    b->ReadStateStream(s);
    EXPECT_EQ(Draw(*a, 40), Draw(*b, 40));
    // Another class's block ends the operation silently.
    Ref<TRandom> base = MakeRef<TRandom>("x", 32, false);
    s.Seek(0);
    EXPECT_THROW(base->ReadStateStream(s), EAbort);
    // Six bytes is the length of "Random", the name the base class reads before it finds that
    // "LFSR01" does not match.
    EXPECT_EQ(6, s.Position());
    TMemoryByteStream baseStream;
    base->WriteStateStream(baseStream);
    EXPECT_EQ("Random0020\r\n", baseStream.Bytes().substr(0, 12));
}

TEST(Random, BaseGeneratorIsTheLcg) {
    Ref<TRandom> r = MakeRef<TRandom>("", 0, false);
    // The fifth seed byte wraps round and is added to the first, 01 + 05 = 06. Read low byte
    // first, the state is 0x04030206.
    r->Reseed("\x01\x02\x03\x04\x05", 5);  // State bytes 06 02 03 04
    Bytes out = Draw(*r, 6);
    Bytes expect(6, 0);
    LcgScrambleBuffer(0x04030206u, expect.data(), 6);
    EXPECT_EQ(expect, out);
    Ref<TRandom> copy = MakeRef<TRandom>("", 0, false);
    copy->SetStateText(r->GetStateText());
    EXPECT_EQ(Draw(*r, 9), Draw(*copy, 9));
    EXPECT_EQ(32u, r->GetStateText().size());  // 22 bytes
}

TEST(Random, RandomInRange) {
    Ref<TRandom_LFSR> r = MakeRef<TRandom_LFSR>("range", 128, false);
    std::set<int32_t> seen;
    for (int i = 0; i < 500; ++i) {
        int32_t v = r->RandomInRange(9);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        seen.insert(v);
        int32_t w = r->RandomInRange(-9);
        ASSERT_GE(w, -9);
        ASSERT_LE(w, 9);
    }
    // Both ends of the range are included, so 0 to 9 makes ten values.
    EXPECT_EQ(10u, seen.size());
    Ref<TRandom_LFSR> a = MakeRef<TRandom_LFSR>("raw", 128, false),
                      b = MakeRef<TRandom_LFSR>("raw", 128, false);
    Bytes raw = Draw(*b, 4);
    // A range of 0 returns the four drawn bytes unchanged as an integer, which may be negative.
    int32_t v = a->RandomInRange(0);
    int32_t expect;
    std::memcpy(&expect, raw.data(), 4);
    EXPECT_EQ(expect, v);
    EXPECT_EQ(4, a->DrawnCount());
    a->RandomInRange(5);
    // The ranged call uses 8 bytes, taking the count from 4 to 12.
    EXPECT_EQ(12, a->DrawnCount()) << "a range adds a further 4";
    EXPECT_LE(0, a->RandomInRange(2147483647));
}

TEST(Random, AsProtectionEncodeAndDecodeShareTheKeyStream) {
    Ref<TRandom_LFSR> r = MakeRef<TRandom_LFSR>("stream key", 2032, false);
    std::string data(10000, 'q');
    std::string enc = r->ProcessString(data, actEncode, kFormatMIME64);
    // Nothing here rewinds r between the calls, so the round trip works only if each ProcessString
    // starts at the same point of the key stream.
    EXPECT_EQ(data, r->ProcessString(enc, actDecode, kFormatMIME64));
    EXPECT_NE(data, DecodeStringFormat(enc, kFormatMIME64));
}

}  // namespace
}  // namespace qvx
