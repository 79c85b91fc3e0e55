/*
 * Wipes secret bytes before their storage is emptied or replaced, since std::vector releases
 * memory without clearing it.
 */
#include "platform/os/secret.h"

#include <string.h>

#include <cstring>

namespace qvx {

void SecureZero(void* p, size_t size) {
    if (p && size) explicit_bzero(p, size);
}

void SecretBuffer::assign(const void* data, size_t size) {
    clear();
    bytes_.resize(size);
    if (size) std::memcpy(bytes_.data(), data, size);
}

void SecretBuffer::clear() {
    SecureZero(bytes_.data(), bytes_.size());
    bytes_.clear();
}

void SecretBuffer::resize(size_t size) {
    if (size <= bytes_.capacity()) {
        if (size < bytes_.size()) SecureZero(bytes_.data() + size, bytes_.size() - size);
        bytes_.resize(size);
        return;
    }
    // Letting the vector reallocate would free the old block unwiped, so the bytes are copied out
    // first and clear() wipes the original.
    std::vector<uint8_t> grown(size);
    if (!bytes_.empty()) std::memcpy(grown.data(), bytes_.data(), bytes_.size());
    clear();
    bytes_ = std::move(grown);
}

}  // namespace qvx
