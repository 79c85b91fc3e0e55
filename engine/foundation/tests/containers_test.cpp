/*
 * Exercises the 32-bit and 64-bit integer arrays through their public calls: append, delete,
 * resize and search. Fixed cases pin capacities, zero filling and range errors, while a long
 * random run applies the same operations to a std::vector and compares the two after each step.
 * Capacity is compared exactly only in the fixed cases, because a vector grows by other rules.
 */
#include "engine/foundation/containers.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qvx {
namespace {

TEST(IntegerArray, GrowsAsTheEngineCreatesIt) {
    TQVXIntegerArray a(0, 10, 100);
    const struct {
        int32_t appends, capacity;
    } cases[] = {{1, 20}, {21, 60}, {61, 140}, {141, 240}, {241, 340}};
    int32_t done = 0;
    // The append totals are cumulative: done carries over between rows, so each row adds only the
    // difference.
    for (const auto& c : cases) {
        while (done < c.appends) a.Append(done++);
        EXPECT_EQ(a.Capacity(), c.capacity) << c.appends;
    }
    for (int32_t i = 0; i < a.Count(); ++i) ASSERT_EQ(a[i], i);
}

TEST(IntegerArray, InitialSizeGivesZeroValues) {
    TQVXIntegerArray a(5, 10, 100);
    EXPECT_EQ(a.Count(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0);
    a.Append(7);
    EXPECT_EQ(a.IndexOf(7), 5);
}

TEST(IntegerArray, DeleteMovesLaterValuesDownAndKeepsStorage) {
    TQVXIntegerArray a(0, 10, 100);
    for (int32_t v : {4, 8, 15, 16, 23, 42}) a.Append(v);
    const int32_t capacity = a.Capacity();
    a.Delete(0);
    // Positions count from the array as it is now: 4 is already gone, so position 2 holds 16.
    a.Delete(2);
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Capacity(), capacity);
    EXPECT_EQ(std::vector<int32_t>(a.Items(), a.Items() + a.Count()),
              (std::vector<int32_t>{8, 15, 23, 42}));
    // Position 4 equals the count, one past the last value. It is refused although the storage has
    // room for it.
    EXPECT_THROW(a.Delete(4), ERangeError);
    EXPECT_THROW(a.Delete(-1), ERangeError);
}

// Random operations against std::vector, with IndexOf / Contains checked after each.
TEST(IntegerArray, MatchesAVectorUnderRandomOperations) {
    std::mt19937 rng(1234);
    TQVXIntegerArray a(0, 3, 50);
    std::vector<int32_t> model;
    for (int step = 0; step < 4000; ++step) {
        const int op = static_cast<int>(rng() % 10);
        // An empty model forces an append, since the other branches need a value to delete and
        // would take a remainder by zero.
        if (op < 6 || model.empty()) {
            const auto v = static_cast<int32_t>(rng() % 200) - 100;
            a.Append(v);
            model.push_back(v);
        } else if (op < 9) {
            const auto pos = static_cast<int32_t>(rng() % model.size());
            a.Delete(pos);
            model.erase(model.begin() + pos);
        } else {
            // The new size lies between 0 and the current count, so this step shrinks or keeps the
            // array and never grows it.
            const auto n = static_cast<int32_t>(rng() % (model.size() + 1));
            a.SetSize(n);
            model.resize(static_cast<size_t>(n));
        }
        ASSERT_EQ(a.Count(), static_cast<int32_t>(model.size()));
        ASSERT_GE(a.Capacity(), a.Count());
        const auto probe = static_cast<int32_t>(rng() % 200) - 100;
        const auto it = std::find(model.begin(), model.end(), probe);
        // With only 200 possible values duplicates are common, so IndexOf has to return the first
        // match, as std::find does.
        const int32_t expected = it == model.end() ? -1 : static_cast<int32_t>(it - model.begin());
        ASSERT_EQ(a.IndexOf(probe), expected);
        ASSERT_EQ(a.Contains(probe), expected >= 0);
    }
    for (int32_t i = 0; i < a.Count(); ++i) ASSERT_EQ(a[i], model[static_cast<size_t>(i)]);
}

TEST(Int64Array, TakesItsSizeLastAndHolds64BitValues) {
    TQVXInt64Array a(10, 10000, 0);
    // Reading the arguments in the order of the 32-bit array would start with 10 values instead of
    // none.
    EXPECT_EQ(a.Count(), 0);
    // The low 32 bits of this value and of 3 << 50 are zero, so storage cut to 32 bits would read
    // back 0.
    a.Append(int64_t{1} << 40);
    a.Append(-5);
    a.Append(int64_t{3} << 50);
    EXPECT_EQ(a.Capacity(), 20);
    a.Delete(1);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a[0], int64_t{1} << 40);
    EXPECT_EQ(a[1], int64_t{3} << 50);
    a.SetSize(0);
    EXPECT_EQ(a.Capacity(), 0);
}

}  // namespace
}  // namespace qvx
