// TQVXSQLCommand: the base of every statement class. It reads the tokens of
// one command through the processor's lexer, keeps the statement's
// parameter nodes (the constants that stand for parameters) and runs the
// parsed statement.
//
// Life: the dispatcher (sql_dispatch.h) makes the object, calls Parse and
// then CheckEndOfCommand, so a command exists only after its whole text
// parsed; the lexer is valid only while parsing. Execute runs it; Run runs it
// again for a prepared statement, with the re-run flag set for the duration.
//
// Parameters are bound by name: every parameter node takes the value of the
// parameter of its name (names compared without regard to case); a node
// whose name has no parameter keeps its value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/sql_lexer.h"

namespace qvx {

// The message of a command that ends where a token is due (codes vary by place).
inline constexpr const char* kSqlUnexpectedEnd =
    "Unexpected end of SQL command found at line %d, column %d";

class TQVXCursor;
class TQVXDataSet;
class TQVXExpression;
class TQVXExprNodeConst;
class TQVXFields;
class TQVXQuery;
class TQVXSQLParams;

class TQVXSQLCommand {
  public:
    // params: the processor's parameter list the lexer reads values from (may
    // be nullptr); every expression the statement parses refers to it.
    TQVXSQLCommand(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    virtual ~TQVXSQLCommand();
    TQVXSQLCommand(const TQVXSQLCommand&) = delete;
    TQVXSQLCommand& operator=(const TQVXSQLCommand&) = delete;

    // ---- Virtual operations, in slot order ----
    // Execute with the re-run flag set (cleared again also when it raises).
    virtual void Run(TQVXQuery* query, bool requestLive, bool& readOnly);
    virtual void BindParams(const TQVXSQLParams& params);
    // Reads the command from the lexer's current token; the base reads nothing.
    virtual void Parse() {}
    virtual void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) {}
    // The result of the last execution (owned by the command); nullptr in the base.
    virtual TQVXCursor* GetResultCursor() { return nullptr; }
    virtual TQVXDataSet* GetResultDataset() { return nullptr; }

    // 30246 "Unexpected token '%s' found at line %d, column %d" when a token
    // is left after the statement.
    void CheckEndOfCommand();

    // ---- Token operations of the parsers ----
    // Copies the lexer's current token into Token; false past the end.
    bool GetCurrentToken();
    // Advances and copies; false at the end.
    bool NextToken();
    // Advances. At the end: 30161 "Unexpected end of SQL command found at line
    // %d, column %d" (the last token's place), or false when code is -1. A
    // token whose kind is not in kinds (when kinds is not empty) raises code
    // with message filled with its text, line and column.
    bool ExpectNextToken(const std::vector<uint8_t>& kinds, int32_t code, const char* message);
    // One or more name tokens separated by ","; the token after the last
    // name is current afterwards. 10408, 10406, 10407.
    void ParseNameList(std::vector<std::string>& names);
    // One or more field references separated by ","; 10409, 10410.
    void ParseFieldReferenceList(TQVXFields& fields);
    // A new expression with the statement's parameters, InMemory, database
    // and session names.
    std::unique_ptr<TQVXExpression> NewExpression() const;
    // Raises code with a "... '%s' ... at line %d, column %d" message filled
    // from the current token.
    [[noreturn]] void RaiseAtToken(int32_t code, const char* message) const;
    // Raises code with a "Token '%s' expected, but '%s' found ..." message.
    [[noreturn]] void RaiseTokenExpected(int32_t code, const char* expected) const;

    bool IsWord(int wordIndex) const { return TQVXLexer::TokenIsReservedWord(Token, wordIndex); }
    bool IsNameToken() const;
    bool IsWordToken() const { return IsNameToken() || Token.TokenType == tktReservedWord; }
    bool AtEnd() const { return Token.TokenType == tktNone; }

    TQVXLexer* Lexer;
    TToken Token;
    TQVXQuery* Query;
    const TQVXSQLParams* Params;
    int32_t RowsAffected = 0;
    // The statement named its table with MEMORY (for SELECT: INTO MEMORY).
    bool MemoryTable = false;
    bool ReRun = false;
    bool HasParamNodeList = false;
    std::vector<TQVXExprNodeConst*> ParamNodes;
};

}  // namespace qvx
