// Conditions a record search puts on one index: whether a record's key
// satisfies one, and how the conditions on the same index combine into fewer
// (one absorbing another) or prove that no record can match. The scan
// strategies (index_scan.h) test records with them, the record search
// (record_search.h) merges them before it chooses a scan.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/scan_condition.h"

namespace qvx {

class TQVXBaseIndexManager;

// Whether the record's key satisfies an index condition (kinds 1..5).
bool IndexConditionHolds(TQVXBaseIndexManager& indexes, const TQVXScanSearchCondition& condition,
                         const uint8_t* recordBuffer);
// Intersects a new index condition with an existing one on the same index:
// Existing may be replaced by the intersection (absorbed), or the pair may be
// found contradictory; otherwise both stay.
void IntersectConditions(TQVXBaseIndexManager& indexes, TQVXScanSearchCondition& existing,
                         const TQVXScanSearchCondition& next, bool& contradiction, bool& absorbed);
// Merges the index conditions per index, drops duplicates and puts the
// expression conditions after them; false on a contradiction (no record can match).
bool MergeConditions(TQVXBaseIndexManager& indexes,
                     std::vector<TQVXScanSearchCondition>& conditions);

}  // namespace qvx
