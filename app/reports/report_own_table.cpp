/*
 * Builds closed table components for the report windows and gives them lookup fields into the data
 * module's shared tables. A table comes from MakeOwnTable first, and lookup fields are then added
 * one at a time. The first of these also creates the table's ordinary field objects.
 */
#include "app/reports/report_own_table.h"

#include "app/core/app_date_format.h"
#include "app/core/data_module.h"
#include "app/core/table_definitions.h"
#include "engine/access/table_component.h"
#include "platform/data/fields.h"

namespace qvx::app {

TQVXTable* MakeOwnTable(TComponent* owner, const std::string& tableName, const std::string& indexName) {
    // The owner frees the component, so callers keep a plain pointer.
    auto* table = new TQVXTable(owner);
    table->SetDatabaseName(std::string(kResultsDatabaseName));
    table->SetTableName(tableName);
    DefineTable(*table, ResultsTable(tableName));
    table->SetIndexName(indexName);
    table->SetReadOnly(false);
    table->SetExclusive(false);
    return table;
}

void MakeDataFields(TQVXTable& table, const TAppDateFormat& dates) {
    // One field object per definition, owned by the table and attached to it.
    for (int i = 0; i < table.FieldDefs().Count(); ++i) table.FieldDefs()[i].CreateField(&table, &table);
    dates.ApplyToDateFields(table);
}

namespace {

// The field looks up resultField of the module's sourceTable by Code.
void BindLookup(TField& field, TQVXTable& table, TDataMDL& module, const std::string& name,
                const std::string& keyField, const std::string& sourceTable, const std::string& resultField) {
    field.SetFieldName(name);
    field.SetFieldKind(fkLookup);
    // The field keeps a pointer to the module's table, so the module must outlive it.
    field.LookupDataSet = &module.Table(sourceTable);
    field.KeyFields = keyField;
    field.LookupKeyFields = "Code";
    field.LookupResultField = resultField;
    // Attached last, when the name, kind and lookup settings are complete.
    field.SetDataSet(&table);
}

}  // namespace

void AddLookupField(TQVXTable& table, TDataMDL& module, const std::string& name, int32_t size,
                    const std::string& keyField, const std::string& sourceTable,
                    const std::string& resultField) {
    // Once a dataset has persistent fields it shows only those, so the data fields must exist
    // before a lookup joins them. Later calls find a nonzero count and do not create them twice.
    if (table.Fields().Count() == 0) MakeDataFields(table, module.DateFormat());
    auto* field = new TStringField(&table);
    field->SetSize(size);
    BindLookup(*field, table, module, name, keyField, sourceTable, resultField);
}

void AddDateLookupField(TQVXTable& table, TDataMDL& module, const std::string& name,
                        const std::string& keyField, const std::string& sourceTable,
                        const std::string& resultField) {
    if (table.Fields().Count() == 0) MakeDataFields(table, module.DateFormat());
    auto* field = new TDateField(&table);
    BindLookup(*field, table, module, name, keyField, sourceTable, resultField);
    // MakeDataFields formatted the dates before this field existed, so it needs the format applied
    // on its own.
    module.DateFormat().Apply(*field);
}

}  // namespace qvx::app
