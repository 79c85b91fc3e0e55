/*
 * Exercises four independent groups of helpers: little-endian field access, arithmetic that throws
 * instead of overflowing, a buffer for secrets, and the clock and random sources. The tests share
 * no state and can run in any order. The clock test sleeps for real, so its bounds leave room for
 * tick granularity.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/os/checked_arith.h"
#include "platform/os/clock.h"
#include "platform/os/little_endian.h"
#include "platform/os/secret.h"
#include "platform/os/system_random.h"

namespace qvx {
namespace {

// The fields lie back to back from offset 1: four bytes at 1, eight at 5, two at 13 and ten at 15,
// ending at 24.
TEST(LittleEndian, ReadsAndWritesUnalignedFields) {
    uint8_t buf[32] = {};
    le::PutU32(buf + 1, 0x11223344);
    le::PutI64(buf + 5, -2);
    le::PutU16(buf + 13, 0xBEEF);
    le::PutF80(buf + 15, 1.5L);
    EXPECT_EQ(0x44, buf[1]);
    EXPECT_EQ(0x11, buf[4]);
    EXPECT_EQ(0x11223344u, le::GetU32(buf + 1));
    EXPECT_EQ(-2, le::GetI64(buf + 5));
    EXPECT_EQ(0xBEEF, le::GetU16(buf + 13));
    EXPECT_EQ(1.5L, le::GetF80(buf + 15));
    // 1.5 in x87 format: mantissa 0xC000000000000000, exponent 0x3FFF.
    EXPECT_EQ(0xC0, buf[15 + 7]);
    EXPECT_EQ(0xFF, buf[15 + 8]);
    EXPECT_EQ(0x3F, buf[15 + 9]);
}

TEST(CheckedArith, RaisesThePlatformErrors) {
    EXPECT_EQ(5, CheckedAdd(2, 3));
    EXPECT_THROW(CheckedAdd(std::numeric_limits<int32_t>::max(), 1), EIntOverflow);
    EXPECT_THROW(CheckedSub(std::numeric_limits<int64_t>::min(), int64_t{1}), EIntOverflow);
    // The product is 2^32, one bit too wide for either 32-bit type.
    EXPECT_THROW(CheckedMul(1 << 20, 1 << 12), EIntOverflow);
    EXPECT_THROW(CheckedDiv(1, 0), EDivByZero);
    EXPECT_THROW(CheckedDiv(std::numeric_limits<int32_t>::min(), -1), EIntOverflow);
    // The remainder is a plain 0, although the matching quotient, 2^31, does not fit and makes
    // CheckedDiv throw.
    EXPECT_EQ(0, CheckedMod(std::numeric_limits<int32_t>::min(), -1));
    EXPECT_THROW(CheckedMod(3, 0), EDivByZero);
    EXPECT_EQ(-7 / 2, CheckedDiv(-7, 2));
    EXPECT_THROW(CheckedNarrow<int32_t>(int64_t{1} << 31), ERangeError);
    // A wrapping cast would turn -1 into 65535, the very value accepted below.
    EXPECT_THROW(CheckedNarrow<uint16_t>(-1), ERangeError);
    EXPECT_EQ(65535, CheckedNarrow<uint16_t>(65535));
    EXPECT_STREQ("Range check error", ERangeError().what());
}

TEST(SecretBuffer, HoldsCopiesAndClears) {
    SecretBuffer a(std::string_view("password"));
    SecretBuffer b = a;
    EXPECT_EQ("password", b.view());
    b.resize(4);
    EXPECT_EQ("pass", b.view());
    b.resize(64);
    // Only the first four bytes are compared, since the view is now 64 bytes long.
    EXPECT_EQ(0, std::memcmp(b.data(), "pass", 4));
    a.clear();
    EXPECT_TRUE(a.empty());
}

TEST(OsServices, ClockAndRandomBehave) {
    uint32_t t0 = GetTickCount();
    Sleep(20);
    // Unsigned subtraction stays right if the tick counter wraps between the readings.
    uint32_t elapsed = GetTickCount() - t0;
    EXPECT_GE(elapsed, 19u);
    // The coarse clock is the same clock, at most a few milliseconds behind.
    const uint32_t coarse = GetCoarseTickCount();
    // A coarse reading ahead of the later fine one would wrap to a huge difference and fail here
    // too.
    EXPECT_LT(GetTickCount() - coarse, 1000u);
    Sleep(30);
    EXPECT_GE(GetCoarseTickCount() - coarse, 15u);
    EXPECT_LT(UtcMillisecondsOfDay(), 86400000u);
    EXPECT_NE(0u, GetCurrentThreadId());
    uint8_t a[32] = {}, b[32] = {};
    FillSystemRandom(a, sizeof a);
    FillSystemRandom(b, sizeof b);
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
}

}  // namespace
}  // namespace qvx
