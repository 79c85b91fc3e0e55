// Storage for passwords and keys: wiped when released or reassigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qvx {

// Overwrites memory in a way the compiler may not elide.
void SecureZero(void* p, size_t size);

class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(size_t size) : bytes_(size) {}
    SecretBuffer(const void* data, size_t size) { assign(data, size); }
    explicit SecretBuffer(std::string_view text) { assign(text.data(), text.size()); }
    SecretBuffer(const SecretBuffer& o) { assign(o.data(), o.size()); }
    SecretBuffer(SecretBuffer&& o) noexcept : bytes_(std::move(o.bytes_)) {}
    SecretBuffer& operator=(const SecretBuffer& o) {
        if (this != &o) assign(o.data(), o.size());
        return *this;
    }
    SecretBuffer& operator=(SecretBuffer&& o) noexcept {
        if (this != &o) {
            clear();
            bytes_ = std::move(o.bytes_);
        }
        return *this;
    }
    ~SecretBuffer() { clear(); }

    void assign(const void* data, size_t size);
    // Wipes and empties the buffer.
    void clear();
    // Resizes; the old contents are wiped wherever they were moved away from.
    void resize(size_t size);

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace qvx
