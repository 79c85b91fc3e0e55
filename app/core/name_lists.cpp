#include "app/core/name_lists.h"

#include "app/core/data_module.h"
#include "app/core/first_name_form.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

// Added through a component of its own, which brings the shared list up to
// date when it goes (own_table.h).
void AddName(const char* tableName, const char* indexName, const char* field,
             const std::string& name) {
    if (name.empty()) return;
    TOwnTable list(tableName, indexName);
    if (list->FindKey({Variant(name)})) return;
    list->Insert();
    try {
        list->FieldByName(field).SetAsString(name);
        list->Post();
    } catch (...) {
        list->Cancel();
        throw;
    }
}

}  // namespace

std::string AddFirstName(TDataMDL& module, std::string_view name) {
    const std::string stored = FirstNameForm(name);
    AddName("FirstNamesHlp", "Key", "FirstName", stored);
    return stored;
}

std::string AddLastName(TDataMDL& module, std::string_view name) {
    const std::string stored = AnsiUpperCase(name);
    AddName("LastNamesHlp", "key", "LastName", stored);
    return stored;
}

}  // namespace qvx::app
