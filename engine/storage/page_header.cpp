/*
 * Reads and writes the page header in place through fixed byte offsets, so no struct layout is
 * involved. InitPageHeader lays down a blank header, and the setters then fill in type, next page
 * and owner.
 */
#include "engine/storage/page_header.h"

#include <cstring>

#include "platform/os/little_endian.h"

namespace qvx {

void InitPageHeader(uint8_t* buffer) {
    std::memcpy(buffer + kPageSignatureOffset, kPageSignature, sizeof kPageSignature);
    le::PutU32(buffer + kPageReserved4Offset, 0);
    le::PutU16(buffer + kPageTypeOffset, ptUninitialized);
    // This int32 starts at offset 10, which is not 4-byte aligned, so it must not be written
    // through an int32_t pointer.
    le::PutI32(buffer + kPageNextPageOffset, -1);
    le::PutI32(buffer + kPageReserved14Offset, 0);
    std::memset(buffer + kPageReserved18Offset, 0, 4);
    le::PutI32(buffer + kPageOwnerOffset, kPageOwnerNone);
    le::PutI32(buffer + kPageReservedLinkOffset, -1);
    le::PutU16(buffer + kPageReserved30Offset, 0);
}

// Ask this before trusting the getters: they check nothing, and on a page without this header the
// same offsets hold other data.
bool HasPageSignature(const uint8_t* buffer) {
    return std::memcmp(buffer + kPageSignatureOffset, kPageSignature, sizeof kPageSignature) == 0;
}

uint16_t GetPageType(const uint8_t* buffer) {
    return le::GetU16(buffer + kPageTypeOffset);
}
void SetPageType(uint8_t* buffer, uint16_t type) {
    le::PutU16(buffer + kPageTypeOffset, type);
}
int32_t GetNextPageNo(const uint8_t* buffer) {
    return le::GetI32(buffer + kPageNextPageOffset);
}
void SetNextPageNo(uint8_t* buffer, int32_t pageNo) {
    le::PutI32(buffer + kPageNextPageOffset, pageNo);
}
int32_t GetPageOwner(const uint8_t* buffer) {
    return le::GetI32(buffer + kPageOwnerOffset);
}
void SetPageOwner(uint8_t* buffer, int32_t owner) {
    le::PutI32(buffer + kPageOwnerOffset, owner);
}

}  // namespace qvx
