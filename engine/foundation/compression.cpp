/*
 * Compresses and expands whole buffers through zlib, bzip2 or PPM, picked by a one-byte algorithm
 * value. CompressBuffer and DecompressBuffer clear the output, go through a codec switch, and turn
 * an unknown algorithm, an exception or an empty result into one false with the buffer freed. The
 * PPM wrappers build their output in a TCodecOutput, which owns the memory until Release passes it
 * on, so an early return frees it. DecompressBufferInto writes straight into the caller's memory
 * instead. FirstDecoderOutputSize and MaxPlainSizeOf weigh a claimed plain size against the length
 * of the input.
 */
#include "engine/foundation/compression.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "engine/cipher/checksums.h"
#include "engine/foundation/bzip2_codec.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/ppm_codec.h"
#include "engine/foundation/ppm_compressor.h"
#include "engine/foundation/zlib_codec.h"

namespace qvx {

namespace {

// Indexed by the TCompressionAlgorithm value in both directions, so the order must follow the
// enum.
constexpr const char* kAlgorithmNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};

// PPM writes into a zero-filled buffer of the coder's bound; modes 1-9 only.
void PPMCompress(uint8_t mode, const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize) {
    // A bare return leaves outBuf null and outSize 0 as CompressBuffer set them, and that is how
    // this wrapper reports failure.
    if (mode < PPMMinMode || mode > PPMMaxMode) return;
    TCodecOutput out;
    if (!out.Resize(PPMCompressBound(inSize), true)) return;
    const int32_t n =
        PPMCompressBuffer(inBuf, inSize, out.data(), PPMModeOrder(mode), PPMModeMemoryMB(mode));
    if (n <= 0) return;
    // Trims the block from the worst-case bound to the bytes really coded before the caller gets
    // it.
    out.Resize(n);
    outSize = n;
    outBuf = out.Release();
}

// Decoded PPM bytes in a codec output that grows as they arrive.
class TGrowingPPMSink : public ppm::PPMSink {
  public:
    TGrowingPPMSink(TCodecOutput& out, int32_t inSize) : Out(out), InSize(inSize) {}
    bool Reserve(int64_t total) override {
        // The first call takes exactly total when FirstDecoderOutputSize allows it; later calls at
        // least double, which keeps reallocations few. With 65,536 bytes held and 65,537 needed,
        // wanted is 131,072, or maxSize if that is lower.
        const int64_t wanted =
            Out.size() == 0 ? FirstDecoderOutputSize(total, InSize, Out.maxSize())
                            : std::min(Out.maxSize(), std::max(total, Out.size() * 2));
        if (wanted < total || !Out.Resize(wanted)) return false;
        // Resize may move the block, so pointer and room are taken anew after each growth.
        Data = Out.data();
        Room = Out.size();
        return true;
    }

  private:
    TCodecOutput& Out;
    int32_t InSize;
};

// PPM needs the plain size: the coder's text capacity depends on it, and it
// decodes at most that many bytes. The output grows with what really arrives.
void PPMDecompress(const void* inBuf, int32_t inSize, int32_t& outSize, void*& outBuf,
                   int32_t maxOutSize) {
    // The expected size is saved before outSize is zeroed, since each early return below must
    // leave 0 behind.
    const int32_t expected = outSize;
    outSize = 0;
    if (expected <= 0 || expected > maxOutSize) return;
    // The expected size is also the limit of the output, so the sink cannot grow past it.
    TCodecOutput out(expected);
    TGrowingPPMSink sink(out, inSize);
    const int32_t n = ppm::Decompress(inBuf, inSize, sink, expected, nullptr);
    if (n <= 0) return;
    out.Resize(n);
    outSize = n;
    outBuf = out.Release();
}

bool CompressWithCodec(TCompressionAlgorithm algorithm, uint8_t mode, const void* inBuf,
                       int32_t inSize, void*& outBuf, int32_t& outSize) {
    switch (algorithm) {
        case caZLIB:
            ZLibCompressBuffer(inBuf, inSize, outBuf, outSize, mode);
            return true;
        case caBZIP:
            BZip2CompressBuffer(inBuf, inSize, outBuf, outSize, mode);
            return true;
        case caPPM:
            PPMCompress(mode, inBuf, inSize, outBuf, outSize);
            return true;
        default:
            return false;
    }
}

// True only means that a codec was called; whether it worked shows in outSize, which the caller
// tests.
bool DecompressWithCodec(TCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize,
                         int32_t& outSize, void*& outBuf, int32_t maxOutSize) {
    switch (algorithm) {
        case caZLIB:
            ZLibDecompressBuffer(inBuf, inSize, outSize, outBuf, outSize, maxOutSize);
            return true;
        case caBZIP:
            BZip2DecompressBuffer(inBuf, inSize, outSize, outBuf, outSize, maxOutSize);
            return true;
        case caPPM:
            PPMDecompress(inBuf, inSize, outSize, outBuf, maxOutSize);
            return true;
        default:
            return false;
    }
}

}  // namespace

bool CompressBuffer(TCompressionAlgorithm algorithm, uint8_t mode, const void* inBuf,
                    int32_t inSize, void*& outBuf, int32_t& outSize) {
    outBuf = nullptr;
    outSize = 0;
    if (algorithm == caNone || inSize <= 0 || !inBuf) return false;
    bool ok = false;
    try {
        // An empty result counts as failure because the codecs report trouble through the size.
        ok = CompressWithCodec(algorithm, mode, inBuf, inSize, outBuf, outSize) && outSize > 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        // A codec may have set outBuf before it failed or threw, so the block is released here.
        // The pointer is passed by value and has to be cleared separately.
        FreeCodecBuffer(outBuf);
        outBuf = nullptr;
        outSize = 0;
    }
    return ok;
}

