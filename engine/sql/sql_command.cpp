/*
 * Shared plumbing for the statement classes: it steps the lexer, copies the current token into
 * Token, parses name and field lists, and turns syntax errors into exceptions that carry a code,
 * the token's text and its place. The helpers here judge Token, while the expression parser moves
 * the lexer itself, so GetCurrentToken has to bring the two level again after an expression. Once
 * parsing is done, Run and BindParams work without the lexer on what it left behind.
 */
#include "engine/sql/sql_command.h"

#include <algorithm>

#include "engine/access/expr_expression.h"
#include "engine/access/expr_node.h"
#include "engine/access/query_component.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/sql_params.h"

namespace qvx {

TQVXSQLCommand::TQVXSQLCommand(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params)
    : Lexer(lexer), Query(query), Params(params) {
    // Loads the first token, so a derived Parse starts with Token already at the lexer's position;
    // the lexer must therefore not be null here.
    GetCurrentToken();
}

TQVXSQLCommand::~TQVXSQLCommand() = default;

void TQVXSQLCommand::Run(TQVXQuery* query, bool requestLive, bool& readOnly) {
    ReRun = true;
    try {
        Execute(query, true, requestLive, readOnly);
    } catch (...) {
        // A flag left set would make a later plain Execute pass for a re-run and reuse state from
        // an earlier execution.
        ReRun = false;
        throw;
    }
    ReRun = false;
}

void TQVXSQLCommand::BindParams(const TQVXSQLParams& params) {
    for (TQVXExprNodeConst* node : ParamNodes) {
        const TQVXSQLParam* param = params.FindParam(node->ParamName);
        if (param != nullptr) node->SetValue(*param);
    }
}

void TQVXSQLCommand::CheckEndOfCommand() {
    if (Lexer != nullptr) GetCurrentToken();
    if (!AtEnd()) RaiseAtToken(30246, "Unexpected token '%s' found at line %d, column %d");
}

bool TQVXSQLCommand::GetCurrentToken() {
    return Lexer->GetCurrentToken(Token);
}

bool TQVXSQLCommand::NextToken() {
    return Lexer->GetNextToken(Token);
}

bool TQVXSQLCommand::ExpectNextToken(const std::vector<uint8_t>& kinds, int32_t code,
                                     const char* message) {
    // Kept because NextToken overwrites Token, and an unexpected end is reported at the place of
    // the token before it.
    const TToken last = Token;
    if (!NextToken()) {
        if (code == -1) return false;
        throw EQVXException::CreateFmt(30161,
                                       kSqlUnexpectedEnd,
                                       last.Line, last.Column);
    }
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), Token.TokenType) == kinds.end())
        RaiseAtToken(code, message);
    return true;
}

bool TQVXSQLCommand::IsNameToken() const {
    switch (Token.TokenType) {
        case tktString:
        case tktQuotedString:
        case tktBracketedString:
        case tktBackQuotedString:
            return true;
        default:
            return false;
    }
}

void TQVXSQLCommand::RaiseAtToken(int32_t code, const char* message) const {
    throw EQVXException::CreateFmt(code, message, Token.Text, Token.Line, Token.Column);
}

void TQVXSQLCommand::RaiseTokenExpected(int32_t code, const char* expected) const {
    throw EQVXException::CreateFmt(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                                   std::string(expected), Token.Text, Token.Line, Token.Column);
}

void TQVXSQLCommand::ParseNameList(std::vector<std::string>& names) {
    if (!IsNameToken())
        RaiseAtToken(10408, "Field name expected, but '%s' found at line %d, column %d");
    // For "a, b" the loop stores a, steps over the comma, stores b and returns on the token behind
    // it. "a," ends in 10407 and "a, (" in 10406.
    for (;;) {
        names.push_back(Token.Text);
        NextToken();
        if (Token.TokenType != tktComma) return;
        NextToken();
        if (AtEnd())
            RaiseAtToken(10407, "Field name expected, but '%s' found at line %d, column %d");
        if (!IsNameToken()) RaiseAtToken(10406, "Unexpected token '%s' found at line %d, column %d");
    }
}

void TQVXSQLCommand::ParseFieldReferenceList(TQVXFields& fields) {
    for (;;) {
        std::unique_ptr<TQVXExpression> value = NewExpression();
        // The start is saved because a whole expression is parsed before it proves not to be a
        // plain field reference; putting it back makes 10409 name the expression's first token.
        const TToken at = Token;
        value->ParseValueExpression(*Lexer);
        if (!value->IsFieldReference()) {
            Token = at;
            RaiseAtToken(10409, "Field name expected, but '%s' found at line %d, column %d");
        }
        std::string table, field;
        value->GetFieldReference(table, field);
        fields.Add(table, field);
        GetCurrentToken();
        if (Token.TokenType != tktComma) return;
        NextToken();
        if (!IsWordToken()) RaiseAtToken(10410, "Unexpected token '%s' found at line %d, column %d");
    }
}

std::unique_ptr<TQVXExpression> TQVXSQLCommand::NewExpression() const {
    auto expression = std::make_unique<TQVXExpression>();
    expression->Params = Params;
    if (Query != nullptr) {
        expression->InMemory = Query->InMemory();
        expression->DatabaseName = Query->DatabaseName();
        expression->SessionName = Query->SessionName();
    }
    return expression;
}

}  // namespace qvx
