// Moving comparisons on indexed fields out of an expression into index scan
// conditions of a record search (they are put back by AddCondition).
//
// A comparison leaves the expression only when its index condition selects
// exactly the records the comparison holds for: the comparison compares on
// the common type of field and constant, the index on the field's own type.
// The constant is therefore written into a key of the field's type and read
// back; when the key compares equal to the constant it stands for it. When it
// does not (2.5 against an integer field, a double against a single field, a
// text longer than the field), a bound is adjusted where no field value can
// lie between the key and the constant (ID < 2.5 is ID <= 2), and otherwise
// the comparison stays with the row filter. A comparison with a null
// constant holds for no record where nulls are strict; it stays in the
// expression, which tells the search that no record can match.
//
// A scalar sub-query is constant within one execution of the statement: its
// value of this run takes the constant's place and gets the same treatment
// (a null, a text longer than the field, a value of another type). The
// search evaluates it once per run; a prepared statement run again runs it
// again and searches with the new value.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/access/expr_expression.h"
#include "engine/access/expr_logic.h"
#include "engine/access/expr_subquery.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/scan_condition.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/variant.h"
#include "engine/foundation/variant_convert.h"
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
    TQVXExprNodeSubQuery* SubQuery = nullptr;  // a scalar sub-query in place of the constant
    bool ConstantLeft = false;
};

bool SplitComparison(TQVXExprNode* node, Fit& fit) {
    if (node->ChildCount() != 2) return false;
    // A comparison without its two operands cannot come from the parser.
    if (node->Child(0) == nullptr || node->Child(1) == nullptr)
        throw EQVXException(20055, "Pointer is nil");
    for (int i = 0; i < 2; ++i) {
        auto* field = dynamic_cast<TQVXExprNodeField*>(node->Child(i));
        if (!field) continue;
        auto* constant = dynamic_cast<TQVXExprNodeConst*>(node->Child(1 - i));
        TQVXExprNodeSubQuery* subQuery = constant ? nullptr : AsScalarSubQuery(node->Child(1 - i));
        if (constant || subQuery) {
            fit = {field, constant, subQuery, i == 1};
            return true;
        }
    }
    return false;
}

