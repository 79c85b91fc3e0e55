/*
 * Checks a growable bit array and its stored form against hand-worked bytes, a std::vector<bool>
 * model and streams that stop early. The set keeps a count of one bits beside the bits themselves,
 * so most checks ask for both and expect them to agree. Loading is the exception: it takes the
 * count from the stream as it stands. Stored forms are written, rewound with SetPosition(0) and
 * read into another set.
 */
#include "engine/foundation/bit_set.h"
#include "engine/foundation/memory_manager.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"

namespace qvx {
namespace {

// An exception of another type is not caught here, so it leaves the helper and fails the test
// through gtest.
void ExpectError(int32_t code, const std::string& message, const std::function<void()>& f) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << code;
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, code);
        EXPECT_EQ(e.Message(), message);
    }
}

TEST(BitsArray, EmptySet) {
    TQVXBitsArray b;
    EXPECT_EQ(b.BitCount(), 0);
    EXPECT_EQ(b.Bits(), nullptr);
    EXPECT_EQ(b.CountSetBits(), 0);
    int32_t pos = -1;
    EXPECT_FALSE(b.FindBit(false, pos));
    EXPECT_FALSE(b.FindBit(true, pos));
    ExpectError(10394, "Invalid bit no = 0, number of bits = 0 - Native error: 10394",
                [&] { b.GetBit(0); });
}

TEST(BitsArray, RangeErrors) {
    TQVXBitsArray b;
    b.SetBitCount(10);
    ExpectError(10394, "Invalid bit no = 10, number of bits = 10 - Native error: 10394",
                [&] { b.GetBit(10); });
    ExpectError(10395, "Invalid bit no = -1, number of bits = 10 - Native error: 10395",
                [&] { b.SetBit(-1, true); });
    EXPECT_THROW(b.SetBitCount(-1), ERangeError);
}

// The count moves only when a bit really changes, so setting bit 3 twice adds one and clearing the
// already clear bit 4 takes nothing away.
TEST(BitsArray, SetBitCountsOnlyChanges) {
    TQVXBitsArray b;
    b.SetBitCount(20);
    b.SetBit(3, true);
    b.SetBit(3, true);
    b.SetBit(19, true);
    EXPECT_EQ(b.OneBitCount(), 2);
    b.SetBit(4, false);
    EXPECT_EQ(b.OneBitCount(), 2);
    b.SetBit(3, false);
    EXPECT_EQ(b.OneBitCount(), 1);
    // Bits 16 to 18 are clear and 19 / 8 = 2 with rest 3, so byte 2 is exactly 1 << 3 = 0x08.
    EXPECT_EQ(b.Bits()[2], 0x08);  // bit 19 = bit 3 of byte 2
    int32_t pos = -1;
    EXPECT_TRUE(b.FindBit(true, pos));
    EXPECT_EQ(pos, 19);
    EXPECT_TRUE(b.FindBit(false, pos));
    EXPECT_EQ(pos, 0);
}

// Shrinking used to leave the dropped bits in the last kept byte; growing
// again brought them back while the one-bit count had forgotten them.
TEST(BitsArray, ShrinkThenGrowBringsBackNoDroppedBits) {
    TQVXBitsArray b;
    b.SetBitCount(16);
    for (int32_t i = 0; i < 16; ++i) b.SetBit(i, true);
    // Ten bits still need two bytes, and bits 10 to 15 share byte 1 with the kept bits 8 and 9.
    // They must be cleared here, or growing back to 16 would show them again.
    b.SetBitCount(10);
    EXPECT_EQ(b.OneBitCount(), 10);
    b.SetBitCount(16);
    EXPECT_EQ(b.OneBitCount(), 10);
    EXPECT_EQ(b.CountSetBits(), 10);
    for (int32_t i = 10; i < 16; ++i) EXPECT_FALSE(b.GetBit(i)) << i;
    b.SetBitCount(0);
    EXPECT_EQ(b.Bits(), nullptr);
    EXPECT_EQ(b.OneBitCount(), 0);
}

