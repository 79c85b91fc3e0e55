// The parts of foreign-key handling that work on one table's definitions and
// one record: the null rules of the three MATCH kinds and the renaming of the
// other table in a table's foreign keys and actions. The table data calls
// them from ForeignKeyViolated / CheckExistingRows and RenameReferencedTable.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"

namespace qvx {

// What the foreign-key columns of a record call for.
enum class TQVXForeignKeyNulls : uint8_t {
    Check,    // look the referenced key up
    Skip,     // nothing to check: the record passes
    Partial,  // MATCH FULL with some columns null and some not: a violation
};

// The null rule of the foreign key's match kind over the record's key
// columns (fields found by object ID; 11422 for a column without field, 11421
// for an unknown match kind). tableName is this (the referencing) table's.
TQVXForeignKeyNulls CheckForeignKeyNulls(const TQVXFieldDefs& fieldDefs,
                                         const uint8_t* recordBuffer,
                                         const TQVXConstraintDefForeignKey& foreignKey,
                                         std::string_view tableName);

// Every foreign key and action of the definitions whose other table is
// oldName (case-insensitive) names newName (cut to 255 characters); every
// such constraint's own and partner names lose the "QVXFKTNP_" prefix of
// constraints re-created under a temporary name (11585 for a name that is no
// more than the prefix).
void RenameReferencedTableInDefs(TQVXConstraintDefs& constraintDefs, std::string_view oldName,
                                 std::string_view newName);

}  // namespace qvx
