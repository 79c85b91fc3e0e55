/*
 * Writes a typed value to a byte stream and reads it back in the same order: a type byte, a null
 * byte and, unless the value is null, a 32-bit little-endian size and that many data bytes, so a
 * null takes two bytes and a value with four data bytes takes ten.
 */
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/variant.h"
#include "platform/os/little_endian.h"

namespace qvx {

void TQVXVariant::SaveToStream(TStream& stream) const {
    const uint8_t type = BaseType;
    WriteToStream(&type, 1, stream, 10179);
    const uint8_t nullByte = IsNull() ? 0xFF : 0x00;
    WriteToStream(&nullByte, 1, stream, 10180);
    if (IsNull()) return;
    uint8_t size[4];
    le::PutI32(size, DataSize);
    WriteToStream(size, 4, stream, 10181);
    WriteToStream(Data, DataSize, stream, 10182);
}

void TQVXVariant::LoadFromStream(TStream& stream) {
    Clear(0);
    uint8_t type = 0, nullByte = 0;
    ReadFromStream(&type, 1, stream, 10183);
    BaseType = type;
    ReadFromStream(&nullByte, 1, stream, 10184);
    if (nullByte != 0) return;
    uint8_t size[4];
    ReadFromStream(size, 4, stream, 10185);
    const int32_t dataSize = le::GetI32(size);
    CheckStreamHolds(stream, dataSize, 10186);
    void* block = MemoryManager().GetMem(dataSize);
    try {
        ReadFromStream(block, dataSize, stream, 10186);
    } catch (...) {
        MemoryManager().FreeAndNillMem(block);
        throw;
    }
    // The block is handed to the value only once it is completely filled; a failed read has
    // already freed it.
    Data = block;
    DataSize = dataSize;
    NullFlag = false;
}

}  // namespace qvx
