// Compression of whole buffers by algorithm and mode, and the CRC-32 of
// compressed blocks. The dispatch never raises: every codec failure is a false
// result, and each caller reports it with its own native code. Output buffers
// are engine memory and belong to the caller (FreeCodecBuffer); an output
// buffer may also be adopted by a TQVXMemoryStream.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace qvx {

// Stored as one byte in table definitions and BLOB descriptors.
enum TCompressionAlgorithm : uint8_t { caNone = 0, caZLIB = 1, caBZIP = 2, caPPM = 3 };

// The mode (0-9) means: zlib level, bzip2 block size in 100 kB, or PPM table index 1-9.
// True when at least one byte was produced; outBuf is then the caller's.
bool CompressBuffer(TCompressionAlgorithm algorithm, uint8_t mode, const void* inBuf,
                    int32_t inSize, void*& outBuf, int32_t& outSize);

// outSize enters as the expected plain size (0 when unknown, zlib and bzip2 only)
// and leaves as the size produced. Output beyond maxOutSize is a failure, which
// bounds what lying input can make the call allocate. On false no buffer is
// handed over (outBuf nullptr, outSize 0).
bool DecompressBuffer(TCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize,
                      int32_t& outSize, void*& outBuf,
                      int32_t maxOutSize = std::numeric_limits<int32_t>::max());

// Decompresses into the caller's buffer of outCapacity bytes: true when the whole
// stream fits and yields at least one byte (outSize then says how many). Never
// raises; nothing is allocated for the output.
bool DecompressBufferInto(TCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize,
                          void* outBuf, int32_t outCapacity, int32_t& outSize);

// Releases a codec output buffer (nullptr is fine); never raises.
void FreeCodecBuffer(void* buffer);

// "NONE", "ZLIB", "BZIP", "PPM"; any other name (case-insensitive) gives caNone.
TCompressionAlgorithm StrToCompressionAlgorithm(std::string_view name);
std::string CompressionAlgorithmToStr(TCompressionAlgorithm algorithm);

// Reflected CRC-32 (0xEDB88320) from start without inversion; compressed blocks
// use start 0.
uint32_t CalcCRC32(uint32_t start, const void* data, int32_t size);

// The growable output buffer of the codec wrappers: engine memory (so the
// engine's memory limit bounds what a decoder may produce), freed unless
// released to the caller, never larger than a limit.
class TCodecOutput {
  public:
    explicit TCodecOutput(int64_t maxSize = std::numeric_limits<int32_t>::max())
        : maxSize_(maxSize) {}
    ~TCodecOutput() { FreeCodecBuffer(data_); }
    TCodecOutput(const TCodecOutput&) = delete;
    TCodecOutput& operator=(const TCodecOutput&) = delete;

    // Resizes to exactly size bytes; false when size passes the limit. Raises
    // the memory manager's error when the memory cannot be had (the engine's
    // memory limit included).
    bool Resize(int64_t size, bool zeroFill = false);
    uint8_t* data() const { return data_; }
    int64_t size() const { return size_; }
    int64_t maxSize() const { return maxSize_; }
    void* Release() {
        void* p = data_;
        data_ = nullptr;
        size_ = 0;
        return p;
    }

  private:
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
    int64_t maxSize_;
};

// The first room a decoder takes for an output it expects to be estimate
// bytes long: no more than its input can plausibly start to give; the rest
// comes as the data really arrives.
int64_t FirstDecoderOutputSize(int64_t estimate, int32_t inSize, int64_t maxSize);

// The most plain bytes a compressed body of compressedSize bytes can hold
// (INT32_MAX where the codec sets no bound below that): a stored plain size
// above it is a lie, refused before anything is allocated for it.
int64_t MaxPlainSizeOf(TCompressionAlgorithm algorithm, int64_t compressedSize);

inline int64_t RoundUpTo256(int64_t n) {
    return (n + 255) / 256 * 256;
}

}  // namespace qvx
