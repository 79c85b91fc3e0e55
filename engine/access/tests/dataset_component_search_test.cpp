// Filters, FindRecord, Locate, Lookup and the batch operations of the
// dataset component.
#include <gmock/gmock.h>

#include <algorithm>

#include "engine/access/tests/dataset_component_test_support.h"
#include "engine/access/tests/raised_error_test_support.h"
#include "engine/access/tests/nesting_test_support.h"

namespace qvx::testing::dataset {
namespace {

using ::testing::ElementsAre;

class DataSetSearchTest : public DataSetTest {
  protected:
    void SetUp() override {
        DataSetTest::SetUp();
        ds_->IndexName = "PK";
        Fill({{1, "Alpha", 10},
              {2, "alps", 20},
              {3, "Beta", 30},
              {4, "ALTO", 40},
              {5, "gamma", std::nullopt}});
    }
};

TEST_P(DataSetSearchTest, TextFilterTakesTheCaseAndPartialOptions) {
    struct Case {
        TFilterOptions Options;
        std::vector<int32_t> IDs;
    };
    ds_->SetFilterText("NAME = 'al*'");
    ds_->SetFiltered(true);
    for (const Case& k : {Case{{foCaseInsensitive}, {1, 2, 4}}, Case{{}, {2}},
                          Case{{foCaseInsensitive, foNoPartialCompare}, {}}}) {
        ds_->SetFilterOptions(k.Options);
        EXPECT_EQ(IDs(), k.IDs) << "options " << k.Options.Bits();
    }
    ds_->SetFilterOptions({});
    ds_->SetFilterText("N >= 20");
    EXPECT_THAT(IDs(), ElementsAre(2, 3, 4));
    EXPECT_EQ(ds_->RecordCount(), 3);
    ds_->SetFiltered(false);
    EXPECT_THAT(IDs(), ElementsAre(1, 2, 3, 4, 5));
    // A filter set while closed applies when the dataset opens.
    ds_->Close();
    ds_->SetFiltered(true);
    ds_->Open();
    EXPECT_THAT(IDs(), ElementsAre(2, 3, 4));
}

// A filter text nested deeper than the parser takes is refused with the
// engine's error instead of exhausting the stack, on the main thread and on
// a thread's smaller stack; the next filter applies as usual.
TEST_P(DataSetSearchTest, AFilterNestedTooDeeplyIsRefusedOnAnyThread) {
    const std::string deep = "N = " + std::string(20000, '(') + "20" + std::string(20000, ')');
    const auto refusedThenFiltered = [&] {
        ds_->SetFilterText(deep);
        std::string message;
        EXPECT_EQ(EngineErrorOf([&] { ds_->SetFiltered(true); }, &message), 30143) << message;
        ds_->SetFilterText("N = (((20)))");
        ds_->SetFiltered(true);
        EXPECT_THAT(IDs(), ElementsAre(2));
        ds_->SetFiltered(false);
    };
    refusedThenFiltered();
    RunOnThread(refusedThenFiltered, 2u << 20);
}

// A filter of 20,000 conditions joined by OR is no nesting, as one joined by
// AND is not: it selects its records on the main thread and on a thread's
// smaller stack.
TEST_P(DataSetSearchTest, AFilterOfThousandsOfOrsSelectsItsRecordsOnAnyThread) {
    const std::string chain = Repeat("N = 0 OR ", 20000) + "N = 20 OR ID = 4";
    const auto selected = [&] {
        ds_->SetFilterText(chain);
        ds_->SetFiltered(true);
        EXPECT_THAT(IDs(), ElementsAre(2, 4));
        ds_->SetFiltered(false);
    };
    selected();
    RunOnThread(selected, 2u << 20);
}

TEST_P(DataSetSearchTest, OnFilterRecordDecidesPerRecordAndAnErrorIsShownNotFatal) {
    std::vector<std::string> shown;
    SetExceptionHandler([&](TComponent*, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            shown.push_back(e.what());
        }
    });
    ds_->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        EXPECT_EQ(ds.State(), dsFilter);
        accept = ds.FieldByName("ID").AsInteger() % 2 == 1;
    });
    EXPECT_THAT(IDs(), ElementsAre(1, 2, 3, 4, 5)) << "not filtered yet";
    ds_->SetFiltered(true);
    EXPECT_THAT(IDs(), ElementsAre(1, 3, 5));
    // Both filters together.
    ds_->SetFilterText("N > 10");
    EXPECT_THAT(IDs(), ElementsAre(3));
    ds_->SetFilterText("");
    // A handler that raises: the error is shown, the record keeps the answer
    // given before the raise.
    ds_->SetOnFilterRecord([](TDataSet& ds, bool& accept) {
        const int32_t id = ds.FieldByName("ID").AsInteger();
        if (id == 2) accept = false;
        if (id <= 3) throw std::runtime_error("filter failed on " + std::to_string(id));
    });
    EXPECT_THAT(IDs(), ElementsAre(1, 3, 4, 5));
    EXPECT_THAT(shown, ::testing::Contains("filter failed on 2"));
    ds_->SetOnFilterRecord(nullptr);
    EXPECT_THAT(IDs(), ElementsAre(1, 2, 3, 4, 5));
    SetExceptionHandler({});
}

