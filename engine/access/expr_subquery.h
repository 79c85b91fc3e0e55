// Sub-query nodes: a nested SELECT run through the registered query services
// as a scalar value, an IN membership test or an EXISTS test. Each runs its
// statement at most once, so a sub-query sees no values of the outer row.
#pragma once

#include <memory>
#include <string>

#include "engine/access/expr_node.h"
#include "engine/foundation/sql_lexer.h"

namespace qvx {

class TQVXExpression;

class TQVXExprNodeSubQuery : public TQVXExprNode {
  public:
    TQVXExprNodeSubQuery(std::unique_ptr<IQVXSubQuery> query, bool negated)
        : TQVXExprNode(ekValue), query_(std::move(query)), negated_(negated) {}
    TQVXVariant& Evaluate() override;

  protected:
    template <class Body>
    TQVXVariant& RunOnce(Body body);

    std::unique_ptr<IQVXSubQuery> query_;
    bool negated_;
    bool evaluated_ = false;
};

class TQVXExprNodeSubQueryIN : public TQVXExprNodeSubQuery {
  public:
    using TQVXExprNodeSubQuery::TQVXExprNodeSubQuery;
    TQVXVariant& Evaluate() override;
};

class TQVXExprNodeSubQueryExists : public TQVXExprNodeSubQuery {
  public:
    using TQVXExprNodeSubQuery::TQVXExprNodeSubQuery;
    TQVXVariant& Evaluate() override;
};

// The statement text of a "(" SELECT ... ")" starting at the current token,
// rebuilt from its tokens; on success the lexer stands after the closing
// parenthesis. False (position unchanged) when the tokens are no sub-query or
// the command ends inside it.
bool ReadSubQueryText(TQVXLexer& lexer, std::string& sql);

// The parser's sub-query alternatives: nullptr, with the lexer where it was,
// when no sub-query starts at the current token or no query services are
// registered. `token` is the parser's current token, kept in step.
TQVXExprNodePtr TryParseScalarSubQuery(TQVXExpression& expression, TQVXLexer& lexer,
                                       TToken& token);
TQVXExprNodePtr TryParseInSubQuery(TQVXExpression& expression, TQVXLexer& lexer, TToken& token,
                                   TQVXExprNodePtr& operand, bool negated);
// [NOT] EXISTS sub-query.
TQVXExprNodePtr TryParseExistsSubQuery(TQVXExpression& expression, TQVXLexer& lexer,
                                       TToken& token);

}  // namespace qvx
