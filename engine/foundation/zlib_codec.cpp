#include "engine/foundation/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "engine/foundation/compression.h"

namespace qvx {

namespace {

int ZCheck(int code) {
    if (code < 0)
        throw ECompressionError("ZLib error " + std::to_string(code) + ": " + zError(code));
    return code;
}

// Room for the next round of output: offers the bytes after `used`.
void PointOutput(z_stream& z, const TCodecOutput& out, int64_t used) {
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(out.size() - used);
}

// The next output size: grows by at least delta and at least doubles, so that
// highly compressed input does not copy its output over and over; capped at
// the limit. Returns false when no more room may be had.
bool GrowOutput(TCodecOutput& out, int64_t delta) {
    const int64_t wanted = std::min(out.maxSize(), std::max(out.size() + delta, out.size() * 2));
    return wanted > out.size() && out.Resize(wanted);
}

}  // namespace

void ZLibCompressBuffer(const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize,
                        int level) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize < 0) ZCheck(Z_STREAM_ERROR);
    TCodecOutput out;
    if (!out.Resize(RoundUpTo256(int64_t{inSize} + inSize / 10 + 12))) ZCheck(Z_MEM_ERROR);
    z_stream z{};
    z.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    z.avail_in = static_cast<uInt>(inSize);
    PointOutput(z, out, 0);
    ZCheck(deflateInit(&z, level));
    try {
        while (ZCheck(deflate(&z, Z_FINISH)) != Z_STREAM_END) {
            const int64_t used = static_cast<int64_t>(z.total_out);
            if (!out.Resize(out.size() + 256)) ZCheck(Z_BUF_ERROR);
            PointOutput(z, out, used);
        }
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
    const int64_t total = static_cast<int64_t>(z.total_out);
    out.Resize(total);
    outSize = static_cast<int32_t>(total);
    outBuf = out.Release();
}

void ZLibDecompressBuffer(const void* inBuf, int32_t inSize, int32_t outEstimate, void*& outBuf,
                          int32_t& outSize, int32_t maxOutSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize <= 0 || !inBuf) return;
    const int64_t delta = std::max<int64_t>(256, RoundUpTo256(inSize));
    TCodecOutput out(maxOutSize);
    // The estimate is taken only as far as the input can plausibly fill it:
    // the output grows as the data really arrives.
    if (!out.Resize(FirstDecoderOutputSize(outEstimate, inSize, maxOutSize))) return;
    z_stream z{};
    z.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    z.avail_in = static_cast<uInt>(inSize);
    PointOutput(z, out, 0);
    if (inflateInit(&z) < 0) return;
    bool ok = false;
    try {
        for (;;) {
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ok = true;
                break;
            }
            // Errors, a preset dictionary this format never uses, and input that
            // ends before the stream does are all failures: none can make progress.
            if (rc != Z_OK || (z.avail_in == 0 && z.avail_out > 0)) break;
            if (z.avail_out > 0) continue;
            const int64_t used = static_cast<int64_t>(z.total_out);
            if (!GrowOutput(out, delta)) break;
            PointOutput(z, out, used);
        }
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    if (inflateEnd(&z) < 0) ok = false;
    if (!ok) return;
    const int64_t total = static_cast<int64_t>(z.total_out);
    out.Resize(total);
    outSize = static_cast<int32_t>(total);
    outBuf = out.Release();
}

int32_t ZLibDecompressInto(const void* inBuf, int32_t inSize, void* outBuf, int32_t outCapacity) {
    if (inSize <= 0 || !inBuf || outCapacity < 0 || (!outBuf && outCapacity > 0)) return -1;
    z_stream z{};
    z.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    z.avail_in = static_cast<uInt>(inSize);
    z.next_out = static_cast<Bytef*>(outBuf);
    z.avail_out = static_cast<uInt>(outCapacity);
    if (inflateInit(&z) < 0) return -1;
    // One call either reaches the end of the stream or stops for want of input
    // or room, both failures here.
    const int rc = inflate(&z, Z_NO_FLUSH);
    const bool ok = inflateEnd(&z) >= 0 && rc == Z_STREAM_END;
    return ok ? static_cast<int32_t>(z.total_out) : -1;
}

}  // namespace qvx
