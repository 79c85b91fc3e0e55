// A compressed image whose stored plain size lies costs the loader no more
// engine memory than its body really gives, and a plain size the body or the
// engine's memory limit cannot hold is refused before anything is allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/memory_manager.h"
#include "engine/storage/tests/memory_table_stream_test_support.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

// Header offsets of the stored plain size (int64) and the compressed size (int32).
constexpr size_t kPlainSizeAt = 20;
constexpr size_t kCompressedSizeAt = 36;

class MemoryStreamBound : public testing::MemoryStreamTableTest,
                          public ::testing::WithParamInterface<TCompressionAlgorithm> {
  protected:
    std::vector<uint8_t> Image() {
        testing::MemoryTableCursor& cursor = CreateTable();
        Fill(cursor);
        TQVXMemoryStream stream;
        Save(stream, GetParam(), 5);
        std::vector<uint8_t> image = Bytes(stream);
        Table().DeleteTable(&Session, false, false);
        return image;
    }

    // Loads the image, which must be refused with the read error; returns the
    // engine memory taken at the peak of the attempt.
    int64_t RefusedLoadPeak(const std::vector<uint8_t>& image) {
        TQVXMemoryStream stream;
        Assign(stream, image);
        MemoryManager().ResetStatistics();
        MemoryManager().SetMemoryLimit(Limit);
        const int64_t before = MemoryManager().MemoryUsed();
        EXPECT_THROW(Load(stream), EReadError);
        const int64_t peak = MemoryManager().MaxMemoryUsed() - before;
        MemoryManager().SetMemoryLimit(0);
        EXPECT_EQ(MemoryManager().MemoryUsed(), before);
        EXPECT_EQ(Engine.Database->FindTableDataByName("Athletes"), nullptr);
        return peak;
    }

    void TearDown() override { MemoryManager().SetMemoryLimit(0); }

    int64_t Limit = 0;
};

INSTANTIATE_TEST_SUITE_P(Codecs, MemoryStreamBound, ::testing::Values(caZLIB, caBZIP, caPPM),
                         [](const auto& info) { return CompressionAlgorithmToStr(info.param); });

TEST_P(MemoryStreamBound, ALyingPlainSizeCostsOnlyWhatTheBodyGives) {
    std::vector<uint8_t> image = Image();
    const int64_t plain = le::GetI64(&image[kPlainSizeAt]);
    ASSERT_GT(plain, 0);
    {
        TQVXMemoryStream stream;
        Assign(stream, image);
        ASSERT_NO_THROW(Load(stream));
        Table().DeleteTable(&Session, false, false);
    }
    // 1.5 GiB announced: the decoder's output must grow with what really
    // arrives and stop there.
    le::PutI64(&image[kPlainSizeAt], int64_t{3} << 29);
    EXPECT_LT(RefusedLoadPeak(image), 4 * plain + (1 << 20));
}

TEST_P(MemoryStreamBound, APlainSizeTheBodyCannotHoldIsRefusedBeforeAllocating) {
    std::vector<uint8_t> image = Image();
    const int32_t compressed = le::GetI32(&image[kCompressedSizeAt]);
    const int64_t bound = MaxPlainSizeOf(GetParam(), compressed);
    if (bound >= INT32_MAX) GTEST_SKIP() << "this codec bounds its output only by the memory";
    le::PutI64(&image[kPlainSizeAt], bound + 1);
    EXPECT_LT(RefusedLoadPeak(image), 1 << 12);
}

TEST_P(MemoryStreamBound, APlainSizeBeyondTheMemoryLimitIsRefusedBeforeAllocating) {
    std::vector<uint8_t> image = Image();
    const int64_t plain = le::GetI64(&image[kPlainSizeAt]);
    // Room for the header's work, not for the body.
    Limit = MemoryManager().MemoryUsed() + plain / 2;
    EXPECT_LT(RefusedLoadPeak(image), 1 << 12);
}

}  // namespace
}  // namespace qvx
