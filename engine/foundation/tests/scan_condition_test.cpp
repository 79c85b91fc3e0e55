/*
 * Checks how comparisons that an index can serve are taken out of filter expressions for a search
 * and put back afterwards. The condition array asks each of its expressions to extract; an
 * expression records a key buffer in the extracted list, adds an index condition pointing to that
 * same buffer, and then drops the comparison from its tree. Restoration reverses this: comparisons
 * return to their expressions, index conditions leave the array and keys are freed. It is run
 * either directly or by a scope object, and it must finish its work even when extraction, the
 * search or the restoration itself fails. The fixture detects a leaked key by comparing the memory
 * manager's usage with the figure taken at set-up.
 */
#include "engine/foundation/scan_condition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/tests/schema_test_support.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

using schema_test::NativeErrorOf;

// A comparison "Field op Value" of the stand-in expression engine.
struct TFakeComparison {
    std::string Field;
    uint8_t Kind;  // as a scan condition kind, for an ascending column
    int32_t Value;
};

// The pointer is only disguised as a node and turned back by FromNode; it must not be dereferenced
// as a real node. Nothing here owns the comparison, so it has to outlive every expression and list
// that holds it.
TQVXExprNode* AsNode(TFakeComparison* c) {
    return reinterpret_cast<TQVXExprNode*>(c);
}
TFakeComparison* FromNode(TQVXExprNode* n) {
    return reinterpret_cast<TFakeComparison*>(n);
}

// A stand-in for the table-access layer's expression: the root is a list of
// conjuncts. It extracts as the real one is told to: key buffer to the list
// first, then the index condition, and takes the comparisons out at the end.
class TFakeExpression : public IQVXExpression {
  public:
    std::vector<TQVXExprNode*> Conjuncts;
    // The default -1 never equals the running count, which starts at 0, so no failure is raised.
    // With 1, one comparison is recorded and the next one that has an index raises.
    int FailExtractionAfter = -1;  // raise after recording this many comparisons
    bool FailAddCondition = false;

    void BuildReferencedKeyCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                     const TQVXConstraintDefForeignKey&) override {}
    void BuildReferencingRowsCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                       const TQVXConstraintDefForeignKeyAction&) override {}
    bool EvaluateAsBoolean() override { return true; }
    void SetRecordBuffer(uint8_t*) override {}
    bool IsEmpty() const override { return Conjuncts.empty(); }
    bool HasOverlongStringEquality() const override { return false; }

    void ExtractIndexScanConditions(const TQVXIndexDefs& indexDefs,
                                    TQVXScanSearchConditionArray& conditions,
                                    TQVXExtractedConditions& extracted) override {
        // The list is shared by all expressions of one extraction, so entries before this position
        // belong to others.
        const int32_t first = extracted.Count();
        int recorded = 0;
        for (TQVXExprNode* node : Conjuncts) {
            const TFakeComparison& c = *FromNode(node);
            for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
                const TQVXIndexDef& index = *indexDefs.GetIndexDef(i);
                // Only the leading column counts, and case is ignored, so "code" finds the index
                // on "Code". An index without columns is passed over before its first column is
                // read.
                if (index.GetColumnCount() == 0 ||
                    AnsiUpperCase(index.GetColumn(0).FieldName) != AnsiUpperCase(c.Field))
                    continue;
                // Raised before the next key is allocated and before anything is detached:
                // comparisons recorded so far are in the list but also still in Conjuncts.
                if (recorded == FailExtractionAfter)
                    throw EQVXException(20057, "Invalid index for search");
                auto* key = static_cast<uint8_t*>(MemoryManager().GetMem(4));
                std::memcpy(key, &c.Value, 4);
                extracted.Add(key, node, this);
                TQVXScanSearchCondition condition;
                condition.ConditionKind = c.Kind;
                // The condition borrows the buffer that the extracted list frees, so it must not
                // stay in the array after the key is gone.
                condition.KeyBuffer = key;
                condition.KeyFieldCount = 1;
                condition.IndexID = index.ObjectID;
                conditions.AddCondition(condition);
                ++recorded;
                // The first matching index wins, so a comparison yields at most one condition and
                // one key.
                break;
            }
        }
        // Detaching waits until the loop above has ended, because erasing from Conjuncts during
        // that loop would invalidate its iterators. The mark tells restoration which comparisons
        // really left the tree and need to be added back.
        for (int32_t e = first; e < extracted.Count(); ++e) {
            if (extracted[e].Expression != this) continue;
            std::erase(Conjuncts, extracted[e].Comparison);
            extracted.MarkDetached(e);
        }
    }

    void AddCondition(TQVXExprNode* comparison) override {
        // Raises before the push, so a refused comparison does not end up in Conjuncts.
        if (FailAddCondition) throw std::runtime_error("no memory for an AND node");
        Conjuncts.push_back(comparison);
    }
};

