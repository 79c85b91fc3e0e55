// bzip2 compression and decompression of whole buffers. Output buffers are
// engine memory; the caller frees them with FreeCodecBuffer.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/os/platform_errors.h"

namespace qvx {

class EBZip2Error : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

class EBZCompressionError : public EBZip2Error {
  public:
    using EBZip2Error::EBZip2Error;
};

class EBZDecompressionError : public EBZip2Error {
  public:
    using EBZip2Error::EBZip2Error;
};

// Compresses with bzip2 blocks of blockSize100k × 100 kB (1-9); a bzip2 error
// raises EBZCompressionError "error <code>".
void BZip2CompressBuffer(const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize,
                         int blockSize100k);

// Decompresses one bzip2 stream. Corrupt, truncated or oversized input raises
// EBZDecompressionError, with no buffer left behind; input that yields no output
// at all gives outSize 0 and no buffer.
void BZip2DecompressBuffer(const void* inBuf, int32_t inSize, int32_t outEstimate, void*& outBuf,
                           int32_t& outSize,
                           int32_t maxOutSize = std::numeric_limits<int32_t>::max());

// Decompresses one bzip2 stream into the caller's buffer; the bytes produced, or
// -1 when the input is not one complete stream that fits.
int32_t BZip2DecompressInto(const void* inBuf, int32_t inSize, void* outBuf, int32_t outCapacity);

}  // namespace qvx
