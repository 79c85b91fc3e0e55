// Which records a local cursor sees and how it finds one: filter text (with
// case-insensitive and partial comparison), the SQL processor's condition,
// Locate, key search and ranges on an index, and the projection of fields;
// on an in-memory and on a temporary table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/expr_expression.h"
#include "engine/access/tests/local_cursor_test_support.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

class LocalCursorFilterTest : public LocalCursorTableTest {
  protected:
    TestCursor& Rows() {
        return CreateT({{"1", "Abc", "5"},
                        {"2", "abd", "3"},
                        {"3", "xyz", "8"},
                        {"4", "Abe", "-"},
                        {"5", "b", "1"}});
    }
    // A key buffer over index BY_N holding N (null when none).
    uint8_t* KeyN(std::optional<int32_t> n) {
        uint8_t* key = cursor_->AllocKeyBuffer();
        cursor_->InitKeyBuffer(key);
        cursor_->SetInt(2, n, key);
        keys_.push_back(key);
        return key;
    }
    void TearDown() override {
        for (uint8_t*& key : keys_) MemoryManager().FreeAndNillMem(key);
    }
    std::vector<uint8_t*> keys_;
};

TEST_P(LocalCursorFilterTest, FilterTextChoosesTheRecordsUntilCleared) {
    TestCursor& c = Rows();
    c.SetFilter("N > 2", false, false);
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2", "3"));
    EXPECT_EQ(c.GetRecordCount(), 3);
    c.ClearFilter();
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2", "3", "4", "5"));
}

TEST_P(LocalCursorFilterTest, FilterComparesTextWithoutCaseAndByPrefixWhenAsked) {
    TestCursor& c = Rows();
    struct Case {
        const char* Text;
        bool CaseInsensitive;
        bool Partial;
        Strings IDs;
    };
    // A constant ending in "*" asks for a prefix comparison when partial
    // comparison is allowed; otherwise the "*" is a character like any other.
    for (const Case& k :
         {Case{"NAME = 'ab*'", true, true, {"1", "2", "4"}},
          Case{"NAME = 'Ab*'", false, true, {"1", "4"}}, Case{"NAME = 'ab'", true, true, {}},
          Case{"NAME = 'ab*'", true, false, {}}, Case{"NAME = 'abe'", true, false, {"4"}}}) {
        c.SetFilter(k.Text, k.CaseInsensitive, k.Partial);
        EXPECT_EQ(c.Column(0), k.IDs)
            << k.Text << " ci=" << k.CaseInsensitive << " partial=" << k.Partial;
    }
}

// A text that does not parse raises once and leaves the filter in force as
// it was: the cursor still shows the same records, and no record test fails.
TEST_P(LocalCursorFilterTest, AFilterTextThatDoesNotParseLeavesTheFilterInForce) {
    TestCursor& c = Rows();
    std::string message;
    EXPECT_NE(EngineErrorOf([&] { c.SetFilter("N >", false, false); }, &message), 0);
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2", "3", "4", "5")) << "no filter before";

    c.SetFilter("N > 2", false, false);
    EXPECT_NE(EngineErrorOf([&] { c.SetFilter("N > > 1", false, false); }), 0);
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2", "3"));
    EXPECT_EQ(c.GetRecordCount(), 3);
    c.SetFilter("N < 4", false, false);
    EXPECT_THAT(c.Column(0), ElementsAre("2", "5"));
}

TEST_P(LocalCursorFilterTest, TheEngineConditionAppliesBesideTheFilterAndOutlivesClearFilter) {
    TestCursor& c = Rows();
    TQVXExpression condition;
    condition.ParseFilter(&c, "ID < 3 OR ID = 5", false, false);
    c.SetFilter("N > 2", false, false);
    c.SetFilterExpression(&condition);
    c.ResetRecordBitmap();
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2"));

    c.ClearFilter();  // the engine's condition is installed: nothing changes
    c.ResetRecordBitmap();
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2"));

    c.SetFilterExpression(nullptr);
    c.ResetRecordBitmap();
    EXPECT_THAT(c.Column(0), ElementsAre("1", "2", "3"));
    c.ClearFilter();
    EXPECT_EQ(c.GetRecordCount(), 5);
}

