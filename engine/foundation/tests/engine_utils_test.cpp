/*
 * Checks the foundation helpers for single bits, wrapping tick counts and unique names against
 * fixed expected values, or against the platform's own clock and thread ID where the result varies
 * from run to run.
 */
#include "engine/foundation/engine_utils.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/os/clock.h"

namespace qvx {
namespace {

TEST(BitInBuffer, LeastSignificantBitFirst) {
    uint8_t buffer[3] = {0, 0, 0};
    SetBitInBuffer(true, 0, buffer);
    // Index 9 is bit 1 of byte 1 (9 / 8 = 1, 9 % 8 = 1), hence 0x02.
    SetBitInBuffer(true, 9, buffer);
    SetBitInBuffer(true, 23, buffer);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0x02);
    EXPECT_EQ(buffer[2], 0x80);
    EXPECT_TRUE(GetBitInBuffer(9, buffer));
    EXPECT_FALSE(GetBitInBuffer(8, buffer));
    SetBitInBuffer(false, 9, buffer);
    SetBitInBuffer(false, 10, buffer);  // clearing a clear bit leaves it clear
    EXPECT_EQ(buffer[1], 0x00);
}

TEST(TickCountDiff, AllowsOneWrap) {
    const struct {
        uint32_t current, start, diff;
    } cases[] = {{5, 4294967290u, 11},
                 {10, 10, 0},
                 {100, 40, 60},
                 {0, 4294967295u, 1},
                 {4294967295u, 0, 4294967295u},
                 {4294967294u, 4294967295u, 4294967295u}};
    for (const auto& c : cases) EXPECT_EQ(TickCountDiff(c.current, c.start), c.diff);
}

TEST(GetCurrentTickCount, IsThePlatformTickCount) {
    const uint32_t before = GetTickCount();
    const uint32_t now = GetCurrentTickCount();
    EXPECT_LT(TickCountDiff(now, before), 1000u);
}

TEST(MakeUniqueName, PrefixNumberHyphenThreadID) {
    auto digits = [](const std::string& s) {
        // The empty check is needed because find_first_not_of also returns npos for an empty
        // string.
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string name = MakeUniqueName("X");
        ASSERT_EQ(name[0], 'X');
        const size_t hyphen = name.find('-');
        ASSERT_NE(hyphen, std::string::npos) << name;
        const std::string number = name.substr(1, hyphen - 1);
        const std::string thread = name.substr(hyphen + 1);
        ASSERT_TRUE(digits(number) && digits(thread)) << name;
        EXPECT_LE(std::stoull(number), 4294967295ull);
        EXPECT_EQ(std::stoul(thread), GetCurrentThreadId());
        seen.insert(name);
    }
    // The thread part is constant in this loop, so only the number separates names; the limit
    // tolerates a few repeats.
    EXPECT_GT(seen.size(), 45u);  // random part differs from call to call
}

}  // namespace
}  // namespace qvx
