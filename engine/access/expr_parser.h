// The recursive-descent parser of the expression grammar, with backtracking
// over the lexer's tokens of one command: every alternative remembers the
// token position and, when it fails, frees what it built and goes back. An
// alternative fails quietly until it has recognised its own leading keyword;
// after that a malformed remainder raises at once (CAST and sub-queries
// excepted).
//
// Every nested part of the grammar is entered through one of the four
// productions SearchCondition, ValueExpression, Arithmetic and
// StringExpression; each takes a nesting level while it runs, and the
// term-operator chain takes one more per step (expr_nesting.h), so that a
// text nested too deeply is refused before the stack runs out. A chain of
// ORs, like one of ANDs, is a single node over its operands and takes no
// level for its length.
#pragma once

#include <string_view>

#include "engine/access/expr_node.h"
#include "engine/foundation/sql_lexer.h"

namespace qvx {

class TQVXExpression;

class TQVXExprParser {
  public:
    // Reads from the lexer's current token.
    TQVXExprParser(TQVXExpression& expression, TQVXLexer& lexer);

    // A search condition; raises 30066 when none starts here.
    TQVXExprNodePtr SearchCondition();
    // A value expression; nullptr when none starts here.
    TQVXExprNodePtr ValueExpression();

    const TToken& Current() const { return tok_; }

  private:
    // Boolean grammar.
    TQVXExprNodePtr Conjunction();
    TQVXExprNodePtr Negation();
    TQVXExprNodePtr IsTest();
    TQVXExprNodePtr Operand();
    TQVXExprNodePtr Predicate();
    TQVXExprNodePtr PredicateAfterValue(TQVXExprNodePtr value);
    TQVXExprNodePtr ComparisonOperand();
    TQVXExprNodePtr LogicalConstant();
    TQVXExprNodePtr InList(TQVXExprNodePtr value, bool negated);

    // Value grammar.
    TQVXExprNodePtr Arithmetic();
    TQVXExprNodePtr Term();
    TQVXExprNodePtr Unary();
    TQVXExprNodePtr Primary();
    TQVXExprNodePtr BasicPrimary();
    TQVXExprNodePtr StringExpression();
    TQVXExprNodePtr StringPrimary();
    TQVXExprNodePtr DateTimeExpression();
    TQVXExprNodePtr FieldReference();
    TQVXExprNodePtr ParameterConstant();

    // Calls.
    TQVXExprNodePtr Aggregate(uint8_t kind);
    TQVXExprNodePtr MathFunction(uint8_t kind);
    TQVXExprNodePtr Cast();
    TQVXExprNodePtr PosCall();
    TQVXExprNodePtr LengthCall();
    TQVXExprNodePtr LastAutoIncCall();
    TQVXExprNodePtr IsNullCall();
    TQVXExprNodePtr TrimCaseCall(uint8_t kind);
    TQVXExprNodePtr SubstringCall();
    TQVXExprNodePtr ToStringCall();
    TQVXExprNodePtr ToDateCall();
    TQVXExprNodePtr DatePartCall();
    TQVXExprNodePtr ToBlobCall();

    // A primary the arithmetic production refused (a constant that is no
    // number): the string production reads the same tokens next and takes it
    // from here instead of parsing them again, which at every level of
    // nested parentheses would double the work.
    void Park(int32_t start, TQVXExprNodePtr node);
    TQVXExprNodePtr TakeParked();

    // Tokens.
    void Next();
    int32_t Mark() const;
    void Restore(int32_t mark);
    bool IsWord(int index) const;
    bool IsSymbol(std::string_view text) const;
    bool IsLeftParenthesis() const { return tok_.TokenType == tktLeftParenthesis; }
    bool IsRightParenthesis() const { return tok_.TokenType == tktRightParenthesis; }
    bool IsComma() const { return tok_.TokenType == tktComma; }
    uint8_t ComparisonKind() const;
    uint8_t TermOperatorKind() const;

    // Errors naming the current token.
    [[noreturn]] void RaiseTokenExpected(int32_t code, std::string_view expected) const;
    [[noreturn]] void RaiseArgumentExpected(int32_t code, std::string_view function) const;
    [[noreturn]] void RaiseFound(int32_t code, std::string_view messageTemplate) const;
    [[noreturn]] void RaiseBooleanExpected() const;

    TQVXExpression& e_;
    TQVXLexer& lx_;
    TToken tok_;
    // The parked primary with the token positions it starts and ends at.
    TQVXExprNodePtr parked_;
    int32_t parkedStart_ = -1;
    int32_t parkedEnd_ = -1;
};

}  // namespace qvx
