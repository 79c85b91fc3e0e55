#include "engine/storage/record_search.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "engine/foundation/exception.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_conditions.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/index_scan.h"
#include "engine/storage/read_step_lock.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/table_data.h"

namespace qvx {
namespace {

void AddExpressionIf(TQVXScanSearchConditionArray& array, IQVXExpression* expression) {
    if (expression) array.AddExpression(expression);
}

void BuildScanConditions(TQVXScanSearchConditionArray& array, TQVXCursor& cursor,
                         IQVXExpression* expression, TQVXScanSearchCondition* condition) {
    if (condition) array.AddCondition(*condition);
    AddExpressionIf(array, expression);
    AddExpressionIf(array, cursor.FilterExpression.get());
    AddExpressionIf(array, cursor.EngineFilter);
    if (cursor.IndexID == -1) return;
    if (cursor.RangeStartKey) {
        TQVXScanSearchCondition start;
        start.ConditionKind = cursor.RangeStartExclusive ? sckGreater : sckGreaterOrEqual;
        start.KeyBuffer = cursor.RangeStartKey;
        start.KeyFieldCount = cursor.RangeStartFieldCount;
        start.IndexID = cursor.IndexID;
        array.AddCondition(start);
    }
    if (cursor.RangeEndKey) {
        TQVXScanSearchCondition end;
        end.ConditionKind = cursor.RangeEndExclusive ? sckLess : sckLessOrEqual;
        end.KeyBuffer = cursor.RangeEndKey;
        end.KeyFieldCount = cursor.RangeEndFieldCount;
        end.IndexID = cursor.IndexID;
        array.AddCondition(end);
    }
}

// The fields of the key columns covered by conditions moved out of
// expressions: a comparison with null is never true there, so such a record
// fails with or without an index serving the comparison.
std::vector<int32_t> NonNullKeyFields(TQVXTableData& table,
                                      const std::vector<TQVXScanSearchCondition>& conditions) {
    std::vector<int32_t> fields;
    const TQVXFieldDefs* fieldDefs = table.GetFieldDefs();
    if (!fieldDefs) return fields;
    for (const TQVXScanSearchCondition& c : conditions) {
        if (!c.NullsFail || !IsIndexCondition(c)) continue;
        const auto* indexDef =
            static_cast<const TQVXIndexDef*>(table.IndexManager->IndexDefs.FindByID(c.IndexID));
        if (!indexDef) continue;
        const int32_t columns = std::min(c.KeyFieldCount, indexDef->GetColumnCount());
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t fieldNo = fieldDefs->IndexOfName(indexDef->GetColumn(k).FieldName);
            if (fieldNo >= 0 && std::find(fields.begin(), fields.end(), fieldNo) == fields.end())
                fields.push_back(fieldNo);
        }
    }
    return fields;
}

// The condition list of a search, kept by the thread for its next search at
// the same depth (a search can run inside another, from an event), so that a
// key search allocates nothing. A deque: adding a deeper list leaves the
// shallower ones where they are.
class TKeptConditions {
  public:
    TKeptConditions() : Depth(tDepth) {
        if (tLists.size() <= Depth) tLists.emplace_back();
        ++tDepth;
        List().clear();
    }
    ~TKeptConditions() {
        List().clear();
        --tDepth;
    }
    TKeptConditions(const TKeptConditions&) = delete;
    TKeptConditions& operator=(const TKeptConditions&) = delete;
    std::vector<TQVXScanSearchCondition>& List() { return tLists[Depth]; }

  private:
    static thread_local std::deque<std::vector<TQVXScanSearchCondition>> tLists;
    static thread_local size_t tDepth;
    size_t Depth;
};

thread_local std::deque<std::vector<TQVXScanSearchCondition>> TKeptConditions::tLists;
thread_local size_t TKeptConditions::tDepth = 0;

// The search over the conditions as built: merged, then run by the strategy
// they call for. False on a contradiction.
bool MergeAndRun(TQVXTableData& table, TQVXCursor& cursor,
                 std::vector<TQVXScanSearchCondition>& conditions, bool fromEnd, bool forward,
                 TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap, bool stopAtFirstMatch) {
    std::vector<int32_t> nonNullFields = NonNullKeyFields(table, conditions);
    if (!MergeConditions(*table.IndexManager, conditions)) return false;
    for (const TQVXScanSearchCondition& c : conditions)
        if (c.Expression) c.Expression->SetRecordBuffer(table.ScratchRecordBuffer);
    // Searching on from BOF forward (or EOF backward) is a search from the end.
    if ((forward && cursor.BOF) || (!forward && cursor.EOF_)) fromEnd = true;
    TQVXRecordSearch search{table,         cursor,  CursorSessionID(cursor),
                            conditions,    fromEnd, forward,
                            foundRecordID, bitmap,  stopAtFirstMatch,
                            -1,            -1,      std::move(nonNullFields),
                            {}};
    search.ChooseScanConditions();
    return search.RunScan();
}

// A restricted cursor walks the set of records its restrictions matched
// when the set was filled; a record stored since (another session's, another
// process's) is not in it. A search reads the table as stored, so the record
// it found passes the restrictions now: a set that lacks it is filled again.
void TakeIntoCursorSet(TQVXCursor& cursor, const TQVXRecordID& found) {
    TQVXRecordBitmap* set = cursor.RecordBitmap.get();
    if (!cursor.HasRestrictions() || set == nullptr || !set->IsValid()) return;
    if (!set->Holds(found)) set->SetValid(false);
}

// Stands the cursor on the record a search found.
void StandOnFoundRecord(TQVXCursor& cursor, const TQVXRecordID& found) {
    TakeIntoCursorSet(cursor, found);
    cursor.BOF = false;
    cursor.EOF_ = false;
    cursor.CurrentRecordID = found;
}

// Stands the cursor on the record a search found and reads it; false when it
// cannot be read, the cursor's buffer then holding nothing of it.
bool ReadFoundRecord(TQVXTableData& table, TQVXCursor& cursor, const TQVXRecordID& found) {
    StandOnFoundRecord(cursor, found);
    return table.GetRecord(cursor, kGetCurrent) == kNavigationOK;
}

}  // namespace

