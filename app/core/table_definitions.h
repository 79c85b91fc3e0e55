// The schema's tables as the dataset framework's definitions of a table
// component: field definitions in the stored order with their types, sizes
// and required flags, and index definitions with their field lists and
// options. A component so defined stores its definitions (StoreDefs), so
// CreateTable makes the table from them and Open checks the table against
// them.
#pragma once

#include "app/core/results_schema.h"
#include "platform/data/field_type.h"

namespace qvx {
class TQVXTable;
}

namespace qvx::app {

TFieldType FieldTypeOf(TSchemaFieldKind kind);

// Replaces the component's field and index definitions by the table's; the
// component must be closed.
void DefineTable(TQVXTable& table, const TSchemaTable& schema);

}  // namespace qvx::app
