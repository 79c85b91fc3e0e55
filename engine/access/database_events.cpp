/*
 * Turns a change that an event handler has blocked into the dataset error for it: the message is
 * picked by the kind of change and raised in the name of the given component.
 */
#include "engine/access/database_events.h"

#include "platform/data/db_error.h"

namespace qvx {

std::string_view BlockedByDatabaseEventMessage(TQVXBlockedChange change) {
    switch (change) {
        case TQVXBlockedChange::InsertRecord:
            return "Insert record is blocked by database event";
        case TQVXBlockedChange::UpdateRecord:
            return "Update record is blocked by database event";
        case TQVXBlockedChange::DeleteRecord:
            return "Delete record is blocked by database event";
        case TQVXBlockedChange::ExecuteSQL:
            return "Execute SQL script is blocked by database event";
    }
    // Reached only by a value outside the enumerators; the error then carries an empty message.
    return {};
}

void RaiseBlockedByDatabaseEvent(TQVXBlockedChange change, const TComponent* component) {
    DatabaseError(BlockedByDatabaseEventMessage(change), component);
}

}  // namespace qvx
