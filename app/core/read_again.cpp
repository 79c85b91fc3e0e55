#include "app/core/read_again.h"

#include <algorithm>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/results_schema.h"
#include "engine/access/table_component.h"
#include "platform/data/dataset.h"

namespace qvx::app {

namespace {

// Whether the dataset, or a detail dataset that follows it, is in any state
// but browsing (a record being edited or inserted among them).
bool HoldsAChange(TDataSet& dataSet) {
    if (dataSet.State() != dsBrowse) return true;
    std::vector<TDataSet*> details;
    dataSet.GetDetailDataSets(details);
    for (TDataSet* detail : details)
        if (detail->Active() && HoldsAChange(*detail)) return true;
    return false;
}

}  // namespace

bool ReadAgain(TDataSet& dataSet) {
    if (!dataSet.Active() || HoldsAChange(dataSet)) return false;
    dataSet.Refresh();
    return true;
}

void ReadAgainInOpenOrder(TDataMDL& module, const std::function<bool(std::string_view name)>& picked) noexcept {
    for (std::string_view name : kTableOpenOrder) {
        if (!picked(name)) continue;
        try {
            ReadAgain(module.Table(name));
        } catch (...) {
            // The component keeps showing what it showed; its next move reads again.
        }
    }
}

void ReadAgainShared(TDataMDL& module, const std::vector<TDataSet*>& dataSets) noexcept {
    ReadAgainInOpenOrder(module, [&](std::string_view name) {
        const TDataSet* table = &module.Table(name);
        return std::find(dataSets.begin(), dataSets.end(), table) != dataSets.end();
    });
}

}  // namespace qvx::app
