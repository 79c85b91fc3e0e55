// Doubles for the record-search tests: an expression that is a conjunction of
// comparisons of int32 fields with constants, evaluated on the bound record,
// whose comparisons on an index's first column can be moved into index
// conditions and given back; and a table whose SearchRecords is the engine's
// search.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/storage/index_conditions.h"
#include "engine/storage/record_search.h"
#include "engine/storage/tests/table_data_test_support.h"

namespace qvx::testing {

// Lets tests watch comparisons being taken out of an expression and put back.
// ExtractIndexScanConditions turns each comparison whose field leads an index into a key and a
// condition and drops it from Conjuncts; AddCondition returns it there through the same pointer.
// What remains is tested by EvaluateAsBoolean on the record last bound with SetRecordBuffer.
// SearchTableData forwards a table's searches to SearchTableRecords and counts them.
struct FieldComparison {
    int32_t FieldNo = 0;
    uint8_t Kind = sckEqual;
    int32_t Value = 0;
};

// Here c is the result of a three-way comparison, not a field value: for c = -1, sckLess and
// sckLessOrEqual hold. An unknown kind does not match.
inline bool Compare(int32_t c, uint8_t kind) {
    switch (kind) {
        case sckEqual:
            return c == 0;
        case sckLess:
            return c < 0;
        case sckGreater:
            return c > 0;
        case sckLessOrEqual:
            return c <= 0;
        case sckGreaterOrEqual:
            return c >= 0;
        default:
            return false;
    }
}

class ConjunctionExpression : public IQVXExpression {
  public:
    ConjunctionExpression(const TQVXFieldDefs& fields, int32_t recordSize)
        : fields_(fields), recordSize_(recordSize) {}

    void Add(const FieldComparison& comparison) {
        nodes_.push_back(comparison);
        Conjuncts.push_back(&nodes_.back());
    }

    void BuildReferencedKeyCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                     const TQVXConstraintDefForeignKey&) override {}
    void BuildReferencingRowsCondition(TQVXCursor&, TQVXCursor&, const TQVXIndexDef&,
                                       const TQVXConstraintDefForeignKeyAction&) override {}
    // Once all comparisons have moved out, it returns true for every record, since the index
    // conditions then do the whole test.
    bool EvaluateAsBoolean() override {
        ++Evaluations;
        for (const FieldComparison* c : Conjuncts) {
            // A comparison with null is never true.
            if (IsFieldNull(record_, c->FieldNo)) return false;
            const int32_t v = Field(record_, c->FieldNo);
            // Built from two comparisons, because v - c->Value could overflow int32.
            if (!Compare(v < c->Value ? -1 : v > c->Value ? 1 : 0, c->Kind)) return false;
        }
        return true;
    }
    void SetRecordBuffer(uint8_t* recordBuffer) override { record_ = recordBuffer; }
    bool IsEmpty() const override { return Conjuncts.empty(); }
    bool HasOverlongStringEquality() const override { return Overlong; }
    void ExtractIndexScanConditions(const TQVXIndexDefs& indexDefs,
                                    TQVXScanSearchConditionArray& conditions,
                                    TQVXExtractedConditions& extracted) override {
        // Removal waits until the loop ends, as erasing from Conjuncts while iterating over it
        // would invalidate the iterators.
        std::vector<std::pair<FieldComparison*, int32_t>> moved;
        for (FieldComparison* c : Conjuncts) {
            const std::string& name = fields_.GetFieldDef(c->FieldNo)->Name;
            for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
                const TQVXIndexDef* index = indexDefs.GetIndexDef(i);
                // Only the leading column counts, and the first index that fits is taken, so a
                // comparison yields at most one condition.
                if (index->GetColumn(0).FieldName != name) continue;
                auto* key = MemoryManager().AllocMemAs<uint8_t>(recordSize_);
                std::memset(key, 0, static_cast<size_t>(recordSize_));
                le::PutI32(key + fields_.GetFieldDef(c->FieldNo)->MemoryOffset, c->Value);
                // The cast only carries the pointer through; AddCondition casts it back to
                // FieldComparison. This entry and the condition below share one key buffer, which
                // is not freed here.
                const int32_t position =
                    extracted.Add(key, reinterpret_cast<TQVXExprNode*>(c), this);
                TQVXScanSearchCondition condition;
                condition.ConditionKind = c->Kind;
                condition.KeyBuffer = key;
                condition.KeyFieldCount = 1;
                condition.IndexID = index->ObjectID;
                conditions.AddCondition(condition);
                moved.emplace_back(c, position);
                break;
            }
        }
        for (auto [c, position] : moved) {
            std::erase(Conjuncts, c);
            extracted.MarkDetached(position);
        }
    }
    // Appends at the end, so the order may differ from before the extraction; a conjunction gives
    // the same answer in any order.
    void AddCondition(TQVXExprNode* comparison) override {
        Conjuncts.push_back(reinterpret_cast<FieldComparison*>(comparison));
    }

    int32_t Field(const uint8_t* record, int32_t fieldNo) const {
        return le::GetI32(record + fields_.GetFieldDef(fieldNo)->MemoryOffset);
    }

    // Pointers into nodes_, which owns the comparisons; one that was moved out stays alive there
    // until it comes back.
    std::vector<FieldComparison*> Conjuncts;
    bool Overlong = false;
    int Evaluations = 0;

  private:
    const TQVXFieldDefs& fields_;
    int32_t recordSize_;
    // Null until SetRecordBuffer is called, which must happen before EvaluateAsBoolean unless
    // Conjuncts is empty.
    uint8_t* record_ = nullptr;
    // A deque, because push_back leaves the addresses of earlier elements valid; a growing vector
    // would break the pointers in Conjuncts.
    std::deque<FieldComparison> nodes_;
};

// The test engine with the engine's own search.
class SearchTableData : public TestTableData {
  public:
    using TestTableData::TestTableData;
    bool SearchRecords(TQVXCursor& cursor, IQVXExpression* expression,
                       TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                       TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap, bool,
                       bool stopAtFirstMatch) override {
        ++Searches;
        return SearchTableRecords(*this, cursor, expression, condition, fromEnd, forward,
                                  foundRecordID, bitmap, stopAtFirstMatch);
    }
};

}  // namespace qvx::testing
