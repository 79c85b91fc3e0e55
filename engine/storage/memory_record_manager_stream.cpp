// The stored form of an in-memory record store and the placing of loaded records.
#include "engine/storage/memory_record_manager.h"
#include "engine/storage/table_data.h"

namespace qvx {

void TQVXMemoryRecordManager::LoadFromStream(TStream&) {
    throw EQVXAbstractSlot("TQVXMemoryRecordManager.LoadFromStream");
}

void TQVXMemoryRecordManager::SaveToStream(TStream&) {
    throw EQVXAbstractSlot("TQVXMemoryRecordManager.SaveToStream");
}

void TQVXMemoryRecordManager::AppendRecordData(const uint8_t*, int64_t&) {
    throw EQVXAbstractSlot("TQVXMemoryRecordManager.AppendRecordData");
}

}  // namespace qvx
