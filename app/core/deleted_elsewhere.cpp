#include "app/core/deleted_elsewhere.h"

#include <string>

#include "app/core/read_again.h"

namespace qvx::app {

void RecordDeletedElsewhere(TDataSet& table, EDatabaseError& error, TDataAction&) {
    if (dynamic_cast<const ERecordDeletedError*>(&error) == nullptr) return;
    try {
        ReadAgain(table);
    } catch (const std::exception&) {
        // The table keeps showing what it showed; its next move reads again.
    }
    throw ERecordDeletedError(std::string(kRecordDeletedMessage));
}

}  // namespace qvx::app
