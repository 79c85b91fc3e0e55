/*
 * Folds the rows of one group into a single value. Accumulate evaluates the argument child and
 * folds it into Result (SUM, MIN, MAX), into sum_ and total_ (AVG) or into total_ alone (both
 * counts). Evaluate hands out Result, computing it first for AVG and the counts. With DISTINCT, a
 * sorted set kept for the group decides whether a value is new. ResetAggregates must run between
 * groups, since nothing else empties this state.
 */
#include "engine/access/expr_aggregates.h"

#include <algorithm>

#include "engine/foundation/exception.h"
#include "engine/foundation/variant_convert.h"

namespace qvx {

bool TQVXSeenValues::Insert(const TQVXVariant& value) {
    auto less = [](const std::unique_ptr<TQVXVariant>& a, const TQVXVariant* b) {
        return a->Compare(*b, false, false, false) == kCompareLess;
    };
    // The search yields the first kept value not less than the new one, so a duplicate can only
    // stand there: with 1, 3, 5 kept, 3 lands on 3 and is refused, while 4 lands on 5 and goes in
    // before it.
    auto at = std::lower_bound(values_.begin(), values_.end(), &value, less);
    if (at != values_.end() && (*at)->Compare(value, false, false, false) == kCompareEqual)
        return false;
    auto copy = std::make_unique<TQVXVariant>();
    copy->Assign(value, true);
    values_.insert(at, std::move(copy));
    return true;
}

TQVXExprNodeAggregated::TQVXExprNodeAggregated(uint8_t kind, bool distinct)
    : TQVXExprNode(kind), distinct_(distinct) {}

uint8_t TQVXExprNodeAggregated::ArgumentBaseType() {
    // 0 stands for a type not asked for yet, so the child is normally asked once and not on every
    // null row.
    if (argumentBase_ == 0 && ChildCount() > 0)
        argumentBase_ = AdvancedToBaseFieldType(Child(0)->GetDataType());
    return argumentBase_;
}

void TQVXExprNodeAggregated::ResetAggregates() {
    total_ = 0;
    Result.Clear(0);
    sum_.Clear(0);
    if (distinct_) {
        if (ChildCount() == 0)
            throw EQVXException(11338, "Error - no children in expression node");
        seen_ = std::make_unique<TQVXSeenValues>();
    }
    TQVXExprNode::ResetAggregates();
}

// Integer sums run in 64 bits from the first value on.
void TQVXExprNodeAggregated::AddTo(TQVXVariant& sum, const TQVXVariant& value) {
    if (sum.IsNull() && value.IsInteger()) sum.SetAsLargeInt(0);
    sum.Add(value);
}

void TQVXExprNodeAggregated::Accumulate(int32_t rowCount) {
    // COUNT(*) looks at no value, so it returns before the check for a child.
    if (Kind == ekCountAll) {
        total_ += rowCount;
        return;
    }
    if (ChildCount() == 0) throw EQVXException(11338, "Error - no children in expression node");
    TQVXVariant& value = Child(0)->Evaluate();
    const bool null = value.IsNull();
    bool isNew = true;
    if (distinct_ && !null) {
        if (!seen_) seen_ = std::make_unique<TQVXSeenValues>();
        isNew = seen_->Insert(value);
    }
    switch (Kind) {
        case ekSum:
            if (!null && !value.IsNumeric())
                throw EQVXException::CreateFmt(30132, "Not numeric argument in numeric operator '%s'",
                                               "SUM");
            // A null adds nothing but turns a still empty sum into 0 of the argument's kind: a
            // group of nulls alone sums to 0, a group without rows stays null.
            if (null) {
                if (Result.IsNull()) {
                    if (IsIntegerBaseFieldType(ArgumentBaseType()))
                        Result.SetAsLargeInt(0);
                    else
                        Result.SetAsExtended(0);
                }
            } else if (isNew) {
                AddTo(Result, value);
            }
            return;
        case ekAvg:
            if (!null && !value.IsNumeric())
                throw EQVXException::CreateFmt(30133, "Not numeric argument in numeric operator '%s'",
                                               "AVG");
            if (!null && isNew) {
                AddTo(sum_, value);
                total_ += rowCount;
            }
            return;
        case ekMin:
        case ekMax:
            if (null) return;
            // The first value that is not null starts the result; later a tie keeps the earlier
            // one. DISTINCT plays no part, as a repeated value cannot change a minimum or maximum.
            if (Result.IsNull()) {
                Result.Assign(value, true);
            } else {
                const uint8_t r = value.Compare(Result, true, true, false);
                if (r == (Kind == ekMin ? kCompareLess : kCompareGreater)) Result.Assign(value, true);
            }
            return;
        case ekCount:
            if (!null && isNew) total_ += rowCount;
            return;
        default: RaiseUnknownOperator(30134, Kind);
    }
}

TQVXVariant& TQVXExprNodeAggregated::Evaluate() {
    switch (Kind) {
        case ekSum:
        case ekMin:
        case ekMax: return Result;
        case ekCount:
        case ekCountAll: Result.SetAsInteger(total_); return Result;
        case ekAvg: {
            // Without a single value that is not null the average is a null typed as double, which
            // also keeps the division from meeting a count of 0.
            if (total_ == 0 || sum_.IsNull()) {
                Result.Clear(bftDouble);
                return Result;
            }
            // The division works on a copy, so sum_ stays whole and a second Evaluate gives the
            // same average.
            Result.Assign(sum_, true);
            TQVXVariant count;
            count.SetAsInteger(total_);
            Result.Divide(count);
            return Result;
        }
        default: RaiseUnknownOperator(30134, Kind);
    }
}

uint8_t TQVXExprNodeAggregated::GetDataType() {
    switch (Kind) {
        case ekSum: {
            const uint8_t t = Child(0)->GetDataType();
            return (t == 20 || t == 21 || t == 22 || t == 24) ? t : 8;
        }
        case ekAvg: return 21;
        case ekMin:
        case ekMax: return Child(0)->GetDataType();
        case ekCount:
        case ekCountAll: return 7;
        default: RaiseUnknownOperator(30134, Kind);
    }
}

}  // namespace qvx
