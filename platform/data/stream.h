// The platform's abstract byte stream, which BLOB fields read and write
// through the dataset's CreateBlobStream, and its two transfer errors.
#pragma once

#include <cstdint>

#include "platform/os/platform_errors.h"

namespace qvx {

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class EReadError : public EPlatformError {
  public:
    EReadError() : EPlatformError("Stream read error") {}
};

class EWriteError : public EPlatformError {
  public:
    EWriteError() : EPlatformError("Stream write error") {}
};

// Positions and sizes are 64-bit; one transfer moves at most 2^31-1 bytes.
class TStream {
  public:
    virtual ~TStream() = default;

    // Default: seeks to the end and back.
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize) = 0;
    // Return the number of bytes moved; never raise for a short transfer.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    // The 32-bit seek: a range error when the new position does not fit.
    int32_t Seek32(int32_t offset, TSeekOrigin origin);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    int64_t Size() { return GetSize(); }

    // Raise EReadError / EWriteError on a short transfer.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
};

}  // namespace qvx