// Supplies two single-column indexes, 11 on Code and 12 on Mark, and three comparisons, of which
// the one on Name matches neither. The comparisons are members, so they outlive the expressions
// that the tests create locally.
class ScanConditions : public ::testing::Test {
  protected:
    void SetUp() override {
        // Taken anew for each test, so a later equal reading means that the key buffers allocated
        // since then were released.
        memoryBefore_ = MemoryManager().MemoryUsed();
        TQVXIndexDef* code = indexes.AddIndexDef();
        code->ObjectID = 11;
        code->SetColumnCount(1);
        code->GetColumn(0).FieldName = "Code";
        TQVXIndexDef* mark = indexes.AddIndexDef();
        mark->ObjectID = 12;
        mark->SetColumnCount(1);
        mark->GetColumn(0).FieldName = "Mark";
    }
    // Every key buffer has been freed.
    void ExpectNoKeyBuffers() { EXPECT_EQ(MemoryManager().MemoryUsed(), memoryBefore_); }
    // No condition in the array points to a key buffer any more.
    void ExpectOnlyExpressionConditions(const TQVXScanSearchConditionArray& a) {
        for (int32_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a.Items(i)->KeyBuffer, nullptr);
    }

    TQVXIndexDefs indexes;
    TFakeComparison codeIs5{"code", sckEqual, 5};
    TFakeComparison markBelow9{"Mark", sckLess, 9};
    TFakeComparison nameIsX{"Name", sckEqual, 0};  // no index serves it
    int64_t memoryBefore_ = 0;
};

TEST_F(ScanConditions, ArrayErrorsAndCopies) {
    TQVXScanSearchConditionArray a;
    try {
        a.Delete(0);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid item number - ItemNo = 0, ItemCount = 0 - Native error: 10413");
    }
    TQVXScanSearchCondition empty;
    try {
        // The refused condition must leave no entry behind: the count below is 2 after two
        // accepted additions.
        a.AddCondition(empty);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.Message(),
                  "Invalid scan condition - indexID = -1, count = 0 - Native error: 10388");
    }
    TFakeExpression expression;
    a.AddExpression(&expression);
    uint8_t key[4] = {};
    // The key is a local array, so the condition array must not free the keys it points to; in an
    // extraction the extracted list does that.
    TQVXScanSearchCondition c{sckGreater, key, 1, 4, nullptr};
    a.AddCondition(c);
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Items(0)->Expression, &expression);
    EXPECT_EQ(a.Items(0)->IndexID, -1);
    EXPECT_EQ(a.Items(1)->KeyBuffer, key) << "the key is shared, not copied";
    EXPECT_NE(a.Items(1), &c);
    a.Delete(0);
    EXPECT_EQ(a.Items(0)->ConditionKind, sckGreater);
    // After the deletion the index condition has moved down to position 0, so position 1 is out of
    // range and raises.
    EXPECT_EQ(NativeErrorOf([&] { a.Items(1); }), 10413);
}

TEST_F(ScanConditions, AConditionWithoutExpressionIsLeftAlone) {
    TQVXScanSearchConditionArray a;
    uint8_t key[4] = {};
    // Names an existing index but has no expression, so there is nothing to extract from.
    a.AddCondition({sckEqual, key, 1, 11, nullptr});
    TQVXExtractedConditions extracted;
    a.ExtractIndexConditions(indexes, extracted);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(extracted.Count(), 0);
}

