// Record search paths that the model test does not single out: contradictions
// found without scanning, the bitmap left collecting, the index chosen by cost
// for an unindexed cursor, Locate and GotoKey, and comparisons given back when
// an expression fails.
#include "engine/foundation/exception.h"
#include "engine/storage/tests/record_search_test_support.h"

namespace qvx::testing {
namespace {

// Runs the engine's record search over a 160-row table with an index on K and another on A, and
// checks both the result and the work done for it. SetUp stores the rows so that index order and
// storage order disagree, and Ids maps a value of K back to its record ID. The tests build
// conditions or expressions with the helpers, hand them to the search, and then look at the
// result, the fetch counter and the comparisons left in the expression. The fetch counter has a
// meaning only as a difference between two readings.
class RecordSearchTest : public TableDataTest {
  protected:
    void SetUp() override {
        TableDataTest::SetUp();
        // SearchRecords of this type runs the engine's search, and Fetches casts Table to it
        // without a check.
        Table = std::make_unique<SearchTableData>(&Database);
        Table->SetTableName("T");
        TQVXFieldDefs fields;
        AddField(fields, "K", bftInt32, 0);
        AddField(fields, "A", bftInt32, 0);
        TQVXIndexDefs indexes;
        AddIndex(indexes, "IK", {"K"});
        AddIndex(indexes, "IA", {"A"});
        Table->CreateTable(nullptr, fields, indexes, TQVXConstraintDefs());
        TableCursor& loader = OpenCursor(9);
        // K falls as record IDs rise: index order is the reverse of storage order.
        for (int32_t i = 0; i < 160; ++i) {
            // The first row gets K = 159 and A = 0, the last K = 0 and A = 3, so A takes only the
            // values 0 to 3.
            Put(loader.CurrentRecordBuffer, 159 - i, i % 4);
            TQVXCursor* c = &loader;
            ASSERT_TRUE(Table->InsertRecord(c));
            Ids[159 - i] = loader.CurrentRecordID;
        }
    }
    // Clears the whole buffer first, because buffers are reused and bytes of an earlier record
    // would otherwise stay.
    void Put(uint8_t* r, int32_t k, int32_t a) {
        std::memset(r, 0, static_cast<size_t>(Table->GetRecordBufferSize()));
        le::PutI32(r + Table->GetFieldDefs()->GetFieldDef(0)->MemoryOffset, k);
        le::PutI32(r + Table->GetFieldDefs()->GetFieldDef(1)->MemoryOffset, a);
    }
    int32_t IndexID(const char* name) {
        return Table->IndexManager->IndexDefs.FindIndexDef(name)->ObjectID;
    }
    // The condition stores a bare pointer into key, so the caller's vector must stay alive and
    // unchanged while the condition is used. Put writes k to K and 0 to A, so k is the searched
    // value only for an index that begins with K.
    TQVXScanSearchCondition KeyCondition(std::vector<uint8_t>& key, const char* index, uint8_t kind,
                                         int32_t k) {
        key.assign(static_cast<size_t>(Table->GetRecordBufferSize()), 0);
        Put(key.data(), k, 0);
        TQVXScanSearchCondition c;
        c.ConditionKind = kind;
        c.KeyBuffer = key.data();
        c.KeyFieldCount = 1;
        c.IndexID = IndexID(index);
        return c;
    }
    int Fetches() { return static_cast<SearchTableData&>(*Table).Records().Fetches; }
    std::unique_ptr<ConjunctionExpression> Expression(std::vector<FieldComparison> terms) {
        auto e = std::make_unique<ConjunctionExpression>(*Table->GetFieldDefs(),
                                                         Table->GetRecordBufferSize());
        for (const FieldComparison& t : terms) e->Add(t);
        return e;
    }

