#include "platform/os/file_read_map.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "platform/os/file_io.h"

namespace qvx {

namespace {

// The reservation: twice the file, at least 16 MiB, in whole 1 MiB steps.
int64_t ReservedLength(int64_t end) {
    constexpr int64_t kStep = int64_t{1} << 20;
    const int64_t wanted = std::max<int64_t>(end * 2, 16 * kStep);
    return (wanted + kStep - 1) / kStep * kStep;
}

}  // namespace

TFileReadMap::~TFileReadMap() { Unmap(); }

void TFileReadMap::Unmap() {
    if (base_) ::munmap(base_, static_cast<size_t>(length_));
    base_ = nullptr;
    length_ = 0;
}

bool TFileReadMap::Cover(int64_t end, int64_t fileSize) {
    if (base_ && end <= length_) return true;
    if (refused_) return false;
    Unmap();
    const int64_t length = ReservedLength(std::max(end, fileSize));
    void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        refused_ = true;
        return false;
    }
    base_ = static_cast<uint8_t*>(p);
    length_ = length;
    return true;
}

bool TFileReadMap::Read(void* buffer, int64_t count, int64_t position, int64_t fileSize) {
    if (count <= 0 || position < 0 || count > fileSize || position > fileSize - count) return false;
    if (FileOpHookInstalled()) return false;
    if (!Cover(position + count, fileSize)) return false;
    std::memcpy(buffer, base_ + position, static_cast<size_t>(count));
    return true;
}

}  // namespace qvx
