#include "engine/disk/internal_file_head.h"

#include <cstring>

#include "platform/os/little_endian.h"

namespace qvx {

namespace {

constexpr char kSignature[4] = {'Q', 'V', 'K', 'F'};

}  // namespace

void WriteInternalFileHead(uint8_t* head, int32_t size) {
    std::memcpy(head, kSignature, 4);
    le::PutI32(head + 4, size);
    std::memset(head + 8, 0, 4);
}

bool HasInternalFileSignature(const uint8_t* head) {
    return std::memcmp(head, kSignature, 4) == 0;
}

int32_t ReadInternalFileSize(const uint8_t* head) { return le::GetI32(head + 4); }

std::string InternalFileSignatureText(const uint8_t* head) {
    return std::string(reinterpret_cast<const char*>(head), 4);
}

int64_t InternalFilePageCount(int64_t size, int32_t pageDataSize) {
    return (size + kInternalFileHeadSize + pageDataSize - 1) / pageDataSize;
}

}  // namespace qvx
