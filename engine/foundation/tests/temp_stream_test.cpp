#include "engine/foundation/temp_stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"

namespace qvx {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int64_t B = TQVXTempFileStream::kBlockBytes;

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& v : b) {
        seed = seed * 1103515245u + 12345;
        v = static_cast<uint8_t>(seed >> 23) | 1;  // never zero, unlike the extension
    }
    return b;
}

// Runs each test with the protect-temporary-data switch as the test wants it.
class TempStreamTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { saved_ = ProtectTemporaryData.exchange(GetParam()); }
    void TearDown() override { ProtectTemporaryData = saved_; }
    bool saved_ = false;
};

void WriteAt(TStream& s, int64_t position, const Bytes& data) {
    s.SetPosition(position);
    WriteToStream(data.data(), static_cast<int32_t>(data.size()), s, 901);
}

Bytes ReadAt(TStream& s, int64_t position, int32_t count) {
    Bytes out(static_cast<size_t>(count));
    s.SetPosition(position);
    ReadFromStream(out.data(), count, s, 902);
    return out;
}

// The file's raw bytes of block n, as stored.
Bytes RawBlock(TQVXTempFileStream& s, int64_t n, int64_t length) {
    Bytes raw(static_cast<size_t>(length));
    EXPECT_EQ(::pread(s.File().Handle(), raw.data(), raw.size(), n * B), length);
    return raw;
}

// Every block of the file is the encryption, as one unit, of exactly the
// block's bytes before the stream's end (plain bytes without encryption).
void ExpectFileHolds(TQVXTempFileStream& s, const Bytes& content) {
    s.FlushDirtyBuffer();
    const auto size = static_cast<int64_t>(content.size());
    for (int64_t n = 0; n * B < size; ++n) {
        const int64_t length = std::min(B, size - n * B);
        const Bytes plain(content.begin() + n * B, content.begin() + n * B + length);
        Bytes raw = RawBlock(s, n, length);
        if (s.Encrypts()) {
            EXPECT_NE(raw, plain) << "block " << n << " stored in the clear";
            DecryptBufferUncached(s.CryptoInfo(), raw.data(), static_cast<int32_t>(length));
        }
        EXPECT_EQ(raw, plain) << "block " << n;
    }
}

TEST_P(TempStreamTest, FileIsPrivateUnlinkedAndGone) {
    TQVXTempFileStream s;
    EXPECT_EQ(s.Encrypts(), GetParam());
    struct stat st {};
    ASSERT_EQ(::fstat(s.File().Handle(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);  // no name left: nothing outlives the process
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string name = WideFileNameToNative(s.File().WideFileName());
    std::string prefix = TempDirectory();
    if (prefix.back() != '/') prefix += '/';
    EXPECT_EQ(name.rfind(prefix + "QVX", 0), 0u) << name;
    EXPECT_NE(::access(name.c_str(), F_OK), 0);
}

TEST_P(TempStreamTest, BlocksAreStoredAsUnitsThroughGrowAndShrink) {
    TQVXTempFileStream s;
    Bytes model = Pattern(100, 1);
    WriteAt(s, 0, model);
    ExpectFileHolds(s, model);
    s.SetSize(40000);
    model.resize(40000, 0);
    ExpectFileHolds(s, model);
    EXPECT_EQ(ReadAt(s, 0, 40000), model);
    s.SetSize(33000);
    model.resize(33000);
    ExpectFileHolds(s, model);
    EXPECT_EQ(ReadAt(s, 0, 33000), model);
    // A write across three blocks, two of them new.
    const Bytes more = Pattern(70000, 2);
    WriteAt(s, 30000, more);
    model.resize(100000);
    std::copy(more.begin(), more.end(), model.begin() + 30000);
    ExpectFileHolds(s, model);
    EXPECT_EQ(ReadAt(s, 0, 100000), model);
    EXPECT_EQ(s.Size(), 100000);
}

// Bytes cut off by a smaller size never come back when the size grows again,
// neither from the file nor from the buffered block.
TEST_P(TempStreamTest, ShrinkThenGrowReadsZeros) {
    for (int64_t cut : {int64_t{50}, B, B + 50}) {
        TQVXTempFileStream s;
        const Bytes data = Pattern(static_cast<size_t>(B + 100), 13);
        WriteAt(s, 0, data);
        s.SetSize(cut);
        s.SetSize(B + 100);
        Bytes expected(data.begin(), data.begin() + cut);
        expected.resize(static_cast<size_t>(B + 100), 0);
        // The last block first: it is the one a stale buffer would still hold.
        EXPECT_EQ(ReadAt(s, B, 100), Bytes(expected.begin() + B, expected.end())) << cut;
        EXPECT_EQ(ReadAt(s, 0, static_cast<int32_t>(B + 100)), expected) << cut;
        WriteAt(s, 10, Pattern(5, 14));  // a later write keeps the block's length
        EXPECT_EQ(s.Size(), B + 100);
        ExpectFileHolds(s, ReadAt(s, 0, static_cast<int32_t>(B + 100)));
    }
}

TEST_P(TempStreamTest, WriteEndingOnABlockBoundaryLeavesNothingDirty) {
    TQVXTempFileStream s;
    const Bytes data = Pattern(65536, 3);
    WriteAt(s, 0, data);
    // Straight from the file, without a write-back.
    for (int64_t n = 0; n < 2; ++n) {
        Bytes raw = RawBlock(s, n, B);
        if (s.Encrypts()) DecryptBufferUncached(s.CryptoInfo(), raw.data(), B);
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), data.begin() + n * B)) << n;
    }
    WriteAt(s, 70000, Pattern(10, 4));
    EXPECT_EQ(ReadAt(s, 0, 65536), data);
}