TEST_F(ScanConditions, ExtractedComparisonIsPutBackAndItsKeyFreed) {
    TFakeExpression expression;
    expression.Conjuncts = {AsNode(&codeIs5)};
    TQVXScanSearchConditionArray a;
    a.AddExpression(&expression);
    TQVXExtractedConditions extracted;
    a.ExtractIndexConditions(indexes, extracted);
    // The expression keeps its entry at position 0 although its tree is now empty, and the index
    // condition is added behind it.
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Items(0)->Expression, &expression);
    EXPECT_TRUE(expression.IsEmpty());
    const TQVXScanSearchCondition& index = *a.Items(1);
    EXPECT_EQ(index.ConditionKind, sckEqual);
    EXPECT_EQ(index.KeyFieldCount, 1);
    EXPECT_EQ(index.IndexID, 11);
    EXPECT_EQ(index.Expression, nullptr);
    int32_t key;
    std::memcpy(&key, index.KeyBuffer, 4);
    EXPECT_EQ(key, 5);

    a.RestoreExtractedConditions(extracted);
    EXPECT_EQ(expression.Conjuncts, std::vector<TQVXExprNode*>{AsNode(&codeIs5)});
    EXPECT_EQ(extracted.Count(), 0);
    EXPECT_EQ(a.Count(), 1) << "the index condition went with its key buffer";
    ExpectNoKeyBuffers();
}

// The search raises between extraction and restoration: the scope guard puts
// every comparison back and frees every key, and no condition is left pointing
// to a freed key.
TEST_F(ScanConditions, ScopeGuardPutsBackWhenTheSearchRaises) {
    TFakeExpression filter, engineFilter;
    filter.Conjuncts = {AsNode(&codeIs5), AsNode(&nameIsX)};
    engineFilter.Conjuncts = {AsNode(&markBelow9)};
    TQVXScanSearchConditionArray a;
    a.AddExpression(&filter);
    a.AddExpression(&engineFilter);
    try {
        TQVXScanConditionExtraction extraction(a, indexes);
        // Two expression entries plus two index conditions, one for index 11 and one for index 12;
        // the comparison on Name stays in its tree.
        EXPECT_EQ(a.Count(), 4);
        EXPECT_EQ(extraction.Extracted().Count(), 2);
        EXPECT_EQ(filter.Conjuncts, std::vector<TQVXExprNode*>{AsNode(&nameIsX)});
        // Leaving the block by exception destroys the guard before the handler runs, so everything
        // checked after the handler is the guard's work.
        throw EQVXException(10154, "the search failed");
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10154);
    }
    EXPECT_EQ(filter.Conjuncts.size(), 2u);
    // The comparison returns at the end of the list, giving Name and then Code. The test therefore
    // checks its presence and not the original order.
    EXPECT_EQ(std::count(filter.Conjuncts.begin(), filter.Conjuncts.end(), AsNode(&codeIs5)), 1);
    EXPECT_EQ(engineFilter.Conjuncts, std::vector<TQVXExprNode*>{AsNode(&markBelow9)});
    EXPECT_EQ(a.Count(), 2);
    ExpectOnlyExpressionConditions(a);
    ExpectNoKeyBuffers();
}

// The extraction itself fails after recording a comparison it had not yet
// taken out of the tree: that comparison must not be added a second time.
TEST_F(ScanConditions, FailedExtractionPutsBackOnlyWhatItTookOut) {
    TFakeExpression first, second;
    first.Conjuncts = {AsNode(&codeIs5)};
    second.Conjuncts = {AsNode(&markBelow9), AsNode(&codeIs5)};
    // The first expression is extracted and detached in full. The second records its Mark
    // comparison and raises on Code, so the list then holds one detached and one undetached entry,
    // both with keys to free.
    second.FailExtractionAfter = 1;
    TQVXScanSearchConditionArray a;
    a.AddExpression(&first);
    a.AddExpression(&second);
    // An object whose constructor raises gets no destructor call, so the cleanup has to happen
    // before the exception leaves the constructor.
    EXPECT_EQ(NativeErrorOf([&] { TQVXScanConditionExtraction extraction(a, indexes); }), 20057);
    EXPECT_EQ(first.Conjuncts, std::vector<TQVXExprNode*>{AsNode(&codeIs5)});
    EXPECT_EQ(second.Conjuncts.size(), 2u) << "nothing lost, nothing doubled";
    EXPECT_EQ(a.Count(), 2);
    ExpectOnlyExpressionConditions(a);
    ExpectNoKeyBuffers();
}

