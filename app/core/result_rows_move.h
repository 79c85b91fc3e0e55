// Moving result rows with their relay teams to another heat key: the rows
// of a heat being entered follow its header when the user changes the key
// after typing rows. No foreign key ties a relay row to its result row, so
// the RelayDetails rows of the same key (HGNo for HeatGroupNo, the same
// Cnt) move with their row, in the same transaction: a relay team never
// stays behind under the old key.
//
// The rows are changed through components of their own (own_table.h); the
// shared ResultsDetails and RelayDetails are re-read afterwards when they
// are browsing.
#pragma once

#include <cstdint>
#include <set>

#include "app/core/heat_key.h"

namespace qvx::app {

class TDataMDL;

// Moves the result rows of heat `from` numbered in cnts, with their relay
// rows, to heat `to`, keeping their Cnt. A number with no stored row under
// `from`, or whose Cnt a row under `to` already has, is left where it is.
// Returns the numbers moved.
std::set<int32_t> MoveResultRows(TDataMDL& module, const THeatKey& from, const THeatKey& to,
                                 const std::set<int32_t>& cnts);

}  // namespace qvx::app
