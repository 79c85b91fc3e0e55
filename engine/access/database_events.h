// The database component's record and SQL events, which the dataset and query
// components fire around every change they make, and the two progress events
// it holds. A Before event's handler may set Abort to block the change; the
// component that fires it then raises the platform's dataset error with the
// matching "... is blocked by database event" message, naming itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/variant.h"

namespace qvx {

class TComponent;
class TQVXDataSet;
class TQVXQuery;

// One value per field of the record, owned by the component that fires the event.
using TQVXArrayOfTQVXVariant = std::vector<std::unique_ptr<TQVXVariant>>;

enum TQVXDatabaseOperation {
    dbopCompact,
    dbopRepair,
    dbopCopy,
    dbopChangeDatabaseSettings,
    dbopBackup,
    dbopRestore,
};

enum TQVXTableOperation {
    tbopImport,
    tbopExport,
    tbopCopy,
    tbopRestructure,
    tbopRepair,
    tbopBatchAppend,
    tbopBatchUpdate,
    tbopBatchAppendUpdate,
    tbopBatchCopy,
    tbopBatchDelete,
};

// Insert and delete events: the record's values.
using TQVXBeforeRecordEvent =
    std::function<void(TQVXDataSet* sender, const std::string& tableName,
                       const TQVXArrayOfTQVXVariant& fieldValues, bool& abort)>;
using TQVXAfterRecordEvent = std::function<void(TQVXDataSet* sender, const std::string& tableName,
                                                const TQVXArrayOfTQVXVariant& fieldValues)>;
// Update events: the values when the edit began and when it is posted.
using TQVXBeforeUpdateRecordEvent = std::function<void(
    TQVXDataSet* sender, const std::string& tableName, const TQVXArrayOfTQVXVariant& oldFieldValues,
    const TQVXArrayOfTQVXVariant& newFieldValues, bool& abort)>;
using TQVXAfterUpdateRecordEvent = std::function<void(
    TQVXDataSet* sender, const std::string& tableName, const TQVXArrayOfTQVXVariant& oldFieldValues,
    const TQVXArrayOfTQVXVariant& newFieldValues)>;
using TQVXBeforeExecuteSQLEvent = std::function<void(TQVXQuery* sender, bool& abort)>;
using TQVXAfterExecuteSQLEvent = std::function<void(TQVXQuery* sender)>;

// Progress in percent; a handler may set Abort.
using TQVXDatabaseProgressEvent = std::function<void(TComponent* sender, double progress,
                                                     TQVXDatabaseOperation operation, bool& abort)>;
using TQVXTableProgressEvent = std::function<void(TComponent* sender, double progress,
                                                  TQVXTableOperation operation, bool& abort)>;

// The changes a Before event can block.
enum class TQVXBlockedChange { InsertRecord, UpdateRecord, DeleteRecord, ExecuteSQL };

// "Insert record is blocked by database event", "Update record ...",
// "Delete record ..." and "Execute SQL script is blocked by database event".
std::string_view BlockedByDatabaseEventMessage(TQVXBlockedChange change);

// Raises the platform's dataset error with the change's message, naming the
// component that fired the event.
[[noreturn]] void RaiseBlockedByDatabaseEvent(TQVXBlockedChange change,
                                              const TComponent* component);

}  // namespace qvx
