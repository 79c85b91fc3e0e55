/*
 * Converts a data item's head field by field, since the struct may pad Size to offset 8 while the
 * stored form has it at 4.
 */
#include "engine/disk/data_item_header.h"

#include "platform/os/little_endian.h"

namespace qvx {

void WriteDataItemHeader(void* dest, const TQVXDataItemHeader& header) {
    auto* p = static_cast<uint8_t*>(dest);
    le::PutI32(p, header.BlockCount);
    le::PutI64(p + 4, header.Size);
    le::PutI64(p + 12, header.StoredSize);
}

TQVXDataItemHeader ReadDataItemHeader(const void* source) {
    const auto* p = static_cast<const uint8_t*>(source);
    return {le::GetI32(p), le::GetI64(p + 4), le::GetI64(p + 12)};
}

}  // namespace qvx