TEST_P(DataSetSearchTest, FindUsesTheFilterTextOnAnUnfilteredDataSetForTheSearchOnly) {
    ds_->SetFilterText("NAME = 'al*'");
    ds_->SetFilterOptions({foCaseInsensitive});
    EXPECT_TRUE(ds_->FindFirst());
    EXPECT_EQ(CurrentID(), 1);
    EXPECT_TRUE(ds_->FindNext());
    EXPECT_EQ(CurrentID(), 2);
    EXPECT_TRUE(ds_->FindNext());
    EXPECT_EQ(CurrentID(), 4);
    EXPECT_FALSE(ds_->FindNext());
    EXPECT_EQ(CurrentID(), 4) << "nothing further: the position stays";
    EXPECT_TRUE(ds_->FindPrior());
    EXPECT_EQ(CurrentID(), 2);
    EXPECT_TRUE(ds_->FindLast());
    EXPECT_EQ(CurrentID(), 4);
    EXPECT_FALSE(ds_->Filtered());
    EXPECT_EQ(ds_->RecordCount(), 5);
    EXPECT_THAT(IDs(), ElementsAre(1, 2, 3, 4, 5));
}

TEST_P(DataSetSearchTest, LocateComparesWithoutCaseAndByPrefixWhenAsked) {
    int afterScroll = 0;
    ds_->AfterScroll = [&](TDataSet&) { ++afterScroll; };
    struct Case {
        const char* Fields;
        Variant Values;
        TLocateOptions Options;
        int32_t ID;  // 0: not found
    };
    const Case cases[] = {
        {"NAME", Variant("alto"), {loCaseInsensitive}, 4},
        {"NAME", Variant("alto"), {}, 0},
        {"NAME", Variant("AL"), {loCaseInsensitive, loPartialKey}, 1},
        {"NAME", Variant("al"), {loPartialKey}, 2},
        {"NAME", Variant("Bet"), {}, 0},
        {"NAME;N", VarArrayOf({Variant("ALPS"), Variant(int32_t{20})}), {loCaseInsensitive}, 2},
        {"NAME;N", VarArrayOf({Variant("alps"), Variant(int32_t{21})}), {}, 0},
        {"N", Variant::Null(), {}, 5},
    };
    for (const Case& k : cases) {
        ds_->Last();
        const int32_t before = CurrentID();
        afterScroll = 0;
        const bool found = ds_->Locate(k.Fields, k.Values, k.Options);
        SCOPED_TRACE(std::string(k.Fields) + " " + VarToDebugText(k.Values));
        EXPECT_EQ(found, k.ID != 0);
        EXPECT_EQ(CurrentID(), found ? k.ID : before);
        EXPECT_EQ(afterScroll, found ? 1 : 0);
        EXPECT_EQ(ds_->State(), dsBrowse);
    }
}

TEST_P(DataSetSearchTest, LookupAnswersWithoutMovingOrScrolling) {
    ds_->First();
    ds_->Next();
    int scrolls = 0;
    ds_->BeforeScroll = [&](TDataSet&) { ++scrolls; };
    ds_->AfterScroll = [&](TDataSet&) { ++scrolls; };
    EXPECT_EQ(ds_->Lookup("ID", Variant(int32_t{4}), "NAME"), Variant("ALTO"));
    EXPECT_EQ(ds_->Lookup("ID", Variant(int32_t{3}), "NAME;N"),
              VarArrayOf({Variant("Beta"), Variant(int32_t{30})}));
    EXPECT_TRUE(ds_->Lookup("ID", Variant(int32_t{9}), "NAME").IsNull());
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(CurrentID(), 2);
    ds_->Next();
    EXPECT_EQ(CurrentID(), 3) << "the ring still follows the current record";
}

TEST_P(DataSetSearchTest, BatchUpdateAndDeleteWorkOnTheCurrentSet) {
    if (Temporary()) {
        // Records of a temporary table are never changed or deleted.
        EXPECT_EQ(EngineErrorOf([&] { ds_->BatchDelete(); }), 11301);
        EXPECT_EQ(ds_->RecordCount(), 5);
        return;
    }
    ds_->SetFilterText("N >= 20");
    ds_->SetFiltered(true);
    TQVXVariant name;
    name.SetAsString("Batch");
    ds_->BatchUpdate({"NAME"}, {&name});
    ds_->SetFiltered(false);
    std::vector<std::string> names;
    for (ds_->First(); !ds_->Eof(); ds_->Next())
        names.push_back(ds_->FieldByName("NAME").AsString());
    EXPECT_THAT(names, ElementsAre("Alpha", "Batch", "Batch", "Batch", "gamma"));
    ds_->SetFilterText("NAME = 'Batch'");
    ds_->SetFiltered(true);
    ds_->BatchDelete();
    ds_->SetFiltered(false);
    EXPECT_THAT(IDs(), ElementsAre(1, 5));
}