TEST_P(TempStreamTest, ReadNearTheEndStopsThere) {
    TQVXTempFileStream s;
    WriteAt(s, 0, Pattern(50000, 5));
    s.SetPosition(49990);
    Bytes out(100);
    EXPECT_EQ(s.Read(out.data(), 100), 10);
    EXPECT_EQ(s.Position(), 50000);
    EXPECT_EQ(s.Read(out.data(), 100), 0);
    s.SetPosition(-5);
    EXPECT_EQ(s.Read(out.data(), 100), 0);
    EXPECT_EQ(s.Write(out.data(), 100), 0);
}

// A file that lost bytes behind the stream's back: reads stop at the damaged
// block, loading it raises 11697, and nothing reads out of bounds (this runs
// under the sanitizers). Corrupted bytes decrypt to other bytes, never more.
TEST_P(TempStreamTest, TruncatedOrCorruptedFileIsReportedNotOverrun) {
    TQVXTempFileStream s;
    const Bytes data = Pattern(40000, 6);
    WriteAt(s, 0, data);
    s.FlushDirtyBuffer();
    s.ClearBuffer();
    ASSERT_EQ(::ftruncate(s.File().Handle(), 33000), 0);

    Bytes out(40000);
    s.SetPosition(0);
    EXPECT_EQ(s.Read(out.data(), 40000), B);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + B, data.begin()));
    try {
        ReadAt(s, 0, 40000);
        ADD_FAILURE() << "no error";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 902);
    }
    try {
        s.LoadBuffer(1);
        ADD_FAILURE() << "no error";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11697);
        EXPECT_EQ(e.Message().rfind("Cannot read from stream. Position = 32768, Stream size = "
                                    "40000, Block size = 32768, Bytes Read = 232",
                                    0),
                  0u)
            << e.Message();
    }
    // A write into the damaged block gets nowhere either.
    s.SetPosition(35000);
    EXPECT_EQ(s.Write(data.data(), 10), 0);

    ASSERT_EQ(::ftruncate(s.File().Handle(), 0), 0);
    s.ClearBuffer();
    s.SetPosition(0);
    EXPECT_EQ(s.Read(out.data(), 100), 0);

    TQVXTempFileStream t;
    WriteAt(t, 0, data);
    t.FlushDirtyBuffer();
    t.ClearBuffer();
    const uint8_t junk[7] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2};
    ASSERT_EQ(::pwrite(t.File().Handle(), junk, sizeof junk, 100), 7);
    ASSERT_EQ(::pwrite(t.File().Handle(), junk, sizeof junk, 39995), 7);  // grows the file
    const Bytes back = ReadAt(t, 0, 40000);
    EXPECT_NE(back, data);
    EXPECT_TRUE(std::equal(back.begin() + B, back.begin() + 39995, data.begin() + B) ||
                t.Encrypts());
}

