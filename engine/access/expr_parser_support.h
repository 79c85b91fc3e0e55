// Shared by the parser's files: the reserved-word positions the grammar
// reads and the small node builders.
#pragma once

#include "engine/access/expr_node.h"
#include "engine/foundation/constants.h"

namespace qvx {

// Reserved-word positions of the words the grammar reads.
struct TQVXGrammarWords {
    int AND, AS, AVG, BETWEEN, CAST, CEIL, CEILING, COUNT, CURRENT_DATE, CURRENT_TIME,
        CURRENT_TIMESTAMP, DAY, DAYNAME, DAYOFWEEK, DISTINCT, EXISTS, EXTRACT, FALSE_, FLOOR, FOR,
        FROM, HEX, HOUR, IN, IS, ISNULL, LASTAUTOINC, LENGTH, LIKE, LOWER, LTRIM, MAX, MEMORY,
        MIME64, MIN, MINUTE, MOD, MONTH, MONTHNAME, MSECOND, NOT, NOW, NULL_, OR, POS, POSITION,
        POW, POWER, QUARTER, RAND, RANDOM, ROUND, RTRIM, SECOND, SELECT, SHL, SHR, SIGN,
        SUBSTRING, SUM, SYSDATE, TOBLOB, TODATE, TOSTRING, TRIM, TRUE_, TRUNC, TRUNCATE, UNKNOWN,
        UPPER, WEEKDAY, XOR, YEAR, ABS;
    TQVXGrammarWords() {
        auto w = [](const char* word) { return FindSQLReservedWord(word); };
        AND = w("AND"), AS = w("AS"), AVG = w("AVG"), BETWEEN = w("BETWEEN"), CAST = w("CAST");
        CEIL = w("CEIL"), CEILING = w("CEILING"), COUNT = w("COUNT");
        CURRENT_DATE = w("CURRENT_DATE"), CURRENT_TIME = w("CURRENT_TIME");
        CURRENT_TIMESTAMP = w("CURRENT_TIMESTAMP"), DAY = w("DAY"), DAYNAME = w("DAYNAME");
        DAYOFWEEK = w("DAYOFWEEK"), DISTINCT = w("DISTINCT"), EXISTS = w("EXISTS");
        EXTRACT = w("EXTRACT"), FALSE_ = w("FALSE"), FLOOR = w("FLOOR"), FOR = w("FOR");
        FROM = w("FROM"), HEX = w("HEX"), HOUR = w("HOUR"), IN = w("IN"), IS = w("IS");
        ISNULL = w("ISNULL"), LASTAUTOINC = w("LASTAUTOINC"), LENGTH = w("LENGTH");
        LIKE = w("LIKE"), LOWER = w("LOWER"), LTRIM = w("LTRIM"), MAX = w("MAX");
        MEMORY = w("MEMORY"), MIME64 = w("MIME64"), MIN = w("MIN"), MINUTE = w("MINUTE");
        MOD = w("MOD"), MONTH = w("MONTH"), MONTHNAME = w("MONTHNAME"), MSECOND = w("MSECOND");
        NOT = w("NOT"), NOW = w("NOW"), NULL_ = w("NULL"), OR = w("OR"), POS = w("POS");
        POSITION = w("POSITION"), POW = w("POW"), POWER = w("POWER"), QUARTER = w("QUARTER");
        RAND = w("RAND"), RANDOM = w("RANDOM"), ROUND = w("ROUND"), RTRIM = w("RTRIM");
        SECOND = w("SECOND"), SELECT = w("SELECT"), SHL = w("SHL"), SHR = w("SHR");
        SIGN = w("SIGN"), SUBSTRING = w("SUBSTRING"), SUM = w("SUM"), SYSDATE = w("SYSDATE");
        TOBLOB = w("TOBLOB"), TODATE = w("TODATE"), TOSTRING = w("TOSTRING"), TRIM = w("TRIM");
        TRUE_ = w("TRUE"), TRUNC = w("TRUNC"), TRUNCATE = w("TRUNCATE");
        UNKNOWN = w("UNKNOWN"), UPPER = w("UPPER"), WEEKDAY = w("WEEKDAY"), XOR = w("XOR");
        YEAR = w("YEAR"), ABS = w("ABS");
    }
};

// The positions, looked up once.
const TQVXGrammarWords& W();

// NOT, IS NULL and IS NOT NULL nodes are boolean, the others arithmetic.
TQVXExprNodePtr MakeUnary(uint8_t kind, TQVXExprNodePtr operand);
TQVXExprNodePtr MakeStringFunction(uint8_t kind, TQVXExprNodePtr operand);
TQVXExprNodePtr Binary(TQVXExprNodePtr node, TQVXExprNodePtr a, TQVXExprNodePtr b);

}  // namespace qvx
