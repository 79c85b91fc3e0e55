#include "engine/access/expr_parser.h"

#include <cctype>

#include "engine/access/expr_aggregates.h"
#include "engine/access/expr_arithmetic.h"
#include "engine/access/expr_date_functions.h"
#include "engine/access/expr_expression.h"
#include "engine/access/expr_logic.h"
#include "engine/access/expr_nesting.h"
#include "engine/access/expr_parser_support.h"
#include "engine/access/expr_special_functions.h"
#include "engine/access/expr_string_functions.h"
#include "engine/access/expr_subquery.h"
#include "engine/access/expr_types.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/variant_convert.h"

namespace qvx {

namespace {

bool IsNumericConstant(const TQVXExprNode& node) {
    auto* constant = dynamic_cast<const TQVXExprNodeConst*>(&node);
    return !constant || constant->Result.IsNumeric();
}

// Strips a trailing "*" of a text constant; true when the operand asks for a
// partial comparison (a BLOB constant ending in "*" keeps it).
bool TakePartialMark(TQVXExprNode& node) {
    auto* constant = dynamic_cast<TQVXExprNodeConst*>(&node);
    if (!constant || constant->Result.IsNull()) return false;
    TQVXVariant& v = constant->Result;
    if (v.IsBLOB()) {
        return v.DataSize > 0 && static_cast<const char*>(v.Data)[v.DataSize - 1] == '*';
    }
    if (!v.IsString()) return false;
    if (v.IsWideString()) {
        std::u16string text = v.GetAsWideString();
        if (text.empty() || text.back() != u'*') return false;
        text.pop_back();
        v.SetAsWideString(text);
        return true;
    }
    std::string text = v.GetAsString();
    if (text.empty() || text.back() != '*') return false;
    text.pop_back();
    v.SetAsString(text);
    return true;
}

}  // namespace

TQVXExprParser::TQVXExprParser(TQVXExpression& expression, TQVXLexer& lexer)
    : e_(expression), lx_(lexer) {
    lx_.GetCurrentToken(tok_);
}

// ---- Tokens ----

void TQVXExprParser::Next() {
    lx_.GetNextToken(tok_);
}

int32_t TQVXExprParser::Mark() const {
    return lx_.GetTokenIndex();
}

void TQVXExprParser::Restore(int32_t mark) {
    lx_.GotoToken(mark, tok_);
}

void TQVXExprParser::Park(int32_t start, TQVXExprNodePtr node) {
    parked_ = std::move(node);
    parkedStart_ = start;
    parkedEnd_ = Mark();
}

TQVXExprNodePtr TQVXExprParser::TakeParked() {
    if (!parked_ || parkedStart_ != Mark()) return nullptr;
    Restore(parkedEnd_);
    parkedStart_ = -1;
    return std::move(parked_);
}

bool TQVXExprParser::IsWord(int index) const {
    return tok_.TokenType == tktReservedWord && tok_.ReservedWordIndex == index;
}

bool TQVXExprParser::IsSymbol(std::string_view text) const {
    return tok_.TokenType == tktString && tok_.Text == text;
}

uint8_t TQVXExprParser::ComparisonKind() const {
    if (tok_.TokenType != tktString) return 0;
    const std::string& t = tok_.Text;
    if (t == "=" || t == "==") return ekEqual;
    if (t == "<>" || t == "!=") return ekNotEqual;
    if (t == ">") return ekGreater;
    if (t == "<") return ekLess;
    if (t == ">=") return ekGreaterOrEqual;
    if (t == "<=") return ekLessOrEqual;
    return 0;
}

uint8_t TQVXExprParser::TermOperatorKind() const {
    if (IsWord(W().MOD)) return ekMod;
    if (IsWord(W().SHL)) return ekShiftLeft;
    if (IsWord(W().SHR)) return ekShiftRight;
    if (IsWord(W().XOR)) return ekBitXor;
    if (tok_.TokenType != tktString) return 0;
    const std::string& t = tok_.Text;
    if (t == "*") return ekMultiply;
    if (t == "/") return ekDivide;
    if (t == "%") return ekMod;
    if (t == "&") return ekBitAnd;
    if (t == "|") return ekBitOr;
    if (t == "<<") return ekShiftLeft;
    if (t == ">>") return ekShiftRight;
    if (t == "^") return ekBitXor;
    return 0;
}

// ---- Errors ----

void TQVXExprParser::RaiseTokenExpected(int32_t code, std::string_view expected) const {
    throw EQVXException::CreateFmt(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                                   expected, tok_.Text, tok_.Line, tok_.Column);
}

void TQVXExprParser::RaiseArgumentExpected(int32_t code, std::string_view function) const {
    throw EQVXException::CreateFmt(code, "Argument expected for function '%s' at line %d, column %d",
                                   function, tok_.Line, tok_.Column);
}

void TQVXExprParser::RaiseFound(int32_t code, std::string_view messageTemplate) const {
    throw EQVXException::CreateFmt(code, messageTemplate, tok_.Text, tok_.Line, tok_.Column);
}

void TQVXExprParser::RaiseBooleanExpected() const {
    RaiseFound(30066, "Boolean expression expected, but '%s' found at line %d, column %d");
}

// ---- Boolean grammar ----

// A chain of ORs is one node over all its operands in order, as a chain of
// ANDs is: OR is associative, and the node stops at the first operand that
// decides, left to right, as the nested pairs did. The chain's length thus
// takes no nesting level (a tree a step deeper for each OR was evaluated and
// freed by recursion).
TQVXExprNodePtr TQVXExprParser::SearchCondition() {
    TQVXNestingLevel level(tok_.Line, tok_.Column);
    TQVXExprNodePtr first = Conjunction();
    if (!IsWord(W().OR)) return first;
    auto node = std::make_unique<TQVXExprNodeBoolean>(ekOr);
    node->AddChild(std::move(first));
    while (IsWord(W().OR)) {
        Next();
        node->AddChild(Conjunction());
    }
    return node;
}

TQVXExprNodePtr TQVXExprParser::Conjunction() {
    TQVXExprNodePtr first = Negation();
    auto isAnd = [this] { return IsWord(W().AND) || IsSymbol("&&"); };
    if (!isAnd()) return first;
    auto node = std::make_unique<TQVXExprNodeBoolean>(ekAnd);
    node->AddChild(std::move(first));
    while (isAnd()) {
        Next();
        node->AddChild(Negation());
    }
    return node;
}

TQVXExprNodePtr TQVXExprParser::Negation() {
    if (IsWord(W().NOT) || IsSymbol("!")) {
        Next();
        return MakeUnary(ekNot, IsTest());
    }
    return IsTest();
}

TQVXExprNodePtr TQVXExprParser::IsTest() {
    if (IsWord(W().ISNULL)) return IsNullCall();
    TQVXExprNodePtr operand = Operand();
    if (!operand) RaiseBooleanExpected();
    if (!IsWord(W().IS)) return operand;
    Next();
    bool negated = false;
    if (IsWord(W().NOT) || IsSymbol("!")) {
        negated = true;
        Next();
    }
    if (IsWord(W().TRUE_)) {
        Next();
        return negated ? MakeUnary(ekNot, std::move(operand)) : std::move(operand);
    }
    if (IsWord(W().FALSE_)) {
        Next();
        return negated ? std::move(operand) : MakeUnary(ekNot, std::move(operand));
    }
    if (IsWord(W().UNKNOWN)) {
        Next();
        return MakeUnary(negated ? ekIsNotNull : ekIsNull, std::move(operand));
    }
    throw EQVXException::CreateFmt(30067, "Token '%s' expected, but '%s' found at line %d, column %d",
                                   "TRUE, FALSE or UNKNOWN", tok_.Text, tok_.Line, tok_.Column);
}

TQVXExprNodePtr TQVXExprParser::Operand() {
    if (!IsLeftParenthesis()) return Predicate();
    Next();
    TQVXExprNodePtr inner = SearchCondition();
    if (!IsRightParenthesis()) RaiseTokenExpected(30071, ")");
    Next();
    return inner;
}

TQVXExprNodePtr TQVXExprParser::Predicate() {
    const int32_t start = Mark();
    // Every predicate but the constants and EXISTS starts with a value; a
    // logical constant compared with a value is a comparison.
    if (TQVXExprNodePtr value = ComparisonOperand()) {
        if (TQVXExprNodePtr predicate = PredicateAfterValue(std::move(value))) return predicate;
    }
    Restore(start);
    if (TQVXExprNodePtr constant = LogicalConstant()) return constant;
    Restore(start);
    if (TQVXExprNodePtr exists = TryParseExistsSubQuery(e_, lx_, tok_)) return exists;
    Restore(start);
    return nullptr;
}

TQVXExprNodePtr TQVXExprParser::PredicateAfterValue(TQVXExprNodePtr value) {
    if (const uint8_t kind = ComparisonKind()) {
        Next();
        TQVXExprNodePtr right = ComparisonOperand();
        if (!right) return nullptr;
        bool partial = false;
        if (e_.PartialCompare) {
            const bool a = TakePartialMark(*value);
            const bool b = TakePartialMark(*right);
            partial = a || b;
        }
        return std::make_unique<TQVXExprNodeComparison>(kind, e_.CaseInsensitive, partial,
                                                        e_.StrictNulls, std::move(value),
                                                        std::move(right));
    }
    if (IsWord(W().IS)) {
        Next();
        bool negated = false;
        if (IsWord(W().NOT)) {
            negated = true;
            Next();
        }
        if (!IsWord(W().NULL_)) return nullptr;
        Next();
        return MakeUnary(negated ? ekIsNotNull : ekIsNull, std::move(value));
    }
    bool negated = false;
    if (IsWord(W().NOT)) {
        negated = true;
        Next();
    }
    if (IsWord(W().LIKE)) {
        Next();
        TQVXExprNodePtr pattern = ComparisonOperand();
        if (!pattern) return nullptr;
        auto node = std::make_unique<TQVXExprNodeBoolean>(negated ? ekNotLike : ekLike,
                                                          e_.CaseInsensitive, e_.PartialCompare);
        return Binary(std::move(node), std::move(value), std::move(pattern));
    }
    if (IsWord(W().BETWEEN)) {
        Next();
        TQVXExprNodePtr low = ComparisonOperand();
        if (!low || !IsWord(W().AND)) return nullptr;
        Next();
        TQVXExprNodePtr high = ComparisonOperand();
        if (!high) return nullptr;
        auto node = std::make_unique<TQVXExprNodeBoolean>(negated ? ekNotBetween : ekBetween);
        node->AddChild(std::move(value));
        node->AddChild(std::move(low));
        node->AddChild(std::move(high));
        return node;
    }
    if (IsWord(W().IN)) {
        Next();
        return InList(std::move(value), negated);
    }
    return nullptr;
}

TQVXExprNodePtr TQVXExprParser::InList(TQVXExprNodePtr value, bool negated) {
    if (!IsLeftParenthesis()) return nullptr;
    if (TQVXExprNodePtr sub = TryParseInSubQuery(e_, lx_, tok_, value, negated)) return sub;
    Next();
    auto node = std::make_unique<TQVXExprNodeBoolean>(negated ? ekNotIn : ekIn);
    node->AddChild(std::move(value));
    for (;;) {
        TQVXExprNodePtr item = ValueExpression();
        if (!item) return nullptr;
        node->AddChild(std::move(item));
        if (IsComma()) {
            Next();
            continue;
        }
        if (IsRightParenthesis()) {
            Next();
            return node;
        }
    }
}

TQVXExprNodePtr TQVXExprParser::ComparisonOperand() {
    if (IsWord(W().NULL_)) {
        Next();
        return MakeNullConst();
    }
    return ValueExpression();
}

TQVXExprNodePtr TQVXExprParser::LogicalConstant() {
    if (IsWord(W().TRUE_) || IsWord(W().FALSE_)) {
        auto node = std::make_unique<TQVXExprNodeConst>();
        node->Result.SetAsBoolean(IsWord(W().TRUE_));
        Next();
        return node;
    }
    if (tok_.TokenType == tktParameter && tok_.ParamValue &&
        tok_.ParamValue->BaseType == bftLogical)
        return ParameterConstant();
    return nullptr;
}

// ---- Value grammar ----

TQVXExprNodePtr TQVXExprParser::ValueExpression() {
    TQVXNestingLevel level(tok_.Line, tok_.Column);
    const int32_t start = Mark();
    if (TQVXExprNodePtr n = Arithmetic()) return n;
    Restore(start);
    if (TQVXExprNodePtr n = StringExpression()) return n;
    Restore(start);
    if (IsWord(W().TOBLOB)) return ToBlobCall();
    if (TQVXExprNodePtr n = DateTimeExpression()) return n;
    Restore(start);
    if (TQVXExprNodePtr n = LogicalConstant()) return n;
    Restore(start);
    if (IsWord(W().NULL_)) {
        Next();
        return MakeNullConst();
    }
    return nullptr;
}

TQVXExprNodePtr TQVXExprParser::Arithmetic() {
    TQVXNestingLevel level(tok_.Line, tok_.Column);
    TQVXExprNodePtr term = Term();
    if (!term) return nullptr;
    if (IsSymbol("+") || IsSymbol("-")) {
        auto sum = std::make_unique<TQVXExprNodeArithmetic>(ekAdd);
        sum->AddChild(std::move(term));
        while (IsSymbol("+") || IsSymbol("-")) {
            if (IsSymbol("+")) Next();  // a "-" is the next term's sign
            TQVXExprNodePtr next = Term();
            if (!next) return nullptr;
            sum->AddChild(std::move(next));
        }
        term = std::move(sum);
    }
    if (IsSymbol("||")) return nullptr;  // a concatenation: the string grammar reads it
    return term;
}

TQVXExprNodePtr TQVXExprParser::Term() {
    if (IsSymbol("!") || IsSymbol("~")) {
        const uint8_t kind = IsSymbol("!") ? ekNot : ekBitNot;
        Next();
        TQVXExprNodePtr operand = Unary();
        if (!operand) return nullptr;
        return MakeUnary(kind, std::move(operand));
    }
    TQVXExprNodePtr left = Unary();
    if (!left) return nullptr;
    TQVXNestingLevel chain;
    while (const uint8_t kind = TermOperatorKind()) {
        chain.Deepen(tok_.Line, tok_.Column);
        Next();
        TQVXExprNodePtr right = Unary();
        if (!right) return nullptr;
        left = Binary(std::make_unique<TQVXExprNodeArithmetic>(kind), std::move(left),
                      std::move(right));
    }
    return left;
}

TQVXExprNodePtr TQVXExprParser::Unary() {
    bool negative = false;
    if (IsSymbol("+")) {
        Next();
    } else if (IsSymbol("-")) {
        negative = true;
        Next();
    }
    TQVXExprNodePtr primary = Primary();
    if (!primary) return nullptr;
    return negative ? MakeUnary(ekNegate, std::move(primary)) : std::move(primary);
}

TQVXExprNodePtr TQVXExprParser::Primary() {
    if (IsWord(W().POS) || IsWord(W().POSITION)) return PosCall();
    if (IsWord(W().LENGTH)) return LengthCall();
    if (IsWord(W().LASTAUTOINC)) return LastAutoIncCall();
    if (IsWord(W().ISNULL)) return IsNullCall();
    const int32_t start = Mark();
    TQVXExprNodePtr node = BasicPrimary();
    if (node && !IsNumericConstant(*node)) {
        Park(start, std::move(node));
        return nullptr;
    }
    return node;
}

TQVXExprNodePtr TQVXExprParser::ParameterConstant() {
    if (!tok_.ParamValue)
        RaiseFound(30139, "Parameter '%s' has no value at line %d, column %d");
    auto node = std::make_unique<TQVXExprNodeConst>();
    node->Result.Assign(*tok_.ParamValue, true);
    node->IsParameter = true;
    node->ParamNameHash = GetNameHash(tok_.Text);
    node->ParamName = tok_.Text;
    Next();
    return node;
}

TQVXExprNodePtr TQVXExprParser::BasicPrimary() {
    if (TQVXExprNodePtr parked = TakeParked()) return parked;
    const TQVXGrammarWords& w = W();
    switch (tok_.TokenType) {
        case tktInt: {
            auto node = std::make_unique<TQVXExprNodeConst>();
            node->Result.SetAsLargeInt(TextToInteger(tok_.Text, INT64_MIN, INT64_MAX));
            Next();
            return node;
        }
        case tktFloat: {
            auto node = std::make_unique<TQVXExprNodeConst>();
            node->Result.SetAsDouble(static_cast<double>(TextToFloat(tok_.Text, bftDouble)));
            Next();
            return node;
        }
        case tktQuotedString: {
            auto node = std::make_unique<TQVXExprNodeConst>();
            node->Result.SetAsString(tok_.Text);
            Next();
            return node;
        }
        case tktParameter: {
            if (!tok_.ParamValue)
                RaiseFound(30139, "Parameter '%s' has no value at line %d, column %d");
            const uint8_t type = tok_.ParamValue->BaseType;
            if (tok_.ParamValue->IsNull() || IsNumericBaseFieldType(type) ||
                type == bftBytes || type == bftVarBytes || IsTextBaseFieldType(type) ||
                IsBLOBBaseFieldType(type))
                return ParameterConstant();
            return nullptr;
        }
        case tktLeftParenthesis: {
            if (TQVXExprNodePtr sub = TryParseScalarSubQuery(e_, lx_, tok_)) return sub;
            Next();
            TQVXExprNodePtr inner = ValueExpression();
            if (!inner) return nullptr;
            if (!IsRightParenthesis()) RaiseTokenExpected(30071, ")");
            Next();
            return inner;
        }
        case tktReservedWord: {
            const int word = tok_.ReservedWordIndex;
            if (word == w.COUNT) return Aggregate(ekCount);
            if (word == w.SUM) return Aggregate(ekSum);
            if (word == w.AVG) return Aggregate(ekAvg);
            if (word == w.MIN) return Aggregate(ekMin);
            if (word == w.MAX) return Aggregate(ekMax);
            if (word == w.ABS) return MathFunction(ekAbs);
            if (word == w.CEIL || word == w.CEILING) return MathFunction(ekCeil);
            if (word == w.FLOOR) return MathFunction(ekFloor);
            if (word == w.SIGN) return MathFunction(ekSign);
            if (word == w.MOD) return MathFunction(ekMod);
            if (word == w.POWER || word == w.POW) return MathFunction(ekPower);
            if (word == w.ROUND) return MathFunction(ekRound);
            if (word == w.TRUNC || word == w.TRUNCATE) return MathFunction(ekTrunc);
            if (word == w.HEX) return MathFunction(ekHex);
            if (word == w.RANDOM || word == w.RAND) return MathFunction(ekRandom);
            if (word == w.CAST) return Cast();
            return FieldReference();
        }
        default: return FieldReference();
    }
}

TQVXExprNodePtr TQVXExprParser::FieldReference() {
    auto isName = [this] {
        switch (tok_.TokenType) {
            case tktBracketedString:
            case tktBackQuotedString: return true;
            case tktReservedWord: return tok_.ReservedWordIndex == kAnyReservedWord;
            case tktString: {
                if (tok_.Text == "*") return true;
                const auto c = static_cast<unsigned char>(tok_.Text.empty() ? 0 : tok_.Text[0]);
                return std::isalpha(c) || c == '_' || c >= 0x80;
            }
            default: return false;
        }
    };
    if (!isName()) return nullptr;
    TToken ahead;
    lx_.LookAhead(ahead);
    if (ahead.TokenType == tktLeftParenthesis) return nullptr;
    std::string first = tok_.Text;
    Next();
    std::string table, field = first;
    if (tok_.TokenType == tktDot) {
        Next();
        if (!isName()) return nullptr;
        table = first;
        field = tok_.Text;
        Next();
    }
    return std::make_unique<TQVXExprNodeField>(e_.Cursor, table, field);
}

TQVXExprNodePtr TQVXExprParser::StringExpression() {
    TQVXNestingLevel level(tok_.Line, tok_.Column);
    TQVXExprNodePtr first = StringPrimary();
    if (!first) return nullptr;
    if (!IsSymbol("||") && !IsSymbol("+")) return first;
    auto node = std::make_unique<TQVXExprNodeStringFunction>(ekConcat);
    node->AddChild(std::move(first));
    while (IsSymbol("||") || IsSymbol("+")) {
        Next();
        const int32_t at = Mark();
        if (TQVXExprNodePtr next = StringPrimary())
            node->AddChild(std::move(next));
        else
            Restore(at);
    }
    return node;
}

TQVXExprNodePtr TQVXExprParser::StringPrimary() {
    const TQVXGrammarWords& w = W();
    if (IsWord(w.UPPER)) return TrimCaseCall(ekUpper);
    if (IsWord(w.LOWER)) return TrimCaseCall(ekLower);
    if (IsWord(w.TRIM)) return TrimCaseCall(ekTrim);
    if (IsWord(w.LTRIM)) return TrimCaseCall(ekLTrim);
    if (IsWord(w.RTRIM)) return TrimCaseCall(ekRTrim);
    if (IsWord(w.SUBSTRING)) return SubstringCall();
    if (IsWord(w.TOSTRING)) return ToStringCall();
    return BasicPrimary();
}

TQVXExprNodePtr TQVXExprParser::DateTimeExpression() {
    const TQVXGrammarWords& w = W();
    if (IsWord(w.SYSDATE) || IsWord(w.NOW) || IsWord(w.CURRENT_TIMESTAMP)) {
        Next();
        return std::make_unique<TQVXExprNodeDateFunction>(ekSysDate);
    }
    if (IsWord(w.CURRENT_DATE) || IsWord(w.CURRENT_TIME)) {
        const uint8_t kind = IsWord(w.CURRENT_DATE) ? ekCurrentDate : ekCurrentTime;
        Next();
        return std::make_unique<TQVXExprNodeDateFunction>(kind);
    }
    if (IsWord(w.TODATE)) return ToDateCall();
    if (tok_.TokenType == tktReservedWord) {
        const int word = tok_.ReservedWordIndex;
        if (word == w.EXTRACT || word == w.YEAR || word == w.QUARTER || word == w.MONTH ||
            word == w.DAY || word == w.WEEKDAY || word == w.DAYOFWEEK || word == w.DAYNAME ||
            word == w.MONTHNAME || word == w.HOUR || word == w.MINUTE || word == w.SECOND ||
            word == w.MSECOND)
            return DatePartCall();
    }
    if (tok_.TokenType == tktParameter && tok_.ParamValue &&
        IsDateTimeBaseFieldType(tok_.ParamValue->BaseType))
        return ParameterConstant();
    return nullptr;
}

// ---- Entry points of the expression ----

void TQVXExpression::ParseSearchCondition(TQVXLexer& lexer) {
    Clear();
    TToken token;
    if (!lexer.GetCurrentToken(token))
        throw EQVXException::CreateFmt(30118, "Unexpected end of SQL command found at line %d, column %d",
                                       token.Line, token.Column);
    Lexer = &lexer;
    TQVXExprParser parser(*this, lexer);
    Root = parser.SearchCondition();
    FlattenConjunctions();
    if (Cursor) Prepare();
}

void TQVXExpression::ParseValueExpression(TQVXLexer& lexer) {
    Clear();
    TToken token;
    if (!lexer.GetCurrentToken(token))
        throw EQVXException::CreateFmt(30136, "Unexpected end of SQL command found at line %d, column %d",
                                       token.Line, token.Column);
    Lexer = &lexer;
    TQVXExprParser parser(*this, lexer);
    Root = parser.ValueExpression();
}

void TQVXExpression::ParseFilter(TQVXCursor* cursor, std::string_view text, bool caseInsensitive,
                                 bool partialCompare) {
    Cursor = cursor;
    CaseInsensitive = caseInsensitive;
    PartialCompare = partialCompare;
    TQVXLexer lexer{std::string(text)};
    if (!lexer.GetNextCommand()) throw EQVXException(30119, "Blank SQL command");
    // The lexer is this call's own: the expression never keeps it.
    struct ForgetLexer {
        TQVXExpression& e;
        ~ForgetLexer() { e.Lexer = nullptr; }
    } forget{*this};
    ParseSearchCondition(lexer);
    // The whole filter text is one condition: nothing may follow it.
    TToken rest;
    if (lexer.GetCurrentToken(rest)) {
        Clear();
        throw EQVXException::CreateFmt(30067, "Token '%s' expected, but '%s' found at line %d, column %d",
                                       "end of filter", rest.Text, rest.Line, rest.Column);
    }
}

}  // namespace qvx
