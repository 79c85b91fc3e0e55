// Random filters, ranges and Locate calls on a local cursor, each checked
// against a brute-force model of the rows: which records the cursor shows
// (and in index order when a range is set), how many it counts, and where
// Locate stands. Texts compare by prefix and without case where asked; the
// filter compares with strict nulls (<> holds for null, the rest fails),
// ranges and Locate put null below every value. Runs on an in-memory and on
// a temporary table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

struct ModelRow {
    int32_t ID;
    std::optional<std::string> Name;
    std::optional<int32_t> N;
};

std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Text equality as a condition with the flags compares: the record's text
// against the constant, the constant's length only when partial.
bool TextMatches(const std::string& value, const std::string& constant, bool caseInsensitive,
                 bool partial) {
    std::string v = caseInsensitive ? Lower(value) : value;
    const std::string c = caseInsensitive ? Lower(constant) : constant;
    if (partial && v.size() > c.size()) v.resize(c.size());
    return v == c;
}

class LocalCursorFilterModelTest : public LocalCursorTableTest {
  protected:
    void Load(std::mt19937& random) {
        const char* names[] = {"ab", "Abc", "abd", "b", "B", "xyz", nullptr};
        std::vector<std::vector<std::string>> rows;
        for (int32_t id = 1; id <= 60; ++id) {
            ModelRow row{id, std::nullopt, std::nullopt};
            if (const char* name = names[random() % 7]) row.Name = name;
            if (random() % 6 != 0) row.N = static_cast<int32_t>(random() % 12);
            model_.push_back(row);
            rows.push_back({std::to_string(id), row.Name ? *row.Name : "-",
                            row.N ? std::to_string(*row.N) : "-"});
        }
        CreateT(rows);
    }

    std::vector<ModelRow> model_;
};

