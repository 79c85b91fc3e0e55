// Random searches checked against a brute-force filter: conditions built from
// a ready condition, an expression, the cursor's filter and its range, single
// and paired comparisons on one-, two- and three-column keys, searched through
// SearchRecords on a table whose indexes may or may not serve them. The
// records found, and their order, must be exactly those a plain walk in the
// cursor's order finds passing every condition. Some key fields are null: a
// comparison in an expression is never true for them, a range or a ready
// condition sees them before every value, as the index orders them.
#include <random>

#include "engine/storage/tests/record_search_test_support.h"

namespace qvx::testing {
namespace {

constexpr int32_t kRecords = 160;

struct KeyCondition {
    int32_t Index = -1;  // position in kIndexColumns
    uint8_t Kind = sckEqual;
    std::vector<int32_t> Key;  // values of the leading columns
};

// K is unique; A, B and C take few values so that keys repeat.
const std::vector<std::vector<int32_t>> kIndexColumns = {{0}, {1, 2}, {3, 1, 2}};
const std::vector<std::string> kIndexNames = {"PK", "IAB", "ICAB"};

class RecordSearchModelTest : public TableDataTest {
  protected:
    void SetUp() override {
        TableDataTest::SetUp();
        Table = std::make_unique<SearchTableData>(&Database);
        Table->SetTableName("T");
    }
    void CreateSearchTable(bool withIndexes) {
        TQVXFieldDefs fields;
        for (const char* name : {"K", "A", "B", "C"}) AddField(fields, name, bftInt32, 0);
        TQVXIndexDefs indexes;
        if (withIndexes) {
            AddIndex(indexes, "PK", {"K"}, true);
            AddIndex(indexes, "IAB", {"A", "B"});
            AddIndex(indexes, "ICAB", {"C", "A", "B"});
        }
        Table->CreateTable(nullptr, fields, indexes, TQVXConstraintDefs());
    }
    int32_t Field(const uint8_t* r, int32_t f) const { return FieldInt(r, f); }
    void PutFields(uint8_t* r, const std::vector<int32_t>& columns,
                   const std::vector<int32_t>& values) const {
        std::memset(r, 0, static_cast<size_t>(Table->GetRecordBufferSize()));
        for (size_t i = 0; i < values.size(); ++i)
            le::PutI32(r + Table->GetFieldDefs()->GetFieldDef(columns[i])->MemoryOffset, values[i]);
    }
    void Fill(TableCursor& cursor, std::mt19937& random) {
        for (int32_t k = 0; k < kRecords; ++k) {
            PutFields(cursor.CurrentRecordBuffer, {0, 1, 2, 3},
                      {k * 7 % kRecords, static_cast<int32_t>(random() % 4),
                       static_cast<int32_t>(random() % 4), static_cast<int32_t>(random() % 3)});
            // Some A, B and C are null.
            for (int32_t f = 1; f <= 3; ++f)
                if (random() % 8 == 0) SetFieldNull(cursor.CurrentRecordBuffer, f, true);
            TQVXCursor* c = &cursor;
            ASSERT_TRUE(Table->InsertRecord(c));
        }
    }
    // Key order by the int values, compared over the condition's columns;
    // the index puts a null before every value.
    bool Holds(const KeyCondition& condition, const uint8_t* r) const {
        int32_t c = 0;
        for (size_t i = 0; i < condition.Key.size() && c == 0; ++i) {
            const int32_t column = kIndexColumns[condition.Index][i];
            if (IsFieldNull(r, column)) {
                c = -1;
                break;
            }
            const int32_t v = Field(r, column);
            c = v < condition.Key[i] ? -1 : v > condition.Key[i] ? 1 : 0;
        }
        return Compare(c, condition.Kind);
    }
    // Half of the keys share their leading values with an earlier key on the
    // same index, so that conditions meet at equal keys of different lengths.
    KeyCondition RandomKey(std::mt19937& random, int32_t index,
                           const std::vector<KeyCondition>& earlier) {
        KeyCondition condition = RandomKey(random, index);
        for (const KeyCondition& other : earlier)
            if (other.Index == index && random() % 4 != 0)
                for (size_t i = 0; i < condition.Key.size() && i < other.Key.size(); ++i)
                    condition.Key[i] = other.Key[i];
        return condition;
    }
    KeyCondition RandomKey(std::mt19937& random, int32_t index) {
        KeyCondition condition;
        condition.Index = index;
        // Equalities are the conditions that most often meet others.
        condition.Kind =
            static_cast<uint8_t>(random() % 3 == 0 ? uint32_t{sckEqual} : 1 + random() % 5);
        const size_t count = 1 + random() % kIndexColumns[index].size();
        for (size_t i = 0; i < count; ++i)
            condition.Key.push_back(kIndexColumns[index][i] == 0
                                        ? static_cast<int32_t>(random() % kRecords)
                                        : static_cast<int32_t>(random() % 4));
        return condition;
    }
    FieldComparison RandomComparison(std::mt19937& random) {
        FieldComparison c;
        c.FieldNo = static_cast<int32_t>(random() % 4);
        c.Kind = static_cast<uint8_t>(random() % 3 == 0 ? uint32_t{sckEqual} : 1 + random() % 5);
        c.Value = c.FieldNo == 0 ? static_cast<int32_t>(random() % kRecords)
                                 : static_cast<int32_t>(random() % 4);
        return c;
    }
    // The records in the cursor's order, walked while it has no restrictions.
    std::vector<std::pair<TQVXRecordID, std::vector<uint8_t>>> Order(TableCursor& cursor) {
        std::vector<std::pair<TQVXRecordID, std::vector<uint8_t>>> order;
        cursor.SetToBegin();
        while (Table->GetRecord(cursor, kGetNext) == kNavigationOK)
            order.emplace_back(
                cursor.CurrentRecordID,
                std::vector<uint8_t>(cursor.CurrentRecordBuffer,
                                     cursor.CurrentRecordBuffer + Table->GetRecordBufferSize()));
        cursor.SetToBegin();
        return order;
    }

