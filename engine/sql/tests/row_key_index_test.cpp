// TQVXRowKeyIndex, the flat key table under the join's held side, the set
// operations' looked-up side and DISTINCT: against a plain multimap model,
// each key's chain must list exactly its rows, ascending, through the table's
// growth from its smallest size, with rows skipped (a null key has no row)
// and keys that are prefixes of one another or empty.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/sql/ao_row_buffer.h"

namespace qvx::testing::sql {
namespace {

std::vector<int32_t> ChainOf(const TQVXRowKeyIndex& index, const std::string& key) {
    std::vector<int32_t> rows;
    for (int32_t row = index.Find(key); row >= 0; row = index.NextInChain(row)) rows.push_back(row);
    return rows;
}

struct TRowKeyIndexCase {
    const char* Name;
    int32_t SizedFor;   // Reset's hint
    int32_t Rows;
    int32_t Distinct;   // keys cycle through this many values
    int32_t SkipEvery;  // every n-th row gets no key (0: none)
};

TEST(RowKeyIndexTest, ChainsHoldEachKeysRowsAscendingThroughGrowth) {
    const TRowKeyIndexCase cases[] = {
        {"one key", 0, 50, 1, 0},
        {"all distinct, grows from empty", 0, 3000, 3000, 0},
        {"repeats, grows from empty", 0, 3000, 97, 0},
        {"sized exactly, with skipped rows", 1000, 1000, 333, 7},
        {"sized too small", 10, 2000, 1500, 5},
    };
    for (const TRowKeyIndexCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQVXRowKeyIndex index;
        index.Reset(c.SizedFor);
        std::map<std::string, std::vector<int32_t>> model;
        for (int32_t row = 0; row < c.Rows; ++row) {
            if (c.SkipEvery > 0 && row % c.SkipEvery == 0) continue;
            // Prefixes of one another and the empty key among them.
            const int32_t k = (row * 7919) % c.Distinct;
            const std::string key = k == 0 ? std::string() : std::string(static_cast<size_t>(k % 5), 'k') + std::to_string(k);
            index.Add(row, key);
            model[key].push_back(row);
        }
        for (const auto& [key, rows] : model) ASSERT_EQ(ChainOf(index, key), rows) << "key '" << key << "'";
        EXPECT_EQ(index.Find("absent"), -1);
        EXPECT_EQ(index.Find(std::string("k1\0", 3)), -1);
    }
}

TEST(RowKeyIndexTest, AClearedOrUnsetTableFindsNothing) {
    TQVXRowKeyIndex index;
    EXPECT_EQ(index.Find(""), -1);
    index.Add(0, "a");
    index.Add(3, "a");
    EXPECT_EQ(ChainOf(index, "a"), (std::vector<int32_t>{0, 3}));
    index.Clear();
    EXPECT_EQ(index.Find("a"), -1);
    index.Add(1, "a");
    EXPECT_EQ(ChainOf(index, "a"), (std::vector<int32_t>{1}));
}

}  // namespace
}  // namespace qvx::testing::sql
