// Arithmetic and bit operators and the mathematical functions. The result
// starts as the first operand's value and is combined in place with the
// others by the typed value's operations, which decide null handling and
// type promotion.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/access/expr_node.h"

namespace qvx {

// A constant operand converted to the numeric type it meets the running value
// in, kept from one evaluation to the next: `F + 1` over a Double column
// converts the integer 1 once, not on every row. The kept copy serves only
// while the operand's type and bytes and the running value's type are those
// it was made from, so a parameter given a new value is converted again.
class TQVXConvertedOperand {
  public:
    // The operand to combine `running` with: the kept conversion where one
    // applies, else `operand` itself (which then meets `running` as before,
    // with the same errors). A returned kept copy stays valid until the next call.
    const TQVXVariant& For(const TQVXVariant& running, const TQVXVariant& operand);

  private:
    static constexpr int32_t kMaxBytes = 16;
    bool valid_ = false;
    uint8_t runningType_ = 0;
    uint8_t sourceType_ = 0;
    int32_t sourceSize_ = 0;
    uint8_t sourceBytes_[kMaxBytes] = {};
    TQVXVariant converted_;
};

class TQVXExprNodeArithmetic : public TQVXExprNode {
  public:
    explicit TQVXExprNodeArithmetic(uint8_t kind) : TQVXExprNode(kind) {}
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override;
    int32_t GetDataSize() override;

  private:
    // Child i's value to combine the result with: a constant child's value
    // converted once (see TQVXConvertedOperand), any other child's as it is.
    const TQVXVariant& Operand(int32_t i);

    TQVXVariant second_;  // a copy of a second operand the operation may change
    // Per child: whether it is a constant, decided once for the child it was
    // decided for, and its kept conversion.
    struct ConstantChild {
        const TQVXExprNode* Node = nullptr;
        bool IsConstant = false;
        TQVXConvertedOperand Converted;
    };
    std::vector<std::unique_ptr<ConstantChild>> constants_;
};

}  // namespace qvx
