// Sub-query nodes: a nested SELECT run through the registered query services
// as a scalar value, an IN membership test or an EXISTS test. Each runs its
// statement at most once per execution of the statement it belongs to, so a
// sub-query sees no values of the outer row. A prepared statement run again
// (the parameter list's run number moved) prepares and runs it again with
// the parameters' values of that run.
//
// The parameters the nested text names are reported as parameter nodes of
// the expression, so that the operator nodes holding it run again with new
// values instead of keeping the first run's rows.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/expr_node.h"
#include "engine/foundation/sql_lexer.h"

namespace qvx {

class TQVXExpression;

// What a sub-query node needs to prepare its statement again.
struct TQVXSubQuerySource {
    std::string SQL;
    std::string DatabaseName;
    std::string SessionName;
    bool InMemory = false;
    const TQVXSQLParams* Params = nullptr;  // the statement's; may be nil
    std::vector<std::string> ParamNames;    // named in SQL
};

class TQVXExprNodeSubQuery : public TQVXExprNode {
  public:
    TQVXExprNodeSubQuery(std::unique_ptr<IQVXSubQuery> query, bool negated,
                         TQVXSubQuerySource source);
    ~TQVXExprNodeSubQuery() override;
    TQVXVariant& Evaluate() override;
    void GetParamNodes(std::vector<TQVXExprNodeConst*>& list) override;
    // Runs the statement for this run (once). An error is kept and raised by
    // the first evaluation that needs the value, as a run on demand would.
    void RunSubQueriesAhead() override;
    // The scalar value of this run once evaluated in it (Evaluate runs the
    // statement); nullptr before. It stays constant for the rest of the run,
    // so the index search may take it as a bound like a constant.
    const TQVXVariant* ValueOfThisRun() const;

  protected:
    template <class Body>
    TQVXVariant& RunOnce(Body body);
    // A new execution of the statement, or a query lost to an error: the
    // statement is prepared again and the node is not evaluated yet.
    void PrepareForThisRun();
    // Raises the error of a run ahead in this run, if any.
    void RaiseErrorOfRunAhead();
    // Runs the statement ahead: scalar and EXISTS take their value, IN opens.
    virtual void RunAhead() { Evaluate(); }

    std::exception_ptr aheadError_;

    std::unique_ptr<IQVXSubQuery> query_;
    bool negated_;
    bool evaluated_ = false;
    TQVXSubQuerySource source_;
    uint64_t run_ = 0;
    std::vector<std::unique_ptr<TQVXExprNodeConst>> paramNodes_;
};

class TQVXExprNodeSubQueryIN : public TQVXExprNodeSubQuery {
  public:
    using TQVXExprNodeSubQuery::TQVXExprNodeSubQuery;
    TQVXVariant& Evaluate() override;

  protected:
    void RunAhead() override;
};

class TQVXExprNodeSubQueryExists : public TQVXExprNodeSubQuery {
  public:
    using TQVXExprNodeSubQuery::TQVXExprNodeSubQuery;
    TQVXVariant& Evaluate() override;
};

// The node when it is a scalar sub-query (not IN or EXISTS), else nullptr.
TQVXExprNodeSubQuery* AsScalarSubQuery(TQVXExprNode* node);

// The statement text of a "(" SELECT ... ")" starting at the current token,
// rebuilt from its tokens; on success the lexer stands after the closing
// parenthesis. False (position unchanged) when the tokens are no sub-query or
// the command ends inside it.
// Quoted strings are written with their quotes doubled again, as the lexer
// undoubled them. paramNames (when given) receives the parameters named.
bool ReadSubQueryText(TQVXLexer& lexer, std::string& sql,
                      std::vector<std::string>* paramNames = nullptr);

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
