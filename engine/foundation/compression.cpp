#include "engine/foundation/compression.h"

#include <cctype>
#include <cstdlib>

#include "engine/cipher/checksums.h"
#include "engine/foundation/bzip2_codec.h"
#include "engine/foundation/zlib_codec.h"

namespace qvx {

namespace {

constexpr const char* kAlgorithmNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};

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
            // The PPM coder is not part of this library yet.
            return false;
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
            // The PPM coder is not part of this library yet.
            return false;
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