    // Indexed by the value of K, not by insertion order: Ids[159] is the first record stored and
    // Ids[0] the last.
    TQVXRecordID Ids[160];
};

// Bounds that meet at 5 become one equality in either order, > 7 with < 3 is reported as
// impossible, and 3 to 7 keeps both bounds. For < 3 with < 7 only the count and the kind are
// checked, not which key stays.
TEST_F(RecordSearchTest, MergingFindsEqualitiesAndBoundsTheirIntersection) {
    // One buffer per condition: in a shared one the second key would overwrite the first, and 5
    // against 6 would become 6 against 6.
    std::vector<uint8_t> k1, k2;
    struct Case {
        uint8_t kind1;
        int32_t key1;
        uint8_t kind2;
        int32_t key2;
        bool possible;
        size_t count;      // conditions left
        uint8_t keptKind;  // of the first one left
    } cases[] = {
        {sckEqual, 5, sckEqual, 5, true, 1, sckEqual},
        {sckEqual, 5, sckEqual, 6, false, 0, 0},
        {sckGreaterOrEqual, 5, sckLessOrEqual, 5, true, 1, sckEqual},
        {sckLessOrEqual, 5, sckGreaterOrEqual, 5, true, 1, sckEqual},
        {sckGreater, 7, sckLess, 3, false, 0, 0},
        {sckGreaterOrEqual, 3, sckLessOrEqual, 7, true, 2, sckGreaterOrEqual},
        {sckLess, 3, sckLess, 7, true, 1, sckLess},
    };
    for (const Case& c : cases) {
        std::vector<TQVXScanSearchCondition> conditions = {KeyCondition(k1, "IK", c.kind1, c.key1),
                                                           KeyCondition(k2, "IK", c.kind2, c.key2)};
        ASSERT_EQ(MergeConditions(*Table->IndexManager, conditions), c.possible);
        if (!c.possible) continue;
        ASSERT_EQ(conditions.size(), c.count);
        EXPECT_EQ(conditions[0].ConditionKind, c.keptKind);
    }
}

TEST_F(RecordSearchTest, ContradictionsReturnNothingWithoutScanning) {
    TableCursor& cursor = OpenCursor(1, "IK");
    // A range whose start lies above its end.
    cursor.RangeStartKey = cursor.AllocKeyBuffer();
    cursor.RangeEndKey = cursor.AllocKeyBuffer();
    Put(cursor.RangeStartKey, 50, 0);
    Put(cursor.RangeEndKey, 10, 0);
    cursor.RangeStartFieldCount = cursor.RangeEndFieldCount = 1;
    TQVXRecordBitmap bitmap(Table.get());
    const int before = Fetches();
    EXPECT_FALSE(
        Table->SearchRecords(cursor, nullptr, nullptr, true, true, nullptr, &bitmap, true, false));
    EXPECT_EQ(bitmap.GetRecordCount(), 0);
    // An equality with a text constant longer than the field.
    auto overlong = Expression({{1, sckGreaterOrEqual, 0}});
    // The fields are integers, so the flag alone plays the text constant. The comparison itself, A
    // >= 0, holds for every row, so a false result can come only from the flag.
    overlong->Overlong = true;
    TableCursor& plain = OpenCursor(2);
    TQVXRecordID found;
    EXPECT_FALSE(Table->SearchRecords(plain, overlong.get(), nullptr, true, true, &found, nullptr,
                                      false, false));
    EXPECT_EQ(Fetches(), before);
    EXPECT_EQ(overlong->Evaluations, 0);
    EXPECT_EQ(overlong->Conjuncts.size(), 1u);
    // Such an expression with nothing an index serves: the search's only condition.
    auto alone = Expression({});
    // With no comparisons EvaluateAsBoolean would accept every record, so the flag has to stop the
    // search although IsEmpty returns true.
    alone->Overlong = true;
    EXPECT_FALSE(Table->SearchRecords(plain, alone.get(), nullptr, true, true, &found, nullptr,
                                      false, false));
    EXPECT_EQ(Fetches(), before);
    EXPECT_EQ(alone->Evaluations, 0);
}

// A disk table's bitmap collects the records as the cursor visits them; an
// in-memory or temporary table's bitmap, which does not collect, is filled
// with every record, so its cursor does not see an empty table.
TEST_F(RecordSearchTest, BitmapWithNothingToTestCollectsOrHoldsEveryRecord) {
    TableCursor& cursor = OpenCursor(1);
    TQVXRecordBitmap bitmap(Table.get());
    const int before = Fetches();
    EXPECT_FALSE(
        Table->SearchRecords(cursor, nullptr, nullptr, true, true, nullptr, &bitmap, true, false));
    EXPECT_TRUE(bitmap.Collecting);
    EXPECT_EQ(bitmap.GetRecordCount(), 0);
    EXPECT_EQ(Fetches(), before);
    // Sets one flag at a time and clears it again, so each is shown to be enough alone.
    for (bool* flag : {&Table->IsInMemory, &Table->IsTemporary}) {
        *flag = true;
        TQVXRecordBitmap filled(Table.get());
        EXPECT_FALSE(Table->SearchRecords(cursor, nullptr, nullptr, true, true, nullptr, &filled,
                                          true, false));
        EXPECT_FALSE(filled.Collecting);
        EXPECT_EQ(filled.GetRecordCount(), Table->GetTableRecordCount());
        *flag = false;
    }
}

TEST_F(RecordSearchTest, LocateThroughACostlyIndexFindsTheLowestRecordID) {
    TableCursor& cursor = OpenCursor(1);
    // Matches 3 of the 160 rows. Stopping at the first hit in IK would give K = 0, the row stored
    // last, so the search has to look at the record IDs of all matches.
    auto small = Expression({{0, sckLess, 3}});
    const int before = Fetches();
    ASSERT_TRUE(LocateRecord(*Table, cursor, small.get()));
    // K = 2 was stored before K = 1 and K = 0, which come first in the index.
    EXPECT_EQ(cursor.CurrentRecordID, Ids[2]);
    EXPECT_EQ(FieldInt(cursor.CurrentRecordBuffer, 0), 2);
    EXPECT_FALSE(cursor.BOF || cursor.EOF_);
    EXPECT_LT(Fetches() - before, 20);  // the index was scanned, not the table
    EXPECT_EQ(small->Conjuncts.size(), 1u);
}

TEST_F(RecordSearchTest, LocateAndGotoKeyKeepThePositionWhenNothingMatches) {
    TableCursor& cursor = OpenCursor(1, "IK");
    // The position is set by hand to a known place in the middle, which a failed search must leave
    // alone.
    cursor.BOF = false;
    cursor.CurrentRecordID = Ids[40];
    auto none = Expression({{0, sckGreater, 500}});
    EXPECT_FALSE(LocateRecord(*Table, cursor, none.get()));
    EXPECT_EQ(cursor.CurrentRecordID, Ids[40]);
    EXPECT_FALSE(cursor.BOF);
    try {
        LocateRecord(*Table, cursor, nullptr);
        ADD_FAILURE();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11375);
    }

