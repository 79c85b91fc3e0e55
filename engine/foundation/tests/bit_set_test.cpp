#include "engine/foundation/bit_set.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/foundation/exception.h"

namespace qvx {
namespace {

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
    std::mt19937 rng(99);
    TQVXBitsArray b;
    std::vector<bool> model;
    for (int step = 0; step < 3000; ++step) {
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
