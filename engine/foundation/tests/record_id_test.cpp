/*
 * Checks how a record ID, a signed page number with an unsigned item number, is packed into six
 * bytes, and how an array of such IDs compares, sorts and searches. Two flags on the array choose
 * among three comparison modes, and sorting and binary search must both follow the chosen one. The
 * parameterized test applies the same random operations to the array and to a std::vector, then
 * holds the results against a separately written ordering. The remaining tests pin down when a
 * lookup may use the binary search and who maintains the Sorted flag.
 */
#include "engine/foundation/record_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/foundation/exception.h"

namespace qvx {
namespace {

TEST(RecordID, StoredFormIsPageThenItemLittleEndian) {
    uint8_t bytes[kRecordIDSize];
    WriteRecordID(bytes, {-2, 0xBEEF});
    const uint8_t expected[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE};
    EXPECT_TRUE(std::equal(bytes, bytes + 6, expected));
    EXPECT_EQ(ReadRecordID(bytes), (TQVXRecordID{-2, 0xBEEF}));
    // The page fills the low 32 bits, where -2 is 0xFFFFFFFE, and the item the high 16 bits. The
    // item therefore outranks the page when IDs are compared as integers.
    EXPECT_EQ(RecordIDAsUInt48({-2, 0xBEEF}), 0xBEEFFFFFFFFEull);
    EXPECT_EQ(RecordIDFromUInt48(0xBEEFFFFFFFFEull), (TQVXRecordID{-2, 0xBEEF}));
}

enum class Mode { Default, PageOnly, AsInteger };

// Writes both flags on every call, so a switch also clears the mode set before; Default is simply
// both flags false.
void SetMode(TQVXRecordIDArray& a, Mode m) {
    a.CompareByPageOnly = m == Mode::PageOnly;
    a.CompareAsInteger = m == Mode::AsInteger;
}

TEST(RecordIDArray, CompareModes) {
    TQVXRecordIDArray a(0, 10, 100);
    const TQVXRecordID p5i1{5, 1}, p5i9{5, 9}, p6i0{6, 0}, neg{-1, 0};
    SetMode(a, Mode::PageOnly);
    EXPECT_EQ(a.CompareItems(p5i1, p5i9), 0);
    EXPECT_EQ(a.CompareItems(neg, p5i1), -1);
    SetMode(a, Mode::Default);
    EXPECT_EQ(a.CompareItems(p5i9, p5i1), 1);
    EXPECT_EQ(a.CompareItems(p5i9, p6i0), -1);
    EXPECT_EQ(a.CompareItems(neg, p5i1), -1);         // signed page numbers
    EXPECT_EQ(a.CompareItems({5, 0xFFFF}, p5i1), 1);  // unsigned item numbers
    SetMode(a, Mode::AsInteger);
    // As integers {6, 0} is 0x000000000006 and {5, 1} is 0x000100000005, so the higher page loses
    // to the lower item.
    EXPECT_EQ(a.CompareItems(p6i0, p5i1), -1);
    EXPECT_EQ(a.CompareItems({-1, 1}, p5i1), 1);  // page -1 is 0xFFFFFFFF unsigned
    EXPECT_EQ(a.CompareItems(p5i1, p5i1), 0);
}

// The reference order of each mode, written independently of the array.
bool ModelLess(Mode m, const TQVXRecordID& a, const TQVXRecordID& b) {
    switch (m) {
        case Mode::PageOnly:
            return a.PageNo < b.PageNo;
        case Mode::AsInteger:
            return std::pair(a.PageItemNo, static_cast<uint32_t>(a.PageNo)) <
                   std::pair(b.PageItemNo, static_cast<uint32_t>(b.PageNo));
        default:
            return std::pair(a.PageNo, a.PageItemNo) < std::pair(b.PageNo, b.PageItemNo);
    }
}

// With a spread of 8 the pages run from -2 to 5, so signed and unsigned order differ. About a
// quarter of the items are 0xFFFD to 0xFFFF, which would turn negative if treated as signed 16-bit
// numbers; the rest are 0 to 4.
TQVXRecordID RandomID(std::mt19937& rng, int spread) {
    return {static_cast<int32_t>(rng() % spread) - spread / 4,
            static_cast<uint16_t>(rng() % 4 == 0 ? 0xFFFF - rng() % 3 : rng() % 5)};
}

class RecordIDArrayModel : public testing::TestWithParam<Mode> {};

// Random appends, inserts and deletes against std::vector; then the sort must
// give the model's order and every search must agree with the model.
TEST_P(RecordIDArrayModel, SortAndSearchMatchTheModel) {
    const Mode mode = GetParam();
    // The seed is fixed for each mode, so a failing round can be repeated.
    std::mt19937 rng(42 + static_cast<int>(mode));
    for (int round = 0; round < 60; ++round) {
        TQVXRecordIDArray a(0, 10, 100);
        SetMode(a, mode);
        std::vector<TQVXRecordID> model;
        const int ops = static_cast<int>(rng() % 300);
        const int spread = round % 2 ? 8 : 1000;  // many or few duplicates
        for (int k = 0; k < ops; ++k) {
            const auto id = RandomID(rng, spread);
            const int op = static_cast<int>(rng() % 6);
            if (op < 3) {
                a.Append(id);
                model.push_back(id);
            } else if (op < 5) {
                // The position can lie up to two past the end. The model clamps it to its size, so
                // Insert is expected to append in that case.
                const auto pos = static_cast<int32_t>(rng() % (model.size() + 3));
                a.Insert(pos, id);
                model.insert(model.begin() + std::min<size_t>(pos, model.size()), id);
            } else if (!model.empty()) {
                const auto pos = static_cast<int32_t>(rng() % model.size());
                a.Delete(pos);
                model.erase(model.begin() + pos);
            }
        }
        ASSERT_EQ(a.Count(), static_cast<int32_t>(model.size()));
        for (int32_t i = 0; i < a.Count(); ++i) ASSERT_EQ(a[i], model[i]);

        // Appends and inserts leave the flag as it was, so it is cleared here to show that Sort
        // sets it.
        a.Sorted = false;
        a.Sort();
        EXPECT_TRUE(a.Sorted);
        std::vector<TQVXRecordID> got(a.Items(), a.Items() + a.Count());
        auto less = [mode](const TQVXRecordID& x, const TQVXRecordID& y) {
            return ModelLess(mode, x, y);
        };
        // IDs that are equal in the mode may come out in either order: page-only sorting may leave
        // {5, 9} before {5, 1}. This check accepts both.
        ASSERT_TRUE(std::is_sorted(got.begin(), got.end(), less));
        auto sortedModel = model;
        std::sort(sortedModel.begin(), sortedModel.end(), less);
        auto byBytes = [](const TQVXRecordID& x, const TQVXRecordID& y) {
            return RecordIDAsUInt48(x) < RecordIDAsUInt48(y);
        };
        // The 48-bit value tells all distinct IDs apart, so ordering both lists by it removes the
        // freedom among equals and exposes a lost, doubled or altered ID.
        std::sort(got.begin(), got.end(), byBytes);  // same multiset
        std::sort(sortedModel.begin(), sortedModel.end(), byBytes);
        ASSERT_EQ(got, sortedModel);

        for (int probe = 0; probe < 40; ++probe) {
            const auto id = RandomID(rng, spread);
            const int32_t found = a.BinarySearch(id);
            // Presence means equal under the mode, not identical: in page-only mode {3, 7} counts
            // as present if the model holds {3, 1}. The search may return any of several equal
            // IDs, so its result is checked by comparison and not by position.
            const bool present = std::any_of(model.begin(), model.end(), [&](const auto& m) {
                return !less(m, id) && !less(id, m);
            });
            ASSERT_EQ(found >= 0, present);
            if (found >= 0) {
                ASSERT_EQ(a.CompareItems(a[found], id), 0);
            }
            const int32_t index = a.IndexOf(id);
            if (a.Count() > 10) {
                ASSERT_EQ(index, found);
            } else {
                const auto it = std::find(a.Items(), a.Items() + a.Count(), id);
                ASSERT_EQ(index, it == a.Items() + a.Count() ? -1 : it - a.Items());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordIDArrayModel,
                         testing::Values(Mode::Default, Mode::PageOnly, Mode::AsInteger));

TEST(RecordIDArray, IndexOfUsesTheBinarySearchOnlyWhenSortedAndLong) {
    // Page-only mode: the binary search finds an ID with the same page, the
    // linear scan wants page and item.
    TQVXRecordIDArray a(0, 10, 100);
    a.CompareByPageOnly = true;
    for (int32_t p = 0; p < 10; ++p) a.Append({p, 1});
    EXPECT_EQ(a.IndexOf({3, 7}), -1);  // 10 IDs: linear
    a.Append({10, 1});
    EXPECT_EQ(a.IndexOf({3, 7}), 3);  // 11 IDs, sorted: binary
    a.Sorted = false;
    EXPECT_EQ(a.IndexOf({3, 7}), -1);  // not sorted: linear
    EXPECT_EQ(a.IndexOf({3, 1}), 3);
}

TEST(RecordIDArray, SortsALargeInterleavedArray) {
    TQVXRecordIDArray a(0, 10, 10000);
    const int32_t n = 200000;
    // Odd positions hold rising pages 1, 3, 5 and even ones falling pages 200000, 199998, so each
    // page from 1 to 200000 occurs once. Sorted is still true here, yet Sort must do the work.
    for (int32_t i = 0; i < n; ++i) a.Append({(i % 2) ? i : n - i, 0});
    a.Sort();
    for (int32_t i = 1; i < n; ++i) ASSERT_LE(a[i - 1].PageNo, a[i].PageNo);
}

TEST(RecordIDArray, ChangesDoNotTouchSorted) {
    TQVXRecordIDArray a(0, 10, 100);
    EXPECT_TRUE(a.Sorted);
    a.Append({9, 0});
    a.Append({1, 0});
    EXPECT_TRUE(a.Sorted);  // the owner keeps the flag
    a.Insert(0, {5, 0});
    // The array is now 5, 9, 1 by page, so this removes the page 1 entry and leaves 5, 9.
    a.Delete(2);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a[0], (TQVXRecordID{5, 0}));
    EXPECT_EQ(a[1], (TQVXRecordID{9, 0}));
    a.LastRecordID = {77, 7};
    a.Sort();
    EXPECT_EQ(a.LastRecordID, (TQVXRecordID{77, 7}));
}

}  // namespace
}  // namespace qvx