// The value the comparison compares the field with: the constant, or the
// scalar sub-query's value of this run (the statement runs now when it has
// not yet in this run). Nothing when the sub-query raises: the comparison
// stays with the row filter, which raises the same error when it evaluates
// it, and only then, as without an index.
const TQVXVariant* ComparedValue(const Fit& fit) {
    if (fit.Constant) return &fit.Constant->Result;
    try {
        return &fit.SubQuery->Evaluate();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The range of an integer base type (5-11).
bool IntegerRange(uint8_t baseType, long double& lo, long double& hi) {
    switch (baseType) {
        case bftInt8: lo = INT8_MIN, hi = INT8_MAX; return true;
        case bftInt16: lo = INT16_MIN, hi = INT16_MAX; return true;
        case bftInt32: lo = INT32_MIN, hi = INT32_MAX; return true;
        case bftInt64: lo = static_cast<long double>(INT64_MIN), hi = static_cast<long double>(INT64_MAX); return true;
        case bftUInt8: lo = 0, hi = UINT8_MAX; return true;
        case bftUInt16: lo = 0, hi = UINT16_MAX; return true;
        case bftUInt32: lo = 0, hi = UINT32_MAX; return true;
        default: return false;
    }
}

// Writes the constant into the key at the field and reads the key's value
// back; false when the constant does not convert to the field's type.
bool WriteKey(TQVXCursor& cursor, int32_t fieldNo, uint8_t* key, const TQVXVariant& constant,
              TQVXVariant& written) {
    cursor.InitRecord(key, false);
    try {
        cursor.SetFieldValue(constant, fieldNo, key, true);
    } catch (const std::exception&) {
        return false;  // the row filter compares, or raises, as the comparison itself does
    }
    uint8_t* const current = cursor.CurrentRecordBuffer;
    cursor.CurrentRecordBuffer = key;
    try {
        cursor.GetFieldValue(written, fieldNo, true, true);
    } catch (...) {
        cursor.CurrentRecordBuffer = current;
        throw;
    }
    cursor.CurrentRecordBuffer = current;
    return !written.IsNull();
}

// The comparison kind (field on the left) whose index condition on the key
// now in `key` selects exactly the field values for which "field kind
// constant" holds; nothing when no such condition exists.
std::optional<uint8_t> KeyedKind(TQVXCursor& cursor, const TQVXExprNodeField& field,
                                 const TQVXExprNodeComparison& comparison, uint8_t kind,
                                 const TQVXVariant& constant, uint8_t* key) {
    TQVXVariant written;
    if (!WriteKey(cursor, field.FieldNo(), key, constant, written)) return std::nullopt;
    const uint8_t order = written.Compare(constant, true, comparison.CaseInsensitive, false);
    if (order == kCompareEqual) return kind;
    if (order != kCompareLess && order != kCompareGreater) return std::nullopt;
    if (kind == ekEqual || !constant.IsNumeric()) return std::nullopt;

    const uint8_t type = field.BaseType();
    long double lo = 0, hi = 0;
    if (IntegerRange(type, lo, hi)) {
        // The integer bound that says the same: < c is <= ceil(c) - 1, <= c is
        // <= floor(c), > c is >= floor(c) + 1, >= c is >= ceil(c).
        const long double c = constant.GetAsExtended();
        if (!std::isfinite(c)) return std::nullopt;
        long double bound;
        uint8_t boundKind;
        switch (kind) {
            case ekLess: bound = std::ceil(c) - 1, boundKind = ekLessOrEqual; break;
            case ekLessOrEqual: bound = std::floor(c), boundKind = ekLessOrEqual; break;
            case ekGreater: bound = std::floor(c) + 1, boundKind = ekGreaterOrEqual; break;
            case ekGreaterOrEqual: bound = std::ceil(c), boundKind = ekGreaterOrEqual; break;
            default: return std::nullopt;
        }
        if (bound < lo || bound > hi) return std::nullopt;
        TQVXVariant integral;
        integral.SetAsLargeInt(static_cast<int64_t>(bound));
        if (!WriteKey(cursor, field.FieldNo(), key, integral, written) ||
            written.Compare(integral, true, false, false) != kCompareEqual)
            return std::nullopt;
        return boundKind;
    }
    if (type == bftSingle || type == bftDouble || type == bftExtended) {
        // The conversion rounds to the nearest value of the field's type, so
        // no value of the field lies strictly between the key and the constant.
        if (!std::isfinite(written.GetAsExtended())) return std::nullopt;
        const bool keyBelow = order == kCompareLess;
        switch (kind) {
            case ekLess:
            case ekLessOrEqual: return keyBelow ? ekLessOrEqual : ekLess;
            case ekGreater:
            case ekGreaterOrEqual: return keyBelow ? ekGreater : ekGreaterOrEqual;
            default: return std::nullopt;
        }
    }
    return std::nullopt;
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
        const TQVXVariant* compared = ComparedValue(fit);
        if (!compared) continue;
        const TQVXVariant& constant = *compared;
        // A strict comparison with null matches no row: it stays in the
        // expression (HasOverlongStringEquality reports it, and the search
        // reads nothing), never a key.
        if (constant.IsNull() && comparison->StrictNulls) continue;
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
                fit.ConstantLeft ? MirroredKind(comparison->Kind) : comparison->Kind;
            uint8_t* key = cursor->AllocRecordBuffer();
            std::optional<uint8_t> keyed;
            try {
                if (constant.IsNull()) {
                    // Null equals null here (Locate, foreign-key checks): a
                    // null key, sorted below the rest as the index sorts it.
                    cursor->InitRecord(key, false);
                    cursor->SetFieldValue(constant, fit.Field->FieldNo(), key, true);
                    keyed = kind;
                } else {
                    keyed = KeyedKind(*cursor, *fit.Field, *comparison, kind, constant, key);
                }
            } catch (...) {
                cursor->FreeRecordBuffer(key);
                throw;
            }
            if (!keyed) {
                cursor->FreeRecordBuffer(key);
                break;  // the first fitting index decides; the row filter keeps it
            }
            const int32_t position = extracted.Add(key, comparison, this);
            TQVXScanSearchCondition condition;
            condition.ConditionKind = ScanKind(*keyed, column.Descending);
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
