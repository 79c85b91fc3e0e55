// The engine's one record search: finds the records of a table that satisfy
// an expression, a ready scan condition and the cursor's own restrictions
// (filters, record-filter callback, range), either all of them into a record
// bitmap or the first one as a record ID. Comparisons an index can serve are
// moved out of the expressions for the duration of the search, conditions on
// one index are merged, one index (or none) is chosen, and one of four scan
// strategies runs (index_scan.h).
//
// The table data's SearchRecords, Locate and GotoKey slots call
// SearchTableRecords, LocateRecord and GotoCursorKey.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/record_id.h"
#include "engine/foundation/scan_condition.h"

namespace qvx {

class TQVXTableData;
class TQVXCursor;
class TQVXRecordBitmap;
class TQVXBaseIndexManager;

// Body of TQVXTableData::SearchRecords (the base ignores AlreadyLocked).
bool SearchTableRecords(TQVXTableData& table, TQVXCursor& cursor, IQVXExpression* expression,
                        TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                        TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap,
                        bool stopAtFirstMatch);
// Bodies of TQVXTableData::Locate and GotoKey: the first matching record from
// the start becomes current (Locate also reads it); else the position stays.
bool LocateRecord(TQVXTableData& table, TQVXCursor& cursor, IQVXExpression* expression);
bool GotoCursorKey(TQVXTableData& table, TQVXCursor& cursor, uint8_t conditionKind);

// ---- The steps, open for tests ----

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
