/*
 * Splits the text in one forward pass. GetNextCommand runs TokenizeCommand, which keeps at most
 * one token open and for the next character ends it, starts another or extends it; CloseToken
 * settles the token's final kind and appends it to the command. The reading place (pos_, line_,
 * column_) is shared by these steps and moves through Advance, so tokens and errors carry matching
 * positions. The token-position methods walk the finished command without touching the text, so
 * GetNextCommand has to succeed before they find anything. ReplaceQuestionMarkParams runs a lexer
 * of its own and builds new text from the tokens.
 */
#include "engine/foundation/sql_lexer.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/sql_params.h"

namespace qvx {

namespace {

bool IsBlank(char c) {
    return c == '\t' || c == '\r' || c == '\n' || c == ' ';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexLetter(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Whether c is one of the characters of set (a NUL in the text is in no set).
bool InSet(const char* set, char c) {
    // strchr also finds the NUL that ends set, so without the first test the NUL that CharAt gives
    // past the end would count as a member.
    return c != '\0' && std::strchr(set, c) != nullptr;
}

}  // namespace

// The token being read, with what the closing step needs to know about it.
struct TQVXLexer::OpenToken {
    bool isOpen = false;
    bool hexadecimal = false;
    TToken token;
    // Opening minus closing parentheses over the whole command. StartToken resets the token but
    // leaves this and the fields below alone, because TokenizeCommand judges them at the command's
    // end.
    int32_t depth = 0;
    int32_t lastOpenLine = 0, lastOpenColumn = 0;
    int32_t lastCloseLine = 0, lastCloseColumn = 0;
    bool unterminated = false;
    int32_t unterminatedLine = 0, unterminatedColumn = 0;
};

TQVXLexer::TQVXLexer(std::string sql, const TQVXSQLParams* params)
    : sql_(std::move(sql)), params_(params) {}

// Consumes one character: an LF starts a new line, a CR takes no column.
void TQVXLexer::Advance() {
    // The caller makes sure that a character is left. CR LF counts as one line end, since CR
    // changes nothing and LF does the rest; a tab takes one column like other characters.
    const char c = sql_[pos_++];
    if (c == '\n') {
        ++line_;
        column_ = 1;
    } else if (c != '\r') {
        ++column_;
    }
}

bool TQVXLexer::GetNextCommand() {
    command_.Tokens.clear();  // releases the previous command's parameter values
    command_.TokenPosition = 0;
    // Room for the text's tokens at once (a token takes at least two
    // characters with its separator, mostly more) instead of growing by
    // copies; later commands reuse it.
    if (command_.Tokens.capacity() == 0)
        command_.Tokens.reserve(std::min<size_t>(sql_.size() / 3 + 4, 1024));
    while (pos_ < sql_.size()) {
        // Empty commands are passed over but counted: in ";;SELECT 1" the SELECT command has index
        // 2 and number 3.
        ++commandIndex_;
        ++commandNumber_;
        try {
            TokenizeCommand();
        } catch (...) {
            // The command is abandoned, and with it the rest of the text.
            command_.Tokens.clear();
            pos_ = sql_.size();
            throw;
        }
        if (!command_.Tokens.empty()) return true;
    }
    return false;
}

// Separators, comments and blanks are tested before the open token is looked at, so they end a
// word or number wherever they stand. Inside quotes they have no such effect, because StartToken
// has ReadQuoted take the whole quoted text in one go.
void TQVXLexer::TokenizeCommand() {
    OpenToken open;
    while (pos_ < sql_.size()) {
        const char c = sql_[pos_];
        const char next = CharAt(pos_ + 1);
        if (c == ';') {
            CloseToken(open);
            // The ";" is consumed without becoming a token, so the next command starts right after
            // it.
            Advance();
            break;
        }
        if (c == '-' && next == '-') {
            // A comment separates tokens as a blank does. It is recognized before IsDelimiter sees
            // the first "-", so "a--b" gives the word a and no minus signs.
            CloseToken(open);
            while (pos_ < sql_.size() && sql_[pos_] != '\n') Advance();
            if (pos_ < sql_.size()) Advance();
            continue;
        }
        if (c == '/' && next == '*') {
            CloseToken(open);
            Advance();
            Advance();
            while (pos_ < sql_.size() && !(sql_[pos_] == '*' && CharAt(pos_ + 1) == '/')) Advance();
            if (pos_ < sql_.size()) {
                Advance();
                Advance();
            }
            continue;
        }
        if (IsBlank(c)) {
            CloseToken(open);
            Advance();
            continue;
        }
        // StartToken consumes at least one character itself, so the loop moves on without an
        // Advance here. It may leave the token open (words, numbers, a dot) or already closed
        // (operators, punctuation, quoted texts).
        if (!open.isOpen || IsDelimiter(open, c)) {
            CloseToken(open);
            StartToken(open);
            continue;
        }
        // AppendChar goes before Advance because its error reports line_ and column_, which must
        // still be those of c.
        AppendChar(open, c);
        Advance();
    }
    // Closes a token that the end of the text cut off; after a ";" nothing is open and the call
    // does nothing.
    CloseToken(open);

    // One error is raised for the command, and parentheses go first: in "f('a)" the open string
    // swallows the ")", and the report is the missing parenthesis, not the string.
    if (open.depth > 0) {
        throw EQVXException::CreateFmt(30059, "Missing symbol ')' at line %d, column %d",
                                       open.lastOpenLine, open.lastOpenColumn);
    }
    if (open.depth < 0) {
        throw EQVXException::CreateFmt(30060, "Unexpected symbol ')' found at line %d, column %d",
                                       open.lastCloseLine, open.lastCloseColumn);
    }
    if (open.unterminated) {
        throw EQVXException::CreateFmt(30061, "Unterminated string at line %d, column %d",
                                       open.unterminatedLine, open.unterminatedColumn);
    }
}

// Whether c ends the open token and begins another. The open token is a word, a number or a dot,
// since the other kinds are closed as soon as they are read.
bool TQVXLexer::IsDelimiter(const OpenToken& open, char c) const {
    if (InSet("><=(),/*:|", c)) return true;
    const uint8_t type = open.token.TokenType;
    // A point splits words, so "a.b" is three tokens, but stays inside a number such as "1.5".
    if (c == '.' && type != tktInt) return true;
    // A dot waits for one more character: a digit makes it a number (".5"), anything else leaves
    // it a token of its own.
    if (type == tktDot) return !IsDigit(c);
    if (c != '+' && c != '-') return false;
    if (type == tktString) return true;
    if (type == tktInt) {
        // A sign right after the exponent's E belongs to the number; in a
        // hexadecimal number E is a digit, so a sign always ends it.
        if (open.hexadecimal) return true;
        const std::string& text = open.token.Text;
        // "1E+5" stays one number because the text so far ends in E; "1+5" ends at the sign and
        // gives three tokens.
        return text.empty() || (text.back() != 'E' && text.back() != 'e');
    }
    return false;
}

// Reads the beginning of a token at pos_ and decides its provisional kind from the first
// character; AppendChar and CloseToken may still change it.
void TQVXLexer::StartToken(OpenToken& open) {
    TToken& t = open.token;
    t = TToken{};
    t.Line = line_;
    t.Column = column_;
    open.hexadecimal = false;
    open.isOpen = true;

    char c = sql_[pos_];
    if (c == ':') {
        const char next = CharAt(pos_ + 1);
        // CharAt gives NUL both for the end of the text and for a NUL in it, so the end is asked
        // for separately. Past this test sql_ holds a character after the colon.
        if (!HasCharAt(pos_ + 1) || IsBlank(next) || next == ';') {
            // A colon that names nothing is a word of its own; it must not
            // take the end of the text, a blank or the command's ";".
            t.TokenType = tktString;
            t.Text = ":";
            Advance();
            // HasColon is still false, so CloseToken does not take this word for a parameter.
            CloseToken(open);
            return;
        }
        t.HasColon = true;
        Advance();
        c = sql_[pos_];
    }
    // The colon stays in Text until CloseToken, which cuts the first character off a parameter's
    // name. On punctuation it remains: ":," is a comma token with the text ":,".
    const std::string prefix = t.HasColon ? ":" : "";
    const char next = CharAt(pos_ + 1);

    switch (c) {
        case '\'':
        case '"':
            t.TokenType = tktQuotedString;
            ReadQuoted(open, c);
            return;
        case '`':
            t.TokenType = tktBackQuotedString;
            ReadQuoted(open, c);
            return;
        case '[':
            t.TokenType = tktBracketedString;
            ReadQuoted(open, ']');
            return;
        case '$':
            // The "$" is not kept. Text stays empty for the digits, and CloseToken converts them,
            // so "$1F" ends as "31".
            t.TokenType = tktInt;
            open.hexadecimal = true;
            Advance();
            return;
        case '!':
            t.TokenType = tktString;
            t.Text = prefix + "!";
            Advance();
            if (next == '=') {
                t.Text += '=';
                Advance();
            }
            CloseToken(open);
            return;
        case '~':
            t.TokenType = tktString;
            t.Text = prefix + "~";
            Advance();
            CloseToken(open);
            return;
        case '(':
        case ')':
            t.TokenType = c == '(' ? tktLeftParenthesis : tktRightParenthesis;
            t.Text = prefix + c;
            if (c == '(') {
                ++open.depth;
                open.lastOpenLine = line_;
                open.lastOpenColumn = column_;
            } else {
                --open.depth;
                open.lastCloseLine = line_;
                open.lastCloseColumn = column_;
            }
            Advance();
            CloseToken(open);
            return;
        case ',':
            t.TokenType = tktComma;
            t.Text = prefix + c;
            Advance();
            CloseToken(open);
            return;
        case '.':
            t.TokenType = tktDot;
            t.Text = prefix + c;
            Advance();
            // Left open, unlike the other punctuation, because a digit may follow and turn the dot
            // into a number.
            return;
        default:
            break;
    }
    t.TokenType = IsDigit(c) ? tktInt : tktString;
    t.Text = prefix + c;
    Advance();
    // A digit cannot begin an operator, so the number stays open for AppendChar to extend.
    if (t.TokenType == tktInt) return;

    // Operators: doubled ones ("<<", ">>", "&&", "==", "||") and "<=", "<>",
    // ">=" take their second character; every operator ends at once, so that
    // "a<b" reads as three tokens.
    if (InSet("<>&|=", c) && next == c) {
        t.Text += c;
        Advance();
        CloseToken(open);
    } else if ((c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=')) {
        t.Text += next;
        Advance();
        CloseToken(open);
    } else if (InSet("-+*/=<>&|", c)) {
        // A single operator character is complete here. Any other character stays open as the
        // beginning of a word.
        CloseToken(open);
    }
}

// Reads a quoted text from its opening character to its closing one; the
// closing character written twice stands for one.
void TQVXLexer::ReadQuoted(OpenToken& open, char closing) {
    TToken& t = open.token;
    t.Text = t.HasColon ? ":" : "";
    Advance();  // the opening character
    while (true) {
        if (pos_ >= sql_.size()) {
            // The fault is noted rather than thrown, so that TokenizeCommand can check the
            // parentheses first. With isOpen cleared, the partial token is not added to the
            // command.
            open.unterminated = true;
            open.unterminatedLine = t.Line;
            open.unterminatedColumn = t.Column;
            open.isOpen = false;
            return;
        }
        const char c = sql_[pos_];
        if (c == closing) {
            Advance();
            // For 'it''s' the first quote of the pair arrives here, the second one is seen, a
            // single quote is added and reading goes on, giving it's. In brackets just "]" is
            // doubled: "[a[b]" reads as a[b.
            if (CharAt(pos_) == closing && HasCharAt(pos_)) {
                t.Text += closing;
                Advance();
                continue;
            }
            break;
        }
        t.Text += c;
        Advance();
    }
    CloseToken(open);
}

void TQVXLexer::AppendChar(OpenToken& open, char c) {
    TToken& t = open.token;
    if (t.TokenType == tktDot && IsDigit(c)) {
        // The text now holds a point, so CloseToken will turn this integer into tktFloat.
        t.TokenType = tktInt;  // ".5"
        t.Text += c;
        return;
    }
    if (t.TokenType == tktInt) {
        bool valid;
        if (open.hexadecimal) {
            valid = IsDigit(c) || IsHexLetter(c);
        } else {
            // A sign gets this far just after an exponent's E; IsDelimiter ends the number at any
            // other one.
            valid = IsDigit(c) || IsHexLetter(c) || c == '.' || c == '+' || c == '-' || c == 'x';
        }
        if (!valid) {
            throw EQVXException::CreateFmt(30062,
                                           "Invalid numeric symbol '%s' at line %d, column %d",
                                           std::string(1, c), line_, column_);
        }
        // A second x is refused above, since hexadecimal is set by then and x is no hexadecimal
        // digit.
        if (c == 'x') {  // "0x1F": what came before the x is the prefix
            t.Text.clear();
            open.hexadecimal = true;
            return;
        }
    }
    t.Text += c;
}

// Does nothing without an open token, so callers need not check. The number test comes first, then
// the parameter test, and the reserved-word lookup is left for plain words: ":select" is a
// parameter named select, and a quoted "select" stays a text.
void TQVXLexer::CloseToken(OpenToken& open) {
    if (!open.isOpen) return;
    open.isOpen = false;
    TToken& t = open.token;
    if (t.TokenType == tktInt) {
        // Hexadecimal is handled before the search for E, which would otherwise make "$1E" (30) a
        // float.
        if (open.hexadecimal) {
            // A hexadecimal number stays an integer, whatever its digits.
            t.Text = std::to_string(HexToInt64(t.Text));
        } else if (t.Text.find('.') != std::string::npos ||
                   t.Text.find_first_of("Ee") != std::string::npos) {
            t.TokenType = tktFloat;
        }
    }
    if (t.HasColon && (t.TokenType == tktString || t.TokenType == tktQuotedString ||
                       t.TokenType == tktBackQuotedString)) {
        t.TokenType = tktParameter;
        t.Text.erase(0, 1);
        ResolveParameter(t);
    } else if (t.TokenType == tktString) {
        const int word = FindSQLReservedWord(t.Text);
        if (word >= 0) {
            t.TokenType = tktReservedWord;
            t.ReservedWordIndex = static_cast<int16_t>(word);
        }
    }
    command_.Tokens.push_back(std::move(t));
    t = TToken{};
}

// With a parameter list, the token gets its own copy of the parameter's value.
void TQVXLexer::ResolveParameter(TToken& token) const {
    // Without a list the name alone is kept, and ParamValue stays null.
    if (!params_) return;
    const TQVXSQLParam* param = params_->FindParam(token.Text);
    if (!param) {
        throw EQVXException::CreateFmt(30358, "Value for parameter '%s' not found", token.Text);
    }
    // The copy is a plain TQVXVariant without the parameter's name, which token.Text holds.
    auto value = std::make_shared<TQVXVariant>();
    value->Assign(*param, true);
    token.ParamValue = std::move(value);
}

bool TQVXLexer::GetCurrentToken(TToken& token) const {
    // The position can lie outside the tokens, as GetNextToken runs past the end and GotoToken
    // stores what it is given. The caller's token is then reset, so no earlier content is left in
    // it.
    const int32_t p = command_.TokenPosition;
    if (p >= 0 && p < command_.TokenCount()) {
        token = command_.Tokens[static_cast<size_t>(p)];
        return true;
    }
    token = TToken{};
    return false;
}

bool TQVXLexer::LookAhead(TToken& token) const {
    // Added in 64 bits because the position may be INT32_MAX. From position -1 this reaches the
    // first token.
    const int64_t p = int64_t{command_.TokenPosition} + 1;
    if (p >= 0 && p < command_.TokenCount()) {
        token = command_.Tokens[static_cast<size_t>(p)];
        return true;
    }
    token = TToken{};
    return false;
}

bool TQVXLexer::GetNextToken(TToken& token) {
    // A new command stands on its first token, so the first call gives the second one; the first
    // is read with GetCurrentToken.
    const bool found = LookAhead(token);
    if (command_.TokenPosition < INT32_MAX) ++command_.TokenPosition;
    return found;
}

bool TQVXLexer::GotoToken(int32_t position, TToken& token) {
    // The position is kept even when no token is there and the result is false.
    command_.TokenPosition = position;
    return GetCurrentToken(token);
}

bool TQVXLexer::TokenIsReservedWord(const TToken& token, int wordIndex) {
    return token.TokenType == tktReservedWord &&
           (token.ReservedWordIndex == wordIndex || wordIndex == kAnyReservedWord);
}

int HexDigitValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

int64_t HexToInt64(std::string_view text) {
    uint64_t value = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t after = n - 1 - i;
        // A shift by 64 bits or more would be undefined. For "1F" the digits add 1 << 4 and 15,
        // giving 31; sixteen F digits give -1.
        if (after >= 16) continue;  // shifted out of the 64 bits
        value += static_cast<uint64_t>(HexDigitValue(text[i])) << (4 * after);
    }
    return static_cast<int64_t>(value);
}

namespace {

// Doubles the closing character, which is what ReadQuoted undoes: a]b becomes [a]]b].
std::string Quote(std::string_view text, char open, char close) {
    std::string out(1, open);
    for (char c : text) {
        out += c;
        if (c == close) out += c;
    }
    out += close;
    return out;
}

}  // namespace

// The new text is put together from tokens, so comments and spacing are lost: "a=? AND b=?"
// becomes "a = :QVX_MS_Param1 AND b = :QVX_MS_Param2 ; ". The count runs on across commands.
std::string ReplaceQuestionMarkParams(std::string_view sql) {
    std::string result;
    int32_t questionMarks = 0;
    try {
        // No parameter list is given, so named parameters in the text need no values here.
        TQVXLexer lexer{std::string(sql)};
        while (lexer.GetNextCommand()) {
            for (const TToken& t : lexer.Command().Tokens) {
                switch (t.TokenType) {
                    case tktParameter:
                        // Back quotes let a name with blanks or punctuation be read again as one
                        // parameter.
                        result += ':' + Quote(t.Text, '`', '`');
                        break;
                    case tktQuotedString:
                        // The token does not tell single from double quotes, so both are written
                        // as double ones, which the lexer reads as the same kind.
                        result += Quote(t.Text, '"', '"');
                        break;
                    case tktBackQuotedString:
                        result += Quote(t.Text, '`', '`');
                        break;
                    case tktBracketedString:
                        result += Quote(t.Text, '[', ']');
                        break;
                    default:
                        // A question mark inside quotes has another token kind and is left alone.
                        if (t.TokenType == tktString && t.Text == "?") {
                            result += ":QVX_MS_Param" + std::to_string(++questionMarks);
                        } else {
                            result += t.Text;
                        }
                        break;
                }
                result += ' ';
            }
            result += "; ";
        }
    } catch (const EQVXException&) {
        return std::string(sql);
    }
    // Without a question mark the caller gets the original text, not the respaced one.
    return questionMarks > 0 ? result : std::string(sql);
}

}  // namespace qvx
