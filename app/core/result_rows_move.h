// Moving result rows with their relay teams to another heat key: the rows
// of a heat being entered follow its header when the user changes the key
// after typing rows, and a stored heat's rows follow it when its key is
// corrected. No foreign key ties a relay row to its result row, so
// the RelayDetails rows of the same key (HGNo for HeatGroupNo, the same
// Cnt) move with their row, in the same transaction: a relay team never
// stays behind under the old key.
//
// The rows are changed through components of their own; the shared
// ResultsDetails and RelayDetails are read again once the move's
// transaction ends (own_table.h).
#pragma once

#include <cstdint>
#include <set>

#include "app/core/heat_key.h"

namespace qvx {
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

class TDataMDL;

// Moves the result rows of heat `from` numbered in cnts, with their relay
// rows, to heat `to`, keeping their Cnt. A number with no stored row under
// `from`, or whose Cnt a row under `to` already has, is left where it is.
// Returns the numbers moved.
std::set<int32_t> MoveResultRows(TDataMDL& module, const THeatKey& from, const THeatKey& to,
                                 const std::set<int32_t>& cnts);

// Moves every result row and every relay row of heat `from` to heat `to`,
// keeping their Cnt and No, in one transaction (the caller's, when one is
// open). REQUIRES: no row stands under `to` (HeatHasRows). A row another
// session is changing refuses with ERecordBusyError and nothing is moved.
void MoveHeatRows(TDataMDL& module, const THeatKey& from, const THeatKey& to);

// Whether a result row or a relay row stands under the heat's key.
bool HeatHasRows(const THeatKey& heat);
// The same through components the caller holds open on ResultsDetails and
// RelayDetails, on their "key" index; they are left without a range.
bool HeatHasRows(TQVXTable& results, TQVXTable& relays, const THeatKey& heat);

}  // namespace qvx::app
