#include "engine/foundation/compression.h"

#include <cctype>
#include <cstdlib>

#include "engine/cipher/checksums.h"
#include "engine/foundation/bzip2_codec.h"
#include "engine/foundation/ppm_compressor.h"
#include "engine/foundation/zlib_codec.h"

namespace qvx {

namespace {

constexpr const char* kAlgorithmNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};

// PPM writes into a zero-filled buffer of the coder's bound; modes 1-9 only.
void PPMCompress(uint8_t mode, const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize) {
    if (mode < PPMMinMode || mode > PPMMaxMode) return;
    TCodecOutput out;
    if (!out.Resize(PPMCompressBound(inSize), true)) return;
    const int32_t n =
        PPMCompressBuffer(inBuf, inSize, out.data(), PPMModeOrder(mode), PPMModeMemoryMB(mode));
    if (n <= 0) return;
    out.Resize(n);
    outSize = n;
    outBuf = out.Release();
}

// PPM needs the plain size: it decodes exactly that many bytes.
void PPMDecompress(const void* inBuf, int32_t inSize, int32_t& outSize, void*& outBuf,
                   int32_t maxOutSize) {
    const int32_t expected = outSize;
    outSize = 0;
    if (expected <= 0 || expected > maxOutSize) return;
    TCodecOutput out;
    if (!out.Resize(expected, true)) return;
    const int32_t n = PPMDecompressBuffer(inBuf, inSize, out.data(), expected);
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
        ok = CompressWithCodec(algorithm, mode, inBuf, inSize, outBuf, outSize) && outSize > 0;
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

bool DecompressBuffer(TCompressionAlgorithm algorithm, const void* inBuf, int32_t inSize,
                      int32_t& outSize, void*& outBuf, int32_t maxOutSize) {
    outBuf = nullptr;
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
    std::free(buffer);
}

TCompressionAlgorithm StrToCompressionAlgorithm(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (uint8_t i = 0; i < 4; ++i)
        if (upper == kAlgorithmNames[i]) return static_cast<TCompressionAlgorithm>(i);
    return caNone;
}

std::string CompressionAlgorithmToStr(TCompressionAlgorithm algorithm) {
    return algorithm <= caPPM ? kAlgorithmNames[algorithm] : "";
}

uint32_t CalcCRC32(uint32_t start, const void* data, int32_t size) {
    if (!data || size <= 0) return start;
    return UpdateCRC32(start, data, size);
}

}  // namespace qvx