// A dirty block that cannot be written back (the file size limit stands in
// for a full disk) fails the next operation with 11698.
TEST_P(TempStreamTest, FailedWriteBackRaises11698) {
    TQVXTempFileStream s;
    WriteAt(s, 0, Pattern(static_cast<size_t>(B + 20000), 7));  // block 1 stays dirty
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 40000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    s.SetPosition(0);
    Bytes out(10);
    try {
        s.Read(out.data(), 10);
        ADD_FAILURE() << "no error";
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 11698);
        EXPECT_EQ(e.Message().rfind("Cannot write to stream. Position = 0, Stream size = 52768, "
                                    "Block size = 32768, Bytes Write = 7232",
                                    0),
                  0u)
            << e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

// Random writes, size changes and reads against a plain model of the bytes.
TEST_P(TempStreamTest, MatchesAModelUnderRandomOperations) {
    TQVXTempFileStream s;
    Bytes model;
    std::mt19937 rng(GetParam() ? 11 : 12);
    for (int step = 0; step < 300; ++step) {
        const int op = static_cast<int>(rng() % 10);
        if (op < 5) {
            const auto position = static_cast<int64_t>(rng() % 150000);
            const auto length = static_cast<size_t>(1 + rng() % (op == 0 ? 80000 : 3000));
            const Bytes data = Pattern(length, static_cast<uint32_t>(step));
            WriteAt(s, position, data);
            if (model.size() < position + length) model.resize(position + length, 0);
            std::copy(data.begin(), data.end(), model.begin() + position);
        } else if (op < 7) {
            const auto size = static_cast<size_t>(rng() % 160000);
            s.SetSize(static_cast<int64_t>(size));
            model.resize(size, 0);
        } else if (!model.empty()) {
            const auto position = static_cast<int64_t>(rng() % model.size());
            const auto length = static_cast<int32_t>(std::min<int64_t>(
                1 + rng() % 70000, static_cast<int64_t>(model.size()) - position));
            ASSERT_EQ(ReadAt(s, position, length),
                      Bytes(model.begin() + position, model.begin() + position + length))
                << "step " << step;
        }
        ASSERT_EQ(s.Size(), static_cast<int64_t>(model.size()));
    }
    ExpectFileHolds(s, model);
}

TEST_P(TempStreamTest, TemporaryStreamMovesToAFileOnlyWhenSizedPastTheLimit) {
    TQVXTemporaryStream t;
    const Bytes head = Pattern(5000, 9);
    // Growth in memory reads as zeros, whatever the allocator left in the new block.
    WriteAt(t, 0, Bytes(head.begin(), head.begin() + 1000));
    t.SetSize(4000);
    EXPECT_EQ(ReadAt(t, 1000, 3000), Bytes(3000, 0));
    WriteAt(t, 0, head);
    t.SetSize(1048576);
    EXPECT_EQ(ReadAt(t, 5000, 1048576 - 5000), Bytes(1048576 - 5000, 0));
    EXPECT_TRUE(t.InMemory());
    t.SetPosition(1234);
    t.SetSize(1048577);
    ASSERT_FALSE(t.InMemory());
    EXPECT_EQ(t.FileStream()->Encrypts(), GetParam());
    EXPECT_EQ(t.Position(), 1234);
    EXPECT_EQ(t.Size(), 1048577);
    EXPECT_EQ(ReadAt(t, 0, 5000), head);
    EXPECT_EQ(ReadAt(t, 1048500, 77), Bytes(77, 0));
    t.SetPosition(2000000);
    t.SetSize(3000);  // the position follows a shrinking size
    EXPECT_EQ(t.Position(), 3000);
    EXPECT_EQ(ReadAt(t, 0, 3000), Bytes(head.begin(), head.begin() + 3000));

    TQVXTemporaryStream big;
    const Bytes twoMegabytes = Pattern(2 * 1048576, 10);
    WriteAt(big, 0, twoMegabytes);
    EXPECT_TRUE(big.InMemory());
    EXPECT_EQ(ReadAt(big, 0, 2 * 1048576), twoMegabytes);
}

INSTANTIATE_TEST_SUITE_P(Protection, TempStreamTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Encrypted" : "Plain";
                         });

}  // namespace
}  // namespace qvx
