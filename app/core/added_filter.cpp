#include "app/core/added_filter.h"

#include <utility>

namespace qvx::app {

TAddedFilter::TAddedFilter(TDataSet& dataSet, std::function<bool(TDataSet& record)> accept)
    : dataSet_(dataSet), savedFiltered_(dataSet.Filtered()), savedOnFilterRecord_(dataSet.OnFilterRecord()) {
    dataSet_.SetOnFilterRecord([this, accept = std::move(accept)](TDataSet& record, bool& accepted) {
        if (savedFiltered_ && savedOnFilterRecord_) savedOnFilterRecord_(record, accepted);
        if (accepted) accepted = accept(record);
    });
    dataSet_.SetFiltered(true);
}

TAddedFilter::~TAddedFilter() {
    try {
        dataSet_.SetFiltered(savedFiltered_);
        dataSet_.SetOnFilterRecord(std::move(savedOnFilterRecord_));
    } catch (...) {
        // A dataset that cannot read its records now reads them with its own
        // filter when it opens again.
    }
}

}  // namespace qvx::app