    cursor.GotoKeyBuffer = cursor.AllocKeyBuffer();
    cursor.GotoKeyFieldCount = 1;
    Put(cursor.GotoKeyBuffer, 500, 0);
    EXPECT_FALSE(GotoCursorKey(*Table, cursor, sckEqual));
    EXPECT_EQ(cursor.CurrentRecordID, Ids[40]);
    Put(cursor.GotoKeyBuffer, 77, 0);
    ASSERT_TRUE(GotoCursorKey(*Table, cursor, sckEqual));
    EXPECT_EQ(cursor.CurrentRecordID, Ids[77]);
    // The key is still 77, so the next greater one is 78. That row was stored just before 77,
    // which shows that the step follows the index and not rising record IDs.
    ASSERT_TRUE(GotoCursorKey(*Table, cursor, sckGreater));
    EXPECT_EQ(cursor.CurrentRecordID, Ids[78]);
}

// An expression that fails once the scan evaluates it.
class FailingExpression : public ConjunctionExpression {
  public:
    using ConjunctionExpression::ConjunctionExpression;
    bool EvaluateAsBoolean() override { throw EQVXException(30110, "failed"); }
    // With Extractable off nothing moves into index conditions, so the comparison stays behind and
    // the scan has to evaluate it.
    void ExtractIndexScanConditions(const TQVXIndexDefs& indexDefs,
                                    TQVXScanSearchConditionArray& conditions,
                                    TQVXExtractedConditions& extracted) override {
        if (Extractable)
            ConjunctionExpression::ExtractIndexScanConditions(indexDefs, conditions, extracted);
    }
    bool Extractable = true;
};

// Covers a search that ends without a match and one that throws midway. In the first, both
// comparisons move into index conditions, and since A is at most 3, A = 10 matches no row and the
// throwing evaluation is not reached.
TEST_F(RecordSearchTest, ComparisonsAreGivenBackWhenTheSearchFails) {
    TableCursor& cursor = OpenCursor(1);
    FailingExpression failing(*Table->GetFieldDefs(), Table->GetRecordBufferSize());
    failing.Add({0, sckGreaterOrEqual, 10});  // served by IK
    failing.Add({1, sckEqual, 10});           // by IA: no record, so the scan ends early
    FailingExpression residual(*Table->GetFieldDefs(), Table->GetRecordBufferSize());
    residual.Add({0, sckGreaterOrEqual, 0});
    residual.Extractable = false;
    TQVXRecordID found;
    EXPECT_FALSE(
        Table->SearchRecords(cursor, &failing, nullptr, true, true, &found, nullptr, false, false));
    EXPECT_EQ(failing.Conjuncts.size(), 2u);
    // A non-indexed filter on the cursor keeps a residual test that fails.
    cursor.EngineFilter = &residual;
    auto served = Expression({{0, sckLess, 2}});
    // K < 2 is served by IK and yields rows, whose test against the filter throws. The comparison
    // taken from served has to be put back while the exception passes through.
    EXPECT_THROW(Table->SearchRecords(cursor, served.get(), nullptr, true, true, &found, nullptr,
                                      false, false),
                 EQVXException);
    EXPECT_EQ(served->Conjuncts.size(), 1u);
    EXPECT_EQ(residual.Conjuncts.size(), 1u);
    // The filter is a local of this test, so the cursor must not keep a pointer to it afterwards.
    cursor.EngineFilter = nullptr;
}

TEST_F(RecordSearchTest, RecordFilterSeesTheScratchRecordAsCurrent) {
    TableCursor& cursor = OpenCursor(1, "IA");
    uint8_t* own = cursor.CurrentRecordBuffer;
    int calls = 0;
    cursor.OnRecordFilter.Accept = [&](TQVXCursor& c, const uint8_t* r) {
        ++calls;
        EXPECT_EQ(c.CurrentRecordBuffer, r);
        return le::GetI32(r + c.TableFieldDefs.GetFieldDef(0)->MemoryOffset) % 10 == 0;
    };
    TQVXRecordBitmap bitmap(Table.get());
    Table->SearchRecords(cursor, nullptr, nullptr, true, true, nullptr, &bitmap, true, false);
    // During the calls the cursor pointed at the scratch record; its own buffer must be back once
    // the search returns.
    EXPECT_EQ(cursor.CurrentRecordBuffer, own);
    EXPECT_EQ(calls, 160);
    // K runs from 0 to 159, so 0, 10 and so on up to 150 pass: 16 rows.
    EXPECT_EQ(bitmap.GetRecordCount(), 16);
}

}  // namespace
}  // namespace qvx::testing
