// InOneTransaction (own_table.h).
#pragma once

#include "app/core/data_module.h"
#include "engine/access/database_component.h"

namespace qvx::app {

template <typename Work>
void InOneTransaction(TDataMDL& module, Work&& work) {
    TQVXDatabase& database = module.QVXDatabase1();
    // Inside an open transaction the commit or rollback is left to whoever started it; an
    // exception from work just passes through.
    if (database.InTransaction()) {
        work();
        return;
    }
    database.StartTransaction();
    try {
        work();
    } catch (...) {
        // A failing rollback is swallowed so that work's own exception is rethrown.
        try {
            database.Rollback();
        } catch (...) {
        }
        module.ShowTablesWrittenAside();
        throw;
    }
    database.Commit(true);
    module.ShowTablesWrittenAside();
}

}  // namespace qvx::app
