// Byte buffers that are filled right after they grow (page images, journal
// records): growing them leaves the new bytes as they are instead of zeroing
// them first. Also the byte-run comparisons the journal and the free-space
// maps use to keep and write only the bytes that change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qvx {

// An allocator whose value-less construction leaves a byte as it is.
template <class T>
struct TQVXRawAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TQVXRawAllocator<U>;
    };
    TQVXRawAllocator() = default;
    template <class U>
    TQVXRawAllocator(const TQVXRawAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// resize() does not zero the bytes it adds.
using TQVXRawBytes = std::vector<uint8_t, TQVXRawAllocator<uint8_t>>;

// Length of the common start of a and b (n bytes each).
int64_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, int64_t n);
// Length of the common end of a and b (n bytes each).
int64_t CommonSuffixLength(const uint8_t* a, const uint8_t* b, int64_t n);

}  // namespace qvx
