// Moving comparisons on indexed fields out of an expression into index scan
// conditions of a record search (they are put back by AddCondition).
#include <algorithm>

#include "engine/access/expr_expression.h"
#include "engine/access/expr_logic.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/scan_condition.h"
#include "engine/foundation/variant.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/storage/cursor.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

uint8_t MirroredKind(uint8_t kind) {
    switch (kind) {
        case ekGreater: return ekLess;
        case ekLess: return ekGreater;
        case ekGreaterOrEqual: return ekLessOrEqual;
        case ekLessOrEqual: return ekGreaterOrEqual;
        default: return kind;
    }
}

uint8_t ScanKind(uint8_t kind, bool descending) {
    switch (kind) {
        case ekEqual: return sckEqual;
        case ekGreater: return descending ? sckLess : sckGreater;
        case ekLess: return descending ? sckGreater : sckLess;
        case ekGreaterOrEqual: return descending ? sckLessOrEqual : sckGreaterOrEqual;
        case ekLessOrEqual: return descending ? sckGreaterOrEqual : sckLessOrEqual;
        default: return sckExpression;
    }
}

struct Fit {
    TQVXExprNodeField* Field = nullptr;
    TQVXExprNodeConst* Constant = nullptr;
    bool ConstantLeft = false;
};

bool SplitComparison(TQVXExprNode* node, Fit& fit) {
    if (node->ChildCount() != 2) return false;
    // A comparison without its two operands cannot come from the parser.
    if (node->Child(0) == nullptr || node->Child(1) == nullptr)
        throw EQVXException(20055, "Pointer is nil");
    for (int i = 0; i < 2; ++i) {
        auto* field = dynamic_cast<TQVXExprNodeField*>(node->Child(i));
        auto* constant = dynamic_cast<TQVXExprNodeConst*>(node->Child(1 - i));
        if (field && constant) {
            fit = {field, constant, i == 1};
            return true;
        }
    }
    return false;
}

// Writes the constant into the key buffer at the field; false when the field
// cannot hold it as it is (a fraction in an integer field, a text longer
// than the field, a value out of the field's range): a key of the value the
// field made of it would scan the wrong range.
bool WriteKey(TQVXCursor& cursor, uint8_t* key, const Fit& fit) {
    const TQVXVariant& constant = fit.Constant->Result;
    try {
        cursor.InitRecord(key, false);
        cursor.SetFieldValue(constant, fit.Field->FieldNo(), key, true);
    } catch (const std::exception&) {
        return false;
    }
    TQVXVariant stored;
    uint8_t* current = cursor.CurrentRecordBuffer;
    cursor.CurrentRecordBuffer = key;
    try {
        cursor.GetFieldValue(stored, fit.Field->FieldNo(), true, true);
    } catch (...) {
        cursor.CurrentRecordBuffer = current;
        throw;
    }
    cursor.CurrentRecordBuffer = current;
    return stored.Compare(constant, false, false, false) == kCompareEqual;
}

}  // namespace

void TQVXExpression::ExtractIndexScanConditions(const TQVXIndexDefs& indexDefs,
                                                TQVXScanSearchConditionArray& conditions,
                                                TQVXExtractedConditions& extracted) {
    if (!Root) return;
    std::vector<TQVXExprNode*> candidates;
    if (Root->Kind == ekAnd) {
        for (TQVXExprNode* c : Conjuncts())
            if (c->Kind >= ekEqual && c->Kind <= ekLessOrEqual) candidates.push_back(c);
    } else if (Root->Kind >= ekEqual && Root->Kind <= ekLessOrEqual) {
        candidates.push_back(Root.get());
    }
    std::vector<std::pair<int32_t, TQVXExprNode*>> recorded;
    for (TQVXExprNode* node : candidates) {
        auto* comparison = static_cast<TQVXExprNodeComparison*>(node);
        if (comparison->Kind == ekNotEqual || comparison->PartialCompare) continue;
        Fit fit;
        if (!SplitComparison(comparison, fit)) continue;
        // A strict comparison with null matches no row: it stays in the
        // expression (HasOverlongStringEquality reports it), never a key.
        if (comparison->StrictNulls && fit.Constant->Result.IsNull()) continue;
        for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
            const TQVXIndexDef& index = *indexDefs.GetIndexDef(i);
            if (index.GetColumnCount() == 0) throw EQVXException(20057, "Invalid index for search");
            const TQVXIndexColumn& column = index.GetColumn(0);
            if (CollateAnsi(column.FieldName, fit.Field->FieldName(), true) != 0) continue;
            if (IsTextBaseFieldType(fit.Field->BaseType()) &&
                column.CaseInsensitive != comparison->CaseInsensitive)
                continue;
            TQVXCursor* cursor = fit.Field->Cursor();
            if (!cursor) throw EQVXException(20054, "Pointer is nil");
            const uint8_t kind =
                ScanKind(fit.ConstantLeft ? MirroredKind(comparison->Kind) : comparison->Kind,
                         column.Descending);
            uint8_t* key = cursor->AllocRecordBuffer();
            if (!WriteKey(*cursor, key, fit)) {
                cursor->FreeRecordBuffer(key);
                break;  // the comparison stays in the expression
            }
            const int32_t position = extracted.Add(key, comparison, this);
            TQVXScanSearchCondition condition;
            condition.ConditionKind = kind;
            condition.KeyBuffer = key;
            condition.KeyFieldCount = 1;
            condition.IndexID = index.ObjectID;
            // Where null equals null (Locate, foreign-key parent checks) a null
            // key is a value like any other, sorted below the rest as the
            // index sorts it; only strict comparisons fail on null.
            condition.NullsFail = comparison->StrictNulls;
            condition.NullsEqual = !comparison->StrictNulls;
            conditions.AddCondition(condition);
            recorded.emplace_back(position, comparison);
            break;  // the first index whose first column fits serves it
        }
    }
    for (auto& [position, comparison] : recorded) {
        TakeConjunct(comparison).release();  // the extraction list holds it now
        extracted.MarkDetached(position);
    }
}

}  // namespace qvx
