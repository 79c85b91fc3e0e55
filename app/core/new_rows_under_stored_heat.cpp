/*
 * Hooks the shared ResultsDetails so that posting an inserted row first runs Check, which may
 * start a transaction that stays open across the insert. EditingChanged commits it once the rows
 * are back in browse state; a post error, a later Check or the destructor rolls it back. The flag
 * inTransaction_ marks the transaction as this guard's own, so one started elsewhere is not ended
 * here.
 */
#include "app/core/new_rows_under_stored_heat.h"

#include <string>
#include <utility>

#include "app/core/data_module.h"
#include "app/core/heat_key.h"
#include "app/core/read_again.h"
#include "app/core/stored_heat_rows.h"
#include "engine/access/database_component.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app {

TNewRowsUnderStoredHeat::TNewRowsUnderStoredHeat(TDataMDL& module, const TStoredHeatRows& rows)
    : module_(module), rows_(rows) {
    TQVXTable& details = module_.ResultsDetails();
    savedBeforePost_ = details.BeforePost;
    savedOnPostError_ = details.OnPostError;
    details.BeforePost = [this](TDataSet& row) {
        // The earlier handler runs first, so Check reads the row as that handler leaves it.
        if (savedBeforePost_) savedBeforePost_(row);
        if (row.State() == dsInsert) Check(row);
    };
    details.OnPostError = [this](TDataSet& row, EDatabaseError& error, TDataAction& action) {
        EndTransaction(false);
        if (savedOnPostError_) savedOnPostError_(row, error, action);
    };
    SetDataSource(&module_.Source("ResultsDetails"));
}

TNewRowsUnderStoredHeat::~TNewRowsUnderStoredHeat() {
    // Unlinked first, so no state change from here on can commit through EditingChanged.
    SetDataSource(nullptr);
    TQVXTable& details = module_.ResultsDetails();
    details.BeforePost = std::move(savedBeforePost_);
    details.OnPostError = std::move(savedOnPostError_);
    EndTransaction(false);
}

void TNewRowsUnderStoredHeat::Check(TDataSet& row) {
    // A transaction a post left open (it failed past the dataset's error
    // route) stores nothing more.
    EndTransaction(false);
    // A row without its whole key (no heat shown: a new heat not yet
    // stored) is refused by the post itself.
    for (const char* field : {"Games", "Championship", "Category", "Event", "Round", "HeatGroupNo"})
        if (row.FieldByName(field).IsNull()) return;
    const THeatKey key = HeatKeyOf(row);
    TQVXDatabase& database = module_.QVXDatabase1();
    TQVXTable& heats = module_.ResultsMaster();
    bool stored = false;
    if (database.InTransaction()) {
        stored = rows_.HeatStored(key);
    } else if (heats.State() == dsEdit) {
        // No transaction can start while the heat's record lock is held, so the row's key is
        // compared with the key the edit began with.
        stored = rows_.StoredKey() == key;
    } else {
        database.StartTransaction();
        inTransaction_ = true;
        try {
            stored = rows_.HeatStored(key);
        } catch (...) {
            EndTransaction(false);
            throw;
        }
    }
    if (stored) return;
    // Rolled back before Cancel, which returns the rows to browse state and would otherwise let
    // EditingChanged commit.
    EndTransaction(false);
    row.Cancel();
    ReadAgain(heats);
    throw EDatabaseError(std::string(kRowHeatGoneMessage));
}

void TNewRowsUnderStoredHeat::EditingChanged() {
    const TDataSet* rows = DataSet();
    if (rows != nullptr && rows->State() == dsBrowse) EndTransaction(true);
}

void TNewRowsUnderStoredHeat::EndTransaction(bool commit) {
    if (!inTransaction_) return;
    // Cleared before the database is called, so a failure there cannot lead to a second attempt to
    // end the same transaction.
    inTransaction_ = false;
    TQVXDatabase& database = module_.QVXDatabase1();
    if (commit) {
        try {
            database.Commit(false);
            return;
        } catch (...) {
            try {
                if (database.InTransaction()) database.Rollback();
            } catch (...) {
                // The commit's refusal is what the user is told.
            }
            throw;
        }
    }
    try {
        database.Rollback();
    } catch (...) {
        // Over all the same.
    }
}

}  // namespace qvx::app
