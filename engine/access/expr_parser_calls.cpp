// The parser's function and aggregate calls: once the leading keyword is
// recognised, a malformed call raises at once (CAST excepted).
#include "engine/access/expr_aggregates.h"
#include "engine/access/expr_arithmetic.h"
#include "engine/access/expr_date_functions.h"
#include "engine/access/expr_expression.h"
#include "engine/access/expr_logic.h"
#include "engine/access/expr_parser.h"
#include "engine/access/expr_parser_support.h"
#include "engine/access/expr_special_functions.h"
#include "engine/access/expr_string_functions.h"
#include "engine/access/expr_types.h"
#include "engine/foundation/exception.h"

namespace qvx {

TQVXExprNodePtr TQVXExprParser::Aggregate(uint8_t kind) {
    Next();
    if (kind == ekCount && IsLeftParenthesis()) {
        TToken ahead;
        lx_.LookAhead(ahead);
        if (ahead.TokenType == tktString && ahead.Text == "*") {
            Next();
            Next();
            if (!IsRightParenthesis()) RaiseTokenExpected(30073, ")");
            Next();
            return std::make_unique<TQVXExprNodeAggregated>(ekCountAll, false);
        }
    }
    bool distinct = false;
    if (IsWord(W().DISTINCT)) {
        distinct = true;
        Next();
    }
    if (!IsLeftParenthesis()) RaiseTokenExpected(30074, "(");
    Next();
    if (IsWord(W().DISTINCT)) {
        distinct = true;
        Next();
    }
    TQVXExprNodePtr argument = ValueExpression();
    if (!argument) RaiseArgumentExpected(30102, KindName(kind));
    if (!IsRightParenthesis()) RaiseTokenExpected(30075, ")");
    Next();
    auto node = std::make_unique<TQVXExprNodeAggregated>(kind, distinct);
    node->AddChild(std::move(argument));
    return node;
}

TQVXExprNodePtr TQVXExprParser::MathFunction(uint8_t kind) {
    Next();
    auto node = std::make_unique<TQVXExprNodeArithmetic>(kind);
    if (kind == ekRandom && !IsLeftParenthesis()) return node;
    if (!IsLeftParenthesis())
        RaiseFound(11639, "'(' symbol expected, but '%s' found at line %d, column %d");
    Next();
    TQVXExprNodePtr first = ValueExpression();
    if (!first) RaiseArgumentExpected(11640, KindName(kind));
    node->AddChild(std::move(first));
    if (kind == ekMod || kind == ekPower) {
        if (!IsComma()) RaiseTokenExpected(11641, ",");
        Next();
        TQVXExprNodePtr second = ValueExpression();
        if (!second) RaiseArgumentExpected(11642, KindName(kind));
        node->AddChild(std::move(second));
    } else if ((kind == ekRound || kind == ekTrunc || kind == ekHex) && IsComma()) {
        Next();
        TQVXExprNodePtr second = ValueExpression();
        if (!second) RaiseArgumentExpected(11643, KindName(kind));
        node->AddChild(std::move(second));
    }
    if (!IsRightParenthesis())
        RaiseFound(11644, "')' symbol expected, but '%s' found at line %d, column %d");
    Next();
    return node;
}

TQVXExprNodePtr TQVXExprParser::Cast() {
    Next();
    if (!IsLeftParenthesis()) return nullptr;
    Next();
    TQVXExprNodePtr argument;
    if (IsWord(W().NULL_)) {
        Next();
        argument = MakeNullConst();
    } else {
        argument = ValueExpression();
    }
    if (!argument) return nullptr;
    if (!IsComma() && !IsWord(W().AS)) return nullptr;
    Next();
    const uint8_t type = FindAdvancedTypeBySQLName(tok_.Text);
    Next();
    if (!IsRightParenthesis()) RaiseTokenExpected(30076, ")");
    if (!IsScalarAdvancedFieldType(type))
        throw EQVXException::CreateFmt(30077, "Cannot convert an expression to specified type: '%s'",
                                       GetAdvancedFieldTypeName(type));
    Next();
    return std::make_unique<TQVXExprNodeCast>(type, std::move(argument));
}

TQVXExprNodePtr TQVXExprParser::PosCall() {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(30078, "(");
    Next();
    TQVXExprNodePtr sub = StringExpression();
    if (!sub) RaiseArgumentExpected(30079, "POS");
    if (!IsComma() && !IsWord(W().IN)) RaiseTokenExpected(30080, ",' or 'IN");
    Next();
    TQVXExprNodePtr text = StringExpression();
    if (!text) RaiseArgumentExpected(30081, "POS");
    if (!IsRightParenthesis()) RaiseTokenExpected(30082, ")");
    Next();
    return Binary(std::make_unique<TQVXExprNodeStringFunction>(ekPos), std::move(sub),
                  std::move(text));
}

TQVXExprNodePtr TQVXExprParser::LengthCall() {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(30083, "(");
    Next();
    TQVXExprNodePtr text = StringExpression();
    if (!text) RaiseArgumentExpected(30085, "LENGTH");
    if (!IsRightParenthesis()) RaiseTokenExpected(30084, ")");
    Next();
    return MakeStringFunction(ekLength, std::move(text));
}

TQVXExprNodePtr TQVXExprParser::LastAutoIncCall() {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(30086, "(");
    Next();
    bool inMemory = e_.InMemory;
    if (IsWord(W().MEMORY)) {
        inMemory = true;
        Next();
    }
    const std::string table = tok_.Text;
    Next();
    if (!IsComma()) RaiseTokenExpected(30334, ",");
    Next();
    const std::string field = tok_.Text;
    Next();
    if (!IsRightParenthesis()) RaiseTokenExpected(30089, ")");
    Next();
    return std::make_unique<TQVXExprNodeSystem>(e_.DatabaseName, e_.SessionName, table, field,
                                                inMemory);
}

TQVXExprNodePtr TQVXExprParser::IsNullCall() {
    Next();
    if (!IsLeftParenthesis())
        RaiseFound(11597, "'(' symbol expected, but '%s' found at line %d, column %d");
    Next();
    auto node = std::make_unique<TQVXExprNodeIsNullFunction>();
    TQVXExprNodePtr first = ValueExpression();
    if (!first) RaiseArgumentExpected(11598, "ISNULL");
    node->AddChild(std::move(first));
    if (IsComma()) {
        Next();
        TQVXExprNodePtr second = ValueExpression();
        if (!second) RaiseArgumentExpected(11598, "ISNULL");
        node->AddChild(std::move(second));
    }
    if (!IsRightParenthesis())
        throw EQVXException::CreateFmt(11599, "Missing symbol ')' at line %d, column %d", tok_.Line,
                                       tok_.Column);
    Next();
    return node;
}

TQVXExprNodePtr TQVXExprParser::TrimCaseCall(uint8_t kind) {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(30090, "(");
    Next();
    TQVXExprNodePtr text = StringExpression();
    if (!IsRightParenthesis()) RaiseTokenExpected(30091, ")");
    if (!text)
        throw EQVXException::CreateFmt(
            30092, "String argument expected for function '%s', but '%s' found at line %d, column %d",
            KindName(kind), tok_.Text, tok_.Line, tok_.Column);
    Next();
    auto node = std::make_unique<TQVXExprNodeStringFunction>(kind);
    node->AddChild(std::move(text));
    return node;
}

TQVXExprNodePtr TQVXExprParser::SubstringCall() {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(30098, "(");
    Next();
    auto node = std::make_unique<TQVXExprNodeStringFunction>(ekSubstring);
    TQVXExprNodePtr text = StringExpression();
    if (!text) RaiseArgumentExpected(30099, KindName(ekSubstring));
    node->AddChild(std::move(text));
    if (!IsComma() && !IsWord(W().FROM)) RaiseTokenExpected(30100, ",' or 'from");
    Next();
    TQVXExprNodePtr start = Arithmetic();
    if (!start) RaiseArgumentExpected(30101, KindName(ekSubstring));
    node->AddChild(std::move(start));
    if (IsComma() || IsWord(W().FOR)) {
        Next();
        TQVXExprNodePtr count = Arithmetic();
        if (!count) RaiseArgumentExpected(30101, KindName(ekSubstring));
        node->AddChild(std::move(count));
        if (!IsRightParenthesis()) RaiseTokenExpected(30104, ")");
    } else if (!IsRightParenthesis()) {
        RaiseTokenExpected(30103, ")' or ',' or 'FOR");
    }
    Next();
    return node;
}

TQVXExprNodePtr TQVXExprParser::ToStringCall() {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(30093, "(");
    Next();
    TQVXExprNodePtr value = ValueExpression();
    if (!value) RaiseArgumentExpected(30094, KindName(ekToString));
    if (!IsComma() && !IsWord(W().FROM)) RaiseTokenExpected(30095, ",");
    Next();
    if (tok_.TokenType != tktQuotedString)
        RaiseFound(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d");
    auto node = std::make_unique<TQVXExprNodeDateFunction>(ekToString, tok_.Text);
    Next();
    if (!IsRightParenthesis()) RaiseTokenExpected(30097, ")");
    Next();
    node->AddChild(std::move(value));
    return node;
}

TQVXExprNodePtr TQVXExprParser::ToDateCall() {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(30105, "(");
    Next();
    TQVXExprNodePtr text = StringExpression();
    if (!text) RaiseArgumentExpected(30107, "ToDate");
    if (!IsComma()) RaiseTokenExpected(30108, ",");
    Next();
    if (tok_.TokenType != tktQuotedString)
        RaiseFound(30109, "Const DateFormat string expected, but '%s' found at line %d, column %d");
    auto node = std::make_unique<TQVXExprNodeDateFunction>(ekToDate, tok_.Text);
    Next();
    if (!IsRightParenthesis()) RaiseTokenExpected(30106, ")");
    Next();
    node->AddChild(std::move(text));
    return node;
}

TQVXExprNodePtr TQVXExprParser::DatePartCall() {
    const TQVXGrammarWords& w = W();
    auto partKind = [&]() -> uint8_t {
        if (tok_.TokenType != tktReservedWord) return 0;
        const int word = tok_.ReservedWordIndex;
        if (word == w.YEAR) return ekYear;
        if (word == w.QUARTER) return ekQuarter;
        if (word == w.MONTH) return ekMonth;
        if (word == w.DAY) return ekDay;
        if (word == w.WEEKDAY) return ekWeekDay;
        if (word == w.DAYOFWEEK) return ekDayOfWeek;
        if (word == w.DAYNAME) return ekDayName;
        if (word == w.MONTHNAME) return ekMonthName;
        if (word == w.HOUR) return ekHour;
        if (word == w.MINUTE) return ekMinute;
        if (word == w.SECOND) return ekSecond;
        if (word == w.MSECOND) return ekMSecond;
        return 0;
    };
    uint8_t kind;
    if (IsWord(w.EXTRACT)) {
        Next();
        if (!IsLeftParenthesis()) RaiseTokenExpected(11601, "(");
        Next();
        kind = partKind();
        if (kind == 0) RaiseArgumentExpected(11604, "EXTRACT");
        Next();
        if (!IsComma() && !IsWord(w.FROM))
            RaiseFound(11602, "FROM or ',' expected, but '%s' found at line %d, column %d");
        Next();
    } else {
        kind = partKind();
        Next();
        if (!IsLeftParenthesis()) RaiseTokenExpected(11603, "(");
        Next();
    }
    TQVXExprNodePtr value = ValueExpression();
    if (!value) RaiseArgumentExpected(11604, KindName(kind));
    if (!IsRightParenthesis()) RaiseTokenExpected(11605, ")");
    Next();
    auto node = std::make_unique<TQVXExprNodeDateFunction>(kind);
    node->AddChild(std::move(value));
    return node;
}

TQVXExprNodePtr TQVXExprParser::ToBlobCall() {
    Next();
    if (!IsLeftParenthesis()) RaiseTokenExpected(11345, "(");
    Next();
    if (tok_.TokenType != tktQuotedString)
        RaiseFound(11346,
                   "Const BLOB value as quoted string expected, but '%s' found at line %d, column %d");
    const std::string text = tok_.Text;
    Next();
    uint8_t format = 0;
    if (IsComma()) {
        Next();
        if (IsWord(W().HEX))
            format = 1;
        else if (!IsWord(W().MIME64))
            RaiseFound(11347, "BLOB value format expected, but '%s' found at line %d, column %d");
        Next();
    }
    if (!IsRightParenthesis()) RaiseTokenExpected(11348, ")");
    Next();
    return std::make_unique<TQVXExprNodeBLOBFunction>(text, format);
}

}  // namespace qvx
