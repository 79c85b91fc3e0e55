#include "engine/access/expr_parser_support.h"

#include "engine/access/expr_arithmetic.h"
#include "engine/access/expr_logic.h"
#include "engine/access/expr_string_functions.h"
#include "engine/foundation/constants.h"

namespace qvx {

const TQVXGrammarWords& W() {
    static const TQVXGrammarWords words;
    return words;
}

TQVXExprNodePtr MakeUnary(uint8_t kind, TQVXExprNodePtr operand) {
    TQVXExprNodePtr node;
    if (kind == ekNot || kind == ekIsNull || kind == ekIsNotNull)
        node = std::make_unique<TQVXExprNodeBoolean>(kind);
    else
        node = std::make_unique<TQVXExprNodeArithmetic>(kind);
    node->AddChild(std::move(operand));
    return node;
}

TQVXExprNodePtr Binary(TQVXExprNodePtr node, TQVXExprNodePtr a, TQVXExprNodePtr b) {
    node->AddChild(std::move(a));
    node->AddChild(std::move(b));
    return node;
}

TQVXExprNodePtr MakeStringFunction(uint8_t kind, TQVXExprNodePtr operand) {
    auto node = std::make_unique<TQVXExprNodeStringFunction>(kind);
    node->AddChild(std::move(operand));
    return node;
}

}  // namespace qvx
