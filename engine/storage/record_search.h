// The engine's one record search: finds the records of a table that satisfy
// an expression, a ready scan condition and the cursor's own restrictions
// (filters, record-filter callback, range), either all of them into a record
// bitmap or the first one as a record ID. Comparisons an index can serve are
// moved out of the expressions for the duration of the search, conditions on
// one index are merged (index_conditions.h), one index (or none) is chosen,
// and one of four scan strategies runs (index_scan.h).
//
// The table data's SearchRecords, Locate and GotoKey slots call
// SearchTableRecords, LocateRecord and GotoCursorKey.
#pragma once

#include <cstdint>

#include "engine/foundation/record_id.h"
#include "engine/foundation/scan_condition.h"

namespace qvx {

class TQVXTableData;
class TQVXCursor;
class TQVXRecordBitmap;

// Body of TQVXTableData::SearchRecords (the base ignores AlreadyLocked).
bool SearchTableRecords(TQVXTableData& table, TQVXCursor& cursor, IQVXExpression* expression,
                        TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                        TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap,
                        bool stopAtFirstMatch);
// Bodies of TQVXTableData::Locate and GotoKey: the first matching record from
// the start becomes current (Locate also reads it); else the position stays.
// Given a record buffer, GotoKey reads the record it found into that buffer
// in the same read step as the search (the cursor's own buffer is left as
// it was).
bool LocateRecord(TQVXTableData& table, TQVXCursor& cursor, IQVXExpression* expression);
bool GotoCursorKey(TQVXTableData& table, TQVXCursor& cursor, uint8_t conditionKind,
                   uint8_t* foundRecord = nullptr);

}  // namespace qvx
