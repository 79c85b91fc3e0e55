// The table-level work on foreign keys: creating a key and its action
// partner, dropping constraints together with their partners, renaming the
// references to a table, and running a referenced table's delete and update
// actions on the rows that reference a changed record. The table data's slots
// and operations of the same names call these bodies.
#pragma once

#include <string_view>

#include "engine/foundation/schema_constraint_def.h"

namespace qvx {

class TQVXTableData;
class TQVXCursor;
class TQVXBaseSession;

// Adds the foreign key to `table` (the referencing table) and its action
// partner to the referenced table, after checking the definition and every
// existing row (11588, 11587, the definition checks, 11586). A failure leaves
// `table` unchanged.
void AddForeignKeyToTable(TQVXTableData& table, TQVXCursor& cursor,
                          const TQVXConstraintDefForeignKey& foreignKey);

// For a new table: creates the action partners of all its foreign keys in
// the referenced tables and stores their names and IDs in the keys.
void CreateForeignKeyActionsOfTable(TQVXTableData& table, TQVXCursor& cursor);

// Removes a constraint (11482 when there is none). A foreign key or action
// takes its partner in the other table with it unless partnerDropped; a
// primary key referenced by foreign keys needs force (11483) and then drops
// those foreign keys before its index goes.
void DropTableConstraint(TQVXTableData& table, TQVXCursor* cursor, std::string_view name,
                         bool force, bool partnerDropped);

// Runs `table`'s delete (or update) actions for the cursor's current record
// before it is deleted (or rewritten). Referencing rows are refused
// (RESTRICT), deleted (CASCADE delete) or given new key values (CASCADE
// update, SET NULL, SET DEFAULT). A row whose own delete is in progress on
// this thread higher up the cascade is left to that delete; a row whose own
// update is in progress is a cycle the actions cannot finish (11459, or the
// usual refusal under RESTRICT).
void ApplyTableForeignKeyActions(TQVXTableData& table, TQVXCursor& cursor, bool isUpdate);

// For DeleteTable: drops the partners of every foreign key and action of
// `table` in the other tables; clears both flags in every case.
void DropTablePartnerConstraints(TQVXTableData& table, TQVXBaseSession& session);

// For RenameTable: renames the references to oldName in every partner table
// of `table` and in `table` itself.
void RenameTableReferences(TQVXTableData& table, TQVXCursor* cursor, std::string_view oldName,
                           std::string_view newName);

}  // namespace qvx
