/*
 * Checks a stream that keeps a value as separately compressed blocks inside another stream, each
 * block behind a 20-byte header. Tests write through one stream, then open a second one on the
 * same storage with the first one's descriptor, because storage and descriptor together must be
 * enough to get the value back. Further tests append, shrink, damage the stored bytes or make
 * storage writes fail, and check error codes and what remains readable. With caNone the bytes lie
 * in storage as they are and can be overwritten in place.
 */
#include "engine/foundation/blob_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"
#include "platform/os/little_endian.h"

namespace qvx {
namespace {

// Repeated words make text that compresses well, and the same seed gives the same bytes, so
// expected data can be built again. The last word is cut to hit the size exactly.
std::vector<uint8_t> BlobTestText(size_t n, uint32_t seed = 1) {
    static const char* words[] = {"sprint ", "long jump ", "9.58 ", "PB ", "heat 3 ", "\r\n"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = words[rng() % 6];
        v.insert(v.end(), w, w + std::strlen(w));
    }
    v.resize(n);
    return v;
}

TQVXBLOBDescriptor NewDescriptor(TCompressionAlgorithm a, uint8_t mode, int32_t blockSize) {
    TQVXBLOBDescriptor d;
    d.CompressionAlgorithm = a;
    d.CompressionMode = mode;
    d.BlockSize = blockSize;
    return d;
}

// Moves the stream to its start and leaves it at the end, so callers that go on writing must set
// the position themselves. The final argument, 1, is the error code for a short read, which the
// corruption test therefore accepts.
std::vector<uint8_t> ReadAll(TQVXStream& s) {
    std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
    s.SetPosition(0);
    if (!v.empty()) ReadFromStream(v.data(), static_cast<int32_t>(v.size()), s, 1);
    return v;
}

// Returns 0 when nothing was thrown. Exceptions of other types pass through, which lets the
// corruption test catch EReadError itself.
int NativeError(auto&& f) {
    try {
        f();
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

TEST(BlockHeader, TwentyBytesWithUnalignedStoredSize) {
    TQVXCompressedStreamBlockHeader h{0x11223344, 0x55667788, 0xAABBCCDD, 0x0102030405060708LL};
    // One spare byte in front lets the header start at an odd offset. Its 8-byte StoredSize lies
    // 12 bytes in, so the coder cannot count on alignment for it.
    uint8_t bytes[21] = {};
    EncodeBlockHeader(h, bytes + 1);  // unaligned on purpose
    const uint8_t expected[20] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xDD, 0xCC,
                                  0xBB, 0xAA, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(0, std::memcmp(expected, bytes + 1, 20));
    const auto back = DecodeBlockHeader(bytes + 1);
    EXPECT_EQ(h.CompSize, back.CompSize);
    EXPECT_EQ(h.StoredSize, back.StoredSize);
    EXPECT_EQ(h.Crc32, back.Crc32);
}

// Lookup in an empty array gives index 0, so a caller has to check the count before using the
// result.
TEST(BlockHeadersArray, GrowthRuleAndFindBlock) {
    TQVXCompressedStreamBlockHeadersArray a;
    EXPECT_EQ(0, a.FindBlock(500));
    a.AppendHeader({}, 0);
    EXPECT_EQ(20, a.Capacity());  // the step doubles before its first use
    for (int i = 1; i < 21; ++i) a.AppendHeader({}, i * 1000);
    // The first 20 places are full, so header 21 doubles the step from 20 to 40 and the capacity
    // becomes 20 + 40 = 60.
    EXPECT_EQ(60, a.Capacity());
    // Shrinking cuts the capacity to the count but does not reset the step, which is why the next
    // growth below jumps to 80.
    a.SetSize(3);
    EXPECT_EQ(3, a.Capacity());
    a.SetSize(0);
    EXPECT_EQ(0, a.Capacity());
    a.AppendHeader({}, 0);
    a.AppendHeader({}, 500);
    a.AppendHeader({}, 900);
    EXPECT_EQ(80, a.Capacity());  // starts again from the doubled step
    // The result is the last block that starts at or before the offset. With starts 0, 500 and
    // 900, offset 899 still belongs to block 1, while offsets past either end go to the nearest
    // block.
    EXPECT_EQ(1, a.FindBlock(500));
    EXPECT_EQ(1, a.FindBlock(899));
    EXPECT_EQ(2, a.FindBlock(5000));
    EXPECT_EQ(0, a.FindBlock(-5));
}

TEST(TQVXCompressedBLOBStream, OneByteIsOneZlibBlock) {
    TQVXMemoryStream storage;
    TQVXCompressedBLOBStream s(storage, NewDescriptor(caZLIB, 0, 0), true);
    // A block size of 0 in the descriptor lets the stream choose by mode: 102400 for mode 0 here,
    // 1048576 for mode 5 at the end of the test.
    EXPECT_EQ(102400, s.BlockSize);
    s.WriteBuffer("A", 1);
    const auto h = DecodeBlockHeader(storage.Memory());
    EXPECT_EQ(1, h.UncompSize);
    // StoredSize counts the 20 header bytes too, so adding it to a block's position gives the
    // position of the next block.
    EXPECT_EQ(h.CompSize + 20, h.StoredSize);
    EXPECT_EQ(20 + h.CompSize, storage.Size());
    EXPECT_EQ(crc32(0xFFFFFFFF ^ 0xFFFFFFFF, nullptr, 0), 0u);
    uint8_t plain[4];
    // Goes in as the room in the buffer and comes back as the number of bytes decoded.
    uLongf n = sizeof plain;
    ASSERT_EQ(Z_OK, uncompress(plain, &n, storage.Memory() + 20, h.CompSize));
    EXPECT_EQ(1u, n);
    EXPECT_EQ('A', plain[0]);
    EXPECT_EQ(1, s.Descriptor().BlockCount);
    EXPECT_EQ(1048576,
              TQVXCompressedBLOBStream(storage, NewDescriptor(caZLIB, 5, 0), true).BlockSize);
}

// Holds a value of 250000 bytes in blocks of 102400, large enough for two full blocks and a
// partial one.
class BlobValue : public ::testing::Test {
  protected:
    // Some tests call this again halfway to get a fresh value. The storage is not cleared; the new
    // stream, opened as new, writes over the old bytes.
    void SetUp() override {
        data_ = BlobTestText(250000);
        stream_ = std::make_unique<TQVXCompressedBLOBStream>(
            storage_, NewDescriptor(caZLIB, 1, 102400), true);
        stream_->WriteBuffer(data_.data(), static_cast<int32_t>(data_.size()));
    }
    // A second stream over the same stored form sees the same value.
    std::vector<uint8_t> Reopened() {
        TQVXCompressedBLOBStream again(storage_, stream_->Descriptor(), false);
        EXPECT_EQ(stream_->Size(), again.Size());
        return ReadAll(again);
    }
    // Declared before the stream that refers to it, so that it is destroyed after that stream.
    TQVXMemoryStream storage_;
    std::unique_ptr<TQVXCompressedBLOBStream> stream_;
    std::vector<uint8_t> data_;
};

TEST_F(BlobValue, StoresFullBlocksAndARest) {
    const auto& blocks = stream_->BlockHeaders();
    // 250000 = 2 * 102400 + 45200, so the third block holds the rest.
    ASSERT_EQ(3, blocks.Count());
    EXPECT_EQ(102400, blocks.Header(0).UncompSize);
    EXPECT_EQ(102400, blocks.Header(1).UncompSize);
    EXPECT_EQ(45200, blocks.Header(2).UncompSize);
    EXPECT_EQ(3, stream_->Descriptor().BlockCount);
    EXPECT_EQ(250000, stream_->Descriptor().UncompressedSize);
    EXPECT_EQ(blocks.Position(1), blocks.Position(0) + blocks.Header(0).StoredSize);
    EXPECT_GT(stream_->CompressionRate(), 50);
    EXPECT_EQ(data_, ReadAll(*stream_));
    EXPECT_EQ(data_, Reopened());
    // A read across a block boundary.
    stream_->SetPosition(102390);
    // Ten bytes come from the end of block 0 and ten from the start of block 1, which begins at
    // 102400.
    uint8_t buf[20];
    ReadFromStream(buf, 20, *stream_, 1);
    EXPECT_EQ(0, std::memcmp(buf, data_.data() + 102390, 20));
}

TEST_F(BlobValue, AppendRewritesOnlyTheLastBlock) {
    // A copy of the stored bytes in front of block 2, taken before the append so they can be
    // compared after it.
    const std::vector<uint8_t> head(storage_.Memory(),
                                    storage_.Memory() + stream_->BlockHeaders().Position(2));
    stream_->SetPosition(250000);
    const auto more = BlobTestText(100, 9);
    stream_->WriteBuffer(more.data(), 100);
    // 45200 + 100 still fits in one block, so the partial block is compressed again with the new
    // bytes and no fourth block appears.
    EXPECT_EQ(45300, stream_->BlockHeaders().Header(2).UncompSize);
    EXPECT_EQ(0, std::memcmp(head.data(), storage_.Memory(), head.size()));
    data_.insert(data_.end(), more.begin(), more.end());
    EXPECT_EQ(data_, Reopened());
}

TEST_F(BlobValue, WriteBeforeEndChangesNothingAndWritePastEndFillsZeros) {
    const int64_t storageSize = storage_.Size();
    stream_->SetPosition(1000);
    // A compressed value can only grow at its end. A write before the end returns 0 without an
    // exception and leaves both value and storage alone.
    EXPECT_EQ(0, stream_->Write("x", 1));
    EXPECT_EQ(storageSize, storage_.Size());
    EXPECT_EQ(250000, stream_->Size());
    stream_->SetPosition(260000);
    // The gap from 250000 to 260000 becomes 10000 zero bytes, followed by the ten digits, so the
    // size is 260010.
    stream_->WriteBuffer("0123456789", 10);
    EXPECT_EQ(260010, stream_->Size());
    EXPECT_EQ(260010, stream_->Position());
    data_.resize(260000, 0);
    data_.insert(data_.end(), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    EXPECT_EQ(data_, ReadAll(*stream_));
    EXPECT_EQ(data_, Reopened());
}

TEST_F(BlobValue, ShrinkKeepsWholeBlocksOrRecompressesThePartOne) {
    // The cut falls exactly on a block boundary, so block 0 stays and nothing is left over to
    // compress again.
    stream_->SetSize(102400);
    EXPECT_EQ(1, stream_->Descriptor().BlockCount);
    EXPECT_EQ(102400, stream_->Size());
    data_.resize(102400);
    EXPECT_EQ(data_, Reopened());

    SetUp();
    stream_->SetPosition(200000);
    stream_->SetSize(150000);
    // The position was past the new end and is pulled back to it.
    EXPECT_EQ(150000, stream_->Position());
    const auto& blocks = stream_->BlockHeaders();
    ASSERT_EQ(2, blocks.Count());
    // 150000 - 102400 = 47600 bytes of block 1 remain. Compressed data cannot simply be cut there,
    // so the block is compressed anew.
    EXPECT_EQ(47600, blocks.Header(1).UncompSize);
    // Storage ends right after the last block, with no remains of the dropped ones.
    EXPECT_EQ(blocks.Position(1) + blocks.Header(1).StoredSize, storage_.Size());
    data_.resize(150000);
    EXPECT_EQ(data_, Reopened());
    // Emptied and written again from the start.
    stream_->SetSize(0);
    // Emptying also moved the position to 0, so this write starts the value again without a
    // SetPosition.
    stream_->WriteBuffer("new", 3);
    EXPECT_EQ((std::vector<uint8_t>{'n', 'e', 'w'}), Reopened());
}

TEST_F(BlobValue, AlteredBlockFailsItsCheck) {
    struct Case {
        // The header covers offsets -20 to -1. Offset -12 is header byte 8, where the CRC starts,
        // and -16 is byte 4, where UncompSize starts.
        int64_t offset;  // from the start of block 1's data
        uint8_t value;
        // A changed compressed byte may break decoding or decode to wrong bytes that the CRC then
        // catches, so either code is accepted.
        std::vector<int> codes;
    } cases[] = {
        {-12, 0x01, {10089}},       // the stored CRC itself
        {5, 0xFF, {10087, 10089}},  // compressed bytes
        {-16, 0x01, {10088}},       // UncompSize lies: refused on open
    };
    for (const auto& c : cases) {
        SetUp();
        const int64_t at = stream_->BlockHeaders().Position(1) + 20 + c.offset;
        storage_.Memory()[at] ^= c.value;
        // Kept outside the lambda so that the stream outlives the exception from Read and can be
        // used again below.
        std::unique_ptr<TQVXCompressedBLOBStream> opened;
        uint8_t buf[4];
        const int code = NativeError([&] {
            opened =
                std::make_unique<TQVXCompressedBLOBStream>(storage_, stream_->Descriptor(), false);
            opened->SetPosition(102400 + 7);
            opened->Read(buf, 4);
        });
        EXPECT_NE(c.codes.end(), std::find(c.codes.begin(), c.codes.end(), code)) << code;
        if (!opened) continue;  // refused when the headers were read
        // The failed read did not move the position.
        EXPECT_EQ(102400 + 7, opened->Position());
        opened->SetPosition(5);  // other blocks still read
        EXPECT_EQ(4, opened->Read(buf, 4));
    }
}

// A storage stream that cannot grow past `limit` bytes: writes beyond it come
// up short, as on a full disk.
class TFailingStorage : public TQVXMemoryStream {
  public:
    // Public so that a test can fill the storage freely, set the limit for one write and lift it
    // again.
    int64_t limit = INT64_MAX;
    int32_t Write(const void* buffer, int32_t count) override {
        const int64_t room = std::max<int64_t>(limit - Position(), 0);
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, room));
        return n > 0 ? TQVXMemoryStream::Write(buffer, n) : 0;
    }
};

TEST(TQVXCompressedBLOBStreamFailures, FailedWriteRollsBackAtEveryPoint) {
    const auto first = BlobTestText(5000, 3);
    const auto second = BlobTestText(10000, 4);
    int failures = 0;
    // The limit moves in steps of 23 bytes from 150 below the current storage size to nearly 3000
    // above it. Writes thus fail at many points, inside headers as well as compressed data.
    // Negative values matter because an append first rewrites the partial last block.
    for (int64_t extra = -150; extra < 3000; extra += 23) {
        TFailingStorage storage;
        TQVXCompressedBLOBStream s(storage, NewDescriptor(caZLIB, 6, 4096), true);
        s.WriteBuffer(first.data(), 5000);
        // The header of block 0 and ten bytes of its data, enough to notice if a failed append
        // touched it.
        const std::vector<uint8_t> block0(storage.Memory(), storage.Memory() + 30);
        storage.limit = storage.Size() + extra;
        s.SetPosition(5000);
        const int code = NativeError([&] { s.Write(second.data(), 10000); });
        // Lifted before the checks, since the next write has to succeed.
        storage.limit = INT64_MAX;
        if (code == 0) continue;  // there was room enough
        ++failures;
        ASSERT_TRUE(code == 10100 || code == 10101) << code;
        // The old value is back: 5000 bytes in two blocks, 4096 and 904.
        ASSERT_EQ(5000, s.Size());
        ASSERT_EQ(2, s.Descriptor().BlockCount);
        // The next write appends after the old value and never touches block 0.
        s.SetPosition(5000);
        s.WriteBuffer("tail", 4);
        ASSERT_EQ(0, std::memcmp(block0.data(), storage.Memory(), 30));
        std::vector<uint8_t> expected = first;
        expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
        ASSERT_EQ(expected, ReadAll(s)) << extra;
        // Opening the storage afresh shows that the stored bytes recovered too, and not just the
        // state held by the first stream.
        TQVXCompressedBLOBStream again(storage, s.Descriptor(), false);
        ASSERT_EQ(expected, ReadAll(again)) << extra;
    }
    // Guards the test itself: of the 137 limits tried, more than 50 must really have made the
    // write fail.
    EXPECT_GT(failures, 50);
}

TEST(TQVXCompressedBLOBStream, EveryCodecRoundTripsInPieces) {
    const auto plain = BlobTestText(20000, 8);
    for (auto a : {caZLIB, caBZIP, caPPM}) {
        TQVXMemoryStream storage;
        TQVXBLOBDescriptor written;
        {
            TQVXCompressedBLOBStream s(storage, NewDescriptor(a, 1, 4096), true);
            // Uneven pieces: every append but the first rewrites a partial last block.
            for (int32_t at = 0; at < 20000;) {
                // The pieces run 777, 1554, 3108 and so on, at most 3777 bytes, and the last is
                // cut to end at 20000.
                const int32_t n = std::min(20000 - at, 777 + at % 3001);
                s.WriteBuffer(plain.data() + at, n);
                at += n;
            }
            written = s.Descriptor();
        }
        // Four full blocks hold 16384 bytes and a fifth the remaining 3616, however the pieces
        // were cut.
        EXPECT_EQ(5, written.BlockCount) << int(a);
        TQVXCompressedBLOBStream again(storage, written, false);
        EXPECT_EQ(plain, ReadAll(again)) << int(a);
        EXPECT_LT(again.CompressedSize(), 20000 / 2);
    }
}

TEST(TQVXCompressedBLOBStreamFailures, CompressionFailureRaises10085) {
    TQVXMemoryStream storage;
    TQVXCompressedBLOBStream s(storage, NewDescriptor(caBZIP, 0, 1000), true);
    // bzip2 has no level 0, yet the stream opens with it. The error comes with the first write,
    // which must leave the value empty.
    EXPECT_EQ(10085, NativeError([&] { s.Write("abc", 3); }));
    EXPECT_EQ(0, s.Size());
    EXPECT_EQ(0, s.Descriptor().BlockCount);
}

// A block size past the largest a block may have, or a negative one, is refused
// when the stream opens, new or stored, before any block is read or allocated.
TEST(TQVXCompressedBLOBStreamFailures, BlockSizeOutOfRangeRaises10088AtOpen) {
    TQVXMemoryStream storage;
    for (bool isNew : {true, false}) {
        for (int32_t blockSize : {kMaxBLOBBlockSize + 1, INT32_MAX, -1}) {
            SCOPED_TRACE(testing::Message() << "new " << isNew << ", block size " << blockSize);
            try {
                TQVXCompressedBLOBStream s(storage, NewDescriptor(caZLIB, 1, blockSize), isNew);
                ADD_FAILURE() << "opened";
            } catch (const EQVXException& e) {
                EXPECT_EQ(10088, e.NativeError);
                EXPECT_EQ("Decompress buffer failed. UncompSize = 67108864, Header.UncompSize = " +
                              std::to_string(blockSize) + " - Native error: 10088",
                          e.Message());
            }
        }
    }
    // The limit itself is still allowed.
    TQVXCompressedBLOBStream largest(storage, NewDescriptor(caZLIB, 1, kMaxBLOBBlockSize), true);
    EXPECT_EQ(kMaxBLOBBlockSize, largest.BlockSize);
}

// Stored forms cut short, with flipped bits and with lying header fields: the
// stream raises one of its errors (or the platform's read error), never crashes.
TEST(TQVXCompressedBLOBStreamFailures, SurvivesCorruptedStoredForms) {
    for (auto algorithm : {caZLIB, caBZIP}) {
        TQVXMemoryStream good;
        good.WriteBuffer("prefix", 6);
        auto d = NewDescriptor(algorithm, 1, 4096);
        // The blocks start after a six-byte prefix, so positions in storage and in the value
        // differ.
        d.StartPosition = 6;
        const auto plain = BlobTestText(10000, 5);
        TQVXBLOBDescriptor written;
        {
            TQVXCompressedBLOBStream s(good, d, true);
            s.WriteBuffer(plain.data(), 10000);
            written = s.Descriptor();
        }
        const std::vector<uint8_t> image(good.Memory(), good.Memory() + good.Size());
        std::mt19937 rng(99);
        int accepted = 0;
        for (int i = 0; i < 1200; ++i) {
            std::vector<uint8_t> v = image;
            TQVXBLOBDescriptor desc = written;
            switch (i % 5) {
                case 0:
                    // The new length is 0 to one less than the old one, and nothing is written to
                    // storage when it is 0.
                    v.resize(rng() % v.size());
                    break;
                case 1:
                    v[rng() % v.size()] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 2: {  // a lying 32-bit header field
                    // One time in three the target is the first block's header at offset 6,
                    // otherwise a random place behind the prefix. One of three neighbouring 32-bit
                    // words is overwritten, and the check for 12 bytes keeps that write inside the
                    // image.
                    const size_t h = 6 + (rng() % 3 == 0 ? 0 : rng() % (v.size() - 6));
                    if (h + 12 <= v.size())
                        le::PutI32(&v[h + (rng() % 3) * 4], static_cast<int32_t>(rng()));
                    break;
                }
                case 3:
                    // The true count is 3, so values 0 to 5 cover too few, the right number and
                    // too many.
                    desc.BlockCount = static_cast<int64_t>(rng() % 6);
                    break;
                default:
                    // Gives -100 to 8899, which includes negative sizes and sizes that do not
                    // match the stored blocks.
                    desc.BlockSize = static_cast<int32_t>(rng() % 9000) - 100;
                    break;
            }
            TQVXMemoryStream storage;
            if (!v.empty()) storage.WriteBuffer(v.data(), static_cast<int32_t>(v.size()));
            try {
                TQVXCompressedBLOBStream s(storage, desc, false);
                const auto back = ReadAll(s);
                // The content is not compared here. What counts is that an accepted form can be
                // read to its full reported size.
                ASSERT_EQ(static_cast<size_t>(s.Size()), back.size());
                ++accepted;
            } catch (const EQVXException& e) {
                const int c = e.NativeError;
                ASSERT_TRUE(c == 1 || (c >= 10082 && c <= 10089) || c == 10103) << c;
            } catch (const EReadError&) {
            }
        }
        // Some variants must open and some must fail, otherwise the damage was too harsh or had no
        // effect.
        EXPECT_GT(accepted, 0);
        EXPECT_LT(accepted, 1200);
    }
}

TEST(TQVXCompressedBLOBStreamNone, ReadsAndWritesInPlace) {
    TQVXMemoryStream storage;
    storage.WriteBuffer("HEADhello world", 15);
    TQVXBLOBDescriptor d = NewDescriptor(caNone, 0, 0);
    d.StartPosition = 4;
    d.UncompressedSize = 11;
    TQVXCompressedBLOBStream s(storage, d, false);
    EXPECT_EQ(11, s.Size());
    s.SetPosition(6);
    // Unlike in a compressed stream, a write before the end changes the byte in place.
    s.WriteBuffer("W", 1);
    char buf[16] = {};
    s.SetPosition(0);
    // Sixteen bytes are asked for, but the read stops at the end of the value. The zeroed buffer
    // then ends the string.
    EXPECT_EQ(11, s.Read(buf, 16));
    EXPECT_STREQ("hello World", buf);
    s.SetPosition(11);
    s.WriteBuffer("!", 1);
    EXPECT_EQ(12, s.Size());
    s.SetSize(5);
    // Four bytes in front of the value plus the five kept. The position, 12 after the append, is
    // pulled back to 5.
    EXPECT_EQ(9, storage.Size());
    EXPECT_EQ(5, s.Position());
    EXPECT_EQ(5, s.Descriptor().UncompressedSize);
    d.UncompressedSize = 50;
    // Storage has only 5 bytes behind the start position, so a claimed size of 50 is refused at
    // opening.
    EXPECT_EQ(10081, NativeError([&] { TQVXCompressedBLOBStream t(storage, d, false); }));
}

}  // namespace
}  // namespace qvx
