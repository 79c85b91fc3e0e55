// Comparison and boolean nodes. Conditions use three-valued logic (AND, OR,
// NOT, IN, BETWEEN and LIKE give null when undecided); comparisons never give
// null: with StrictNulls a null operand makes =, <, >, <=, >= false and <>
// true, without it null equals null and sorts below every value.
#pragma once

#include "engine/access/expr_node.h"

namespace qvx {

class TQVXExprNodeSubQuery;

class TQVXExprNodeComparison : public TQVXExprNode {
  public:
    TQVXExprNodeComparison(uint8_t kind, bool caseInsensitive, bool partialCompare,
                           bool strictNulls, TQVXExprNodePtr left, TQVXExprNodePtr right);
    void Prepare() override;
    TQVXVariant& Evaluate() override;
    bool IsJoinCondition(IQVXAlgebraOperator* left, IQVXAlgebraOperator* right) override;

    // A field read from recordBuffer compared with a constant, or with a
    // scalar sub-query's value of this run, that its stored bytes compare
    // with (see CompareStoredBytes): its number and size.
    bool ComparedField(const uint8_t* recordBuffer, int32_t& fieldNo, int32_t& size) const;
    // Evaluate's answer for the field's value given as its bytes: 1 or 0;
    // -1 when the bytes cannot decide it.
    int32_t HoldsForFieldBytes(const uint8_t* bytes, int32_t size, bool null) const;

    bool StrictNulls;

  private:
    // A field read from a record buffer against a constant or a scalar
    // sub-query (Prepare pairs them): while the other side holds a value of
    // the field's own type, Int32 or Double (a sub-query once it has its
    // value for this run), the stored bytes are compared as the values would
    // compare, with no value copied. False where the values must be
    // compared instead.
    bool CompareStoredBytes(uint8_t& order) const;
    // CompareStoredBytes for the field's value given as `field` (`size`
    // bytes) or null.
    bool CompareFieldBytes(const uint8_t* field, int32_t size, bool null, uint8_t& order) const;
    // Whether the comparison holds for the order of its two sides.
    bool HoldsForOrder(uint8_t order) const;
    // The other side's value where it is known without evaluating it.
    const TQVXVariant* FixedValue() const;
    TQVXExprNodeField* BytesField = nullptr;
    TQVXExprNodeConst* BytesConstant = nullptr;
    TQVXExprNodeSubQuery* BytesSubQuery = nullptr;
    bool BytesFieldLeft = true;
};

class TQVXExprNodeBoolean : public TQVXExprNode {
  public:
    explicit TQVXExprNodeBoolean(uint8_t kind, bool caseInsensitive = true,
                                 bool partialCompare = false)
        : TQVXExprNode(kind, caseInsensitive, partialCompare) {}
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override;

  private:
    TQVXVariant& EvaluateConnective(bool deciding);
    TQVXVariant& EvaluateIn();
    TQVXVariant& EvaluateBetween();
    TQVXVariant& EvaluateLike();
    TQVXVariant& SetLogical(bool value);
    TQVXVariant& NegateUnlessNull();
};

// A non-null value read as a logical; a logical value is read in place.
inline bool LogicalOf(const TQVXVariant& v) {
    if (v.BaseType == bftLogical && v.DataSize >= 2)
        return (static_cast<const uint8_t*>(v.Data)[0] | static_cast<const uint8_t*>(v.Data)[1]) != 0;
    return v.GetAsBoolean();
}

// Answers of a comparison kind for a compare result code (0 equal, 1 less,
// 2 greater, 3-5 a null operand with raw null codes).
bool ComparisonHolds(uint8_t kind, uint8_t compareResult);

}  // namespace qvx
