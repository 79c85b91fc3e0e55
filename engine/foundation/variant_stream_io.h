// The byte stream the typed value's stream form is written to and read from:
// each call transfers exactly `count` bytes or raises an engine error with the
// caller's code.
#pragma once

#include <cstdint>

namespace qvx {

class IVariantByteStream {
public:
    virtual ~IVariantByteStream() = default;
    virtual void WriteToStream(const void* buffer, int32_t count, int32_t errorCode) = 0;
    virtual void ReadFromStream(void* buffer, int32_t count, int32_t errorCode) = 0;
};

}  // namespace qvx