TEST_P(LocalCursorFilterTest, LocateFindsTheFirstMatchOfTheCurrentSet) {
    TestCursor& c = Rows();
    auto locate = [&](Strings names, std::vector<std::optional<std::string>> values, bool ci,
                      bool partial) -> std::string {
        std::vector<TQVXVariant> held(values.size());
        std::vector<TQVXVariant*> pointers;
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i]) held[i].SetAsString(*values[i]);
            pointers.push_back(&held[i]);
        }
        if (!c.Locate(names, pointers, ci, partial)) return "not found";
        return c.Text(0);
    };
    EXPECT_EQ(locate({"NAME"}, {"ab"}, true, true), "1");
    EXPECT_EQ(locate({"NAME"}, {"ABE"}, true, false), "4");
    EXPECT_EQ(locate({"NAME"}, {"ABE"}, false, false), "not found");
    EXPECT_EQ(locate({"NAME", "N"}, {"ABD", "3"}, true, false), "2");
    // Null equals null, also where the index on N serves the search.
    EXPECT_EQ(locate({"N"}, {std::nullopt}, false, false), "4");

    // Not found: the position stays where it was.
    ASSERT_EQ(locate({"ID"}, {"3"}, false, false), "3");
    const int64_t recNo = c.GetRecNo();
    EXPECT_EQ(locate({"NAME"}, {"nothing"}, true, true), "not found");
    EXPECT_EQ(c.GetRecNo(), recNo);

    c.SetFilter("ID > 1", false, false);
    EXPECT_EQ(locate({"NAME"}, {"ab"}, true, true), "2") << "only the filtered set";
    c.ClearFilter();

    // The first in the cursor's order: under BY_N the null N of record 4 comes first.
    c.SetIndexName("BY_N");
    EXPECT_EQ(locate({"NAME"}, {"ab"}, true, true), "4");
    c.SetFilter("N > 0", false, false);
    EXPECT_EQ(locate({"NAME"}, {"ab"}, true, true), "2");
}

TEST_P(LocalCursorFilterTest, KeySearchStandsOnTheKeyOrTheNextGreater) {
    TestCursor& c = Rows();
    c.SetIndexName("BY_N");
    ASSERT_NE(c.IndexID, -1);
    auto search = [&](int32_t n, uint8_t kind) -> std::string {
        c.GotoKeyBuffer = c.GotoKeyBuffer ? c.GotoKeyBuffer : c.AllocKeyBuffer();
        c.InitKeyBuffer(c.GotoKeyBuffer);
        c.SetInt(2, n, c.GotoKeyBuffer);
        c.GotoKeyFieldCount = 1;
        if (!c.GotoKey(kind)) return "not found";
        EXPECT_EQ(c.GetRecord(kCursorGetCurrent), kCursorRecordFound);
        return c.Text(0);
    };
    EXPECT_EQ(search(8, 1), "3");
    EXPECT_EQ(search(4, 5), "1") << "4 lies between 3 and 5";
    EXPECT_EQ(search(3, 3), "1") << "greater than 3";
    const TQVXCursorPosition before = c.SavePosition();
    EXPECT_EQ(search(4, 1), "not found");
    EXPECT_EQ(c.SavePosition().CurrentRecordID, before.CurrentRecordID);
    EXPECT_EQ(search(9, 5), "not found");
}

TEST_P(LocalCursorFilterTest, RangesBoundTheIndexOrderAndCancelBringsAllBack) {
    TestCursor& c = Rows();
    c.SetIndexName("BY_N");
    struct Case {
        std::optional<int32_t> Start, End;
        bool StartExclusive, EndExclusive;
        Strings IDs;
    };
    for (const Case& k : {Case{3, 8, true, false, {"1", "3"}}, Case{3, 8, false, true, {"2", "1"}},
                          // The index sorts null below every value.
                          Case{std::nullopt, 3, false, false, {"4", "5", "2"}},
                          Case{5, std::nullopt, false, false, {"1", "3"}}}) {
        uint8_t* start = k.Start ? KeyN(*k.Start) : nullptr;
        uint8_t* end = k.End ? KeyN(*k.End) : nullptr;
        c.SetRange(start, end, 1, 1, k.StartExclusive, k.EndExclusive);
        // The bounds are the cursor's copies: the caller's keys may change.
        if (start) c.SetInt(2, 0, start);
        EXPECT_EQ(c.Column(0), k.IDs) << (k.Start ? *k.Start : -1) << ".." << (k.End ? *k.End : -1);
    }
    c.CancelRange();
    EXPECT_EQ(c.GetRecordCount(), 5);
    EXPECT_FALSE(c.HasRange());
}

