/*
 * Checks the buffer compressors and decompressors, the CRC, the algorithm names and the codec
 * wrappers that throw. Test text is compressed, decoded again by the engine and, for zlib and
 * bzip2, also by the libraries' own functions. In DecompressBuffer the size argument works both
 * ways: it brings an estimate in and takes the real size out, and a refused call leaves a null
 * buffer and size 0. Returned buffers belong to the caller and go back through FreeCodecBuffer.
 */
#include "engine/foundation/compression.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/bzip2_codec.h"
#include "engine/foundation/zlib_codec.h"

namespace qvx {
namespace {

// Lets a unique_ptr return a codec buffer even when an ASSERT leaves the test early. unique_ptr
// does not call it for a null pointer, so wrapping the result of a refused call is fine.
struct CodecBufferDeleter {
    void operator()(void* p) const { FreeCodecBuffer(p); }
};
using CodecPtr = std::unique_ptr<void, CodecBufferDeleter>;

// The seed fixes the text, so each call with the same arguments gives the same bytes. The repeated
// words keep it easy to compress.
std::vector<uint8_t> CompressionTestText(size_t n, uint32_t seed = 1) {
    static const char* words[] = {"athlete ", "result ", "100m ",  "relay ", "12.34 ",
                                  "club ",    "heat ",   "final ", "\r\n",   "wind +1.2 "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = words[rng() % 10];
        v.insert(v.end(), w, w + std::strlen(w));
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> Compress(TCompressionAlgorithm a, uint8_t mode,
                              const std::vector<uint8_t>& in) {
    void* out = nullptr;
    // Starts at -1, a size that no successful call gives, so a result left unset would not pass
    // for a real one.
    int32_t outSize = -1;
    EXPECT_TRUE(CompressBuffer(a, mode, in.data(), static_cast<int32_t>(in.size()), out, outSize));
    // Takes over the buffer before the copy, so it is freed when the function returns.
    CodecPtr keep(out);
    auto* p = static_cast<uint8_t*>(out);
    return std::vector<uint8_t>(p, p + outSize);
}

TEST(CompressBuffer, RoundTripsEveryCodecAndModeCheckedByTheLibraries) {
    const auto plain = CompressionTestText(70000);
    for (uint8_t mode = 0; mode <= 9; ++mode) {
        for (auto a : {caZLIB, caBZIP}) {
            // bzip2 levels start at 1. Level 0 is covered by the refusals test.
            if (a == caBZIP && mode == 0) continue;
            const auto packed = Compress(a, mode, plain);
            ASSERT_FALSE(packed.empty());
            // The libraries' own one-shot decoders accept the output.
            std::vector<uint8_t> check(plain.size());
            if (a == caZLIB) {
                // Room on the way in, decoded length on the way out. The length is checked against
                // the plain size before the bytes are compared.
                uLongf n = check.size();
                ASSERT_EQ(Z_OK, uncompress(check.data(), &n, packed.data(), packed.size()));
                ASSERT_EQ(plain.size(), n);
            } else {
                unsigned n = static_cast<unsigned>(check.size());
                ASSERT_EQ(BZ_OK,
                          BZ2_bzBuffToBuffDecompress(
                              reinterpret_cast<char*>(check.data()), &n,
                              const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                              static_cast<unsigned>(packed.size()), 0, 0));
                ASSERT_EQ(plain.size(), n);
            }
            EXPECT_EQ(plain, check);
            // An estimate of 0 means that the size is not known. The decoder must then find it out
            // by itself and give the same result as with the exact size.
            for (int32_t estimate : {0, static_cast<int32_t>(plain.size())}) {
                void* out = nullptr;
                int32_t outSize = estimate;
                ASSERT_TRUE(DecompressBuffer(a, packed.data(), static_cast<int32_t>(packed.size()),
                                             outSize, out));
                CodecPtr keep(out);
                ASSERT_EQ(static_cast<int32_t>(plain.size()), outSize);
                EXPECT_EQ(0, std::memcmp(out, plain.data(), plain.size()));
            }
        }
    }
}

TEST(CompressBuffer, PPMRoundTripsWithTheExpectedSize) {
    const auto plain = CompressionTestText(40000, 2);
    for (uint8_t mode : {1, 5}) {
        const auto packed = Compress(caPPM, mode, plain);
        ASSERT_GE(packed.size(), 4u);
        EXPECT_LT(packed.size(), plain.size() / 3);
        // The header word names the mode's order and memory.
        const uint32_t header =
            packed[0] | packed[1] << 8 | packed[2] << 16 | uint32_t(packed[3]) << 24;
        EXPECT_EQ(mode == 1 ? 0x6011u : 0x61D6u, header);
        void* out = nullptr;
        // PPM needs the plain size from its caller, where zlib and bzip2 can do without it. The
        // second call below passes 0 and is refused.
        int32_t outSize = static_cast<int32_t>(plain.size());
        ASSERT_TRUE(DecompressBuffer(caPPM, packed.data(), static_cast<int32_t>(packed.size()),
                                     outSize, out));
        CodecPtr keep(out);
        ASSERT_EQ(static_cast<int32_t>(plain.size()), outSize);
        EXPECT_EQ(0, std::memcmp(out, plain.data(), plain.size()));
        // Without the plain size PPM cannot decode.
        outSize = 0;
        void* none = nullptr;
        EXPECT_FALSE(DecompressBuffer(caPPM, packed.data(), static_cast<int32_t>(packed.size()),
                                      outSize, none));
        EXPECT_EQ(nullptr, none);
    }
}

TEST(CompressBuffer, RefusalsReturnFalseAndNoBuffer) {
    const uint8_t data[] = "some bytes";
    // The cases cover caNone, empty input, levels outside a codec's range (0 for PPM and bzip2, 10
    // for zlib) and an algorithm value of 7.
    struct Case {
        TCompressionAlgorithm a;
        uint8_t mode;
        int32_t size;
    } cases[] = {
        {caNone, 5, 10},
        {caZLIB, 5, 0},
        {caBZIP, 5, 0},
        {caPPM, 0, 10},
        {caBZIP, 0, 10},
        {caZLIB, 10, 10},
        {static_cast<TCompressionAlgorithm>(7), 5, 10},
    };
    for (const auto& c : cases) {
        // Both outputs start with values that a refusal must overwrite, so a function that returns
        // early without clearing them is caught. The pointer is just a marker and must not be
        // freed.
        void* out = reinterpret_cast<void*>(1);
        int32_t outSize = 99;
        EXPECT_FALSE(CompressBuffer(c.a, c.mode, data, c.size, out, outSize)) << int(c.a);
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0, outSize);
    }
    // Level 0 stores.
    const auto stored = Compress(caZLIB, 0, std::vector<uint8_t>(data, data + 10));
    // Level 0 does not compress, and the zlib header and checksum come on top of the ten bytes.
    EXPECT_GT(stored.size(), 10u);
}

TEST(DecompressBuffer, BadInputGivesFalseWithoutBuffer) {
    const auto plain = CompressionTestText(5000);
    const auto z = Compress(caZLIB, 6, plain);
    const auto bz = Compress(caBZIP, 1, plain);
    // A zlib header asking for a preset dictionary: inflate can never finish.
    std::vector<uint8_t> dict = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
    struct Case {
        const char* name;
        TCompressionAlgorithm a;
        std::vector<uint8_t> in;
        // Passed in through the size argument, so it also shows that a failure resets a non-zero
        // estimate to 0.
        int32_t estimate;
        // The largest output allowed. The text has 5000 bytes, so 4999 is one too few and must
        // fail even when the estimate says 5000.
        int32_t maxOut;
    } cases[] = {
        {"not zlib", caZLIB, std::vector<uint8_t>(100, 'x'), 0, INT32_MAX},
        {"zlib truncated", caZLIB, std::vector<uint8_t>(z.begin(), z.end() - 10), 0, INT32_MAX},
        {"zlib dictionary", caZLIB, dict, 0, INT32_MAX},
        {"zlib over limit", caZLIB, z, 0, 4999},
        {"not bzip2", caBZIP, std::vector<uint8_t>(100, 'x'), 0, INT32_MAX},
        {"bzip2 truncated after output", caBZIP, std::vector<uint8_t>(bz.begin(), bz.end() - 4), 0,
         INT32_MAX},
        {"bzip2 over limit", caBZIP, bz, 5000, 4999},
        {"ppm", caPPM, z, 5000, INT32_MAX},
    };
    for (const auto& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        int32_t outSize = c.estimate;
        EXPECT_FALSE(DecompressBuffer(c.a, c.in.data(), static_cast<int32_t>(c.in.size()), outSize,
                                      out, c.maxOut))
            << c.name;
        EXPECT_EQ(nullptr, out) << c.name;
        EXPECT_EQ(0, outSize) << c.name;
    }
    // The exact expected size as the limit is enough.
    void* out = nullptr;
    // The limit is inclusive: 5000 bytes of output pass a limit of 5000, with both zlib and bzip2.
    int32_t outSize = 5000;
    ASSERT_TRUE(
        DecompressBuffer(caZLIB, z.data(), static_cast<int32_t>(z.size()), outSize, out, 5000));
    FreeCodecBuffer(out);
    outSize = 5000;
    ASSERT_TRUE(
        DecompressBuffer(caBZIP, bz.data(), static_cast<int32_t>(bz.size()), outSize, out, 5000));
    FreeCodecBuffer(out);
}

// Thousands of truncated, bit-flipped and byte-overwritten variants: every
// decoder answers false or a bounded result, never reads or writes out of bounds.
TEST(DecompressBuffer, SurvivesCorruptedInput) {
    const auto plain = CompressionTestText(3000, 7);
    std::mt19937 rng(12345);
    int accepted = 0, total = 0;
    for (auto a : {caZLIB, caBZIP, caPPM}) {
        const auto packed = Compress(a, a == caZLIB ? 6 : 1, plain);
        // PPM gets 300 variants and the other two 1500 each, 3300 in all.
        for (int i = 0; i < (a == caPPM ? 300 : 1500); ++i) {
            std::vector<uint8_t> v = packed;
            switch (i % 3) {
                case 0:
                    // Lengths run from 1 to the full size, so the input is never empty and now and
                    // then stays uncut.
                    v.resize(rng() % v.size() + 1);
                    break;
                case 1:
                    // Flips one to four bits, depending on the index. Two flips may hit the same
                    // bit and cancel out, so an unchanged result is possible.
                    for (int k = 0; k <= i % 4; ++k)
                        v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
                    break;
                default:
                    v[rng() % v.size()] = static_cast<uint8_t>(rng());
                    break;
            }
            // Copy into an exact-size heap block so that ASan sees any over-read.
            std::unique_ptr<uint8_t[]> in(new uint8_t[v.size()]);
            std::memcpy(in.get(), v.data(), v.size());
            void* out = nullptr;
            // PPM gets the true size of 3000 each time because it cannot decode without one. The
            // others switch between 3000 and 0 every eight variants, so damaged input meets both
            // ways of sizing the output.
            int32_t outSize = (i & 8) || a == caPPM ? 3000 : 0;
            const bool ok =
                DecompressBuffer(a, in.get(), static_cast<int32_t>(v.size()), outSize, out, 6000);
            // Owns the buffer from here on, so a failing ASSERT further down does not leak it.
            CodecPtr keep(out);
            // The same into an exact-size caller buffer.
            std::unique_ptr<uint8_t[]> into(new uint8_t[3000]);
            int32_t intoSize = -1;
            // This variant cannot grow its output and has to stay within the 3000 bytes it is
            // given. A refusal must report size 0, as in the other call.
            if (DecompressBufferInto(a, in.get(), static_cast<int32_t>(v.size()), into.get(), 3000,
                                     intoSize))
                ASSERT_TRUE(intoSize > 0 && intoSize <= 3000);
            else
                ASSERT_EQ(0, intoSize);
            ++total;
            if (ok) {
                ++accepted;
                ASSERT_NE(nullptr, out);
                ASSERT_GT(outSize, 0);
                // A damaged stream may still decode to something, but not to more than the limit
                // of 6000 passed above.
                ASSERT_LE(outSize, 6000);
            } else {
                ASSERT_EQ(nullptr, out);
                ASSERT_EQ(0, outSize);
            }
        }
    }
    // At least one variant must be refused, which shows that the damage reached the decoders.
    EXPECT_LT(accepted, total);
}

TEST(DecompressBufferInto, NeedsRoomForTheWholeStream) {
    const auto plain = CompressionTestText(5000);
    for (auto a : {caZLIB, caBZIP}) {
        const auto packed = Compress(a, 3, plain);
        const auto n = static_cast<int32_t>(packed.size());
        // One byte more than the text needs, so that the same buffer serves for exact, larger and
        // smaller room.
        std::vector<uint8_t> out(5001);
        int32_t outSize = -1;
        ASSERT_TRUE(DecompressBufferInto(a, packed.data(), n, out.data(), 5000, outSize));
        EXPECT_EQ(5000, outSize);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
        // Spare room does no harm. One byte too little fails the whole call and does not give a
        // partial result.
        EXPECT_TRUE(DecompressBufferInto(a, packed.data(), n, out.data(), 5001, outSize));
        EXPECT_FALSE(DecompressBufferInto(a, packed.data(), n, out.data(), 4999, outSize));
        EXPECT_EQ(0, outSize);
        // With the last input byte missing the stream never reaches its end, so the call fails
        // although the output would fit.
        EXPECT_FALSE(DecompressBufferInto(a, packed.data(), n - 1, out.data(), 5000, outSize));
        // Decoding into a caller's buffer works for zlib and bzip2 here, while caPPM and caNone
        // are refused with the same bytes.
        EXPECT_FALSE(DecompressBufferInto(caPPM, packed.data(), n, out.data(), 5000, outSize));
        EXPECT_FALSE(DecompressBufferInto(caNone, packed.data(), n, out.data(), 5000, outSize));
    }
}

TEST(CompressionNames, ParseAndPrint) {
    EXPECT_EQ(caBZIP, StrToCompressionAlgorithm("bzip"));
    EXPECT_EQ(caZLIB, StrToCompressionAlgorithm("ZLib"));
    EXPECT_EQ(caPPM, StrToCompressionAlgorithm("ppm"));
    // An unknown name gives caNone and no error, so a caller cannot tell a misspelt name from a
    // wish for no compression. Letter case does not matter when parsing, and printing gives
    // capitals.
    EXPECT_EQ(caNone, StrToCompressionAlgorithm("gzip"));
    EXPECT_EQ(caNone, StrToCompressionAlgorithm(""));
    EXPECT_EQ("NONE", CompressionAlgorithmToStr(caNone));
    EXPECT_EQ("BZIP", CompressionAlgorithmToStr(caBZIP));
    EXPECT_EQ("PPM", CompressionAlgorithmToStr(caPPM));
}

TEST(CalcCRC32, KnownValueAndEmpty) {
    EXPECT_EQ(0xCA6598D0u, CalcCRC32(0, "abc", 3));
    // With a null pointer or length 0 the start value comes back unchanged, so a running CRC can
    // pass over empty pieces.
    EXPECT_EQ(0x1234u, CalcCRC32(0x1234, nullptr, 5));
    EXPECT_EQ(0x1234u, CalcCRC32(0x1234, "abc", 0));
    // Against zlib's CRC-32, which inverts before and after.
    const auto data = CompressionTestText(1000);
    // CalcCRC32 leaves out both inversions, so starting from 0xFFFFFFFF and inverting the result
    // gives what zlib returns for a start of 0.
    EXPECT_EQ(crc32(0, data.data(), 1000), ~CalcCRC32(0xFFFFFFFF, data.data(), 1000));
}

TEST(CodecWrappers, ZlibErrorCarriesZlibMessage) {
    void* out = nullptr;
    int32_t outSize = 0;
    try {
        // The wrappers throw, where CompressBuffer answers false. Level 42 is outside zlib's
        // range, and zlib reports that as -2, a stream error.
        ZLibCompressBuffer("x", 1, out, outSize, 42);
        FAIL();
    } catch (const ECompressionError& e) {
        EXPECT_EQ(std::string("ZLib error -2: stream error"), e.what());
    }
    try {
        // A block size of 0 is not valid for bzip2, whose code for a bad parameter is also -2. The
        // message carries just the number.
        BZip2CompressBuffer("x", 1, out, outSize, 0);
        FAIL();
    } catch (const EBZCompressionError& e) {
        EXPECT_EQ(std::string("error -2"), e.what());
    }
    // Neither failed call left a buffer behind, so there is nothing to free.
    EXPECT_EQ(nullptr, out);
}

}  // namespace
}  // namespace qvx
