/*
 * Turns a node's kind code into the operator text used in error messages, and raises the shared
 * unknown-operator error with that text.
 */
#include "engine/access/expr_kinds.h"

#include "engine/foundation/exception.h"

namespace qvx {

// The case numbers repeat the values of the ek constants, so renumbering a constant means changing
// its case here too. A kind without an entry, such as ekIn (10) or ekCast (73), comes out as
// "unknown", leaving only the error code to tell where it was raised.
std::string_view KindName(uint8_t kind) {
    switch (kind) {
        case 1: return "=";
        case 2: return "<>";
        case 3: return ">";
        case 4: return "<";
        case 5: return ">=";
        case 6: return "<=";
        case 7: return "NOT";
        case 8: return "AND";
        case 9: return "OR";
        case 14: return "LIKE";
        case 15: return "NOT LIKE";
        case 16: return "ISNULL";
        case 17: return "IS NULL";
        case 18: return "IS NOT NULL";
        case 21: return "+";
        case 22: return "-";
        case 23: return "*";
        case 24: return "/";
        case 25: return "||";
        case 26: return "UPPER";
        case 27: return "LOWER";
        case 28: return "TRIM";
        case 29: return "LTRIM";
        case 30: return "RTRIM";
        case 34: return "SUM";
        case 35: return "AVG";
        case 36: return "MIN";
        case 37: return "MAX";
        case 38: return "COUNT";
        case 39: return "COUNT(*)";
        default: return "unknown";
    }
}

void RaiseUnknownOperator(int32_t code, uint8_t kind) {
    throw EQVXException::CreateFmt(code, "Unknown operator: '%s'", KindName(kind));
}

}  // namespace qvx