// Records posted while a range is set join the cursor's set only inside its
// bounds, each boundary as its own exclusive flag says (the table component
// never sets the flags: its key buffers' exclusive byte stays 0).
TEST_P(LocalCursorFilterTest, PostedRecordsJoinARangeAsItsExclusiveBoundsSay) {
    TestCursor& c = Rows();
    c.SetIndexName("BY_N");
    struct Case {
        bool StartExclusive, EndExclusive;
        int32_t Base;  // the IDs posted: Base + 3, + 5, + 8 with N = 3, 5, 8
        Strings IDs;
    };
    for (const Case& k : {Case{false, true, 10, {"1", "13", "15", "2"}},
                          Case{true, false, 20, {"1", "15", "18", "25", "28", "3"}}}) {
        SCOPED_TRACE(k.StartExclusive ? "(3, 8]" : "[3, 8)");
        c.SetRange(KeyN(3), KeyN(8), 1, 1, k.StartExclusive, k.EndExclusive);
        ASSERT_GT(c.GetRecordCount(), 0);
        for (int32_t n : {3, 5, 8}) c.Insert({std::to_string(k.Base + n), "new", std::to_string(n)});
        Strings seen = c.Column(0);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, k.IDs) << "the set the posts kept";
        c.ResetRecordBitmap();
        seen = c.Column(0);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, k.IDs) << "the set read afresh";
        c.CancelRange();
    }
}

// On an index of two columns the bound's field count says how many of them
// the bound compares: an exclusive start over one field leaves out every
// record with that first value, over both only those up to the full key.
TEST_P(LocalCursorFilterTest, ARangeComparesAsManyKeyFieldsAsItsCountSays) {
    ExclusiveOnDisk();
    TestCursor& c = Rows();
    c.Insert({"6", "c", "3"});
    c.Insert({"7", "d", "3"});
    TQVXIndexDefs indexes;
    c.AddIndex(AddIndex(indexes, "BY_N_ID", {"N", "ID"}));
    c.SetIndexName("BY_N_ID");
    uint8_t* start = KeyN(3);
    c.SetInt(0, 6, start);
    struct Case {
        int32_t Count;
        bool Exclusive;
        Strings IDs;
    };
    for (const Case& k : {Case{1, true, {"1", "3"}}, Case{1, false, {"2", "6", "7", "1", "3"}},
                          Case{2, true, {"7", "1", "3"}}, Case{2, false, {"6", "7", "1", "3"}}}) {
        c.SetRange(start, nullptr, k.Count, 0, k.Exclusive, false);
        EXPECT_EQ(c.Column(0), k.IDs) << k.Count << (k.Exclusive ? " exclusive" : "");
    }
}

TEST_P(LocalCursorFilterTest, AProjectionShowsTheNamedFieldsUnderTheirAliases) {
    TestCursor& c = Rows();
    c.SetProjection({"n", "NAME"}, {"", "LABEL"});
    ASSERT_EQ(c.VisibleFieldDefs.GetCount(), 2);
    c.SetToBegin();
    EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(0)->Name, "N");
    EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->Name, "LABEL");
    ASSERT_EQ(c.GetRecord(kCursorGetNext), kCursorRecordFound);
    TQVXVariant value;
    c.GetFieldValue(value, 1, true, false);
    EXPECT_EQ(value.GetAsString(), "Abc");
    c.GetFieldValue(value, 0, true, false);
    EXPECT_EQ(value.GetAsInteger(), 5);

    std::string message;
    EXPECT_EQ(EngineErrorOf([&] { c.SetProjection({"ID", "NOPE"}, {"", ""}); }, &message), 10323);
    EXPECT_THAT(message, HasSubstr("NOPE"));
    ASSERT_EQ(c.VisibleFieldDefs.GetCount(), 2) << "the projection in force stays";
    EXPECT_EQ(c.VisibleFieldDefs.GetFieldDef(1)->Name, "LABEL");
    c.GetFieldValue(value, 1, true, false);
    EXPECT_EQ(value.GetAsString(), "Abc");
    EXPECT_EQ(EngineErrorOf([&] { c.SetProjection({"ID"}, {}); }), 10321);
    EXPECT_EQ(EngineErrorOf([&] { c.SetProjection({}, {}); }), 10322);
}

TEST_P(LocalCursorFilterTest, AnIndexIsFoundByItsLeadingColumnsDirectionsAndCase) {
    TestCursor& c = Rows();
    std::string name = "x";
    EXPECT_TRUE(c.FindIndexByColumns({"n"}, {"ASC"}, {"CASE"}, name));
    EXPECT_EQ(name, "BY_N");
    EXPECT_FALSE(c.FindIndexByColumns({"N"}, {"DESC"}, {"CASE"}, name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(EngineErrorOf([&] { c.UnsupportedOperation1(0, 0); }), 11394);
}

INSTANTIATE_TEST_SUITE_P(Tables, LocalCursorFilterTest,
                         AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing
