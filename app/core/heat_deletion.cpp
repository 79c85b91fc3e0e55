#include "app/core/heat_deletion.h"

#include "app/core/data_module.h"
#include "app/core/deleted_elsewhere.h"
#include "app/core/heat_claims.h"
#include "app/core/own_table.h"
#include "app/core/pending_change.h"
#include "app/core/read_again.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// Deletes every row of the table's current range. A row another session
// holds for a change refuses with ERecordBusyError (the dataset tells a
// busy record by its kind only when an edit begins: each row's edit is
// begun, and dropped, before the row is deleted).
int32_t DeleteRange(TQVXTable& table) {
    int32_t deleted = 0;
    for (table.First(); !table.Eof(); table.First()) {
        table.Edit();
        table.Cancel();
        table.Delete();
        ++deleted;
    }
    return deleted;
}

// Deletes every row of the open table ("key" index) whose key begins with values.
int32_t DeleteWithPrefix(TQVXTable& table, const std::vector<Variant>& values) {
    table.SetRange(values, values);
    const int32_t deleted = DeleteRange(table);
    table.CancelRange();
    return deleted;
}

}  // namespace

int32_t DeleteHeatRows(TDataMDL& module, const THeatKey& heat) {
    int32_t deleted = 0;
    InOneTransaction(module, [&] {
        TOwnTable rows("ResultsDetails", "key");
        TOwnTable relays("RelayDetails", "key");
        deleted = DeleteWithPrefix(*rows, heat.Values());
        DeleteWithPrefix(*relays, heat.Values());
    });
    return deleted;
}

int32_t DeleteResultRows(TDataMDL& module, const THeatKey& heat, const std::set<int32_t>& cnts) {
    int32_t deleted = 0;
    if (cnts.empty()) return 0;
    InOneTransaction(module, [&] {
        TOwnTable rows("ResultsDetails", "key");
        TOwnTable relays("RelayDetails", "key");
        for (const int32_t cnt : cnts) {
            deleted += DeleteWithPrefix(*rows, heat.RowValues(cnt));
            DeleteWithPrefix(*relays, heat.RowValues(cnt));
        }
    });
    return deleted;
}

void DeleteTeamsWithoutRow(TDataMDL& module, const THeatKey& heat, const std::set<int32_t>& cnts) {
    if (cnts.empty()) return;
    InOneTransaction(module, [&] {
        TOwnTable rows("ResultsDetails", "key");
        TOwnTable relays("RelayDetails", "key");
        for (const int32_t cnt : cnts)
            if (!rows->FindKey(heat.RowValues(cnt))) DeleteWithPrefix(*relays, heat.RowValues(cnt));
    });
}

std::optional<std::pair<THeatKey, int32_t>> StoredRowToDelete(TDataMDL& module) {
    TQVXTable& rows = module.ResultsDetails();
    const bool inserting = rows.State() == dsInsert;
    CancelPendingChange(rows);
    if (inserting || rows.IsEmpty()) return std::nullopt;
    return std::pair{HeatKeyOf(rows), rows.FieldByName("Cnt").AsInteger()};
}

std::optional<std::string> DeleteResultRow(TDataMDL& module, THeatClaims& claims, const THeatKey& heat,
                                           int32_t cnt) {
    if (!claims.Take(heat)) return std::string(kRowInOtherCopyMessage);
    // A transaction starts only while this session holds no record lock: a
    // heat being edited (the Results window keeps its heat so) lets go of its
    // edit meanwhile and takes it up again as typed.
    TQVXTable& heats = module.ResultsMaster();
    const bool editing = heats.State() == dsEdit;
    const bool typed = editing && heats.Modified();
    const TFieldValues values = typed ? DataFieldValues(heats) : TFieldValues{};
    if (editing) heats.Cancel();
    const auto takeUp = [&] {
        if (typed)
            TakeUpTyping(heats, values);
        else if (editing)
            heats.Edit();
    };
    int32_t deleted = 0;
    try {
        // A row another copy stored under the key since (in the place of the
        // one shown, or after moving that one away), or changed, is not the
        // row shown: none is deleted. A team left without its row still goes.
        // The check and the deletion are one transaction, whose table locks
        // keep every other copy from writing the rows in between.
        InOneTransaction(module, [&] {
            if (module.ResultsDetails().ShownRecordStored())
                deleted = DeleteResultRows(module, heat, {cnt});
            else
                DeleteTeamsWithoutRow(module, heat, {cnt});
        });
    } catch (...) {
        takeUp();
        throw;
    }
    takeUp();
    if (deleted > 0) return std::nullopt;
    // Nothing was written, so nothing reads the rows again by itself.
    ReadAgain(module.ResultsDetails());
    return std::string(kRecordDeletedMessage);
}

}  // namespace qvx::app
