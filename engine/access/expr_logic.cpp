/*
 * Evaluates comparisons and the logical operators for the current row, leaving each answer in the
 * node's own Result. A comparison first tries to order the field's stored bytes against a fixed
 * value, using the pair that Prepare picked, and otherwise evaluates both operands and compares
 * the values. Both ways yield an order code, which HoldsForOrder turns into true or false.
 * ComparedField and HoldsForFieldBytes offer the same byte test to a caller that holds only the
 * field's bytes. The Boolean node combines its children's values and passes null on where no
 * operand decides.
 */
#include "engine/access/expr_logic.h"

#include <cmath>
#include <cstring>

#include "engine/access/expr_subquery.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/like_matcher.h"
#include "engine/foundation/variant_convert.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {
// A null logical that keeps its buffer for the next row.
void SetLogicalNull(TQVXVariant& v) {
    // Clear is needed only while the value has another type; after that SetNull is enough.
    if (v.BaseType == bftLogical)
        v.SetNull();
    else
        v.Clear(bftLogical);
}
}  // namespace

// Null order codes differ from less, equal and greater, so they satisfy none of =, >, <, >= and
// <=. A caller that wants null to sort as a value must map the code first, as HoldsForOrder does.
bool ComparisonHolds(uint8_t kind, uint8_t r) {
    switch (kind) {
        case ekEqual: return r == kCompareEqual;
        case ekNotEqual: return r != kCompareEqual;
        case ekGreater: return r == kCompareGreater;
        case ekLess: return r == kCompareLess;
        case ekGreaterOrEqual: return r == kCompareEqual || r == kCompareGreater;
        case ekLessOrEqual: return r == kCompareEqual || r == kCompareLess;
        default: RaiseUnknownOperator(30117, kind);
    }
}

TQVXExprNodeComparison::TQVXExprNodeComparison(uint8_t kind, bool caseInsensitive,
                                               bool partialCompare, bool strictNulls,
                                               TQVXExprNodePtr left, TQVXExprNodePtr right)
    : TQVXExprNode(kind, caseInsensitive, partialCompare), StrictNulls(strictNulls) {
    // The order counts: Child(0) is the left operand and Child(1) the right one, and Prepare
    // derives BytesFieldLeft from that position.
    AddChild(std::move(left));
    AddChild(std::move(right));
}

void TQVXExprNodeComparison::Prepare() {
    // The three pointers refer into the child nodes, so they are dropped first; a repeated Prepare
    // then keeps no pair that the present operands no longer form.
    BytesField = nullptr;
    BytesConstant = nullptr;
    BytesSubQuery = nullptr;
    // A wide text constant compared with a one-byte text field is narrowed
    // once here rather than on every row.
    for (int i = 0; i < 2; ++i) {
        // Both positions are tried because the field may stand on either side. Two fields, or two
        // constants, leave BytesField null, and every row then takes the general comparison.
        auto* field = dynamic_cast<TQVXExprNodeField*>(Child(i));
        if (!field) continue;
        if (TQVXExprNodeSubQuery* scalar = AsScalarSubQuery(Child(1 - i))) {
            BytesField = field;
            BytesConstant = nullptr;
            BytesSubQuery = scalar;
            // Remembers the side so that the byte comparison can keep the written operand order:
            // for 5 < ID this is false and the fixed value is the left operand.
            BytesFieldLeft = i == 0;
            continue;
        }
        auto* constant = dynamic_cast<TQVXExprNodeConst*>(Child(1 - i));
        if (!constant) continue;
        BytesField = field;
        BytesConstant = constant;
        BytesSubQuery = nullptr;
        BytesFieldLeft = i == 0;
        const uint8_t type = field->GetDataType();
        // The cast changes the constant node's own value in place, so later evaluations see the
        // narrowed text. A null constant has no text to convert and is left alone.
        if ((type == 1 || type == 2) && !constant->Result.IsNull() &&
            IsWideStringBaseFieldType(constant->Result.BaseType))
            constant->Result.CastTo(bftString);
    }
}

