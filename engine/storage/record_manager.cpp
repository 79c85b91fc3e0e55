/*
 * Opens a store's Lock for reading or writing as the caller asks; the same EndAccess closes either
 * kind.
 */
#include "engine/storage/record_manager.h"

namespace qvx {

TQVXBaseRecordManager::TQVXBaseRecordManager() {
    Lock.SetOwner(this, "TQVXBaseRecordManager");
}

void TQVXBaseRecordManager::BeginAccess(bool forWrite) {
    if (forWrite) {
        Lock.BeginWrite();
    } else {
        Lock.BeginRead();
    }
}

void TQVXBaseRecordManager::EndAccess() {
    Lock.EndAccess();
}

}  // namespace qvx
