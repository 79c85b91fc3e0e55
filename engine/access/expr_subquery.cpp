#include "engine/access/expr_subquery.h"

#include "engine/access/expr_expression.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"

namespace qvx {

// ---- Evaluation ----

// Runs the statement once: the query is freed afterwards, also when the
// body raises; later evaluations return the kept result.
template <class Body>
TQVXVariant& TQVXExprNodeSubQuery::RunOnce(Body body) {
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
    try {
        if (!evaluated_) {
            query_->Open();
            evaluated_ = true;
        }
        const bool found = query_->LocateFirstField(Child(0)->Evaluate());
        Result.SetAsBoolean(negated_ ? !found : found);
    } catch (...) {
        query_.reset();
        throw;
    }
    return Result;
}

TQVXVariant& TQVXExprNodeSubQueryExists::Evaluate() {
    return RunOnce([this] {
        const bool rows = query_->HasRows();
        Result.SetAsBoolean(negated_ ? !rows : rows);
    });
}

// ---- Parsing ----

bool ReadSubQueryText(TQVXLexer& lexer, std::string& sql) {
    const int32_t start = lexer.GetTokenIndex();
    TToken token, ahead;
    lexer.GetCurrentToken(token);
    lexer.LookAhead(ahead);
    if (token.TokenType != tktLeftParenthesis ||
        !TQVXLexer::TokenIsReservedWord(ahead, FindSQLReservedWord("SELECT")))
        return false;
    sql.clear();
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
            case tktQuotedString: text = "'" + token.Text + "'"; break;
            case tktParameter: text = ":" + token.Text; break;
            default: text = token.Text; break;
        }
        const bool dot = token.TokenType == tktDot;
        if (!sql.empty() && !afterDot && !dot) sql += ' ';
        sql += text;
        afterDot = dot;
    }
}

namespace {

std::unique_ptr<IQVXSubQuery> Prepare(TQVXExpression& e, TQVXLexer& lexer, TToken& token) {
    IQVXExpressionQueryServices* services = GetExpressionQueryServices();
    if (!services) return nullptr;
    std::string sql;
    if (!ReadSubQueryText(lexer, sql)) return nullptr;
    lexer.GetCurrentToken(token);
    return services->PrepareSubQuery(sql, e.DatabaseName, e.SessionName, e.InMemory, e.Params);
}

}  // namespace

TQVXExprNodePtr TryParseScalarSubQuery(TQVXExpression& e, TQVXLexer& lexer, TToken& token) {
    std::unique_ptr<IQVXSubQuery> query = Prepare(e, lexer, token);
    if (!query) return nullptr;
    return std::make_unique<TQVXExprNodeSubQuery>(std::move(query), false);
}

TQVXExprNodePtr TryParseInSubQuery(TQVXExpression& e, TQVXLexer& lexer, TToken& token,
                                   TQVXExprNodePtr& operand, bool negated) {
    std::unique_ptr<IQVXSubQuery> query = Prepare(e, lexer, token);
    if (!query) return nullptr;
    auto node = std::make_unique<TQVXExprNodeSubQueryIN>(std::move(query), negated);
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
    std::unique_ptr<IQVXSubQuery> query = Prepare(e, lexer, token);
    if (!query) {
        lexer.GotoToken(start, token);
        return nullptr;
    }
    return std::make_unique<TQVXExprNodeSubQueryExists>(std::move(query), negated);
}

}  // namespace qvx