// Random resizes and writes against std::vector<bool>.
TEST(BitsArray, MatchesAVectorOfBools) {
    // The fixed seed repeats the same steps on each run, so a failure can be reproduced.
    std::mt19937 rng(99);
    TQVXBitsArray b;
    std::vector<bool> model;
    for (int step = 0; step < 3000; ++step) {
        // About one step in twenty resizes, to 0 to 199 bits. Until the first resize, and after
        // one to 0, the model is empty and writes are skipped, which also avoids a modulo by zero.
        if (rng() % 20 == 0) {
            const auto n = static_cast<int32_t>(rng() % 200);
            b.SetBitCount(n);
            model.resize(static_cast<size_t>(n), false);
        } else if (!model.empty()) {
            const auto n = static_cast<int32_t>(rng() % model.size());
            const bool v = rng() % 2;
            b.SetBit(n, v);
            model[static_cast<size_t>(n)] = v;
        }
        const auto ones = static_cast<int32_t>(std::count(model.begin(), model.end(), true));
        ASSERT_EQ(b.OneBitCount(), ones);
        ASSERT_EQ(b.CountSetBits(), ones);
        for (bool v : {false, true}) {
            int32_t pos = -1;
            const auto it = std::find(model.begin(), model.end(), v);
            // FindBit must report the lowest matching position, as std::find does. The position is
            // compared only on a hit, since a miss has none.
            ASSERT_EQ(b.FindBit(v, pos), it != model.end());
            if (it != model.end()) {
                ASSERT_EQ(pos, it - model.begin());
            }
        }
    }
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(b.GetBit(static_cast<int32_t>(i)), model[i]);
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// A memory stream that accepts only the first `limit` bytes written.
class LimitedStream : public TQVXMemoryStream {
  public:
    explicit LimitedStream(int64_t limit) : limit_(limit) {}
    int32_t Write(const void* buffer, int32_t count) override {
        // With a limit of 6, a first write of 4 bytes passes whole and leaves room for 2, so a
        // second write of 4 returns 2. Past the limit the room is held at 0 instead of going
        // negative.
        const int64_t room = std::max<int64_t>(0, limit_ - Position());
        return TQVXMemoryStream::Write(buffer,
                                       static_cast<int32_t>(std::min<int64_t>(room, count)));
    }

  private:
    int64_t limit_;
};

TEST(BitsArrayStream, TenBitsAreCountsAndTwoBytes) {
    TQVXBitsArray b;
    b.SetBitCount(10);
    for (int32_t n : {0, 3, 9}) b.SetBit(n, true);
    TQVXMemoryStream s;
    b.SaveToStream(s);
    // Both counts are little-endian 32-bit values, 10 bits and 3 ones. Bits 0 and 3 give 0x09, and
    // bit 9 is bit 1 of the second byte, 0x02.
    const uint8_t expected[] = {10, 0, 0, 0, 3, 0, 0, 0, 0x09, 0x02};
    ASSERT_EQ(s.Size(), 10);
    EXPECT_TRUE(std::equal(expected, expected + 10, s.Memory()));

    TQVXBitsArray loaded;
    // The target starts larger and with a bit set past the new end, so the checks show that
    // loading replaces the old content.
    loaded.SetBitCount(40);
    loaded.SetBit(35, true);
    s.SetPosition(0);
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.BitCount(), 10);
    EXPECT_EQ(loaded.OneBitCount(), 3);
    for (int32_t n = 0; n < 10; ++n) EXPECT_EQ(loaded.GetBit(n), b.GetBit(n)) << n;
}

TEST(BitsArrayStream, EmptySetIsTwoCountsOnly) {
    TQVXBitsArray b;
    TQVXMemoryStream s;
    b.SaveToStream(s);
    EXPECT_EQ(s.Size(), 8);
    TQVXBitsArray loaded;
    loaded.SetBitCount(5);
    s.SetPosition(0);
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.BitCount(), 0);
    EXPECT_EQ(loaded.Bits(), nullptr);
}

TEST(BitsArrayStream, LoadKeepsTheStoredOneBitCountAndDropsBitsPastTheEnd) {
    // Four bits, a stored count of 7 that does not match, and a byte with all eight bits set.
    // Loading masks the byte to its low four bits, 0x0F, but leaves the count alone.
    const uint8_t stored[] = {4, 0, 0, 0, 7, 0, 0, 0, 0xFF};
    TQVXMemoryStream s;
    s.Write(stored, sizeof(stored));
    s.SetPosition(0);
    TQVXBitsArray b;
    b.LoadFromStream(s);
    EXPECT_EQ(b.OneBitCount(), 7);  // as stored
    EXPECT_EQ(b.Bits()[0], 0x0F);
    // Growing to 8 brings bits 4 to 7 into range, where unmasked stored bits would show up.
    b.SetBitCount(8);
    EXPECT_FALSE(b.GetBit(4));
}

TEST(BitsArrayStream, ShortTransfersRaiseTheirCodes) {
    TQVXBitsArray b;
    b.SetBitCount(20);
    // Twenty bits take 3 bytes, so the full form is 4 + 4 + 3 = 11 bytes. Limits 2, 6 and 9 stop
    // inside the bit count, the one-bit count and the bits, and each place has its own code.
    const struct {
        int64_t limit;
        int32_t code;
    } writes[] = {{2, 10398}, {6, 10427}, {9, 10400}};
    for (const auto& w : writes) {
        LimitedStream s(w.limit);
        try {
            b.SaveToStream(s);
            ADD_FAILURE() << w.limit;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, w.code);
        }
    }
    TQVXMemoryStream full;
    b.SaveToStream(full);
    // The same three places for reading, reached by keeping the first 3, 7 or 10 of the 11 bytes.
    const struct { int32_t size, code; } reads[] = {{3, 10401}, {7, 10426}, {10, 10402}};
    for (const auto& r : reads) {
        TQVXMemoryStream s;
        s.Write(full.Memory(), r.size);
        s.SetPosition(0);
        TQVXBitsArray loaded;
        try {
            loaded.LoadFromStream(s);
            ADD_FAILURE() << r.size;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, r.code);
        }
    }
    // The first four bytes are -1 as a bit count, which is refused with the same exception type as
    // SetBitCount(-1).
    const uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    TQVXMemoryStream s;
    s.Write(negative, sizeof(negative));
    s.SetPosition(0);
    TQVXBitsArray loaded;
    EXPECT_THROW(loaded.LoadFromStream(s), ERangeError);

    // A huge stored bit count over a short stream is refused before the set grows.
    const uint8_t huge[] = {0xF0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0xAA};
    // The count is 0x7FFFFFF0 bits, or 268435454 bytes, while a single byte of bits follows.
    TQVXMemoryStream h;
    h.Write(huge, sizeof(huge));
    h.SetPosition(0);
    const int64_t peak = MemoryManager().MaxMemoryUsed();
    try {
        loaded.LoadFromStream(h);
        ADD_FAILURE() << "huge count loaded";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10402);
    }
    // The peak may rise by less than 1 MiB, far below the roughly 256 MiB that the stored count
    // asks for.
    EXPECT_LT(MemoryManager().MaxMemoryUsed(), peak + (1 << 20));
}

}  // namespace
}  // namespace qvx