namespace {

template <class T>
uint8_t OrderOf(T a, T b) {
    return a < b ? kCompareLess : (b < a ? kCompareGreater : kCompareEqual);
}

// Two doubles as the values' comparison orders numbers: exactly, NaN first.
uint8_t OrderOfDoubles(double a, double b) {
    // OrderOf alone would call NaN equal to every number, since both of its less-than tests fail.
    // Here NaN equals NaN and comes before any other value, so NaN against 1.0 gives less.
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na && nb ? kCompareEqual : (na ? kCompareLess : kCompareGreater);
    return OrderOf(a, b);
}

// A comparison's result: once the node's value holds a logical of its own
// (from its first evaluation on), only its two bytes are written.
void StoreComparisonResult(TQVXVariant& result, bool holds) {
    // Writing in place requires a buffer that the value owns and that is exactly two bytes long; a
    // borrowed one belongs to someone else. In every other case SetAsBoolean sets the value up.
    if (result.BaseType == bftLogical && result.Data && !result.NotOwned && result.DataSize == 2) {
        le::PutU16(result.Data, holds ? 0xFFFF : 0);
        result.NullFlag = false;
        return;
    }
    result.SetAsBoolean(holds);
}

}  // namespace

// Call only when BytesField is set, since exactly one of the two sources is then present. A null
// pointer means the sub-query has no value for this run yet.
const TQVXVariant* TQVXExprNodeComparison::FixedValue() const {
    return BytesConstant ? &BytesConstant->Result : BytesSubQuery->ValueOfThisRun();
}

// False means that the bytes cannot decide, not that the comparison fails; order is then unset and
// the caller has to compare the values.
bool TQVXExprNodeComparison::CompareStoredBytes(uint8_t& order) const {
    const uint8_t type = BytesField->BaseType();
    if (type != bftInt32 && type != bftDouble) return false;
    int32_t size = 0;
    bool null = false;
    const uint8_t* field = BytesField->StoredBytes(size, null);
    return field && CompareFieldBytes(field, size, null, order);
}

bool TQVXExprNodeComparison::CompareFieldBytes(const uint8_t* field, int32_t size, bool null,
                                               uint8_t& order) const {
    const uint8_t type = BytesField->BaseType();
    if (type != bftInt32 && type != bftDouble) return false;
    const TQVXVariant* fixed = FixedValue();
    if (!fixed) return false;
    const TQVXVariant& constant = *fixed;
    // Bytes are comparable only when both sides have the same base type. An integer field against
    // 2.5 held as a double is therefore left to the general comparison, as is a null constant.
    if (constant.IsNull() || constant.BaseType != type) return false;
    const int32_t need = type == bftInt32 ? 4 : 8;
    if (size < need || !constant.Data || constant.DataSize < need) return false;
    if (null) {
        // The code names the side that is null, so it depends on where the field stands. It is
        // given whatever StrictNulls says; HoldsForOrder applies that setting.
        order = BytesFieldLeft ? kCompareFirstNull : kCompareSecondNull;
        return true;
    }
    // Restores the written order. For 5 < ID with 7 stored, left is 5 and right is 7, the order is
    // less, and ekLess holds.
    const void* left = BytesFieldLeft ? static_cast<const void*>(field) : constant.Data;
    const void* right = BytesFieldLeft ? constant.Data : static_cast<const void*>(field);
    order = type == bftInt32 ? OrderOf(le::GetI32(left), le::GetI32(right))
                             : OrderOfDoubles(le::GetF64(left), le::GetF64(right));
    return true;
}

bool TQVXExprNodeComparison::HoldsForOrder(uint8_t r) const {
    // Without strict nulls, null is a value below all others: null = null holds, and so does null
    // < 5. The byte path relies on this mapping, because it reports plain null codes.
    if (!StrictNulls) {
        if (r == kCompareFirstNull) r = kCompareLess;
        else if (r == kCompareSecondNull) r = kCompareGreater;
        else if (r == kCompareBothNull) r = kCompareEqual;
    }
    return ComparisonHolds(Kind, r);
}

TQVXVariant& TQVXExprNodeComparison::Evaluate() {
    uint8_t r;
    // r has a value only once one of the two paths has succeeded. While a sub-query has no value
    // yet, the general path evaluates it as a child.
    if (!BytesField || !CompareStoredBytes(r)) {
        TQVXVariant& a = Child(0)->Evaluate();
        TQVXVariant& b = Child(1)->Evaluate();
        r = a.Compare(b, StrictNulls, CaseInsensitive, PartialCompare);
    }
    StoreComparisonResult(Result, HoldsForOrder(r));
    return Result;
}

