// Undoing a record change whose index keys failed half-way. Pages of an
// in-memory store change in place, so no page rollback takes a key change
// back: a change that fails is undone key by key. Each step asks the index
// what it holds, so it is right wherever the failure stopped (at any index,
// or between the delete and the insert of an update's key). A failing step
// does not stop the others: the error that started the undo is the one the
// caller hears of, so none of these raises.
#pragma once

#include <cstdint>

namespace qvx {

class TQVXBaseIndexManager;
class TQVXCursor;

// The entry of the cursor's record (CurrentRecordBuffer) leaves every index
// that holds it.
void RemoveRecordKeys(TQVXBaseIndexManager& indexes, int32_t sessionID, TQVXCursor& cursor);
// The entry of the cursor's record comes back into every index that lacks it.
void RestoreRecordKeys(TQVXBaseIndexManager& indexes, int32_t sessionID, TQVXCursor& cursor);
// Every index whose key an update changed goes back to the old key
// (OldRecordBuffer): the entry under the new key (CurrentRecordBuffer) goes,
// the one under the old key comes back.
void RestoreUpdatedKeys(TQVXBaseIndexManager& indexes, int32_t sessionID, TQVXCursor& cursor);

}  // namespace qvx
