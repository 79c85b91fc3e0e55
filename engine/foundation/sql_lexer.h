// The SQL lexer: splits a text into commands at ";" and each command into
// tokens (words, reserved words, numbers, quoted texts, parameters and
// punctuation), reporting unbalanced parentheses, unterminated strings and bad
// numbers with their line and column.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/constants.h"

namespace qvx {

class TQVXVariant;
class TQVXSQLParams;

// Token kinds; the names are part of the program's text.
enum TTokenType : uint8_t {
    tktNone = 0,              // no token (past the end)
    tktString = 1,            // identifier, operator or other unquoted word
    tktQuotedString = 2,      // text in single or double quotes
    tktBracketedString = 3,   // text in square brackets
    tktInt = 4,               // integer number, also a hexadecimal one
    tktFloat = 5,             // number with a point or an exponent
    tktReservedWord = 6,      // a word of the reserved-word table
    tktParameter = 7,         // a named parameter (":name")
    tktLeftParenthesis = 8,   // (
    tktRightParenthesis = 9,  // )
    tktComma = 10,            // ,
    tktDot = 11,              // .
    tktBackQuotedString = 12  // text in back quotes
};

struct TToken {
    uint8_t TokenType = tktNone;
    bool HasColon = false;  // the token began with ":"
    int16_t ReservedWordIndex = kAnyReservedWord;
    // Quoted texts without their quotes (doubled closing quotes read as one);
    // a parameter's name without ":"; a hexadecimal number's decimal value.
    std::string Text;
    // For a parameter, when the lexer has a parameter list: a copy of the
    // parameter's value, shared by the token's copies.
    std::shared_ptr<const TQVXVariant> ParamValue;
    int32_t Line = 0;    // line of the token's first character in the text, from 1
    int32_t Column = 0;  // column of the token's first character in its line, from 1
};

using TTokens = std::vector<TToken>;

// The command being read. The SQL processor rewrites its tokens in place.
struct TSQLCommand {
    TTokens Tokens;
    int32_t TokenPosition = 0;
    int32_t TokenCount() const { return static_cast<int32_t>(Tokens.size()); }
};

class TQVXLexer {
  public:
    // The parameter list stays the caller's and may be null; when given, every
    // named parameter of the text must be in it.
    explicit TQVXLexer(std::string sql, const TQVXSQLParams* params = nullptr);

    // Tokenizes the next command that has any token and moves to its first
    // token; empty commands (";;", or one of only blanks and comments) are
    // passed over. False once the text is exhausted. After an error the
    // reading ends.
    bool GetNextCommand();
    // The token at the token position; false and tktNone past the last token.
    bool GetCurrentToken(TToken& token) const;
    // LookAhead, then the position advances by one (also when there was none).
    bool GetNextToken(TToken& token);
    // The token after the current one, without moving.
    bool LookAhead(TToken& token) const;
    int32_t GetTokenIndex() const { return command_.TokenPosition; }
    bool GotoToken(int32_t position, TToken& token);

    // True for a reserved word with that index; index kAnyReservedWord matches any.
    static bool TokenIsReservedWord(const TToken& token, int wordIndex);

    TSQLCommand& Command() { return command_; }
    const TSQLCommand& Command() const { return command_; }
    int32_t CommandIndex() const { return commandIndex_; }    // -1 before the first command
    int32_t CommandNumber() const { return commandNumber_; }  // 0 before the first command

  private:
    struct OpenToken;
    void TokenizeCommand();
    void Advance();
    char CharAt(size_t pos) const { return pos < sql_.size() ? sql_[pos] : '\0'; }
    bool HasCharAt(size_t pos) const { return pos < sql_.size(); }
    bool IsDelimiter(const OpenToken& open, char c) const;
    void StartToken(OpenToken& open);
    void ReadQuoted(OpenToken& open, char closing);
    void AppendChar(OpenToken& open, char c);
    void CloseToken(OpenToken& open);
    void ResolveParameter(TToken& token) const;

    std::string sql_;
    const TQVXSQLParams* params_;
    size_t pos_ = 0;
    int32_t line_ = 1;
    int32_t column_ = 1;
    int32_t commandIndex_ = -1;
    int32_t commandNumber_ = 0;
    TSQLCommand command_;
};

// 0-15 for 0-9, A-F and a-f; 0 for any other character.
int HexDigitValue(char c);
// The digits' value in 64 bits; longer texts lose their high digits.
int64_t HexToInt64(std::string_view text);

// Rewrites SQL that marks its parameters with "?" into named form: the n-th
// "?" of the text becomes ":QVX_MS_Param<n>", counting from 1. A text without
// a "?" token, or one that cannot be tokenized, comes back unchanged.
std::string ReplaceQuestionMarkParams(std::string_view sql);

}  // namespace qvx
