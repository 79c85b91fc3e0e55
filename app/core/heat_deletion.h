// Deleting result rows with their relay teams. No foreign key ties a relay
// row to its result row, so every deletion of result rows deletes the
// RelayDetails rows of the same key (HGNo for HeatGroupNo, the same Cnt) in
// the same transaction: a relay team never outlives its row, and never
// reappears under a later heat that takes the same key.
//
// The rows are deleted through components of their own (own_table.h), so a
// range or filter a window left on the shared components neither hides a row
// nor is disturbed; the shared ResultsDetails and RelayDetails are re-read
// afterwards when they are browsing.
#pragma once

#include <cstdint>
#include <set>

#include "app/core/heat_key.h"

namespace qvx::app {

class TDataMDL;

// Deletes every result row of the heat and every relay row of the heat.
// Returns the number of result rows deleted.
int32_t DeleteHeatRows(TDataMDL& module, const THeatKey& heat);

// Deletes the result rows of the heat numbered in cnts (numbers with no
// stored row are skipped) and their relay rows. Returns the number of
// result rows deleted.
int32_t DeleteResultRows(TDataMDL& module, const THeatKey& heat, const std::set<int32_t>& cnts);

}  // namespace qvx::app
