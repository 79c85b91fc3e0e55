/*
 * Checks the block of bytes that stands ahead of a table image: a 43-byte header, the table name
 * and an 8-byte sequence value. Tests build a good block with Image, patch or cut bytes at fixed
 * offsets, hand it to the reader through Put, and compare the error code or the fields read back.
 * Engine errors are told apart by code, while a count or name length out of range surfaces as
 * ERangeError. The expected codes also fix an order: the signature is checked before the name is
 * read, and the name is read before the sequence value.
 */
#include "engine/storage/memory_table_stream_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_stream.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {
namespace {

std::vector<uint8_t> Contents(TQVXMemoryStream& stream) {
    const auto size = static_cast<size_t>(stream.Size());
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + size);
}

// The rewind matters, as the readers start at the stream's position. Emptying first lets a stream
// be reused without old bytes past the new end.
void Put(TQVXMemoryStream& stream, const std::vector<uint8_t>& bytes) {
    stream.SetSize(0);
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
}

// A whole header block as a save writes it.
std::vector<uint8_t> Image(const TQVXMemoryTableStreamHeader& header, const std::string& name,
                           int64_t sequence) {
    TQVXMemoryStream stream;
    WriteMemoryTableStreamHeader(stream, header, name, sequence);
    return Contents(stream);
}

// Gives the engine code of a failed read, or 0 when it succeeds. Other exceptions, such as
// ERangeError, pass through to the test.
int32_t CodeOf(TQVXMemoryTableStreamPrefix (*read)(TStream&), TQVXMemoryStream& stream) {
    try {
        read(stream);
    } catch (const EQVXException& e) {
        return e.NativeError;
    }
    return 0;
}

TEST(MemoryTableStreamHeader, FieldsLieAtTheirOffsetsLittleEndian) {
    TQVXMemoryTableStreamHeader header;
    // The bytes within each value differ, so a swapped or shifted byte shows: 0x04, the low byte,
    // must be at offset 12 and 0x01 at 15.
    header.RecordCount = 0x01020304;
    header.PlainBodySize = 0x1112131415161718;
    header.CompressedBodySize = 0x21222324;
    header.CompressionAlgorithm = 2;
    header.CompressionMode = 9;
    const std::vector<uint8_t> image = Image(header, "Athletes", -5);

    ASSERT_EQ(image.size(), 43u + 8u + 8u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "QVK1");
    EXPECT_EQ(le::GetF64(&image[4]), 4.9);
    EXPECT_EQ(image[12], 0x04);
    EXPECT_EQ(image[15], 0x01);
    EXPECT_EQ(le::GetI32(&image[16]), 0);
    EXPECT_EQ(le::GetI64(&image[20]), 0x1112131415161718);
    EXPECT_EQ(le::GetI64(&image[28]), 0) << "the reserved field is written as zero";
    EXPECT_EQ(le::GetI32(&image[36]), 0x21222324);
    EXPECT_EQ(image[40], 2);
    EXPECT_EQ(image[41], 9);
    EXPECT_EQ(image[42], 8);
    EXPECT_EQ(std::string(image.begin() + 43, image.begin() + 51), "Athletes");
    EXPECT_EQ(le::GetI64(&image[51]), -5);

    TQVXMemoryStream stream;
    Put(stream, image);
    const TQVXMemoryTableStreamPrefix prefix = ReadMemoryTableStreamPrefix(stream);
    EXPECT_EQ(prefix.TableName, "Athletes");
    EXPECT_EQ(prefix.ObjectIDLastValue, -5);
    EXPECT_EQ(prefix.BodyPosition, 59);
    EXPECT_EQ(prefix.Header.CompressedBodySize, 0x21222324);
    EXPECT_EQ(prefix.Header.CompressionAlgorithm, 2);
    EXPECT_EQ(prefix.Header.RecordCount, 0x01020304);
}

TEST(MemoryTableStreamHeader, VersionsAreCheckedInTheirOrder) {
    struct Case {
        double version;
        int32_t code;  // 0: accepted
    };
    // The cases lie close to the limits: 4.9001 passes and 4.9002 does not, 1.020002 passes and
    // 1.02 does not. NaN compares false with any number, so a check for "too low" or "too high"
    // alone would let it through; it must be refused with the same code as a version that is too
    // high.
    const Case cases[] = {
        {4.9, 0},
        {4.9001, 0},
        {1.020002, 0},
        {4.9002, 10162},
        {1000.0, 10162},
        {1.02, 10455},
        {1.015, 10455},
        {1.005, 10454},
        {1.0001, 10454},
        {0.9, 10443},
        {-1.0, 10443},
        {std::nan(""), 10162},
        {std::numeric_limits<double>::infinity(), 10162},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = Image({}, "T", 0);
        le::PutF64(&image[4], c.version);
        TQVXMemoryStream stream;
        Put(stream, image);
        EXPECT_EQ(CodeOf(ReadMemoryTableStreamPrefix, stream), c.code) << c.version;
    }
    // The message names the version read and the one expected.
    std::vector<uint8_t> image = Image({}, "T", 0);
    le::PutF64(&image[4], 0.9);
    TQVXMemoryStream stream;
    Put(stream, image);
    try {
        ReadMemoryTableStreamPrefix(stream);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid version number = 0.90. Should be 4.90"),
                  std::string::npos)
            << e.what();
    }
}

