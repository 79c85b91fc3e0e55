// What a decoder may allocate: its output grows with what the compressed data
// really gives (a lying expected size costs nothing), stops at the engine's
// memory limit, and the plain-size bound of each codec holds for the most
// compressible data the real codec libraries make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/foundation/memory_manager.h"

namespace qvx {
namespace {

struct CodecCase {
    TCompressionAlgorithm Algorithm;
    uint8_t Mode;
};

const CodecCase kCodecs[] = {{caZLIB, 6}, {caBZIP, 9}, {caPPM, 5}};

std::vector<uint8_t> Compress(const CodecCase& codec, const std::string& plain) {
    void* out = nullptr;
    int32_t outSize = 0;
    EXPECT_TRUE(CompressBuffer(codec.Algorithm, codec.Mode, plain.data(),
                               static_cast<int32_t>(plain.size()), out, outSize));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize);
    FreeCodecBuffer(out);
    return bytes;
}

std::string Text(size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += "Heat " + std::to_string(i % 97) + ", lane " + std::to_string(i % 8) + "; ";
    text.resize(size);
    return text;
}

// Engine memory taken at the peak of the call, beyond what was in use before.
template <class Call>
int64_t PeakOf(Call call) {
    const int64_t limit = MemoryManager().MemoryLimit();
    MemoryManager().ResetStatistics();  // clears the limit too
    MemoryManager().SetMemoryLimit(limit);
    const int64_t before = MemoryManager().MemoryUsed();
    call();
    return MemoryManager().MaxMemoryUsed() - before;
}

class CodecOutputBound : public ::testing::TestWithParam<CodecCase> {
  protected:
    void TearDown() override { MemoryManager().SetMemoryLimit(0); }
};

INSTANTIATE_TEST_SUITE_P(Codecs, CodecOutputBound, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) {
                             return CompressionAlgorithmToStr(info.param.Algorithm);
                         });

TEST_P(CodecOutputBound, ALyingExpectedSizeCostsOnlyWhatTheDataGives) {
    const std::string plain = Text(20000);
    const std::vector<uint8_t> stored = Compress(GetParam(), plain);
    constexpr int32_t kLie = 1 << 30;
    void* out = nullptr;
    int32_t outSize = kLie;
    const int64_t peak = PeakOf([&] {
        EXPECT_TRUE(DecompressBuffer(GetParam().Algorithm, stored.data(),
                                     static_cast<int32_t>(stored.size()), outSize, out, kLie));
    });
    ASSERT_EQ(outSize, static_cast<int32_t>(plain.size()));
    EXPECT_EQ(std::string(static_cast<char*>(out), plain.size()), plain);
    FreeCodecBuffer(out);
    EXPECT_LT(peak, 1 << 20) << "a 1 GiB expected size was taken at its word";
}

TEST_P(CodecOutputBound, OutputStopsAtTheEngineMemoryLimit) {
    // 8 MiB that compress to a few kilobytes: the data really is that large.
    const std::string plain(8 << 20, 'x');
    const std::vector<uint8_t> stored = Compress(GetParam(), plain);
    ASSERT_LT(stored.size(), 1u << 20);
    const int64_t limit = MemoryManager().MemoryUsed() + (2 << 20);
    MemoryManager().SetMemoryLimit(limit);
    void* out = nullptr;
    int32_t outSize = static_cast<int32_t>(plain.size());
    const int64_t peak = PeakOf([&] {
        EXPECT_FALSE(DecompressBuffer(GetParam().Algorithm, stored.data(),
                                      static_cast<int32_t>(stored.size()), outSize, out));
    });
    EXPECT_EQ(out, nullptr);
    EXPECT_LE(peak, 2 << 20);
    // Without the limit the same body decodes whole.
    MemoryManager().SetMemoryLimit(0);
    outSize = static_cast<int32_t>(plain.size());
    ASSERT_TRUE(DecompressBuffer(GetParam().Algorithm, stored.data(),
                                 static_cast<int32_t>(stored.size()), outSize, out));
    EXPECT_EQ(outSize, static_cast<int32_t>(plain.size()));
    FreeCodecBuffer(out);
}

TEST_P(CodecOutputBound, ThePlainSizeBoundHoldsForTheMostCompressibleData) {
    for (const std::string& plain : {std::string(8 << 20, '\0'), Text(1 << 20)}) {
        const std::vector<uint8_t> stored = Compress(GetParam(), plain);
        EXPECT_GE(MaxPlainSizeOf(GetParam().Algorithm, static_cast<int64_t>(stored.size())),
                  static_cast<int64_t>(plain.size()));
    }
}

TEST(CodecPlainSizeBound, BindsWhereTheFormatAllowsNoMore) {
    // deflate needs two bits for its longest match of 258 bytes.
    EXPECT_EQ(MaxPlainSizeOf(caZLIB, 1000), 1032000);
    EXPECT_EQ(MaxPlainSizeOf(caZLIB, int64_t{1} << 30), INT32_MAX);
    EXPECT_EQ(MaxPlainSizeOf(caBZIP, 40), 2 * 45900000);
    EXPECT_EQ(MaxPlainSizeOf(caBZIP, 4096), INT32_MAX);
    EXPECT_EQ(MaxPlainSizeOf(caPPM, 10), INT32_MAX);
    EXPECT_EQ(MaxPlainSizeOf(caZLIB, 0), 0);
}

}  // namespace
}  // namespace qvx
