#include "app/core/result_rows_move.h"

#include "app/core/data_module.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// Puts every row of the table ("key" index) whose key begins with prefix
// (a heat's key, or a result row's) under heat `to`, the rest of its
// key kept.
void RekeyRows(TQVXTable& table, const std::vector<Variant>& prefix, const THeatKey& to) {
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
            RekeyRows(*rows, from.RowValues(cnt), to);
            RekeyRows(*relays, from.RowValues(cnt), to);
            moved.insert(cnt);
        }
    });
    return moved;
}

void MoveHeatRows(TDataMDL& module, const THeatKey& from, const THeatKey& to) {
    if (from == to) return;
    InOneTransaction(module, [&] {
        TOwnTable rows("ResultsDetails", "key");
        TOwnTable relays("RelayDetails", "key");
        RekeyRows(*rows, from.Values(), to);
        RekeyRows(*relays, from.Values(), to);
    });
}

bool HeatHasRows(const THeatKey& heat) {
    TOwnTable results("ResultsDetails", "key");
    TOwnTable relays("RelayDetails", "key");
    return HeatHasRows(*results, *relays, heat);
}

bool HeatHasRows(TQVXTable& results, TQVXTable& relays, const THeatKey& heat) {
    for (TQVXTable* rows : {&results, &relays}) {
        rows->SetRange(heat.Values(), heat.Values());
        const bool empty = rows->IsEmpty();
        rows->CancelRange();
        if (!empty) return true;
    }
    return false;
}

}  // namespace qvx::app
