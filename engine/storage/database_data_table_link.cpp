// The table object's side of its database's open-table list.
#include "engine/foundation/types.h"
#include "engine/storage/database_data.h"
#include "platform/text/collation.h"

namespace qvx {

TQVXTableData::TQVXTableData(TQVXDatabaseData* databaseData) : databaseData_(databaseData) {}

TQVXTableData::~TQVXTableData() {
    if (!databaseData_) return;
    try {
        if (FreedByDatabase)
            databaseData_->DetachTableData(this);
        else
            databaseData_->RemoveTableData(this);
    } catch (...) {
        // The lock cannot be had (a fault of the caller); never throw from here.
    }
}

void TQVXTableData::SetTableName(std::string_view name) {
    tableName_ = std::string(name);
    tableNameHash_ = GetNameHash(name);
}

bool TQVXTableData::HasName(std::string_view name, uint32_t nameHash) const {
    return tableNameHash_ == nameHash && AnsiUpperCase(tableName_) == AnsiUpperCase(name);
}

}  // namespace qvx
