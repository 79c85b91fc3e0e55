// Saving an in-memory table to a stream and loading it back.
#include "engine/storage/memory_table_data.h"

namespace qvx {

void TQVXMemoryTableData::LoadFromStream(TQVXCursor&, TStream&) {
    throw EQVXAbstractSlot("LoadFromStream");
}

void TQVXMemoryTableData::SaveToStream(TStream&, TCompressionAlgorithm, uint8_t, int32_t, bool) {
    throw EQVXAbstractSlot("SaveToStream");
}

void TQVXMemoryTableData::WriteStreamHeader(TStream&, const TQVXMemoryTableStreamHeader&) {
    throw EQVXAbstractSlot("WriteStreamHeader");
}

void TQVXMemoryTableData::ReadStreamHeader(TStream&, TQVXMemoryTableStreamHeader&, int64_t&) {
    throw EQVXAbstractSlot("ReadStreamHeader");
}

void TQVXMemoryTableData::SaveRecords(TStream&) {
    throw EQVXAbstractSlot("SaveRecords");
}

void TQVXMemoryTableData::LoadRecords(TStream&) {
    throw EQVXAbstractSlot("LoadRecords");
}

void TQVXMemoryTableData::WriteStreamRecord(uint8_t*, TStream&) {
    throw EQVXAbstractSlot("WriteStreamRecord");
}

void TQVXMemoryTableData::PrepareStreamBLOBs(uint8_t*, std::vector<TQVXMemoryStreamBLOBDescriptor>&,
                                             std::vector<const uint8_t*>&, int64_t&) {
    throw EQVXAbstractSlot("PrepareStreamBLOBs");
}

void TQVXMemoryTableData::ReadStreamRecord(uint8_t*, TStream&) {
    throw EQVXAbstractSlot("ReadStreamRecord");
}

void TQVXMemoryTableData::ReadStreamBLOB(uint8_t*, int32_t, TStream&) {
    throw EQVXAbstractSlot("ReadStreamBLOB");
}

}  // namespace qvx
