#include "app/core/heat_deletion.h"

#include "app/core/data_module.h"
#include "app/core/own_table.h"
#include "engine/access/table_component.h"

namespace qvx::app {

namespace {

// Deletes every row of the table's current range.
int32_t DeleteRange(TQVXTable& table) {
    int32_t deleted = 0;
    for (table.First(); !table.Eof(); table.First()) {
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

void RefreshShared(TDataMDL& module) {
    RefreshIfBrowsing(module.ResultsDetails());
    RefreshIfBrowsing(module.RelayDetails());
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
    RefreshShared(module);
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
    RefreshShared(module);
    return deleted;
}

}  // namespace qvx::app