// Tells a caller which field's bytes to pass to HoldsForFieldBytes. The type and null checks match
// those of CompareFieldBytes, so a pair it would refuse for these reasons is turned down here. The
// buffer must be the one the field reads from. fieldNo and size may have been written even when
// the result is false.
bool TQVXExprNodeComparison::ComparedField(const uint8_t* recordBuffer, int32_t& fieldNo,
                                           int32_t& size) const {
    // A constant, or a scalar sub-query that has its value for this run
    // already (a new run's value is not known until it runs: the bytes then
    // cannot tell, and the record is read).
    if (!BytesField || !recordBuffer || BytesField->RecordBuffer() != recordBuffer) return false;
    const uint8_t type = BytesField->BaseType();
    if (type != bftInt32 && type != bftDouble) return false;
    const TQVXVariant* fixed = FixedValue();
    if (!fixed || fixed->IsNull() || fixed->BaseType != type) return false;
    bool null = false;
    if (!BytesField->StoredBytes(size, null)) return false;
    fieldNo = BytesField->FieldNo();
    return fieldNo >= 0;
}

// Gives 1 when the comparison holds, 0 when it does not and -1 when the bytes cannot tell, so the
// result must not be used as a plain truth value. For ID > 10 and a stored 7 the order is less and
// the answer 0.
int32_t TQVXExprNodeComparison::HoldsForFieldBytes(const uint8_t* bytes, int32_t size,
                                                   bool null) const {
    uint8_t r;
    if (!BytesField || !CompareFieldBytes(bytes, size, null, r)) return -1;
    return HoldsForOrder(r) ? 1 : 0;
}

// True only for an equality of two fields that resolve to opposite inputs, in either order. A
// field found in neither input gets side -1, which makes the answer false without an error.
bool TQVXExprNodeComparison::IsJoinCondition(IQVXAlgebraOperator* left,
                                             IQVXAlgebraOperator* right) {
    if (Kind != ekEqual) return false;
    auto* a = dynamic_cast<TQVXExprNodeField*>(Child(0));
    auto* b = dynamic_cast<TQVXExprNodeField*>(Child(1));
    if (!a || !b || !left || !right) return false;
    int32_t column = -1;
    auto sides = [&](TQVXExprNodeField* f, int32_t code, int& side) {
        const int32_t l = left->FindFields(f->TableName(), f->FieldName(), column);
        const int32_t r = right->FindFields(f->TableName(), f->FieldName(), column);
        // More than one match, within one input or across both, leaves the reference undecided and
        // raises. The code tells which operand it was: 10404 for the left, 10405 for the right.
        if (l + r > 1)
            throw EQVXException::CreateFmt(code, "Ambiguous field reference to '%s'",
                                           f->FieldName());
        side = l == 1 ? 0 : (r == 1 ? 1 : -1);
    };
    int sa = -1, sb = -1;
    sides(a, 10404, sa);
    sides(b, 10405, sb);
    return sa >= 0 && sb >= 0 && sa != sb;
}

// ---- Boolean node ----

TQVXVariant& TQVXExprNodeBoolean::SetLogical(bool value) {
    Result.SetAsBoolean(value);
    return Result;
}

// Works on the Result that the positive form has just stored, so it must run after it. A null
// stays null.
TQVXVariant& TQVXExprNodeBoolean::NegateUnlessNull() {
    if (!Result.IsNull()) Result.SetAsBoolean(!LogicalOf(Result));
    return Result;
}

uint8_t TQVXExprNodeBoolean::GetDataType() {
    return 23;  // Boolean
}

TQVXVariant& TQVXExprNodeBoolean::Evaluate() {
    switch (Kind) {
        case ekNot: {
            TQVXVariant& v = Child(0)->Evaluate();
            if (v.IsNull()) {
                SetLogicalNull(Result);
                return Result;
            }
            return SetLogical(!LogicalOf(v));
        }
        case ekAnd: return EvaluateConnective(false);
        case ekOr: return EvaluateConnective(true);
        case ekIn:
        case ekNotIn:
            // The negated kinds run the positive test and then flip it: 5 NOT BETWEEN 1 AND 3
            // first stores false, then true.
            EvaluateIn();
            return Kind == ekNotIn ? NegateUnlessNull() : Result;
        case ekBetween:
        case ekNotBetween:
            EvaluateBetween();
            return Kind == ekNotBetween ? NegateUnlessNull() : Result;
        case ekLike:
        case ekNotLike:
            EvaluateLike();
            return Kind == ekNotLike ? NegateUnlessNull() : Result;
        // The null tests turn a null operand into a definite answer, so their own result is never
        // null.
        case ekIsNull: return SetLogical(Child(0)->Evaluate().IsNull());
        case ekIsNotNull: return SetLogical(!Child(0)->Evaluate().IsNull());
        default: RaiseUnknownOperator(30116, Kind);
    }
}