TEST(MemoryTableStreamHeader, ForeignSignatureFailsBeforeTheNameIsRead) {
    // Only the 43 bytes: reading the name would fail with 10163.
    std::vector<uint8_t> image = Image({}, "Countries", 0);
    image.resize(43);
    image[3] = '2';
    TQVXMemoryStream stream;
    Put(stream, image);
    try {
        ReadMemoryTableStreamPrefix(stream);
        FAIL();
    } catch (const EQVXException& e) {
        EXPECT_EQ(e.NativeError, 10161);
        // The disk file's signature never stands whole in a binary: the engine builds it.
        const std::string found(reinterpret_cast<const char*>(FileSignature()), 4);
        EXPECT_NE(std::string(e.what()).find("Invalid signature = " + found + ". Should be QVK1"),
                  std::string::npos);
    }
}

TEST(MemoryTableStreamHeader, ShortReadsCarryTheFieldsCodes) {
    const std::vector<uint8_t> image = Image({}, "Events", 3);
    // "Events" puts the name at bytes 43 to 48 and the sequence value at 49 to 56. Each pair of
    // lengths is the shortest and the longest cut that ends in one part: header, name, sequence.
    const struct {
        size_t length;
        int32_t code;
    } cases[] = {{0, 10160}, {42, 10160}, {43, 10163}, {48, 10163}, {49, 10417}, {56, 10417}};
    for (const auto& c : cases) {
        TQVXMemoryStream stream;
        Put(stream, std::vector<uint8_t>(image.begin(), image.begin() + c.length));
        EXPECT_EQ(CodeOf(ReadMemoryTableStreamPrefix, stream), c.code) << c.length;
    }
}

TEST(MemoryTableStreamHeader, RecordCountMustFitThirtyTwoBits) {
    // 1 << 31 is one past the largest count allowed. The field is eight bytes wide, but negative
    // and larger values are refused.
    for (int64_t count : {int64_t{1} << 31, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        std::vector<uint8_t> image = Image({}, "T", 0);
        le::PutI64(&image[12], count);
        TQVXMemoryStream stream;
        Put(stream, image);
        EXPECT_THROW(ReadMemoryTableStreamPrefix(stream), ERangeError) << count;
    }
    std::vector<uint8_t> image = Image({}, "T", 0);
    le::PutI64(&image[12], std::numeric_limits<int32_t>::max());
    TQVXMemoryStream stream;
    Put(stream, image);
    EXPECT_EQ(ReadMemoryTableStreamPrefix(stream).Header.RecordCount,
              std::numeric_limits<int32_t>::max());
}

TEST(MemoryTableStreamHeader, NameLengthZeroReadsAnEmptyName) {
    std::vector<uint8_t> image = Image({}, "T", 7);
    // The writer refuses an empty name, so the block is made by hand: with the name byte gone, the
    // sequence value starts at offset 43 and must still read as 7.
    image.erase(image.begin() + 43);  // drop the name's one byte
    image[42] = 0;
    TQVXMemoryStream stream;
    Put(stream, image);
    const TQVXMemoryTableStreamPrefix prefix = ReadMemoryTableStreamPrefix(stream);
    EXPECT_EQ(prefix.TableName, "");
    EXPECT_EQ(prefix.ObjectIDLastValue, 7);
}

TEST(MemoryTableStreamHeader, WriterRefusesNamesItCannotStore) {
    TQVXMemoryStream stream;
    // One byte holds the name's length, so 255 is the longest name. The overlong name is caught
    // before the first write, the empty one after the 43 header bytes, which stay in the stream.
    EXPECT_THROW(WriteMemoryTableStreamHeader(stream, {}, std::string(256, 'x'), 0), ERangeError);
    EXPECT_EQ(stream.Size(), 0) << "an overlong name fails before anything is written";
    EXPECT_THROW(WriteMemoryTableStreamHeader(stream, {}, "", 0), ERangeError);
    EXPECT_EQ(stream.Size(), 43) << "an empty name fails after the header bytes";

    const std::vector<uint8_t> image = Image({}, std::string(255, 'n'), 0);
    EXPECT_EQ(image[42], 255);
    EXPECT_EQ(image.size(), 43u + 255u + 8u);
}

TEST(MemoryTableStreamHeader, TableNameIsReadAheadWithoutMovingTheStream) {
    TQVXMemoryStream stream;
    // The five bytes ahead make sure that offsets count from the stream's position and not from
    // its start.
    const std::vector<uint8_t> padding(5, 0xEE);
    stream.Write(padding.data(), 5);
    WriteMemoryTableStreamHeader(stream, {}, "Results", 0);
    stream.SetPosition(5);
    EXPECT_EQ(ReadTableNameFromStream(stream), "Results");
    EXPECT_EQ(stream.Position(), 5);

    // Neither signature nor version matters here.
    stream.Memory()[5] = 'X';
    le::PutF64(stream.Memory() + 9, 99.0);
    EXPECT_EQ(ReadTableNameFromStream(stream), "Results");

    // Too short for the header, or for the name: an empty name, position kept.
    for (int64_t size : {int64_t{5}, int64_t{5 + 42}, int64_t{5 + 43 + 6}}) {
        // The sizes leave nothing, 42 of the 43 header bytes, and 6 of the 7 bytes of "Results".
        stream.SetSize(size);
        stream.SetPosition(5);
        EXPECT_EQ(ReadTableNameFromStream(stream), "") << size;
        EXPECT_EQ(stream.Position(), 5) << size;
    }
}

}  // namespace
}  // namespace qvx
