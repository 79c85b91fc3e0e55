// Type look-ups of expressions: the common advanced type of two operands and
// the SQL type-name table read by name (CAST, ALTER TABLE) and by type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

// The advanced type in which two operands meet: the operand's own type when
// its base type is the common one, else the first type-table row of the
// common base type; 0 when they cannot meet. A 0 operand (a null without
// type) takes the other's type.
uint8_t CommonAdvancedType(uint8_t a, uint8_t b);

// The advanced type of the first of the 58 SQL type names equal to the
// upper-cased name; 0 when none.
uint8_t FindAdvancedTypeBySQLName(std::string_view name);
// The first SQL type name of the advanced type; empty when none.
std::string FindSQLNameByAdvancedType(uint8_t advancedType);

}  // namespace qvx
