// A change of a table's definitions through a table component made for it,
// as the component tests' second process and the SQL tests make them.
#pragma once

#include <string>

#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"

namespace qvx::testing {

// command "addcolumn": the table restructured with an integer column more
// (typed as its column N); "addindex": a unique index on field; anything
// else drops the index called name. The component is closed and stays so.
inline void ChangeTableDefinitions(TQVXTable& table, const std::string& command,
                                   const std::string& name, const std::string& field) {
    if (command == "addcolumn") {
        // The restructure definitions are the table's once it was opened.
        table.Open();
        table.Close();
        TQVXAdvFieldDef& def = *table.RestructureFieldDefs().Add();
        def.Name = name;
        def.DataType = table.RestructureFieldDefs().Find("N")->DataType;
        std::string log;
        if (!table.RestructureTable(log)) throw EQVXException(1, log);
    } else if (command == "addindex") {
        table.AddIndex(name, field, TIndexOptions{ixUnique});
    } else {
        table.DeleteIndex(name);
    }
}

}  // namespace qvx::testing
