// Conversions between the three vocabularies a table is described in: the
// dataset framework's field and index definitions (TFieldDefs, TIndexDefs),
// the engine's field, index and constraint definitions, and the dataset
// component's own lists (TQVXAdvFieldDefs, TQVXForeignKeyDefs).
//
// Every converter clears its output collection(s) first and fills them in the
// order of its input. Names handed to the engine are cut to 255 characters.
// A BLOB compression algorithm other than 1, 2 or 3 becomes 0 in either
// direction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/access/definition_lists.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace qvx {

// The name as the engine's definitions hold it: at most 255 characters.
std::string EngineDefinitionName(std::string_view name);

// Every "," of the text becomes ";"; the text is cut at each ";" into names
// without their surrounding blanks. Nothing between two ";" gives an
// empty name; a trailing ";" gives none.
void SplitFieldList(std::vector<std::string>& names, std::string_view text);

// ---- Field definitions ----

// Engine field definitions from the advanced ones. Unless skipConstraints is
// set, a Required definition adds a NOT NULL constraint on its column, one
// with a MinValue or MaxValue a CHECK constraint with copies of both, and then
// every index goes through AddKeyConstraintFromIndexDef. Both output
// collections are cleared whatever the flag. An advanced type without a base
// type raises 30007 (TQVXFieldDef::SetDataType).
void AdvFieldDefsToFieldDefs(const TQVXAdvFieldDefs& advFieldDefs, TQVXFieldDefs& fieldDefs,
                             const TQVXIndexDefs& indexDefs, bool skipConstraints,
                             TQVXConstraintDefs& constraintDefs);

// A PRIMARY KEY constraint for a primary index, else a UNIQUE one for a unique
// index, else nothing (nullptr). It is named after the index, holds the
// index's name and object ID and lists its column names in index order.
TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& indexDef,
                                                TQVXConstraintDefs& constraintDefs);

// Advanced definitions from the engine's shown field definitions. A NOT NULL
// or CHECK constraint finds its column by object ID among tableFieldDefs
// (30032 / 30031 "Field #%d not found" when none) and then the shown
// definition whose TableFieldNo is that table field's position; that one gets
// Required, resp. the limits. Key and foreign-key constraints are passed over;
// another kind raises 30039 "Not implemented yet".
void FieldDefsToAdvFieldDefs(const TQVXFieldDefs& fieldDefs, const TQVXFieldDefs& tableFieldDefs,
                             const TQVXConstraintDefs& constraintDefs,
                             TQVXAdvFieldDefs& advFieldDefs);

// Framework definitions with name, the framework type of the advanced type
// (ftUnknown when none) and size; a NOT NULL constraint whose column ID is one
// of the engine definitions makes that definition required.
void FieldDefsToDataSetFieldDefs(const TQVXFieldDefs& fieldDefs,
                                 const TQVXConstraintDefs& constraintDefs,
                                 TFieldDefs& dataSetFieldDefs);

// Engine definitions with name and the advanced type of the framework type
// (30289 "Unknown DataType: '%s'" when none) and size.
void DataSetFieldDefsToFieldDefs(const TFieldDefs& dataSetFieldDefs, TQVXFieldDefs& fieldDefs);

void AdvFieldDefsToDataSetFieldDefs(const TQVXAdvFieldDefs& advFieldDefs,
                                    TFieldDefs& dataSetFieldDefs);
// Name, advanced type (30289 when none), size and Required; everything else
// keeps the defaults.
void DataSetFieldDefsToAdvFieldDefs(const TFieldDefs& dataSetFieldDefs,
                                    TQVXAdvFieldDefs& advFieldDefs);

bool DataSetFieldDefsHasField(const TFieldDefs& dataSetFieldDefs, std::string_view name);

// ---- Index definitions ----

// The framework's index option bits: 1 primary, 2 unique, 4 descending,
// 8 case-insensitive.
enum : uint32_t {
    kIndexOptionPrimary = 1,
    kIndexOptionUnique = 2,
    kIndexOptionDescending = 4,
    kIndexOptionCaseInsensitive = 8,
};

// Fills indexDef from a name, ";"/","-separated field lists and option bits.
// An empty name raises 20048 "Invalid index name '%s'", an empty field list
// 20049 "Cannot find index field '%s'", a field that is neither a framework
// nor an advanced definition 20050 "Cannot find index field '%s'". A column is
// descending when it is in descFields, or when the descending option is set
// and descFields is empty; likewise case-insensitive.
void BuildIndexDef(TQVXIndexDef& indexDef, std::string_view name, std::string_view fields,
                   const TQVXAdvFieldDefs& advFieldDefs, const TFieldDefs& dataSetFieldDefs,
                   std::string_view caseInsFields, std::string_view descFields, uint32_t options);

void IndexDefToEngineIndexDef(const TIndexDef& dataSetIndexDef, TQVXIndexDef& indexDef,
                              const TFieldDefs& dataSetFieldDefs,
                              const TQVXAdvFieldDefs& advFieldDefs);
void IndexDefsToEngineIndexDefs(const TIndexDefs& dataSetIndexDefs, TQVXIndexDefs& indexDefs,
                                const TFieldDefs& dataSetFieldDefs,
                                const TQVXAdvFieldDefs& advFieldDefs);
// Fields, DescFields and CaseInsFields are the column names joined with ";";
// the options are primary and unique only.
void EngineIndexDefsToIndexDefs(const TQVXIndexDefs& indexDefs, TIndexDefs& dataSetIndexDefs);

// ---- Foreign keys ----

// Fills a new FOREIGN KEY constraint: no object ID, the referenced table, match
// type and actions copied, one column per name of Columns (column ID -1).
// Columns without a name raise 11418.
void ForeignKeyDefToConstraint(const TQVXForeignKeyDef& foreignKeyDef,
                               TQVXConstraintDefForeignKey& constraint);
// Appends one FOREIGN KEY constraint per definition (the constraints are not cleared).
void ForeignKeyDefsToConstraints(const TQVXForeignKeyDefs& foreignKeyDefs,
                                 TQVXConstraintDefs& constraintDefs);
// One definition per FOREIGN KEY constraint; foreign-key actions are left out.
void ConstraintsToForeignKeyDefs(const TQVXConstraintDefs& constraintDefs,
                                 TQVXForeignKeyDefs& foreignKeyDefs);
// Every definition referencing oldName (ignoring case) gets newName.
void RenameReferencedTable(std::string_view oldName, std::string_view newName,
                           TQVXForeignKeyDefs& foreignKeyDefs);

}  // namespace qvx
