#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/variant.h"
#include "engine/foundation/variant_stream_io.h"
#include "platform/os/little_endian.h"

namespace qvx {

void TQVXVariant::SaveToStream(IVariantByteStream& stream) const {
    const uint8_t type = BaseType;
    stream.WriteToStream(&type, 1, 10179);
    const uint8_t nullByte = IsNull() ? 0xFF : 0x00;
    stream.WriteToStream(&nullByte, 1, 10180);
    if (IsNull()) return;
    uint8_t size[4];
    le::PutI32(size, DataSize);
    stream.WriteToStream(size, 4, 10181);
    stream.WriteToStream(Data, DataSize, 10182);
}

void TQVXVariant::LoadFromStream(IVariantByteStream& stream) {
    Clear(0);
    uint8_t type = 0, nullByte = 0;
    stream.ReadFromStream(&type, 1, 10183);
    BaseType = type;
    stream.ReadFromStream(&nullByte, 1, 10184);
    if (nullByte != 0) return;
    uint8_t size[4];
    stream.ReadFromStream(size, 4, 10185);
    const int32_t dataSize = le::GetI32(size);
    void* block = MemoryManager().GetMem(dataSize);
    try {
        stream.ReadFromStream(block, dataSize, 10186);
    } catch (...) {
        MemoryManager().FreeAndNillMem(block);
        throw;
    }
    Data = block;
    DataSize = dataSize;
    NullFlag = false;
}

}  // namespace qvx
