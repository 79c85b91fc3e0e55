// Key comparison against the general raw-value comparison, column by column:
// random keys over every fixed-width type the comparison reads directly, the
// 8-bit texts, and types that take the general path, with nulls, descending
// and case-insensitive columns. Values come from small domains so that keys
// often share leading columns, which the prefix-skipping comparison relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "engine/storage/btree_key.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {
namespace {

struct ColumnLayout {
    uint8_t BaseType;
    int32_t DataSize;
    bool Descending;
    bool CaseInsensitive;
};

const std::vector<ColumnLayout> kLayout = {
    {bftInt8, 1, false, false},     {bftUInt8, 1, true, false},     {bftInt16, 2, false, false},
    {bftUInt16, 2, false, false},   {bftInt32, 4, true, false},     {bftUInt32, 4, false, false},
    {bftInt64, 8, false, false},    {bftDate, 4, false, false},     {bftTime, 4, true, false},
    {bftFixedChar, 6, false, true}, {bftString, 8, false, false},   {bftString, 8, true, true},
    {bftDouble, 8, false, false},   {bftTimeStamp, 8, true, false}, {bftLogical, 2, false, false},
    {bftInt32, 4, false, false},
};

TQVXBTreeKeyRef MakeKeyRef() {
    std::vector<TQVXIndexFieldInfo> fields;
    std::vector<TQVXIndexColumn> columns;
    int32_t offset = 0;
    for (size_t i = 0; i < kLayout.size(); ++i) {
        const ColumnLayout& c = kLayout[i];
        fields.push_back({static_cast<int32_t>(i), offset, c.DataSize, c.BaseType});
        columns.push_back({"F" + std::to_string(i), c.Descending, c.CaseInsensitive});
        offset += c.DataSize;
    }
    TQVXBTreeKeyRef ref;
    ref.SetupColumns(fields, columns);
    return ref;
}

// One column's data: extremes and their neighbours for the integers (so that
// sign and width are tested), a handful of texts differing in case and
// length, a few doubles, two logicals.
void FillPart(std::mt19937& rng, const ColumnLayout& c, uint8_t* part) {
    if (rng() % 6 == 0) {
        part[0] = 1;
        // Bytes under a null part are not significant: leave noise there.
        for (int32_t i = 0; i < c.DataSize; ++i) part[1 + i] = static_cast<uint8_t>(rng());
        return;
    }
    part[0] = 0;
    uint8_t* d = part + 1;
    static const int64_t kInts[] = {INT64_MIN, -129, -128, -1,    0,     1,         127,
                                    128,       255,  256,  32767, 65535, INT32_MAX, INT64_MAX};
    static const char* kTexts[] = {"", "a", "A", "ab", "aB", "b", "Ab", "abc", "ab c", "\xe9"};
    static const double kDoubles[] = {-2.5, -0.0, 0.0, 1.0, 1e300};
    const int64_t v = kInts[rng() % std::size(kInts)];
    switch (c.BaseType) {
        case bftFixedChar:
        case bftString: {
            std::memset(d, 0, static_cast<size_t>(c.DataSize));
            const char* t = kTexts[rng() % std::size(kTexts)];
            std::memcpy(d, t, std::strlen(t));
            break;
        }
        case bftDouble:
            le::PutF64(d, kDoubles[rng() % std::size(kDoubles)]);
            break;
        case bftTimeStamp:
            le::PutI32(d, static_cast<int32_t>(rng() % 3));
            le::PutI32(d + 4, static_cast<int32_t>(rng() % 3) - 1);
            break;
        case bftLogical:
            le::PutU16(d, static_cast<uint16_t>(rng() % 2));
            break;
        default:
            // Little-endian truncation keeps the low bytes: every width sees
            // its own extremes among them.
            for (int32_t i = 0; i < c.DataSize; ++i) d[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The documented comparison: the general raw-value comparison per column,
// reversed for descending columns; the first non-zero result decides.
int ReferenceCompare(const TQVXBTreeKeyRef& ref, const uint8_t* a, const uint8_t* b,
                     int32_t columns, int32_t& firstDifferent) {
    for (int32_t i = 0; i < columns; ++i) {
        const TQVXBTreeKeyColumn& c = ref.Columns[static_cast<size_t>(i)];
        const uint8_t* pa = a + c.KeyOffset;
        const uint8_t* pb = b + c.KeyOffset;
        int r = CompareRawValues(TRawValue{pa + 1, c.PartSize - 1, c.BaseType},
                                 TRawValue{pb + 1, c.PartSize - 1, c.BaseType}, pa[0] == 1,
                                 pb[0] == 1, -1, c.CaseInsensitive != 0);
        if (c.Descending) r = -r;
        if (r != 0) {
            firstDifferent = i;
            return r;
        }
    }
    firstDifferent = columns;
    return 0;
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(BTreeKeyCompare, MatchesTheGeneralComparisonOverRandomKeys) {
    TQVXBTreeKeyRef ref = MakeKeyRef();
    std::mt19937 rng(7);
    std::vector<uint8_t> a(static_cast<size_t>(ref.KeySize)), b(a.size());
    int decidedLate = 0;
    for (int round = 0; round < 20000; ++round) {
        for (size_t i = 0; i < kLayout.size(); ++i) {
            const int32_t off = ref.Columns[i].KeyOffset;
            FillPart(rng, kLayout[i], a.data() + off);
            // Mostly a copy of the other key's part, so that later columns
            // get to decide.
            if (rng() % 4 != 0) {
                std::memcpy(b.data() + off, a.data() + off,
                            static_cast<size_t>(ref.Columns[i].PartSize));
            } else {
                FillPart(rng, kLayout[i], b.data() + off);
            }
        }
        const int32_t active = 1 + static_cast<int32_t>(rng() % kLayout.size());
        TQVXActiveColumnScope scope(ref, active);
        int32_t expectedEqual = 0;
        const int expected = ReferenceCompare(ref, a.data(), b.data(), active, expectedEqual);
        if (expectedEqual > 4) ++decidedLate;
        SCOPED_TRACE(::testing::Message() << "round " << round << " active " << active);
        ASSERT_EQ(Sign(ref.CompareKeys(a.data(), b.data())), Sign(expected));
        ASSERT_EQ(Sign(ref.CompareKeys(b.data(), a.data())), -Sign(expected));
        // Starting behind columns known to be equal gives the same answer
        // and reports where the keys first differ.
        const int32_t from = static_cast<int32_t>(rng() % (expectedEqual + 1));
        int32_t equalColumns = -1;
        ASSERT_EQ(Sign(ref.CompareKeysFrom(a.data(), b.data(), from, equalColumns)),
                  Sign(expected));
        ASSERT_EQ(equalColumns, expectedEqual);
    }
    // The domains are small enough that later columns decide often.
    EXPECT_GT(decidedLate, 1000);
}

// SameKeyFields against the keys themselves: two record buffers have the same
// key fields exactly when the keys built from them are the same bytes. The
// index takes three of twelve fields, out of their order, so that changes to
// the null bitmap and to the data of fields outside the key, and to the bytes
// under a null key field, are all met.
TEST(BTreeKeyCompare, SameKeyFieldsAnswersWhetherTheBuiltKeysAreTheSameBytes) {
    constexpr int32_t kFields = 12;
    constexpr int32_t kBitmap = 2;
    constexpr int32_t kDataSize = 4;
    std::vector<TQVXIndexFieldInfo> fields;
    for (int32_t i : {9, 2, 5})
        fields.push_back({i, kBitmap + i * kDataSize, kDataSize, bftInt32});
    std::vector<TQVXIndexColumn> columns = {{"F9", false, false}, {"F2", true, false},
                                            {"F5", false, true}};
    TQVXBTreeKeyRef ref;
    ref.SetupColumns(fields, columns);
    const size_t size = kBitmap + kFields * kDataSize;
    auto key = [&](const std::vector<uint8_t>& record) {
        std::vector<uint8_t> k(static_cast<size_t>(ref.KeySize), 0);
        ref.BuildKey(record.data(), k.data());
        return k;
    };
    std::mt19937 rng(11);
    int same = 0, differ = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> a(size);
        for (uint8_t& byte : a) byte = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
        std::vector<uint8_t> b = a;
        for (int changes = static_cast<int>(rng() % 3); changes > 0; --changes) {
            const size_t at = rng() % size;
            b[at] = static_cast<uint8_t>(b[at] ^ (1u << (rng() % 8)));
        }
        const bool expected = key(a) == key(b);
        (expected ? same : differ) += 1;
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_EQ(ref.SameKeyFields(a.data(), b.data()), expected);
        ASSERT_EQ(ref.SameKeyFields(b.data(), a.data()), expected);
    }
    // Both answers are met often, changed records with the same key included.
    EXPECT_GT(same, 10000);
    EXPECT_GT(differ, 2000);
}

}  // namespace
}  // namespace qvx::testing
