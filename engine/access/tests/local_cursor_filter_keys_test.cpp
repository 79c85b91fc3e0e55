// Filters through the record search, known answers: a comparison an index
// serves means what it means in the row filter (a constant of another type
// than the column, a text longer than the column, a null constant), and a
// memo's text is its characters, whatever the filter does with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

using Strings = std::vector<std::string>;

// T: ID (Integer), G (Single), S (Varchar 4), M and N (memos); ID, G and S
// indexed.
class LocalCursorFilterKeysTest : public LocalCursorTableTest {
  protected:
    void SetUp() override {
        LocalCursorTableTest::SetUp();
        TQVXFieldDefs fields;
        AddField(fields, "ID", 7);
        AddField(fields, "G", 20);
        AddField(fields, "S", 2, 4);
        AddField(fields, "M", 33);
        AddField(fields, "N", 33);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "BY_ID", {"ID"});
        AddIndex(indexes, "BY_G", {"G"});
        AddIndex(indexes, "BY_S", {"S"});
        std::unique_ptr<TestCursor> creator = NewCursor();
        creator->LoadingFromStream = true;  // a temporary table waits for its cursor
        creator->CreateTable(&fields, &indexes, nullptr);
        tableName_ = creator->TableName;
        cursor_ = NewCursor();
        cursor_->OpenAndLoad();
        creator.reset();
        Insert(1, 0.0f, "abc", "zo\xEB", "zo\xEB");
        Insert(2, 0.5f, "abcd", "x\t", "x");
        Insert(3, 0.1f, std::nullopt, std::nullopt, "\tb");
    }

    void Insert(int32_t id, float g, std::optional<std::string> s, std::optional<std::string> m,
                std::optional<std::string> n) {
        TestCursor& c = *cursor_;
        c.BeginInsert();
        c.InitRecord(c.CurrentRecordBuffer, true);
        c.SetInt(0, id);
        TQVXVariant v;
        v.SetAsSingle(g);
        c.SetFieldValue(v, 1, c.CurrentRecordBuffer, true);
        c.SetText(2, s);
        for (const auto& [fieldNo, text] : {std::pair{3, m}, std::pair{4, n}}) {
            if (!text) continue;
            IQVXLocalBLOBStream* stream = c.OpenBLOB(true, fieldNo, bomWrite);
            stream->WriteBuffer(text->data(), static_cast<int32_t>(text->size()));
            stream->Modified = true;
            c.CloseBLOB(fieldNo);
        }
        c.PostRecord(true);
        ASSERT_EQ(c.ErrorCode, kCursorNoError) << c.ErrorMessage;
    }

    // The IDs the filter shows, ascending.
    Strings Filtered(const std::string& text) {
        cursor_->SetFilter(text, false, false);
        Strings ids = cursor_->Column(0);
        std::sort(ids.begin(), ids.end());
        cursor_->ClearFilter();
        return ids;
    }
};

TEST_P(LocalCursorFilterKeysTest, IndexedComparisonsMeanWhatTheRowFilterMeans) {
    const struct {
        const char* filter;
        Strings ids;
    } cases[] = {
        // An integer column against fractions and numbers outside its range.
        {"ID < 2.5", {"1", "2"}},
        {"2.5 > ID", {"1", "2"}},
        {"ID <= 2.5", {"1", "2"}},
        {"ID = 2.5", {}},
        {"ID >= 1.5", {"2", "3"}},
        {"ID > 1.5", {"2", "3"}},
        {"ID > -0.5", {"1", "2", "3"}},
        {"ID < 4294967296", {"1", "2", "3"}},
        {"ID > -2147483649", {"1", "2", "3"}},
        {"ID = 4294967297", {}},
        // A single column against doubles it cannot hold exactly.
        {"G = 0.1", {}},
        {"G < 0.1", {"1"}},
        {"G <= 0.1", {"1"}},
        {"G > 0.1", {"2", "3"}},
        {"0.1 < G", {"2", "3"}},
        {"G = 0.5", {"2"}},
        {"G >= 0.5", {"2"}},
        // A text longer than the column is compared, not cut.
        {"S = 'abcde'", {}},
        {"S = 'abc'", {"1"}},
        {"S < 'abcde'", {"1", "2"}},
        {"S >= 'abcde'", {}},
        {"S <= 'ABCDX'", {"1", "2"}},
        // A comparison with null holds for no record; <> for every one.
        {"NULL < ID", {}},
        {"ID = NULL", {}},
        {"G >= NULL", {}},
        {"S > NULL", {}},
        {"ID <> NULL", {"1", "2", "3"}},
        {"ID > 1 AND S > NULL", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Filtered(c.filter), c.ids) << c.filter;
}

TEST_P(LocalCursorFilterKeysTest, AMemoIsItsTextInEveryFilter) {
    const struct {
        const char* filter;
        Strings ids;
    } cases[] = {
        {"M = 'zo\xEB'", {"1"}},
        {"M = 'zo\xEB' AND ID > 0", {"1"}},
        {"ID > 0 AND 'zo\xEB' = M", {"1"}},
        {"M = 'zo\xEB' OR ID < 0", {"1"}},
        {"LENGTH(M) = 3", {"1"}},
        {"LENGTH(M) = 2", {"2"}},
        {"LENGTH(N) = 2 AND LENGTH(M) = 0", {"3"}},
        {"M LIKE N", {"1"}},
        {"M NOT LIKE '%\t'", {"1"}},
        {"M LIKE '%\t'", {"2"}},
        {"M || 'x' = 'zo\xEBx'", {"1"}},
        {"M || N = 'x\tx'", {"2"}},
        {"POS('\xEB', M) = 3", {"1"}},
        {"POS('b', N) = 2", {"3"}},
        {"UPPER(M) = 'X\t'", {"2"}},
        {"SUBSTRING(M, 2, 5) = 'o\xEB'", {"1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Filtered(c.filter), c.ids) << c.filter;
}

// The answer "nothing" for an equality no record can hold never stands in
// for the error another conjunct raises.
TEST_P(LocalCursorFilterKeysTest, AMemoEqualityHidesNoErrorOfTheFilter) {
    cursor_->SetFilter("MOD(ID, 0) = 0.5 AND 'O''Brien' = M", false, false);
    EXPECT_ANY_THROW(cursor_->Column(0));
    cursor_->ClearFilter();
    // An equality no sized text can hold still answers at once.
    cursor_->SetFilter("MOD(ID, 0) = 0.5 AND 'abcde' = S", false, false);
    EXPECT_EQ(cursor_->Column(0), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Tables, LocalCursorFilterKeysTest, AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing
