/*
 * Creates the scratch table, or drops and recreates it when its stored primary key differs from
 * the schema's, comparing the two field lists without regard to case.
 */
#include "app/reports/scratch_table.h"

#include <algorithm>
#include <cctype>

#include "app/core/data_module.h"
#include "app/core/table_definitions.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The primary key's field list as stored, in lower case; empty when none.
std::string StoredPrimaryKey(TQVXTable& table) {
    table.IndexDefs().Updated = false;
    table.IndexDefs().Update();
    for (int i = 0; i < table.IndexDefs().Count(); ++i)
        if (table.IndexDefs()[i].Options.Contains(ixPrimary)) return Lower(table.IndexDefs()[i].Fields);
    return {};
}

}  // namespace

bool EnsureScratchTable(TDataMDL& module) {
    const TSchemaTable& schema = AthletesResultsTempTable();
    TQVXTable table(nullptr);
    table.SetDatabaseName(std::string(kResultsDatabaseName));
    table.SetTableName(schema.Name);
    if (table.Exists()) {
        const TSchemaIndex* key = schema.FindIndex("key");
        // Only the key decides: a table with the same key is kept without comparing its other
        // fields. The same key fields in another order count as different, and a table without a
        // primary key gives an empty list.
        if (StoredPrimaryKey(table) == Lower(key->FieldList())) return false;
        table.DeleteTable(false);
    }
    DefineTable(table, schema);
    table.CreateTable();
    return true;
}

}  // namespace qvx::app
