#include "app/core/read_again.h"

#include <vector>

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

}  // namespace qvx::app