bool DecompressBuffer(TCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize,
                      int32_t& outSize, void*& outBuf, int32_t maxOutSize) {
    outBuf = nullptr;
    // outSize still carries the caller's expected size at this point, so it is zeroed only on the
    // way out.
    if (algorithm == caNone || inSize <= 0 || !inBuf || outSize < 0 || maxOutSize <= 0) {
        outSize = 0;
        return false;
    }
    bool ok = false;
    try {
        ok = DecompressWithCodec(algorithm, inBuf, inSize, outSize, outBuf, maxOutSize) &&
             outSize > 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        FreeCodecBuffer(outBuf);
        outBuf = nullptr;
        outSize = 0;
    }
    return ok;
}

bool DecompressBufferInto(TCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize,
                          void* outBuf, int32_t outCapacity, int32_t& outSize) {
    outSize = 0;
    if (inSize <= 0 || !inBuf || !outBuf || outCapacity <= 0) return false;
    // Starting at -1 lets caNone and unknown algorithms fall through the switch into the same
    // failure test as a codec error.
    int32_t produced = -1;
    try {
        switch (algorithm) {
            case caZLIB:
                produced = ZLibDecompressInto(inBuf, inSize, outBuf, outCapacity);
                break;
            case caBZIP:
                produced = BZip2DecompressInto(inBuf, inSize, outBuf, outCapacity);
                break;
            case caPPM:
                produced = PPMDecompressBuffer(inBuf, inSize, outBuf, outCapacity);
                break;
            default:
                break;
        }
    } catch (...) {
        produced = -1;
    }
    if (produced <= 0) return false;
    outSize = produced;
    return true;
}

void FreeCodecBuffer(void* buffer) {
    if (!buffer) return;
    try {
        MemoryManager().FreeAndNillMem(buffer);
    } catch (...) {
        // A damaged block is reported by the memory manager's own checks.
    }
}

bool TCodecOutput::Resize(int64_t size, bool zeroFill) {
    if (size < 0 || size > maxSize_) return false;
    // The memory manager takes no empty blocks: an empty output keeps one byte.
    const int64_t block = std::max<int64_t>(size, 1);
    if (!data_) {
        data_ = static_cast<uint8_t*>(zeroFill ? MemoryManager().AllocMem(block)
                                               : MemoryManager().GetMem(block));
    } else if (block != MemoryManager().GetMemSize(data_)) {
        MemoryManager().ReallocMem(data_, zeroFill, block);
    }
    // Only the bytes from the old size up to the new one are cleared; what was already written
    // stays.
    if (zeroFill && size > size_) std::memset(data_ + size_, 0, static_cast<size_t>(size - size_));
    size_ = size;
    return true;
}

int64_t FirstDecoderOutputSize(int64_t estimate, int32_t inSize, int64_t maxSize) {
    constexpr int64_t kFirstRoom = 64 * 1024;
    // Widening to 64 bits first keeps inSize * 4 from overflowing. An input of 1,000 bytes gives
    // 65,536 and one of 100,000 gives 400,000, so an estimate of 1,000,000 for the latter is cut
    // to 400,000. An estimate of 0 or less is ignored.
    const int64_t plausible = std::max<int64_t>(kFirstRoom, int64_t{inSize} * 4);
    return std::min({estimate > 0 ? estimate : plausible, plausible, maxSize});
}

int64_t MaxPlainSizeOf(TCompressionAlgorithm algorithm, int64_t compressedSize) {
    constexpr int64_t kUnbounded = std::numeric_limits<int32_t>::max();
    if (compressedSize <= 0) return 0;
    switch (algorithm) {
        // Four two-bit matches fit in one byte, and 4 * 258 gives the factor 1032.
        case caZLIB:
            // A deflate match of 258 bytes takes at least two bits.
            return std::min(kUnbounded, compressedSize * 1032);
        case caBZIP: {
            // A block takes at least 21 bytes and gives at most 900,000 run
            // groups of 5 bytes, each 255 bytes long once expanded.
            constexpr int64_t kMinBlockBytes = 21;
            constexpr int64_t kMaxBlockPlain = 900000 / 5 * 255;
            // The added one covers a remainder: 100 bytes give 4 + 1 = 5 blocks, hence 229,500,000
            // bytes.
            const int64_t blocks = compressedSize / kMinBlockBytes + 1;
            // Dividing before multiplying finds the cap first: up to 46 blocks of 45,900,000 bytes
            // stay below INT32_MAX, 47 would not.
            return blocks > kUnbounded / kMaxBlockPlain ? kUnbounded : blocks * kMaxBlockPlain;
        }
        default:
            // PPM codes a likely symbol in a fraction of a bit: only the
            // stored size and the engine's memory bound its output.
            return kUnbounded;
    }
}

TCompressionAlgorithm StrToCompressionAlgorithm(std::string_view name) {
    std::string upper(name);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (uint8_t i = 0; i < 4; ++i)
        if (upper == kAlgorithmNames[i]) return static_cast<TCompressionAlgorithm>(i);
    return caNone;
}

std::string CompressionAlgorithmToStr(TCompressionAlgorithm algorithm) {
    // The test keeps a byte value above caPPM from indexing past the name table.
    return algorithm <= caPPM ? kAlgorithmNames[algorithm] : "";
}

uint32_t CalcCRC32(uint32_t start, const void* data, int32_t size) {
    // A null or empty piece returns the running value unchanged, so it has no effect in a chain of
    // calls.
    if (!data || size <= 0) return start;
    return UpdateCRC32(start, data, size);
}

}  // namespace qvx
