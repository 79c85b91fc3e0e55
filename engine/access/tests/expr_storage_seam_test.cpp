// The expression through the table-access seam, on real MEMORY tables: the
// storage core's foreign-key checks and actions build their conditions with
// it, and its record searches (Locate, filters) move comparisons an index
// can serve out of it and put them back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/access/expr_services.h"
#include "engine/access/expr_logic.h"
#include "engine/access/tests/expr_test_support.h"
#include "engine/access/tests/raised_error_test_support.h"
#include "engine/storage/tests/foreign_key_cases.h"
#include "engine/storage/tests/memory_foreign_key_support.h"

namespace qvx::testing {
namespace {

using ::testing::ElementsAre;

class ExprForeignKeyTest : public MemoryFKTest {
  protected:
    void SetUp() override {
        MemoryFKTest::SetUp();
        RegisterTableAccessServices(
            {&services_, &services_, &ExpressionServicesInstance(), nullptr, &services_});
    }
};

// Every shared foreign-key case with the expression engine building the key
// conditions over the storage core's MEMORY cursors.
INSTANTIATE_TYPED_TEST_SUITE_P(ExpressionOverCursorDouble, ForeignKeyCases, ExprForeignKeyTest);

// A table K (ID, S case-insensitively indexed, N indexed descending) for the
// record search.
class ExprSearchTest : public ExprTableTest {
  protected:
    void SetUp() override {
        ExprTableTest::SetUp();
        TQVXFieldDefs fields;
        AddExprField(fields, "ID", 7, 0);
        AddExprField(fields, "S", 2, 20);
        AddExprField(fields, "N", 7, 0);
        TQVXIndexDefs indexes;
        TQVXIndexDef& byS = *indexes.AddIndexDef();
        byS.Name = "BY_S";
        byS.SetColumnCount(1);
        byS.GetColumn(0).FieldName = "S";
        byS.GetColumn(0).CaseInsensitive = true;
        TQVXIndexDef& byN = *indexes.AddIndexDef();
        byN.Name = "BY_N";
        byN.SetColumnCount(1);
        byN.GetColumn(0).FieldName = "N";
        byN.GetColumn(0).Descending = true;
        k_ = std::make_unique<MemoryTableCursor>(session_, "K");
        k_->CreateTable(&fields, &indexes, nullptr);
        k_->Open(nullptr, nullptr, nullptr);
        const char* names[] = {"Smith", "smith", "Jones", "Brown", nullptr, "Smythe"};
        for (int32_t id = 1; id <= 12; ++id) {
            k_->BeginInsert();
            TQVXVariant v;
            v.SetAsInteger(id);
            k_->SetFieldValue(v, 0, nullptr, true);
            if (const char* name = names[id % 6]) {
                TQVXVariant s;
                s.SetAsString(name);
                k_->SetFieldValue(s, 1, nullptr, true);
            }
            if (id % 5) {
                TQVXVariant n;
                n.SetAsInteger(id % 4);
                k_->SetFieldValue(n, 2, nullptr, true);
            }
            k_->PostRecord(true);
            ASSERT_EQ(k_->ErrorCode, kCursorNoError) << k_->ErrorMessage;
        }
    }
    void TearDown() override {
        k_.reset();
        ExprTableTest::TearDown();
    }
    // IDs of the rows the filter lets through, in storage order.
    std::vector<int32_t> Filtered(TQVXExpression& filter) {
        k_->SetFilterExpression(&filter);
        std::vector<int32_t> ids;
        while (k_->GetRecord(kCursorGetNext) == kCursorRecordFound) ids.push_back(k_->GetInt32(0));
        k_->SetFilterExpression(nullptr);
        return ids;
    }
    // The same rows by evaluating the filter on every record.
    std::vector<int32_t> Scanned(const std::string& text, bool caseInsensitive) {
        TQVXExpression e;
        e.ParseFilter(k_.get(), text, caseInsensitive, false);
        std::vector<int32_t> ids;
        k_->SetToBegin();
        while (k_->GetRecord(kCursorGetNext) == kCursorRecordFound)
            if (e.EvaluateAsBoolean()) ids.push_back(k_->GetInt32(0));
        return ids;
    }

