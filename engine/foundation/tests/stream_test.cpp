/*
 * Checks the stream helpers and stream classes against memory streams whose bytes and positions
 * can be inspected directly. Short transfers are provoked by reading near the end or by a subclass
 * that caps writes, and the tests then look at the raised code, the message text and the positions
 * left behind. The copy tests use small blocks, log the progress reports and require both streams
 * to return to their earlier positions.
 */
#include "engine/foundation/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"

namespace qvx {
namespace {

// A stream that accepts at most `limit` bytes per write: the short-write path.
class TLimitedStream : public TQVXMemoryStream {
  public:
    int32_t limit = 0;
    int32_t Write(const void* buffer, int32_t count) override {
        return TQVXMemoryStream::Write(buffer, std::min(count, limit));
    }
};

// The step of 7 is odd, so the sequence repeats only after 256 bytes and a copy taken from a
// slightly wrong offset does not compare equal.
std::vector<uint8_t> StepPattern(int32_t n) {
    std::vector<uint8_t> v(n);
    for (int32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(ReadFromStream, ShortReadRaisesCallersCodeAndLeavesPositionAtEnd) {
    TQVXMemoryStream s;
    auto data = StepPattern(10);
    s.WriteBuffer(data.data(), 10);
    s.SetPosition(8);
    uint8_t buf[4];
    try {
        ReadFromStream(buf, 4, s, 4711);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(4711, e.NativeError);
        EXPECT_EQ(
            "Cannot read from stream. Position = 8, Stream size = 10, Block size = 4, Bytes Read = "
            "2"
            " - Native error: 04711",
            e.Message());
    }
    EXPECT_EQ(10, s.Position());
    ReadFromStream(buf, 0, s, 1);  // a count of 0 never raises
}

TEST(WriteToStream, ShortWriteRaisesCallersCode) {
    TLimitedStream s;
    s.limit = 3;
    auto data = StepPattern(5);
    try {
        WriteToStream(data.data(), 5, s, 321);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(321, e.NativeError);
        // Position is the one before the write, but the size is taken after it, so the 3 bytes
        // that got through already count.
        EXPECT_EQ(
            "Cannot write to stream. Position = 0, Stream size = 3, Block size = 5, Bytes Write = 3"
            " - Native error: 00321",
            e.Message());
    }
}

TEST(SetStreamPosition, RaisesWhenStreamReportsAnotherPosition) {
    // A file-like stream refuses negative positions.
    class TNoNegative : public TQVXMemoryStream {
      public:
        // The old position is fetched first because the base seek has already moved by the time p
        // is tested. Seeking to -5 from 100 therefore ends at 100 again, and that mismatch is what
        // SetStreamPosition reports.
        int64_t Seek(int64_t offset, TSeekOrigin origin) override {
            const int64_t old = TQVXMemoryStream::Seek(0, soCurrent);
            const int64_t p = TQVXMemoryStream::Seek(offset, origin);
            if (p < 0) return TQVXMemoryStream::Seek(old, soBeginning);
            return p;
        }
    } s;
    SetStreamPosition(s, 55, 100);
    EXPECT_EQ(100, s.Position());
    try {
        SetStreamPosition(s, 55, -5);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(
            "Cannot set stream position to -5. Position = 100, Size = 0 - Native error: 00055",
            e.Message());
    }
}

TEST(StreamFields, RoundTripLittleEndian) {
    TQVXMemoryStream s;
    WriteFieldToStream<int32_t>(s, -2, 1);
    WriteFieldToStream<uint16_t>(s, 0xABCD, 2);
    WriteFieldToStream<int64_t>(s, 0x0102030405060708LL, 3);
    WriteFieldToStream<double>(s, 1.5, 4);
    WriteBoolToStream(s, true, 5);
    // Fields are packed without padding: the int32_t fills bytes 0 to 3, the uint16_t 4 and 5, the
    // int64_t 6 to 13, the double 14 to 21 and the bool 22. Bytes 4 and 6 are thus low-order
    // bytes.
    ASSERT_EQ(4 + 2 + 8 + 8 + 1, s.Size());
    EXPECT_EQ(0xCD, s.Memory()[4]);
    EXPECT_EQ(0x08, s.Memory()[6]);
    s.SetPosition(0);
    EXPECT_EQ(-2, ReadFieldFromStream<int32_t>(s, 1));
    EXPECT_EQ(0xABCD, ReadFieldFromStream<uint16_t>(s, 2));
    EXPECT_EQ(0x0102030405060708LL, ReadFieldFromStream<int64_t>(s, 3));
    EXPECT_EQ(1.5, ReadFieldFromStream<double>(s, 4));
    EXPECT_TRUE(ReadBoolFromStream(s, 5));
    EXPECT_THROW(ReadFieldFromStream<int32_t>(s, 6), EQVXException);
}

TEST(StreamBuffers, PlatformErrorsOnShortTransfer) {
    TQVXMemoryStream s;
    uint8_t b[2] = {1, 2};
    s.WriteBuffer(b, 2);
    EXPECT_THROW(s.ReadBuffer(b, 1), EReadError);  // at the end
    TLimitedStream l;
    EXPECT_THROW(l.WriteBuffer(b, 2), EWriteError);
    s.SetPosition(int64_t{1} << 32);
    EXPECT_THROW(s.Seek32(0, soCurrent), ERangeError);
}

// The handler captures this, so the log must stay alive at the same address while the stream may
// call it. The match with abortAt is exact, and -1 equals none of the percentages reported here.
struct ProgressLog {
    std::vector<double> calls;
    double abortAt = -1;
    TQVXProgressEvent Handler() {
        return [this](TQVXStream*, double p, bool& abort) {
            calls.push_back(p);
            if (p == abortAt) abort = true;
        };
    }
};

TEST(SaveToStream, CopiesInPiecesAndRestoresPositions) {
    TQVXMemoryStream src, dest;
    auto data = StepPattern(1000);
    src.WriteBuffer(data.data(), 1000);
    src.SetPosition(17);
    dest.WriteBuffer("ab", 2);
    src.BlockSize = 300;
    ProgressLog log;
    src.OnProgress = log.Handler();
    src.SaveToStream(dest);
    EXPECT_EQ(17, src.Position());
    EXPECT_EQ(2, dest.Position());
    ASSERT_EQ(1002, dest.Size());
    EXPECT_EQ(0, std::memcmp(dest.Memory() + 2, data.data(), 1000));
    // The 1000 bytes go in pieces of 300, 300, 300 and 100, giving 30, 60, 90 and 100 percent,
    // with a 0 before the first piece and a closing 100 after the last.
    EXPECT_EQ((std::vector<double>{0, 30, 60, 90, 100, 100}), log.calls);
}

TEST(SaveToStream, EmptyAbortAndZeroBlockSize) {
    TQVXMemoryStream src, dest;
    ProgressLog log;
    src.OnProgress = log.Handler();
    src.SaveToStream(dest);
    EXPECT_EQ((std::vector<double>{0, 100}), log.calls);
    EXPECT_EQ(0, dest.Size());

    auto data = StepPattern(10);
    src.WriteBuffer(data.data(), 10);
    log.calls.clear();
    // Aborting at the first report stops the save before a byte is copied, and the closing 100 is
    // left out.
    log.abortAt = 0;
    src.SaveToStream(dest);
    EXPECT_EQ((std::vector<double>{0}), log.calls);
    EXPECT_EQ(0, dest.Size());
    EXPECT_EQ(10, src.Position());

    src.BlockSize = 0;
    try {
        src.SaveToStream(dest);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(10418, e.NativeError);
    }
    try {
        src.LoadFromStream(dest);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(10419, e.NativeError);
    }
}

TEST(LoadFromStreamRange, CopiesRangeAndReportsShortSource) {
    TQVXMemoryStream src, dest;
    auto data = StepPattern(500);
    src.WriteBuffer(data.data(), 500);
    src.SetPosition(3);
    dest.BlockSize = 64;
    // The start of 100 is absolute, not counted from the source position of 3. With 64-byte blocks
    // the 200 bytes need three full pieces and one of 8.
    dest.LoadFromStreamRange(src, 100, 200);
    ASSERT_EQ(200, dest.Size());
    EXPECT_EQ(0, std::memcmp(dest.Memory(), data.data() + 100, 200));
    EXPECT_EQ(3, src.Position());

    dest.SetPosition(7);
    try {
        dest.LoadFromStreamRange(src, 450, 100);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(10148, e.NativeError);
        EXPECT_NE(std::string::npos, e.Message().find("Bytes Read = 50"));
    }
    EXPECT_EQ(3, src.Position());
    EXPECT_EQ(7, dest.Position());  // restored, past the new end
}

}  // namespace
}  // namespace qvx
