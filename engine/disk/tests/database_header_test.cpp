/*
 * Checks the byte layout of a saved database header and the range of versions a scan accepts. One
 * test saves a filled header, reads its fields at fixed offsets and loads the bytes into a second
 * header; the other probes both ends of the range.
 */
#include "engine/disk/database_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/disk/tests/disk_test_support.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

TEST(DatabaseHeader, FieldsSitAtTheirOffsets) {
    TQVXDatabaseHeader h;
    h.SetDefaults();
    h.PageSize = 4096;
    h.ExtentPageCount = 8;
    h.PageCount = 0x01020304;
    h.ChangeCounter = 0xA1B2C3D4;
    for (int i = 0; i < kKeyCheckBlockSize; ++i) h.KeyCheck[i] = static_cast<uint8_t>(i * 7);
    uint8_t b[kDatabaseHeaderSize] = {};
    h.Save(b);
    EXPECT_EQ(0, std::memcmp(b, testing::SignatureBytes().data(), 4));
    EXPECT_EQ(le::GetU16(b + 4), 294);
    EXPECT_EQ(le::GetF64(b + 6), 4.9);
    EXPECT_EQ(le::GetU16(b + 14), 4096);
    EXPECT_EQ(le::GetU16(b + 16), 8);
    EXPECT_EQ(le::GetI32(b + 18), 0x01020304);
    EXPECT_EQ(le::GetU32(b + 22), 0xA1B2C3D4u);
    EXPECT_EQ(b[26], 0);
    EXPECT_EQ(b[26 + 1], 7);
    EXPECT_EQ(b[286], h.CryptoAlgorithm());
    EXPECT_EQ(b[287], h.CryptoMode());
    // The key check block starts at byte 26, so byte 293 holds its index 267: 267 * 7 = 1869,
    // which is 77 once cut to a byte.
    EXPECT_EQ(b[293], static_cast<uint8_t>(267 * 7));

    TQVXDatabaseHeader back;
    back.Load(b);
    EXPECT_TRUE(back.HasFileSignature());
    EXPECT_EQ(back.PageCount, h.PageCount);
    EXPECT_EQ(back.ChangeCounter, h.ChangeCounter);
    EXPECT_EQ(back.KeyCheck, h.KeyCheck);
}

TEST(DatabaseHeader, ScanAcceptsVersionsBelowTheUpperBoundOnly) {
    EXPECT_FALSE(IsScannableVersion(0.5));
    EXPECT_FALSE(IsScannableVersion(1.29));
    // Both ends belong to the range: 1.3 and 100.0 pass.
    EXPECT_TRUE(IsScannableVersion(1.3));
    EXPECT_TRUE(IsScannableVersion(4.9));
    EXPECT_TRUE(IsScannableVersion(100.0));
    EXPECT_FALSE(IsScannableVersion(100.00001));
}

}  // namespace
}  // namespace qvx