    std::unique_ptr<MemoryTableCursor> k_;
};

TEST_F(ExprSearchTest, FiltersServedByIndexesFindTheRowsAScanFindsAndKeepTheirConditions) {
    const struct {
        const char* text;
        bool caseInsensitive;
    } cases[] = {
        {"N >= 1 AND N <= 2", false}, {"N > 1", false},         {"2 > N", false},
        {"N = 3 OR S = 'Jones'", false}, {"S = 'smith'", true}, {"S = 'smith'", false},
        {"S > 'jones' AND N <> 1", true}, {"N = NULL", false},  {"S = 'Smithsonian-Institute'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<int32_t> expected = Scanned(c.text, c.caseInsensitive);
        TQVXExpression filter;
        filter.ParseFilter(k_.get(), c.text, c.caseInsensitive, false);
        EXPECT_EQ(Filtered(filter), expected);
        // The comparisons taken out for the search are back: a second search
        // gives the same rows.
        EXPECT_EQ(Filtered(filter), expected);
    }
}

TEST_F(ExprSearchTest, ExtractionMovesIndexedComparisonsOutAndAddConditionPutsThemBack) {
    TQVXExpression e;
    e.ParseFilter(k_.get(), "N >= 1 AND S = 'x' AND 5 > N AND N <> 2", false, false);
    TQVXScanSearchConditionArray conditions;
    TQVXExtractedConditions extracted;
    e.ExtractIndexScanConditions(k_->IndexDefs, conditions, extracted);
    // S is indexed case-insensitively, the filter is not: only N serves.
    ASSERT_EQ(conditions.Count(), 2);
    const int32_t byN = k_->IndexDefs.FindByName("BY_N")->ObjectID;
    EXPECT_EQ(conditions.Items(0)->ConditionKind, sckLessOrEqual);  // descending: >= is <=
    EXPECT_EQ(conditions.Items(1)->ConditionKind, sckGreater);      // 5 > N is N < 5
    EXPECT_EQ(conditions.Items(0)->IndexID, byN);
    EXPECT_EQ(e.Root->ChildCount(), 2);
    ASSERT_EQ(extracted.Count(), 2);
    for (int32_t i = 0; i < extracted.Count(); ++i) {
        EXPECT_TRUE(extracted[i].Detached);
        e.AddCondition(extracted[i].Comparison);
    }
    EXPECT_EQ(e.Root->ChildCount(), 4);
    for (int32_t i = 0; i < extracted.Count(); ++i)
        MemoryManager().FreeAndNillMem(const_cast<TQVXExtractedCondition&>(extracted[i]).KeyBuffer);

    TQVXExpression overlong;
    overlong.ParseFilter(k_.get(), "S = 'ABCDEFGHIJKLMNOPQRSTU'", false, false);
    EXPECT_TRUE(overlong.HasOverlongStringEquality());
    overlong.ParseFilter(k_.get(), "S = 'ABCDEFGHIJKLMNOPQRST'", false, false);
    EXPECT_FALSE(overlong.HasOverlongStringEquality());
}

// An operator node of one integer column, for a field bound to an operator
// instead of a cursor.
class OneColumnOperator : public IQVXAlgebraOperator {
  public:
    int32_t FindFields(std::string_view, std::string_view, int32_t& columnNo) override {
        columnNo = 0;
        return 1;
    }
    void GetFieldValue(int32_t, TQVXVariant& value) override { value.SetAsInteger(1); }
    uint8_t GetColumnDataType(int32_t) override { return 7; }
    int32_t GetColumnDataSize(int32_t) override { return 0; }
    int32_t GetColumnPrecision(int32_t) override { return 0; }
    bool TableHasField(std::string_view) override { return true; }
    TQVXJoinKind JoinKind() override { return TQVXJoinKind::NotAJoin; }
    IQVXAlgebraOperator* LeftChild() override { return nullptr; }
    IQVXAlgebraOperator* RightChild() override { return nullptr; }
    TQVXExpression* GetCondition() override { return nullptr; }
    void SetCondition(std::unique_ptr<TQVXExpression>) override {}
    TQVXCursor* TableCursor() override { return nullptr; }
};

TEST_F(ExprSearchTest, ScanConditionsRefuseWhatTheyCannotBuildFrom) {
    const auto codeOf = [&](TQVXExpression& e, const TQVXIndexDefs& indexes) {
        TQVXScanSearchConditionArray conditions;
        TQVXExtractedConditions extracted;
        return EngineErrorOf([&] { e.ExtractIndexScanConditions(indexes, conditions, extracted); });
    };
    // A field bound to an operator node has no cursor to build a key with.
    TQVXExpression onOperator;
    onOperator.ParseFilter(k_.get(), "N = 1", false, false);
    OneColumnOperator op;
    onOperator.BindToAO(&op);
    EXPECT_EQ(codeOf(onOperator, k_->IndexDefs), 20054);
    // A comparison without one of its operands.
    TQVXExpression halfMissing;
    halfMissing.Root = std::make_unique<TQVXExprNodeComparison>(ekEqual, false, false, true,
                                                                nullptr, MakeNullConst());
    EXPECT_EQ(codeOf(halfMissing, k_->IndexDefs), 20055);
    // An index without columns.
    TQVXIndexDefs empty;
    TQVXIndexDef& none = *empty.AddIndexDef();
    none.Name = "NONE";
    TQVXExpression plain;
    plain.ParseFilter(k_.get(), "N = 1", false, false);
    EXPECT_EQ(codeOf(plain, empty), 20057);
}

TEST_F(ExprSearchTest, LocateFindsKeysWithNullsEqualAndCountsMustMatch) {
    TQVXVariant name, n;
    name.SetAsString("SMITH");
    std::vector<TQVXVariant*> one = {&name};
    TQVXExpression locate;
    locate.BuildLocateCondition(k_.get(), "S", one, true, false);
    ASSERT_TRUE(k_->LocateBy(locate));
    EXPECT_EQ(k_->GetInt32(0), 1);  // "smith", the first in storage order

    // A null key value finds the first record whose field is null.
    TQVXVariant nothing;
    std::vector<TQVXVariant*> nullKey = {&nothing};
    locate.BuildLocateCondition(k_.get(), "S", nullKey, false, false);
    ASSERT_TRUE(k_->LocateBy(locate));
    EXPECT_EQ(k_->GetInt32(0), 4);

    name.SetAsString("Sm");
    n.SetAsInteger(2);
    std::vector<TQVXVariant*> two = {&name, &n};
    locate.BuildLocateCondition(k_.get(), " s ; n ", two, false, true);
    EXPECT_EQ(locate.Root->Kind, ekAnd);
    ASSERT_TRUE(k_->LocateBy(locate));
    EXPECT_EQ(k_->GetInt32(0), 6);  // "Smith" starts with "Sm" and has N 2

    try {
        locate.BuildLocateCondition(k_.get(), "S;N", one, false, false);
        ADD_FAILURE() << "counts differ";
    } catch (const EQVXException& error) {
        EXPECT_EQ(error.Message(),
                  "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
    }
}

}  // namespace
}  // namespace qvx::testing
