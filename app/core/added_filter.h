// A record filter a window's rules put on a shared dataset for as long as
// they need it, over whatever filter the dataset had: a record is shown when
// the filter it had (if it was filtered) and the added one both accept it.
// The dataset's own filter and Filtered come back when the added filter
// goes.
#pragma once

#include <functional>

#include "platform/data/dataset.h"

namespace qvx::app {

class TAddedFilter {
  public:
    // Filters dataSet by accept as well, from now on. REQUIRES: dataSet
    // outlives this.
    TAddedFilter(TDataSet& dataSet, std::function<bool(TDataSet& record)> accept);
    // Gives the dataset its own filter back (a closed dataset takes it when
    // it opens).
    ~TAddedFilter();
    TAddedFilter(const TAddedFilter&) = delete;
    TAddedFilter& operator=(const TAddedFilter&) = delete;

  private:
    TDataSet& dataSet_;
    bool savedFiltered_;
    TFilterRecordEvent savedOnFilterRecord_;
};

}  // namespace qvx::app