TEST_P(LocalCursorFilterModelTest, FiltersRangesAndLocateAgreeWithTheModel) {
    std::mt19937 random(20261214u + (Temporary() ? 1u : 0u));
    Load(random);
    TestCursor& c = *cursor_;
    const char* constants[] = {"ab", "AB", "a", "b", "xyz", "abc"};

    for (int step = 0; step < 250; ++step) {
        // The filter: a text, its flags and the model's test of a row.
        std::string text;
        std::function<bool(const ModelRow&)> passes = [](const ModelRow&) { return true; };
        const int32_t k = static_cast<int32_t>(random() % 12);
        const int32_t m = static_cast<int32_t>(random() % 12);
        const bool caseInsensitive = random() % 2 == 0;
        const bool partial = random() % 2 == 0;
        const std::string constant = constants[random() % 6];
        switch (random() % 6) {
            case 0:
                break;
            case 1:
                text = "N > " + std::to_string(k);
                passes = [k](const ModelRow& r) { return r.N && *r.N > k; };
                break;
            case 2:
                text = "N <> " + std::to_string(k);
                // Strict nulls: <> with a null operand is true.
                passes = [k](const ModelRow& r) { return !r.N || *r.N != k; };
                break;
            case 3:
                text = "(N >= " + std::to_string(k) + " AND N < " + std::to_string(m) + ")" +
                       " OR N IS NULL";
                passes = [k, m](const ModelRow& r) { return !r.N || (*r.N >= k && *r.N < m); };
                break;
            case 4:
                text = "NAME = '" + constant + "*'";
                passes = [constant, caseInsensitive, partial](const ModelRow& r) {
                    // Without partial comparison the "*" is a character of the constant.
                    return r.Name &&
                           (partial ? TextMatches(*r.Name, constant, caseInsensitive, true)
                                    : TextMatches(*r.Name, constant + "*", caseInsensitive, false));
                };
                break;
            default:
                text = "NAME = '" + constant + "' AND N > " + std::to_string(k);
                passes = [constant, caseInsensitive, k](const ModelRow& r) {
                    return r.Name && r.N && *r.N > k &&
                           TextMatches(*r.Name, constant, caseInsensitive, false);
                };
                break;
        }
        if (text.empty())
            c.ClearFilter();
        else
            c.SetFilter(text, caseInsensitive, partial);

        // The range on BY_N, half of the time.
        const bool ranged = random() % 2 == 0;
        std::optional<int32_t> start, end;
        bool startExclusive = false, endExclusive = false;
        uint8_t* keys[2] = {nullptr, nullptr};
        if (ranged) {
            c.SetIndexName("BY_N");
            if (random() % 3 != 0) start = static_cast<int32_t>(random() % 12);
            if (random() % 3 != 0) end = static_cast<int32_t>(random() % 12);
            startExclusive = random() % 2 == 0;
            endExclusive = random() % 2 == 0;
            for (int i = 0; i < 2; ++i) {
                const std::optional<int32_t>& bound = i == 0 ? start : end;
                if (!bound) continue;
                keys[i] = c.AllocKeyBuffer();
                c.InitKeyBuffer(keys[i]);
                c.SetInt(2, *bound, keys[i]);
            }
            c.SetRange(keys[0], keys[1], 1, 1, startExclusive, endExclusive);
            for (uint8_t*& key : keys)
                if (key) MemoryManager().FreeAndNillMem(key);
        } else {
            c.CancelRange();
            c.SetIndexName("");
        }
        auto inRange = [&](const ModelRow& r) {
            if (!ranged) return true;
            // Null lies below every value.
            auto compare = [](std::optional<int32_t> a, int32_t b) {
                if (!a) return -1;
                return *a < b ? -1 : (*a > b ? 1 : 0);
            };
            if (start) {
                const int cmp = compare(r.N, *start);
                if (cmp < 0 || (cmp == 0 && startExclusive)) return false;
            }
            if (end) {
                const int cmp = compare(r.N, *end);
                if (cmp > 0 || (cmp == 0 && endExclusive)) return false;
            }
            return true;
        };

        std::vector<ModelRow> expected;
        for (const ModelRow& r : model_)
            if (inRange(r) && passes(r)) expected.push_back(r);
        const std::string where =
            "step " + std::to_string(step) + ": filter '" + text +
            "' ci=" + std::to_string(caseInsensitive) + " partial=" + std::to_string(partial) +
            (ranged
                 ? " range " + std::to_string(start.value_or(-1)) + (startExclusive ? "(" : "[") +
                       ".." + std::to_string(end.value_or(-1)) + (endExclusive ? ")" : "]")
                 : "");

        // The records shown: by ID in storage order, in N order (ties in
        // any order) under the index.
        std::vector<int32_t> shown;
        std::vector<std::optional<int32_t>> shownN;
        c.SetToBegin();
        while (c.GetRecord(kCursorGetNext) == kCursorRecordFound) {
            shown.push_back(std::stoi(c.Text(0)));
            const std::string n = c.Text(2);
            shownN.push_back(n == "-" ? std::nullopt : std::optional<int32_t>(std::stoi(n)));
        }
        std::vector<int32_t> expectedIDs;
        for (const ModelRow& r : expected) expectedIDs.push_back(r.ID);
        if (ranged) {
            EXPECT_TRUE(std::is_sorted(shownN.begin(), shownN.end())) << where;
            std::sort(shown.begin(), shown.end());
        }
        ASSERT_EQ(shown, expectedIDs) << where;
        ASSERT_EQ(c.GetRecordCount(), static_cast<int64_t>(expected.size())) << where;

        // Locate a NAME (or null) among the records shown, in storage order.
        if (ranged) continue;
        const bool locateNull = random() % 5 == 0;
        const bool locateCaseInsensitive = random() % 2 == 0;
        const bool locatePartial = random() % 2 == 0;
        TQVXVariant key;
        if (!locateNull) key.SetAsString(constant);
        std::vector<TQVXVariant*> keyValues{&key};
        std::optional<int32_t> first;
        for (const ModelRow& r : expected) {
            const bool match = locateNull
                                   ? !r.Name
                                   : r.Name && TextMatches(*r.Name, constant, locateCaseInsensitive,
                                                           locatePartial);
            if (match) {
                first = r.ID;
                break;
            }
        }
        const bool found = c.Locate({"NAME"}, keyValues, locateCaseInsensitive, locatePartial);
        ASSERT_EQ(found, first.has_value()) << where << " locate '" << constant << "'";
        if (found) {
            ASSERT_EQ(c.Text(0), std::to_string(*first)) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, LocalCursorFilterModelTest,
                         AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing
