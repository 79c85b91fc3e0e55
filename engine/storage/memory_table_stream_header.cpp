/*
 * Converts the header block between a struct and its byte image, and moves it to and from a stream
 * together with the name and sequence value that follow. The offset constants are the one
 * description of the layout that Encode, Decode and the name look-ahead share. Saving goes through
 * Encode; loading goes through Decode and then Check, so nothing after the fixed block is read
 * until signature and version have passed. The look-ahead skips both and picks out just the length
 * byte.
 */
#include "engine/storage/memory_table_stream_header.h"

#include <limits>

#include "engine/foundation/exception.h"
#include "engine/foundation/stream.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

constexpr const char* kVersionMessage = "Invalid version number = %f. Should be %f";

// Field offsets inside the 43 bytes.
constexpr int kSignatureAt = 0;
constexpr int kVersionAt = 4;
// Each offset is the previous one plus that field's width: the version takes bytes 4 to 11, so the
// count starts at 12. A changed width shifts every later offset and the total size.
constexpr int kRecordCountAt = 12;
constexpr int kPlainBodySizeAt = 20;
constexpr int kReservedAt = 28;
constexpr int kCompressedBodySizeAt = 36;
constexpr int kAlgorithmAt = 40;
constexpr int kModeAt = 41;
constexpr int kNameLengthAt = 42;

[[noreturn]] void RaiseVersion(int32_t code, double version) {
    throw EQVXException::CreateFmt(code, kVersionMessage, version, kMemoryTableStreamVersion);
}

}  // namespace

void TQVXMemoryTableStreamHeader::Encode(uint8_t* bytes) const {
    for (int i = 0; i < 4; ++i) bytes[kSignatureAt + i] = static_cast<uint8_t>(Signature[i]);
    le::PutF64(bytes + kVersionAt, Version);
    le::PutI64(bytes + kRecordCountAt, RecordCount);
    le::PutI64(bytes + kPlainBodySizeAt, PlainBodySize);
    le::PutI64(bytes + kReservedAt, Reserved);
    le::PutI32(bytes + kCompressedBodySizeAt, CompressedBodySize);
    bytes[kAlgorithmAt] = CompressionAlgorithm;
    bytes[kModeAt] = CompressionMode;
    bytes[kNameLengthAt] = NameLength;
}

// Accepts any 43 bytes without judging them; a caller that needs a valid header runs Check on the
// result.
TQVXMemoryTableStreamHeader TQVXMemoryTableStreamHeader::Decode(const uint8_t* bytes) {
    TQVXMemoryTableStreamHeader header;
    for (int i = 0; i < 4; ++i) header.Signature[i] = static_cast<char>(bytes[kSignatureAt + i]);
    header.Version = le::GetF64(bytes + kVersionAt);
    header.RecordCount = le::GetI64(bytes + kRecordCountAt);
    header.PlainBodySize = le::GetI64(bytes + kPlainBodySizeAt);
    header.Reserved = le::GetI64(bytes + kReservedAt);
    header.CompressedBodySize = le::GetI32(bytes + kCompressedBodySizeAt);
    header.CompressionAlgorithm = bytes[kAlgorithmAt];
    header.CompressionMode = bytes[kModeAt];
    header.NameLength = bytes[kNameLengthAt];
    return header;
}

void TQVXMemoryTableStreamHeader::Check() const {
    // The signature array has no terminating zero, so the message strings are built with an
    // explicit length.
    if (Signature != kMemoryTableStreamSignature)
        throw EQVXException::CreateFmt(10161, "Invalid signature = %s. Should be %s",
                                       std::string(Signature.data(), Signature.size()),
                                       std::string(kMemoryTableStreamSignature.data(), 4));
    // Written as "not <=" so that a NaN fails the first check too.
    if (!(Version <= 4.9001)) RaiseVersion(10162, Version);
    // The lower bounds rise, so the first one missed picks the code: 1.0 gives 10443, 1.005 gives
    // 10454, and 1.015 gives 10455.
    if (Version < 1.0001) RaiseVersion(10443, Version);
    if (Version < 1.010001) RaiseVersion(10454, Version);
    if (Version < 1.020001) RaiseVersion(10455, Version);
}

void WriteMemoryTableStreamHeader(TStream& stream, TQVXMemoryTableStreamHeader header,
                                  std::string_view tableName, int64_t objectIDLastValue) {
    // Tested before the cast to one byte, where a length of 256 would become 0.
    if (tableName.size() > 255) throw ERangeError();
    // The header is a by-value copy, so the caller's NameLength stays as it was.
    header.NameLength = static_cast<uint8_t>(tableName.size());
    uint8_t bytes[kMemoryTableStreamHeaderSize];
    header.Encode(bytes);
    WriteToStream(bytes, kMemoryTableStreamHeaderSize, stream, 10156);
    if (tableName.empty()) throw ERangeError();
    WriteToStream(tableName.data(), static_cast<int32_t>(tableName.size()), stream, 10157);
    WriteFieldToStream<int64_t>(stream, objectIDLastValue, 10416);
}

TQVXMemoryTableStreamPrefix ReadMemoryTableStreamPrefix(TStream& stream) {
    uint8_t bytes[kMemoryTableStreamHeaderSize];
    ReadFromStream(bytes, kMemoryTableStreamHeaderSize, stream, 10160);
    TQVXMemoryTableStreamPrefix prefix;
    prefix.Header = TQVXMemoryTableStreamHeader::Decode(bytes);
    prefix.Header.Check();
    prefix.TableName.resize(prefix.Header.NameLength);
    ReadFromStream(prefix.TableName.data(), prefix.Header.NameLength, stream, 10163);
    prefix.ObjectIDLastValue = ReadFieldFromStream<int64_t>(stream, 10417);
    // A negative count is no more an image a save could write than one past
    // the 32-bit range.
    if (prefix.Header.RecordCount < 0 ||
        prefix.Header.RecordCount > std::numeric_limits<int32_t>::max())
        throw ERangeError();
    // For a five-character name this is 43 + 5 + 8 = 56 bytes past the start of the image.
    prefix.BodyPosition = stream.Position();
    return prefix;
}

std::string ReadTableNameFromStream(TStream& stream) {
    const int64_t position = stream.Position();
    std::string name;
    try {
        uint8_t bytes[kMemoryTableStreamHeaderSize];
        ReadFromStream(bytes, kMemoryTableStreamHeaderSize, stream, 11723);
        name.resize(bytes[kNameLengthAt]);
        // The name already has its full length here, so a failed read has to clear it or the
        // caller would get filler characters.
        ReadFromStream(name.data(), static_cast<int32_t>(name.size()), stream, 11724);
    } catch (...) {
        // Reading the name is a look-ahead: any failure just means "no name".
        name.clear();
    }
    try {
        stream.SetPosition(position);
    } catch (...) {
    }
    return name;
}

}  // namespace qvx
