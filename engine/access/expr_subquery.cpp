#include "engine/access/expr_subquery.h"

#include <typeinfo>

#include "engine/access/expr_expression.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/sql_params.h"
#include "engine/foundation/types.h"

namespace qvx {

// ---- Life ----

TQVXExprNodeSubQuery::TQVXExprNodeSubQuery(std::unique_ptr<IQVXSubQuery> query, bool negated,
                                           TQVXSubQuerySource source)
    : TQVXExprNode(ekValue), query_(std::move(query)), negated_(negated), source_(std::move(source)) {
    if (source_.Params != nullptr) run_ = source_.Params->RunNumber();
    for (const std::string& name : source_.ParamNames) {
        auto node = std::make_unique<TQVXExprNodeConst>();
        node->IsParameter = true;
        node->ParamName = name;
        node->ParamNameHash = GetNameHash(name);
        if (source_.Params != nullptr)
            if (const TQVXSQLParam* param = source_.Params->FindParam(name))
                node->SetValue(*param);
        paramNodes_.push_back(std::move(node));
    }
}

TQVXExprNodeSubQuery::~TQVXExprNodeSubQuery() = default;

void TQVXExprNodeSubQuery::GetParamNodes(std::vector<TQVXExprNodeConst*>& list) {
    for (const auto& node : paramNodes_) list.push_back(node.get());
    TQVXExprNode::GetParamNodes(list);
}

void TQVXExprNodeSubQuery::RunSubQueriesAhead() {
    TQVXExprNode::RunSubQueriesAhead();
    const bool newRun = source_.Params != nullptr && source_.Params->RunNumber() != run_;
    if (!newRun && (aheadError_ || evaluated_)) return;
    try {
        RunAhead();
    } catch (...) {
        aheadError_ = std::current_exception();
    }
}

void TQVXExprNodeSubQuery::RaiseErrorOfRunAhead() {
    if (!aheadError_) return;
    if (source_.Params != nullptr && source_.Params->RunNumber() != run_) {
        aheadError_ = nullptr;
        return;
    }
    std::rethrow_exception(aheadError_);
}

const TQVXVariant* TQVXExprNodeSubQuery::ValueOfThisRun() const {
    if (!evaluated_) return nullptr;
    if (source_.Params != nullptr && source_.Params->RunNumber() != run_) return nullptr;
    return &Result;
}

TQVXExprNodeSubQuery* AsScalarSubQuery(TQVXExprNode* node) {
    if (node == nullptr || typeid(*node) != typeid(TQVXExprNodeSubQuery)) return nullptr;
    return static_cast<TQVXExprNodeSubQuery*>(node);
}

void TQVXExprNodeSubQuery::PrepareForThisRun() {
    const bool newRun = source_.Params != nullptr && source_.Params->RunNumber() != run_;
    // Scalar and EXISTS free their query once evaluated: only a new run or
    // a failed evaluation prepares again.
    if (!newRun && (query_ || evaluated_)) return;
    aheadError_ = nullptr;
    if (source_.Params != nullptr) run_ = source_.Params->RunNumber();
    query_.reset();
    evaluated_ = false;
    IQVXExpressionQueryServices* services = GetExpressionQueryServices();
    if (!services) throw EQVXException(11393, "Error - operation is not supported");
    query_ = services->PrepareSubQuery(source_.SQL, source_.DatabaseName, source_.SessionName,
                                       source_.InMemory, source_.Params);
}

// ---- Evaluation ----

// Runs the statement once: the query is freed afterwards, also when the
// body raises; later evaluations return the kept result.
template <class Body>
TQVXVariant& TQVXExprNodeSubQuery::RunOnce(Body body) {
    PrepareForThisRun();
    if (evaluated_) return Result;
    try {
        query_->Open();
        body();
        query_->Close();
    } catch (...) {
        query_.reset();
        throw;
    }
    query_.reset();
    evaluated_ = true;
    return Result;
}

TQVXVariant& TQVXExprNodeSubQuery::Evaluate() {
    RaiseErrorOfRunAhead();
    return RunOnce([this] {
        if (!query_->HasRows()) throw EQVXException(10848, "Subquery returns no rows");
        if (query_->HasMoreThanOneRow())
            throw EQVXException(10849, "Subquery returns multiple rows");
        query_->GetFirstFieldValue(Result);
    });
}

TQVXVariant& TQVXExprNodeSubQueryIN::Evaluate() {
    if (ChildCount() == 0 || !Child(0))
        throw EQVXException(10850, "Error parsing subquery with IN - no argumnet passed");
    RaiseErrorOfRunAhead();
    PrepareForThisRun();
    try {
        if (!evaluated_) {
            query_->Open();
            evaluated_ = true;
        }
        const bool found = query_->LocateFirstField(Child(0)->Evaluate());
        Result.SetAsBoolean(negated_ ? !found : found);
    } catch (...) {
        // The next evaluation prepares the statement again.
        query_.reset();
        evaluated_ = false;
        throw;
    }
    return Result;
}

void TQVXExprNodeSubQueryIN::RunAhead() {
    PrepareForThisRun();
    if (evaluated_) return;
    try {
        query_->Open();
        evaluated_ = true;
    } catch (...) {
        query_.reset();
        throw;
    }
}

TQVXVariant& TQVXExprNodeSubQueryExists::Evaluate() {
    RaiseErrorOfRunAhead();
    return RunOnce([this] {
        const bool rows = query_->HasRows();
        Result.SetAsBoolean(negated_ ? !rows : rows);
    });
}

// ---- Parsing ----

bool ReadSubQueryText(TQVXLexer& lexer, std::string& sql, std::vector<std::string>* paramNames) {
    const int32_t start = lexer.GetTokenIndex();
    TToken token, ahead;
    lexer.GetCurrentToken(token);
    lexer.LookAhead(ahead);
    if (token.TokenType != tktLeftParenthesis ||
        !TQVXLexer::TokenIsReservedWord(ahead, FindSQLReservedWord("SELECT")))
        return false;
    sql.clear();
    if (paramNames != nullptr) paramNames->clear();
    int depth = 1;
    bool afterDot = false;
    for (;;) {
        if (!lexer.GetNextToken(token)) {
            lexer.GotoToken(start, token);
            return false;
        }
        if (token.TokenType == tktLeftParenthesis) ++depth;
        if (token.TokenType == tktRightParenthesis && --depth == 0) {
            lexer.GetNextToken(token);
            return true;
        }
        std::string text;
        switch (token.TokenType) {
            case tktBracketedString: text = "[" + token.Text + "]"; break;
            case tktBackQuotedString: text = "`" + token.Text + "`"; break;
            case tktQuotedString: {
                text = "'";
                for (char c : token.Text) {
                    text += c;
                    if (c == '\'') text += '\'';
                }
                text += "'";
                break;
            }
            case tktParameter:
                text = ":" + token.Text;
                if (paramNames != nullptr) paramNames->push_back(token.Text);
                break;
            default: text = token.Text; break;
        }
        const bool dot = token.TokenType == tktDot;
        if (!sql.empty() && !afterDot && !dot) sql += ' ';
        sql += text;
        afterDot = dot;
    }
}

namespace {

std::unique_ptr<IQVXSubQuery> Prepare(TQVXExpression& e, TQVXLexer& lexer, TToken& token,
                                      TQVXSubQuerySource& source) {
    IQVXExpressionQueryServices* services = GetExpressionQueryServices();
    if (!services) return nullptr;
    if (!ReadSubQueryText(lexer, source.SQL, &source.ParamNames)) return nullptr;
    lexer.GetCurrentToken(token);
    source.DatabaseName = e.DatabaseName;
    source.SessionName = e.SessionName;
    source.InMemory = e.InMemory;
    source.Params = e.Params;
    return services->PrepareSubQuery(source.SQL, e.DatabaseName, e.SessionName, e.InMemory,
                                     e.Params);
}

}  // namespace

TQVXExprNodePtr TryParseScalarSubQuery(TQVXExpression& e, TQVXLexer& lexer, TToken& token) {
    TQVXSubQuerySource source;
    std::unique_ptr<IQVXSubQuery> query = Prepare(e, lexer, token, source);
    if (!query) return nullptr;
    return std::make_unique<TQVXExprNodeSubQuery>(std::move(query), false, std::move(source));
}

TQVXExprNodePtr TryParseInSubQuery(TQVXExpression& e, TQVXLexer& lexer, TToken& token,
                                   TQVXExprNodePtr& operand, bool negated) {
    TQVXSubQuerySource source;
    std::unique_ptr<IQVXSubQuery> query = Prepare(e, lexer, token, source);
    if (!query) return nullptr;
    auto node =
        std::make_unique<TQVXExprNodeSubQueryIN>(std::move(query), negated, std::move(source));
    node->AddChild(std::move(operand));
    return node;
}

TQVXExprNodePtr TryParseExistsSubQuery(TQVXExpression& e, TQVXLexer& lexer, TToken& token) {
    const int32_t start = lexer.GetTokenIndex();
    bool negated = false;
    if (TQVXLexer::TokenIsReservedWord(token, FindSQLReservedWord("NOT"))) {
        negated = true;
        lexer.GetNextToken(token);
    }
    if (!TQVXLexer::TokenIsReservedWord(token, FindSQLReservedWord("EXISTS"))) {
        lexer.GotoToken(start, token);
        return nullptr;
    }
    lexer.GetNextToken(token);
    TQVXSubQuerySource source;
    std::unique_ptr<IQVXSubQuery> query = Prepare(e, lexer, token, source);
    if (!query) {
        lexer.GotoToken(start, token);
        return nullptr;
    }
    return std::make_unique<TQVXExprNodeSubQueryExists>(std::move(query), negated,
                                                         std::move(source));
}

}  // namespace qvx
