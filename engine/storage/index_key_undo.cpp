/*
 * Takes back a record's key changes index by index after a failed insert, delete or update. Each
 * of the three entry points hands a small step to one shared loop, which opens the index, runs the
 * step and copies the root page back to the stored definition. The steps look the entry up before
 * they delete or insert, so running an undo again over an index already put right changes nothing
 * there.
 */
#include "engine/storage/index_key_undo.h"

#include "engine/storage/btree_key_path.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"

namespace qvx {

namespace {

bool IndexHoldsEntry(TQVXIndex& index, int32_t sessionID, const TQVXCursor& cursor,
                     const uint8_t* recordBuffer) {
    TQVXKeyPath path;
    return index.FindKey(sessionID, cursor.CurrentRecordID, recordBuffer, path);
}

// Runs step on every index, keeps the definitions' root pages current and
// drops cached key paths; a failing step does not stop the others. Keys kept
// for deferred indexes go into them first, so that each index holds what the
// step looks for.
template <class Step>
void ForEveryIndex(TQVXBaseIndexManager& indexes, int32_t sessionID, Step step) {
    try {
        if (indexes.HasDeferredIndexes()) indexes.InsertDeferredKeys(sessionID);
    } catch (...) {
    }
    for (int32_t i = 0; i < indexes.IndexDefs.GetCount(); ++i) {
        try {
            TQVXIndexDef& def = *indexes.IndexDefs.GetIndexDef(i);
            TQVXIndex& index = indexes.GetIndex(def.ObjectID);
            step(index);
            index.ClearKeyPathCache(-1);
            def.RootPageNo = index.IndexDef->RootPageNo;
        } catch (...) {
        }
    }
}

}  // namespace

void RemoveRecordKeys(TQVXBaseIndexManager& indexes, int32_t sessionID, TQVXCursor& cursor) {
    ForEveryIndex(indexes, sessionID, [&](TQVXIndex& index) {
        if (IndexHoldsEntry(index, sessionID, cursor, cursor.CurrentRecordBuffer))
            index.DeleteKey(cursor);
    });
}

void RestoreRecordKeys(TQVXBaseIndexManager& indexes, int32_t sessionID, TQVXCursor& cursor) {
    ForEveryIndex(indexes, sessionID, [&](TQVXIndex& index) {
        if (!IndexHoldsEntry(index, sessionID, cursor, cursor.CurrentRecordBuffer))
            index.InsertKey(cursor);
    });
}

void RestoreUpdatedKeys(TQVXBaseIndexManager& indexes, int32_t sessionID, TQVXCursor& cursor) {
    uint8_t* const newBuffer = cursor.CurrentRecordBuffer;
    uint8_t* const oldBuffer = cursor.OldRecordBuffer;
    ForEveryIndex(indexes, sessionID, [&](TQVXIndex& index) {
        const int32_t columns = index.IndexDef->GetColumnCount();
        // Equal keys share one entry, so going on would delete it as the new key and insert it
        // again as the old one.
        if (index.CompareRecordKeys(oldBuffer, newBuffer, columns) == 0) return;
        // An index the update finished holds only the new entry, so both halves run. One stopped
        // between delete and insert holds neither, so only the insert runs. One never reached
        // holds the old entry and stays as it is.
        if (IndexHoldsEntry(index, sessionID, cursor, newBuffer)) index.DeleteKey(cursor);
        if (IndexHoldsEntry(index, sessionID, cursor, oldBuffer)) return;
        // InsertKey is handed only the cursor, so the old image has to stand in as its current
        // record. Both ways out put the new buffer back, because the next index's DeleteKey and
        // the caller work from it.
        cursor.CurrentRecordBuffer = oldBuffer;
        try {
            index.InsertKey(cursor);
        } catch (...) {
            cursor.CurrentRecordBuffer = newBuffer;
            throw;
        }
        cursor.CurrentRecordBuffer = newBuffer;
    });
}

}  // namespace qvx
