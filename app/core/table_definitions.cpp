/*
 * Rebuilds a table component's definitions from a schema table: DefineTable empties each list
 * before refilling it in schema order, so a repeated call replaces instead of piling up, and
 * FieldTypeOf supplies every field's type.
 */
#include "app/core/table_definitions.h"

#include "engine/access/table_component.h"

namespace qvx::app {

TFieldType FieldTypeOf(TSchemaFieldKind kind) {
    switch (kind) {
        case TSchemaFieldKind::Integer: return ftInteger;
        case TSchemaFieldKind::AutoInc: return ftAutoInc;
        case TSchemaFieldKind::FixedChar: return ftFixedChar;
        case TSchemaFieldKind::String: return ftString;
        case TSchemaFieldKind::Boolean: return ftBoolean;
        case TSchemaFieldKind::Date: return ftDate;
        case TSchemaFieldKind::Memo: return ftMemo;
        case TSchemaFieldKind::Graphic: return ftGraphic;
    }
    // Reached for a value outside the listed kinds. The switch has no default label, so a compiler
    // that checks enum switches can point out a kind added later.
    return ftUnknown;
}

void DefineTable(TQVXTable& table, const TSchemaTable& schema) {
    table.FieldDefs().Clear();
    for (const TSchemaField& field : schema.Fields)
        table.FieldDefs().Add(field.Name, FieldTypeOf(field.Kind), field.Size, field.Required);
    table.IndexDefs().Clear();
    for (const TSchemaIndex& index : schema.Indexes) {
        // Declared inside the loop so that each index starts with no options; outside it, one
        // primary index would mark those after it.
        TIndexOptions options;
        if (index.Primary) options.Include(ixPrimary);
        if (index.Unique) options.Include(ixUnique);
        if (index.CaseInsensitive) options.Include(ixCaseInsensitive);
        table.IndexDefs().Add(index.Name, index.FieldList(), options);
    }
    table.StoreDefs = true;
}

}  // namespace qvx::app
