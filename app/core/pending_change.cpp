#include "app/core/pending_change.h"

#include "platform/data/dataset.h"

namespace qvx::app {

bool HoldsPendingChange(const TDataSet& dataSet) {
    return dataSet.Active() && (dataSet.State() == dsInsert || dataSet.State() == dsEdit);
}

bool TakePendingChange(TDataSet& dataSet) {
    if (!HoldsPendingChange(dataSet)) return false;
    dataSet.UpdateRecord();
    if (dataSet.Modified()) return true;
    dataSet.Cancel();
    return false;
}

void CancelPendingChange(TDataSet& dataSet) {
    if (HoldsPendingChange(dataSet)) dataSet.Cancel();
}

}  // namespace qvx::app
