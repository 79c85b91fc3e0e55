/*
 * Stateless type look-ups for expressions: two operand types meet through their base types, while
 * names and types are matched by scanning SQLFieldTypes from the top, so row order decides between
 * several matches.
 */
#include "engine/access/expr_types.h"

#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "platform/text/collation.h"

namespace qvx {

uint8_t CommonAdvancedType(uint8_t a, uint8_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    const uint8_t ba = AdvancedToBaseFieldType(a), bb = AdvancedToBaseFieldType(b);
    const uint8_t common = GetCommonBaseType(ba, bb);
    if (common == 0) return 0;
    // a is tested first, so when both operands have the common base type, the left one's advanced
    // type wins.
    if (ba == common) return a;
    if (bb == common) return b;
    return BaseToAdvancedFieldType(common);
}

uint8_t FindAdvancedTypeBySQLName(std::string_view name) {
    const std::string upper = AnsiUpperCase(name);
    for (const TSQLFieldType& row : SQLFieldTypes)
        if (row.Name == upper) return row.AdvancedFieldType;
    return 0;
}

std::string FindSQLNameByAdvancedType(uint8_t advancedType) {
    for (const TSQLFieldType& row : SQLFieldTypes)
        if (row.AdvancedFieldType == advancedType) return std::string(row.Name);
    return std::string();
}

}  // namespace qvx