TEST_F(ScanConditions, RestoreDealsWithEveryEntryThenRaisesTheFirstFailure) {
    TFakeExpression expression;
    expression.Conjuncts = {AsNode(&codeIs5), AsNode(&markBelow9)};
    TQVXScanSearchConditionArray a;
    a.AddExpression(&expression);
    TQVXExtractedConditions extracted;
    a.ExtractIndexConditions(indexes, extracted);
    TFakeComparison stray{"X", sckEqual, 1};
    // Three malformed entries follow two good ones: one without an expression, one without a
    // comparison and one without a key. The first of them decides the error, 20060, but the later
    // keys must still be freed and the good comparisons put back.
    extracted.Add(static_cast<uint8_t*>(MemoryManager().GetMem(4)), AsNode(&stray), nullptr);
    extracted.Add(static_cast<uint8_t*>(MemoryManager().GetMem(4)), nullptr, &expression);
    extracted.Add(nullptr, AsNode(&stray), &expression);
    EXPECT_EQ(NativeErrorOf([&] { a.RestoreExtractedConditions(extracted); }), 20060);
    EXPECT_EQ(expression.Conjuncts.size(), 2u);
    EXPECT_EQ(extracted.Count(), 0);
    EXPECT_EQ(a.Count(), 1);
    ExpectNoKeyBuffers();

    TQVXExtractedConditions one;
    one.Add(nullptr, AsNode(&stray), &expression);
    EXPECT_EQ(NativeErrorOf([&] { a.RestoreExtractedConditions(one); }), 20062);
    // The list is used again after a failed restoration. Had the earlier entry stayed in it, 20062
    // would be raised once more instead of 20061.
    one.Add(static_cast<uint8_t*>(MemoryManager().GetMem(4)), nullptr, &expression);
    EXPECT_EQ(NativeErrorOf([&] { a.RestoreExtractedConditions(one); }), 20061);
    ExpectNoKeyBuffers();
}

TEST_F(ScanConditions, GuardNeverRaisesFromItsDestructorButRestoreDoes) {
    TFakeExpression expression;
    expression.Conjuncts = {AsNode(&codeIs5)};
    TQVXScanSearchConditionArray a;
    a.AddExpression(&expression);
    {
        TQVXScanConditionExtraction extraction(a, indexes);
        // Set only after the extraction, so that just the putting back fails. The guard's
        // destructor must swallow that error, yet still free the key and remove the index
        // condition.
        expression.FailAddCondition = true;
    }
    ExpectNoKeyBuffers();
    EXPECT_EQ(a.Count(), 1);

    expression.FailAddCondition = false;
    // The refused comparison did not return to the tree, so the expression is filled again for the
    // second half.
    expression.Conjuncts = {AsNode(&markBelow9)};
    TQVXScanConditionExtraction extraction(a, indexes);
    expression.FailAddCondition = true;
    // An explicit call passes the error on, but only after the keys are freed. The guard's
    // destructor still runs at the end of the test and must cope with the finished restoration.
    EXPECT_THROW(extraction.Restore(), std::runtime_error);
    ExpectNoKeyBuffers();
}

TEST_F(ScanConditions, ListFreesKeysItStillHolds) {
    {
        TQVXExtractedConditions extracted;
        // This entry is never restored, so the list's own destructor has to free the key; the
        // inner block makes that happen before the check.
        extracted.Add(static_cast<uint8_t*>(MemoryManager().GetMem(16)), nullptr, nullptr);
    }
    ExpectNoKeyBuffers();
}

}  // namespace
}  // namespace qvx