    void RunRandomSearches(bool withIndexes, uint32_t seed, int rounds);
};

void RecordSearchModelTest::RunRandomSearches(bool withIndexes, uint32_t seed, int rounds) {
    CreateSearchTable(withIndexes);
    std::mt19937 random(seed);
    std::vector<TableCursor*> cursors = {&OpenCursor(1)};
    if (withIndexes)
        for (const std::string& name : kIndexNames) cursors.push_back(&OpenCursor(1, name));
    Fill(*cursors[0], random);
    std::vector<std::vector<std::pair<TQVXRecordID, std::vector<uint8_t>>>> orders;
    for (TableCursor* cursor : cursors) orders.push_back(Order(*cursor));
    const TQVXFieldDefs& fields = *Table->GetFieldDefs();
    const int32_t size = Table->GetRecordBufferSize();
    int found = 0;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // Mostly cursors on the two-column and three-column indexes.
        const size_t which =
            cursors.size() > 1 && random() % 2 == 0 ? 2 + random() % 2 : random() % cursors.size();
        TableCursor& cursor = *cursors[which];
        const int32_t cursorIndex = static_cast<int32_t>(which) - 1;

        std::vector<KeyCondition> keyConditions;
        // A ready condition.
        std::vector<uint8_t> conditionKey(static_cast<size_t>(size));
        TQVXScanSearchCondition condition;
        const bool withCondition = withIndexes && random() % 2 == 0;
        if (withCondition) {
            const int32_t index = cursorIndex >= 0 && random() % 3 != 0
                                      ? cursorIndex
                                      : static_cast<int32_t>(random() % 3);
            const KeyCondition k = RandomKey(random, index);
            PutFields(conditionKey.data(), kIndexColumns[k.Index], k.Key);
            condition.ConditionKind = k.Kind;
            condition.KeyBuffer = conditionKey.data();
            condition.KeyFieldCount = static_cast<int32_t>(k.Key.size());
            condition.IndexID =
                Table->IndexManager->IndexDefs.FindIndexDef(kIndexNames[k.Index])->ObjectID;
            keyConditions.push_back(k);
        }
        // The range, one or both ends, on the cursor's index.
        if (cursorIndex >= 0 && random() % 4 != 0) {
            for (int end = 0; end < 2; ++end) {
                if (random() % 3 == 0) continue;
                KeyCondition k = RandomKey(random, cursorIndex, keyConditions);
                const bool exclusive = random() % 2 == 0;
                k.Kind = end == 0 ? (exclusive ? sckGreater : sckGreaterOrEqual)
                                  : (exclusive ? sckLess : sckLessOrEqual);
                uint8_t* key = cursor.AllocKeyBuffer();
                PutFields(key, kIndexColumns[k.Index], k.Key);
                (end == 0 ? cursor.RangeStartKey : cursor.RangeEndKey) = key;
                (end == 0 ? cursor.RangeStartFieldCount : cursor.RangeEndFieldCount) =
                    static_cast<int32_t>(k.Key.size());
                (end == 0 ? cursor.RangeStartExclusive : cursor.RangeEndExclusive) = exclusive;
                keyConditions.push_back(k);
            }
        }
        ConjunctionExpression expression(fields, size);
        const int expressionTerms = static_cast<int>(random() % 3);
        for (int i = 0; i < expressionTerms; ++i) expression.Add(RandomComparison(random));
        auto* filter = new ConjunctionExpression(fields, size);
        if (random() % 3 == 0) filter->Add(RandomComparison(random));
        if (random() % 3 == 0) filter->Add(RandomComparison(random));
        const size_t filterTerms = filter->Conjuncts.size();
        cursor.FilterExpression.reset(filter);

        auto passes = [&](const uint8_t* r) {
            for (const KeyCondition& k : keyConditions)
                if (!Holds(k, r)) return false;
            for (ConjunctionExpression* e : {&expression, filter}) {
                e->SetRecordBuffer(const_cast<uint8_t*>(r));
                if (!e->EvaluateAsBoolean()) return false;
            }
            return true;
        };
        std::vector<TQVXRecordID> expected;
        for (const auto& [id, record] : orders[which])
            if (passes(record.data())) expected.push_back(id);

        IQVXExpression* given = expressionTerms > 0 ? &expression : nullptr;
        TQVXScanSearchCondition* ready = withCondition ? &condition : nullptr;
        TQVXRecordBitmap bitmap(Table.get());
        EXPECT_FALSE(
            Table->SearchRecords(cursor, given, ready, true, true, nullptr, &bitmap, true, false));
        std::vector<TQVXRecordID> inBitmap;
        for (int32_t i = 0; i < bitmap.GetRecordIDs().Count(); ++i)
            inBitmap.push_back(bitmap.GetRecordIDs()[i]);
        ASSERT_EQ(inBitmap, expected);

        for (bool forward : {true, false}) {
            TQVXRecordID id;
            const bool hit = Table->SearchRecords(cursor, given, ready, true, forward, &id, nullptr,
                                                  false, false);
            ASSERT_EQ(hit, !expected.empty());
            if (hit) {
                ASSERT_EQ(id, forward ? expected.front() : expected.back());
            }
        }
        TQVXRecordID any;
        const bool exists =
            Table->SearchRecords(cursor, given, ready, true, true, &any, nullptr, false, true);
        ASSERT_EQ(exists, !expected.empty());
        if (exists) {
            ASSERT_NE(std::find(expected.begin(), expected.end(), any), expected.end());
        }
        found += !expected.empty();

        // Every comparison taken out of an expression is back in it.
        EXPECT_EQ(expression.Conjuncts.size(), static_cast<size_t>(expressionTerms));
        EXPECT_EQ(filter->Conjuncts.size(), filterTerms);
        cursor.FilterExpression.reset();
        for (uint8_t** key : {&cursor.RangeStartKey, &cursor.RangeEndKey})
            if (*key) MemoryManager().FreeAndNillMem(*key);
    }
    // The random conditions are neither all empty nor all contradictory.
    EXPECT_GT(found, rounds / 5);
    EXPECT_LT(found, rounds);
}

TEST_F(RecordSearchModelTest, IndexedSearchesFindWhatBruteForceFinds) {
    RunRandomSearches(true, 20261214, 3000);
}

TEST_F(RecordSearchModelTest, UnindexedSearchesFindWhatBruteForceFinds) {
    RunRandomSearches(false, 7, 200);
}

}  // namespace
}  // namespace qvx::testing
