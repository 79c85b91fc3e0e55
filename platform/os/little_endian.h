// Little-endian reads and writes of stored structures, field by field.
// Stored images are never copied as C++ structs: fields are often unaligned.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qvx::le {

// Moves fixed-size values between raw stored bytes and typed variables with memcpy, so an address
// needs no alignment. The byte order is never swapped, because the build stops on a host that
// isn't little-endian. No length is checked: the caller must provide the full width of the value
// at p.
static_assert(std::endian::native == std::endian::little, "stored forms assume a little-endian host");
static_assert(std::numeric_limits<long double>::digits == 64, "extended values need the x87 80-bit format");

// T must be trivially copyable; the bytes 34 12 read as uint16_t give 0x1234.
template <class T>
inline T Get(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// T is deduced from v, so a bare int literal would write four bytes; the named wrappers fix the
// stored width through their parameter type.
template <class T>
inline void Put(void* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

inline uint8_t GetU8(const void* p) { return *static_cast<const uint8_t*>(p); }
inline uint16_t GetU16(const void* p) { return Get<uint16_t>(p); }
inline uint32_t GetU32(const void* p) { return Get<uint32_t>(p); }
inline uint64_t GetU64(const void* p) { return Get<uint64_t>(p); }
inline int16_t GetI16(const void* p) { return Get<int16_t>(p); }
inline int32_t GetI32(const void* p) { return Get<int32_t>(p); }
inline int64_t GetI64(const void* p) { return Get<int64_t>(p); }
inline float GetF32(const void* p) { return Get<float>(p); }
inline double GetF64(const void* p) { return Get<double>(p); }

inline void PutU8(void* p, uint8_t v) { *static_cast<uint8_t*>(p) = v; }
inline void PutU16(void* p, uint16_t v) { Put(p, v); }
inline void PutU32(void* p, uint32_t v) { Put(p, v); }
inline void PutU64(void* p, uint64_t v) { Put(p, v); }
inline void PutI16(void* p, int16_t v) { Put(p, v); }
inline void PutI32(void* p, int32_t v) { Put(p, v); }
inline void PutI64(void* p, int64_t v) { Put(p, v); }
inline void PutF32(void* p, float v) { Put(p, v); }
inline void PutF64(void* p, double v) { Put(p, v); }

// The 80-bit extended value occupies exactly 10 bytes in stored forms.
constexpr int kExtendedSize = 10;

// Copies 10 bytes, not sizeof(long double), which also counts padding and would read past the
// stored field.
inline long double GetF80(const void* p) {
    long double v = 0;
    std::memcpy(&v, p, kExtendedSize);
    return v;
}

// A sizeof-wide copy would overwrite whatever follows the field with padding.
inline void PutF80(void* p, long double v) { std::memcpy(p, &v, kExtendedSize); }

}  // namespace qvx::le
