/*
 * Runs libbzip2's streaming calls over whole buffers held in memory. Two functions write to a
 * growable output, point the stream at it again after each growth, and hand the buffer over with
 * Release; their errors are thrown, and once the stream is initialised a catch block ends it
 * before rethrowing. The third decodes once into the caller's buffer and reports failure as -1
 * instead of throwing.
 */
#include "engine/foundation/bzip2_codec.h"

#include <bzlib.h>

#include <algorithm>

#include "engine/foundation/compression.h"
#include "platform/os/format.h"

namespace qvx {

namespace {

// libbzip2's error codes are negative; progress codes such as BZ_STREAM_END are not, and are
// returned for the caller to test.
int CompressCheck(int code) {
    if (code < 0) throw EBZCompressionError(Format("error %d", code));
    return code;
}

int DecompressCheck(int code) {
    if (code < 0) throw EBZDecompressionError(Format("error %d", code));
    return code;
}

void PointOutput(bz_stream& s, const TCodecOutput& out, int64_t used) {
    s.next_out = reinterpret_cast<char*>(out.data() + used);
    s.avail_out = static_cast<unsigned>(out.size() - used);
}

int64_t Produced(const bz_stream& s, const TCodecOutput& out) {
    return reinterpret_cast<uint8_t*>(s.next_out) - out.data();
}

}  // namespace

void BZip2CompressBuffer(const void* inBuf, int32_t inSize, void*& outBuf, int32_t& outSize,
                         int blockSize100k) {
    outBuf = nullptr;
    outSize = 0;
    // Refused before the cast to unsigned below would turn it into a huge length. A size of 0 goes
    // on and yields a valid empty stream.
    if (inSize < 0) CompressCheck(BZ_PARAM_ERROR);
    TCodecOutput out;
    // A first guess with room for data that does not shrink: 1000 bytes give 1000 + 100 + 12 =
    // 1112, rounded up to 1280. The sum is 64-bit, so sizes near the int32_t limit do not
    // overflow.
    if (!out.Resize(RoundUpTo256(int64_t{inSize} + inSize / 10 + 12))) CompressCheck(BZ_MEM_ERROR);
    bz_stream s{};
    CompressCheck(BZ2_bzCompressInit(&s, blockSize100k, 0, 0));
    s.next_in = static_cast<char*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<unsigned>(inSize);
    PointOutput(s, out, 0);
    try {
        // All input is supplied up front, so a result other than BZ_STREAM_END means the output
        // room ran out, and the same action is repeated with more.
        while (CompressCheck(BZ2_bzCompress(&s, BZ_FINISH)) != BZ_STREAM_END) {
            // Taken before Resize, which may move the buffer and leave next_out pointing into the
            // old one.
            const int64_t used = Produced(s, out);
            if (!out.Resize(out.size() + 256)) CompressCheck(BZ_OUTBUFF_FULL);
            PointOutput(s, out, used);
        }
    } catch (...) {
        BZ2_bzCompressEnd(&s);
        throw;
    }
    const int64_t total = Produced(s, out);
    BZ2_bzCompressEnd(&s);
    out.Resize(total);
    outSize = static_cast<int32_t>(total);
    outBuf = out.Release();
}

void BZip2DecompressBuffer(const void* inBuf, int32_t inSize, int32_t outEstimate, void*& outBuf,
                           int32_t& outSize, int32_t maxOutSize) {
    outBuf = nullptr;
    outSize = 0;
    if (inSize <= 0 || !inBuf) return;
    const int64_t delta = std::max<int64_t>(256, RoundUpTo256(inSize));
    TCodecOutput out(maxOutSize);
    // The estimate is taken only as far as the input can plausibly fill it:
    // the output grows as the data really arrives.
    if (!out.Resize(FirstDecoderOutputSize(outEstimate, inSize, maxOutSize)))
        DecompressCheck(BZ_OUTBUFF_FULL);
    bz_stream s{};
    DecompressCheck(BZ2_bzDecompressInit(&s, 0, 0));
    s.next_in = static_cast<char*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<unsigned>(inSize);
    PointOutput(s, out, 0);
    try {
        for (;;) {
            // Both counts are kept from before the call so that a call without progress can be
            // told from a slow one; otherwise the loop could spin forever.
            const unsigned inBefore = s.avail_in;
            const int64_t outBefore = Produced(s, out);
            if (DecompressCheck(BZ2_bzDecompress(&s)) == BZ_STREAM_END) break;
            const int64_t produced = Produced(s, out);
            if (produced == 0) break;  // no output at all: not bzip2 data worth keeping
            // A call that consumed nothing and produced nothing, or input that ends
            // while output room is left, can never reach the end of the stream.
            if ((s.avail_in == inBefore && produced == outBefore) ||
                (s.avail_in == 0 && s.avail_out > 0))
                DecompressCheck(BZ_UNEXPECTED_EOF);
            if (s.avail_out > 0) continue;
            // Grows by doubling or by delta, whichever is larger, up to the output's limit. For
            // 1000 input bytes delta is 1024, so 512 becomes 1536 and 4096 becomes 8192. Once the
            // limit is reached, wanted no longer exceeds the size and the call fails.
            const int64_t wanted =
                std::min(out.maxSize(), std::max(out.size() + delta, out.size() * 2));
            if (wanted <= out.size() || !out.Resize(wanted)) DecompressCheck(BZ_OUTBUFF_FULL);
            PointOutput(s, out, produced);
        }
    } catch (...) {
        BZ2_bzDecompressEnd(&s);
        throw;
    }
    const int64_t total = Produced(s, out);
    BZ2_bzDecompressEnd(&s);
    // A valid stream of empty data ends here too, with outBuf still null and outSize 0.
    if (total == 0) return;
    out.Resize(total);
    outSize = static_cast<int32_t>(total);
    outBuf = out.Release();
}

int32_t BZip2DecompressInto(const void* inBuf, int32_t inSize, void* outBuf, int32_t outCapacity) {
    // A null outBuf is accepted only with capacity 0, where nothing can be written through it.
    if (inSize <= 0 || !inBuf || outCapacity < 0 || (!outBuf && outCapacity > 0)) return -1;
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return -1;
    s.next_in = static_cast<char*>(const_cast<void*>(inBuf));
    s.avail_in = static_cast<unsigned>(inSize);
    s.next_out = static_cast<char*>(outBuf);
    s.avail_out = static_cast<unsigned>(outCapacity);
    // bzip2 decodes until the stream ends or input or room runs out; anything
    // but the end is a failure here.
    const int rc = BZ2_bzDecompress(&s);
    // Room offered less room left: capacity 100 with 30 left means 70 bytes produced.
    const int32_t produced = outCapacity - static_cast<int32_t>(s.avail_out);
    BZ2_bzDecompressEnd(&s);
    return rc == BZ_STREAM_END ? produced : -1;
}

}  // namespace qvx
