/*
 * Checks a hash table that picks a bucket from the low bits of a 32-bit key and can store a
 * fixed-size data block with each key. Add reports whether the key was new, so the tests run it
 * beside a standard set or map and compare every answer. The rest pins down bucket growth,
 * capacity limits and error codes.
 */
#include "engine/foundation/hash_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "engine/foundation/exception.h"

namespace qvx {
namespace {

int32_t NativeError(const std::function<void()>& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

TEST(HashArray, ReportsWhetherAKeyIsNew) {
    TQVXHashArray h(0, 100, 0, 8);
    EXPECT_TRUE(h.Add(0xF37ADE3B, nullptr));
    EXPECT_FALSE(h.Add(0xF37ADE3B, nullptr));
    EXPECT_TRUE(h.Add(0xF37ADE3C, nullptr));
    // KeySize 8 gives 2^8 = 256 directory entries, and leaves 24 bits to tell apart the keys
    // within a bucket.
    EXPECT_EQ(h.MaxIndex(), 255);
    EXPECT_EQ(h.MaxCount(), 1 << 24);
}

TEST(HashArray, KeysWithEqualLowBitsShareABucketThatGrowsByTheStep) {
    TQVXHashArray h(0, 100, 0, 8);
    // The low eight bits are 0x2A for every k, so all 257 keys fall into one bucket.
    for (uint32_t k = 0; k < 257; ++k) ASSERT_TRUE(h.Add((k << 8) | 0x2A, nullptr));
    EXPECT_EQ(h.BucketCount(0x2A), 257);
    EXPECT_EQ(h.BucketCapacity(0x2A), 300);  // 100, then two growths of 100
    EXPECT_EQ(h.BucketCount(0x2B), 0);
    for (uint32_t k = 0; k < 257; ++k) ASSERT_FALSE(h.Add((k << 8) | 0x2A, nullptr));
}

// Random keys (drawn from a small range so repeats are common) against std::set.
TEST(HashArray, MatchesASetUnderRandomKeys) {
    for (int32_t keySize : {1, 4, 8, 12}) {
        std::mt19937 rng(static_cast<uint32_t>(keySize));
        TQVXHashArray h(0, 7, 0, keySize);
        std::set<uint32_t> model;
        for (int i = 0; i < 5000; ++i) {
            // The multiplier is odd, so the 3000 possible values stay distinct modulo 2^32 while
            // their bits spread over the buckets. With 5000 draws, at least 2000 are repeats.
            const uint32_t key = rng() % 3000 * 0x9E3779B1u;
            ASSERT_EQ(h.Add(key, nullptr), model.insert(key).second) << keySize;
        }
        int64_t total = 0;
        for (int32_t e = 0; e <= h.MaxIndex(); ++e) total += h.BucketCount(e);
        // A duplicate that slipped into a bucket would push this sum above the model's size.
        EXPECT_EQ(total, static_cast<int64_t>(model.size()));
    }
}

TEST(HashArray, StoresDataWithNewKeysOnly) {
    // The first argument is the data size in bytes, matching the uint64_t values added below.
    TQVXHashArray h(8, 2, 0, 4);
    std::map<uint32_t, uint64_t> model;
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const uint32_t key = rng() % 500;
        const uint64_t data = rng();
        // emplace keeps the first value for a repeated key, and Add must do the same: later data
        // is ignored.
        ASSERT_EQ(h.Add(key, &data), model.emplace(key, data).second);
    }
    for (const auto& [key, data] : model) {
        const uint8_t* stored = h.FindData(key);
        ASSERT_NE(stored, nullptr);
        uint64_t got;
        // Copying avoids assuming that the stored bytes are aligned for a uint64_t.
        std::memcpy(&got, stored, 8);
        ASSERT_EQ(got, data);
    }
    // Keys are drawn from 0 to 499, so 501 was never added.
    EXPECT_EQ(h.FindData(501), nullptr);
}

TEST(HashArray, Errors) {
    for (int32_t bad : {0, 32, -1}) {
        try {
            TQVXHashArray h(0, 100, 0, bad);
            FAIL() << bad;
        } catch (const EQVXException& e) {
            EXPECT_EQ(e.NativeError, 11662);
            EXPECT_EQ(e.Message(), "Error setting Key, invalid KeySize = " + std::to_string(bad) +
                                       ". KeySize should be >= 0 and < 32 - Native error: 11662");
        }
    }
    TQVXHashArray keysOnly(0, 100, 0, 8);
    const uint32_t data = 1;
    // With a data size of 0, passing data is an error; a negative data size is refused with the
    // same code.
    EXPECT_EQ(NativeError([&] { keysOnly.Add(5, &data); }), 11665);
    EXPECT_TRUE(keysOnly.Add(5, nullptr));  // the refused call stored nothing
    EXPECT_EQ(NativeError([] { TQVXHashArray h(-1, 100, 0, 8); }), 11665);
}

// A bucket counts at most 2^(32 - KeySize) items, which is exactly the number
// of distinct keys sharing its directory bits: a full bucket takes no new key,
// so the count can never overflow.
TEST(HashArray, AFullBucketHoldsEveryKeyOfItsEntry) {
    // 32 - 21 = 11 bits remain, so a bucket can hold 2^11 = 2048 keys, reached exactly in steps of
    // 256.
    TQVXHashArray h(0, 256, 0, 21);
    ASSERT_EQ(h.MaxCount(), 2048);
    for (uint32_t k = 0; k < 2048; ++k) ASSERT_TRUE(h.Add((k << 21) | 5, nullptr));
    EXPECT_EQ(h.BucketCount(5), 2048);
    for (uint32_t k = 0; k < 2048; k += 97) ASSERT_FALSE(h.Add((k << 21) | 5, nullptr));
}

}  // namespace
}  // namespace qvx
