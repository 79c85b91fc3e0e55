// zlib deflate and inflate of whole buffers (zlib stream format). Output buffers
// are engine memory; the caller frees them with FreeCodecBuffer.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/os/platform_errors.h"

namespace qvx {

class EZlibError : public EPlatformError {
  public:
    using EPlatformError::EPlatformError;
};

class ECompressionError : public EZlibError {
  public:
    using EZlibError::EZlibError;
};

// Deflates inSize bytes at level (0-9). A zlib error raises ECompressionError
// "ZLib error <code>: <zlib's message>"; no buffer is left behind then.
void ZLibCompressBuffer(const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize,
                        int level);

// Inflates a whole zlib stream, starting from outEstimate bytes of output (or the
// input size rounded up to 256 when 0). Never raises for bad input: on failure
// outBuf is nullptr and outSize 0. Output past maxOutSize is a failure.
void ZLibDecompressBuffer(const void* inBuf, int32_t inSize, int32_t outEstimate, void*& outBuf,
                          int32_t& outSize,
                          int32_t maxOutSize = std::numeric_limits<int32_t>::max());

// Inflates a whole zlib stream into the caller's buffer; the bytes produced, or
// -1 when the input is not one complete stream that fits.
int32_t ZLibDecompressInto(const void* inBuf, int32_t inSize, void* outBuf, int32_t outCapacity);

}  // namespace qvx