// A record of the filtered set deleted through another component of the
// table is stepped over, both ways.
TEST_P(DataSetSearchTest, AFilteredSetStepsOverARecordAnotherComponentDeleted) {
    if (Temporary()) return;  // records of a temporary table are never deleted
    ds_->SetFilterText("N >= 20");
    ds_->SetFiltered(true);
    ds_->First();
    EXPECT_EQ(CurrentID(), 2);
    TestDataSet* other = NewDataSet("Other");
    other->IndexName = "PK";
    other->Open();
    ASSERT_TRUE(other->Locate("ID", Variant(int32_t{3}), {}));
    other->Delete();
    ds_->Next();
    ASSERT_FALSE(ds_->Eof());
    EXPECT_EQ(CurrentID(), 4);
    ds_->Prior();
    EXPECT_EQ(CurrentID(), 2);
    EXPECT_THAT(IDs(), ElementsAre(2, 4));
}

// A step from a record another component deleted goes on from the record's
// place, forward and back: in storage order and in the order of an index.
// Among records of the deleted one's key the others come first, so that none
// is passed over (here the first "Beta" of three is deleted).
TEST_P(DataSetSearchTest, AStepFromARecordAnotherComponentDeletedGoesOnFromItsPlace) {
    if (Temporary()) return;  // records of a temporary table are never deleted
    Fill({{6, "Beta", 60}, {7, "Beta", 70}});
    TestDataSet* other = NewDataSet("Other");
    other->IndexName = "PK";
    other->Open();
    TestDataSet* fresh = NewDataSet("Fresh");
    const auto walk = [&](bool forward) {
        std::vector<std::pair<int32_t, std::string>> rows;
        for (forward ? fresh->First() : fresh->Last(); !(forward ? fresh->Eof() : fresh->Bof());
             forward ? fresh->Next() : fresh->Prior())
            rows.emplace_back(CurrentID(fresh), fresh->FieldByName("NAME").AsString());
        return rows;
    };
    for (const char* index : {"PK", "BY_NAME", ""}) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(std::string(index) + (forward ? " Next" : " Prior"));
            for (TestDataSet* ds : {ds_, fresh}) {
                ds->Close();
                ds->IndexName = index;
                ds->Open();
            }
            const auto before = walk(forward);
            ASSERT_EQ(before.size(), 7u);
            size_t place = 2;
            if (std::string(index) == "BY_NAME")
                place = static_cast<size_t>(
                    std::find_if(before.begin(), before.end(),
                                 [](const auto& row) { return row.second == "Beta"; }) -
                    before.begin());
            const auto [gone, goneName] = before[place];
            std::vector<int32_t> seen;
            forward ? ds_->First() : ds_->Last();
            for (size_t i = 0; i < place; ++i) forward ? ds_->Next() : ds_->Prior();
            ASSERT_EQ(CurrentID(), gone);
            ASSERT_TRUE(other->Locate("ID", Variant(gone), {}));
            other->Delete();
            const auto after = walk(forward);
            std::vector<int32_t> expected;
            for (size_t i = place; i < after.size(); ++i) expected.push_back(after[i].first);
            for (forward ? ds_->Next() : ds_->Prior(); !ds_->Eof() && !ds_->Bof();
                 forward ? ds_->Next() : ds_->Prior())
                seen.push_back(CurrentID());
            EXPECT_EQ(seen, expected);
            Fill({{gone, goneName, gone * 10}}, other);
        }
    }
}

// A search run from inside another one (a filter event that looks a record
// up in another component while Locate and FindFirst walk this one) leaves
// the outer search its own conditions: each still finds its record.
TEST_P(DataSetSearchTest, ASearchInsideAFilterEventLeavesTheOuterSearchItsConditions) {
    TestDataSet* other = NewDataSet("Other");
    other->IndexName = "PK";
    other->Open();
    int inner = 0;
    ds_->SetOnFilterRecord([&](TDataSet& ds, bool& accept) {
        const int32_t id = ds.FieldByName("ID").AsInteger();
        EXPECT_TRUE(other->Locate("ID", Variant(id), {}));
        EXPECT_EQ(other->FieldByName("ID").AsInteger(), id);
        ++inner;
        accept = true;
    });
    ds_->SetFiltered(true);
    EXPECT_TRUE(ds_->Locate("N", Variant(int32_t{40}), {}));
    EXPECT_EQ(CurrentID(), 4);
    EXPECT_TRUE(ds_->Locate("NAME", Variant(std::string("Beta")), {}));
    EXPECT_EQ(CurrentID(), 3);
    EXPECT_FALSE(ds_->Locate("N", Variant(int32_t{35}), {}));
    ds_->SetFilterText("N >= 20");
    ASSERT_TRUE(ds_->FindFirst());
    EXPECT_EQ(CurrentID(), 2);
    ASSERT_TRUE(ds_->FindNext());
    EXPECT_EQ(CurrentID(), 3);
    EXPECT_GT(inner, 0);
    ds_->SetOnFilterRecord(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tables, DataSetSearchTest,
                         AllTableKinds(), KindName);

}  // namespace
}  // namespace qvx::testing::dataset
