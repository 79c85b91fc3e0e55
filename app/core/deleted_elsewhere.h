// A record that another copy of the program deleted, or changed, while a
// window showed it. The windows show a record until they read it again, so
// the user may type into (or delete) a record that is no longer stored as
// shown: deleted, another record stored in its place, or changed (its key
// or any other stored value); the engine's datasets refuse that with
// ERecordDeletedError (RefusesChangedRecord). Every table of the data
// module answers that refusal here (the module sets its OnEditError and
// OnDeleteError): the table is read again (read_again.h), so the window
// shows what is stored, the record gone from it and a neighbouring one
// current, or the record as it now stands, with no change stored or dropped
// anywhere; and the refusal goes on in kRecordDeletedMessage's words, which
// the window shows in place of the engine's report. Nothing else is refused
// here.
#pragma once

#include <string_view>

#include "platform/data/dataset.h"

namespace qvx::app {

inline constexpr std::string_view kRecordDeletedMessage =
    "This record is no longer stored as shown here: another copy of the program has deleted or changed it.\r\n"
    "Nothing was stored or deleted; the window now shows what is stored.";

// The data module's tables' edit and delete error handler: an
// ERecordDeletedError has the table read again and is raised anew with
// kRecordDeletedMessage; any other error fails as it came (action left).
void RecordDeletedElsewhere(TDataSet& table, EDatabaseError& error, TDataAction& action);

}  // namespace qvx::app
