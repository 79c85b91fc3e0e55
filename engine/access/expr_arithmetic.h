// Arithmetic and bit operators and the mathematical functions. The result
// starts as the first operand's value and is combined in place with the
// others by the typed value's operations, which decide null handling and
// type promotion.
#pragma once

#include "engine/access/expr_node.h"

namespace qvx {

class TQVXExprNodeArithmetic : public TQVXExprNode {
  public:
    explicit TQVXExprNodeArithmetic(uint8_t kind) : TQVXExprNode(kind) {}
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override;
    int32_t GetDataSize() override;

  private:
    TQVXVariant second_;  // a copy of a second operand the operation may change
};

}  // namespace qvx
