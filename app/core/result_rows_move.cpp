#include "app/core/result_rows_move.h"

#include "app/core/data_module.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// Puts every row of the table ("key" index) whose key begins with the row
// key of (from, cnt) under (to, cnt).
void RekeyRows(TQVXTable& table, const THeatKey& from, const THeatKey& to, int32_t cnt) {
    const std::vector<Variant> prefix = from.RowValues(cnt);
    table.SetRange(prefix, prefix);
    // Each row leaves the range as it is posted under its new key.
    for (table.First(); !table.Eof(); table.First()) {
        table.Edit();
        PutHeatKey(table, to);
        table.Post();
    }
    table.CancelRange();
}

}  // namespace

std::set<int32_t> MoveResultRows(TDataMDL& module, const THeatKey& from, const THeatKey& to,
                                 const std::set<int32_t>& cnts) {
    std::set<int32_t> moved;
    if (from == to || cnts.empty()) return moved;
    InOneTransaction(module, [&] {
        TOwnTable rows("ResultsDetails", "key");
        TOwnTable relays("RelayDetails", "key");
        for (const int32_t cnt : cnts) {
            if (!rows->FindKey(from.RowValues(cnt)) || rows->FindKey(to.RowValues(cnt))) continue;
            RekeyRows(*rows, from, to, cnt);
            RekeyRows(*relays, from, to, cnt);
            moved.insert(cnt);
        }
    });
    RefreshIfBrowsing(module.ResultsDetails());
    RefreshIfBrowsing(module.RelayDetails());
    return moved;
}

}  // namespace qvx::app
