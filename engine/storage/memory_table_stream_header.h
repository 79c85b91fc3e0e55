// The header block of a saved in-memory table: the fixed 43-byte header
// ("QVK1", format version, record count, body sizes, compression settings,
// name length), then the table name and the database's object-ID sequence
// value at the time of the save. Every field is little-endian, without padding.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx {

class TStream;

constexpr int32_t kMemoryTableStreamHeaderSize = 43;
constexpr std::array<char, 4> kMemoryTableStreamSignature = {'Q', 'V', 'K', '1'};
constexpr double kMemoryTableStreamVersion = 4.9;

struct TQVXMemoryTableStreamHeader {
    std::array<char, 4> Signature = kMemoryTableStreamSignature;
    double Version = kMemoryTableStreamVersion;
    int64_t RecordCount = 0;
    // With compression: the size of the body before compression.
    int64_t PlainBodySize = 0;
    int64_t Reserved = 0;
    // With compression: the bytes of the compressed body; without: the
    // caller's header option.
    int32_t CompressedBodySize = 0;
    uint8_t CompressionAlgorithm = 0;
    uint8_t CompressionMode = 0;
    uint8_t NameLength = 0;

    void Encode(uint8_t* bytes) const;
    static TQVXMemoryTableStreamHeader Decode(const uint8_t* bytes);

    // 10161 for another signature, then the version checks in their fixed
    // order: above 4.9001 10162, below 1.0001 10443, below 1.010001 10454,
    // below 1.020001 10455.
    void Check() const;
};

// Writes the 43 bytes (10156), the name (10157) and the sequence value
// (10416) at the stream's position. A name of 256 or more characters is a
// range error before anything is written; an empty one after the 43 bytes.
// NameLength is taken from the name.
void WriteMemoryTableStreamHeader(TStream& stream, TQVXMemoryTableStreamHeader header,
                                  std::string_view tableName, int64_t objectIDLastValue);

// What a load reads before the body.
struct TQVXMemoryTableStreamPrefix {
    TQVXMemoryTableStreamHeader Header;
    std::string TableName;
    int64_t ObjectIDLastValue = 0;
    // The stream position right after the sequence value.
    int64_t BodyPosition = 0;
};

// Reads the 43 bytes (10160) and checks them (Check), then the name (10163)
// and the sequence value (10417). A record count outside 0 .. 2^31 - 1 is a
// range error.
TQVXMemoryTableStreamPrefix ReadMemoryTableStreamPrefix(TStream& stream);

// The table name of the image at the stream's position, without checking
// signature or version; an empty name when the header or the name cannot be
// read. The stream position is the same afterwards in every case.
std::string ReadTableNameFromStream(TStream& stream);

}  // namespace qvx