bool SearchTableRecords(TQVXTableData& table, TQVXCursor& cursor, IQVXExpression* expression,
                        TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                        TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap,
                        bool stopAtFirstMatch) {
    if (table.GetTableRecordCount() == 0) return false;
    // A lone key condition (a key search without filters or a range) holds
    // no expression to move comparisons out of: it is searched for as given.
    const bool lone = condition && IsIndexCondition(*condition) && condition->IndexID != -1 &&
                      !expression && !cursor.FilterExpression && !cursor.EngineFilter &&
                      (cursor.IndexID == -1 || (!cursor.RangeStartKey && !cursor.RangeEndKey));
    if (lone) {
        TKeptConditions kept;
        std::vector<TQVXScanSearchCondition>& conditions = kept.List();
        conditions.push_back(*condition);
        return MergeAndRun(table, cursor, conditions, fromEnd, forward, foundRecordID, bitmap,
                           stopAtFirstMatch);
    }
    TQVXScanSearchConditionArray array;
    BuildScanConditions(array, cursor, expression, condition);
    TQVXScanConditionExtraction extraction(array, table.IndexManager->IndexDefs);
    bool found = false;
    {
        TKeptConditions kept;
        std::vector<TQVXScanSearchCondition>& conditions = kept.List();
        conditions.reserve(static_cast<size_t>(array.Count()));
        for (int32_t i = 0; i < array.Count(); ++i) conditions.push_back(*array.Items(i));
        found = MergeAndRun(table, cursor, conditions, fromEnd, forward, foundRecordID, bitmap,
                            stopAtFirstMatch);
    }
    extraction.Restore();
    return found;
}

bool LocateRecord(TQVXTableData& table, TQVXCursor& cursor, IQVXExpression* expression) {
    if (!expression) throw EQVXException(11375, "Nil pointer occured");
    const TQVXCursorPosition saved = cursor.SavePosition();
    // The search and the fetch read the table as one step.
    const bool located = RunReadStep(table, cursor, CursorSessionID(cursor), [&] {
        TQVXRecordID found;
        if (!table.SearchRecords(cursor, expression, nullptr, true, true, &found, nullptr, false,
                                 false))
            return false;
        return ReadFoundRecord(table, cursor, found);
    });
    if (!located) cursor.RestorePosition(saved);
    return located;
}

bool GotoCursorKey(TQVXTableData& table, TQVXCursor& cursor, uint8_t conditionKind,
                   uint8_t* foundRecord) {
    const TQVXCursorPosition saved = cursor.SavePosition();
    TQVXScanSearchCondition condition;
    condition.ConditionKind = conditionKind;
    condition.KeyBuffer = cursor.GotoKeyBuffer;
    condition.KeyFieldCount = cursor.GotoKeyFieldCount;
    condition.IndexID = cursor.IndexID;
    auto search = [&] {
        TQVXRecordID found;
        if (!table.SearchRecords(cursor, nullptr, &condition, true, true, &found, nullptr, false,
                                 false))
            return false;
        StandOnFoundRecord(cursor, found);
        return true;
    };
    bool found;
    if (foundRecord == nullptr) {
        found = search();
    } else {
        // The search and the read of the record it found are one step of the
        // table: the record read is the one the search found.
        uint8_t* const own = cursor.CurrentRecordBuffer;
        try {
            found = RunReadStep(table, cursor, CursorSessionID(cursor), [&] {
                cursor.CurrentRecordBuffer = foundRecord;
                return search() && table.GetRecord(cursor, kGetCurrent) == kNavigationOK;
            });
        } catch (...) {
            cursor.CurrentRecordBuffer = own;
            throw;
        }
        cursor.CurrentRecordBuffer = own;
    }
    if (!found) cursor.RestorePosition(saved);
    return found;
}

}  // namespace qvx
