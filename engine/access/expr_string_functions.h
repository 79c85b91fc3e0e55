// Concatenation and the string functions. The text form of a value is the
// value itself when it is text, else the value converted to an ANSI string.
#pragma once

#include "engine/access/expr_node.h"

namespace qvx {

class TQVXExprNodeStringFunction : public TQVXExprNode {
  public:
    explicit TQVXExprNodeStringFunction(uint8_t kind) : TQVXExprNode(kind) {}
    TQVXVariant& Evaluate() override;
    uint8_t GetDataType() override;
    int32_t GetDataSize() override;

  private:
    void EvaluateConcat();
    void EvaluatePos();
    void EvaluateSubstring();
};

}  // namespace qvx