// AND (deciding value false) and OR (deciding value true): the first
// deciding operand ends the evaluation; a null operand makes the result null
// unless a later one decides.
TQVXVariant& TQVXExprNodeBoolean::EvaluateConnective(bool deciding) {
    bool sawNull = false;
    // Operands run in child order, and those after a deciding one are not evaluated at all, so any
    // error they would raise does not occur. For AND, null then false gives false, while null then
    // true gives null.
    for (auto& c : Children) {
        TQVXVariant& v = c->Evaluate();
        if (v.IsNull())
            sawNull = true;
        else if (LogicalOf(v) == deciding)
            return SetLogical(deciding);
    }
    if (sawNull) {
        SetLogicalNull(Result);
        return Result;
    }
    // Reached when no operand decided and none was null: AND gives true and OR false, also for a
    // node without operands.
    return SetLogical(!deciding);
}

TQVXVariant& TQVXExprNodeBoolean::EvaluateIn() {
    TQVXVariant& value = Child(0)->Evaluate();
    if (value.IsNull()) {
        SetLogicalNull(Result);
        return Result;
    }
    for (int32_t i = 1; i < ChildCount(); ++i) {
        TQVXVariant& item = Child(i)->Evaluate();
        if (item.IsNull()) continue;
        // The first equal item ends the search, so later items are not evaluated.
        if (value.Compare(item, true, true, false) == kCompareEqual) return SetLogical(true);
    }
    return SetLogical(false);
}

TQVXVariant& TQVXExprNodeBoolean::EvaluateBetween() {
    TQVXVariant& value = Child(0)->Evaluate();
    TQVXVariant& low = Child(1)->Evaluate();
    TQVXVariant& high = Child(2)->Evaluate();
    if (value.IsNull() || low.IsNull() || high.IsNull()) {
        SetLogicalNull(Result);
        return Result;
    }
    // Both bounds are inclusive: 3 BETWEEN 3 AND 5 orders as equal, then less, and holds. Bounds
    // are not swapped, so 5 BETWEEN 9 AND 1 already fails at the low bound.
    const uint8_t lo = value.Compare(low, true, true, false);
    if (lo != kCompareEqual && lo != kCompareGreater) return SetLogical(false);
    const uint8_t hi = value.Compare(high, true, true, false);
    return SetLogical(hi == kCompareEqual || hi == kCompareLess);
}

TQVXVariant& TQVXExprNodeBoolean::EvaluateLike() {
    TQVXVariant& value = Child(0)->Evaluate();
    TQVXVariant& pattern = Child(1)->Evaluate();
    if (value.IsNull() || pattern.IsNull()) {
        SetLogicalNull(Result);
        return Result;
    }
    // The common type of both operands selects wide or one-byte matching. Nulls have returned
    // before this point, so a null operand never raises the type error.
    const uint8_t common = GetCommonBaseType(value.BaseType, pattern.BaseType);
    if (!IsTextBaseFieldType(common))
        throw EQVXException::CreateFmt(30120, "Not string argument in function '%s'", "LIKE");
    bool match;
    if (IsWideTextBaseFieldType(common)) {
        match = WideMatchLikePattern(value.IsWideString() ? RawWideText(value.Data, value.DataSize)
                                                          : value.GetAsWideString(),
                                     pattern.IsWideString()
                                         ? RawWideText(pattern.Data, pattern.DataSize)
                                         : pattern.GetAsWideString(),
                                     CaseInsensitive);
    } else if (value.BaseType != bftString && value.BaseType != bftFixedChar) {
        // A value stored as neither of the two one-byte string types is converted to text first.
        match = MatchLikePattern(value.GetAsString(), pattern.GetAsString(), CaseInsensitive);
    } else {
        // A one-byte text operand is matched in place, up to its terminator.
        const auto* text = static_cast<const char*>(value.Data);
        // The length is capped at DataSize, so text that fills its buffer without a terminator is
        // not read past the end. Ten bytes holding abc and a terminator give a view of three
        // characters. The view points into the child's value and copies nothing.
        const std::string_view v(text, strnlen(text, static_cast<size_t>(value.DataSize)));
        if (pattern.BaseType == bftString || pattern.BaseType == bftFixedChar) {
            const auto* p = static_cast<const char*>(pattern.Data);
            match = MatchLikePattern(v, std::string_view(p, strnlen(p, pattern.DataSize)),
                                     CaseInsensitive);
        } else {
            match = MatchLikePattern(v, pattern.GetAsString(), CaseInsensitive);
        }
    }
    return SetLogical(match);
}

}  // namespace qvx
