// One record of the table list: a table's name, its TableID and the first
// pages of its four internal files. Stored as 544 bytes:
//   0   256 bytes  name, length byte then up to 255 characters
//   256 i32        TableID
//   260 i32        first page of the metadata file
//   264 i32        first page of the most-updated file
//   268 i32        first page of the page-map file
//   272 i32        first page of the locks file
//   276 268 bytes  reserved, zero
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qvx {

constexpr int32_t kTableListRecordSize = 544;
constexpr int32_t kTableNameMaxLength = 255;

using TQVXTableListRecordImage = std::array<uint8_t, kTableListRecordSize>;

struct TQVXTableListRecord {
    std::string TableName;  // 8-bit text, at most 255 characters
    int32_t TableID = 0;
    int32_t MetadataFirstPage = -1;
    int32_t MostUpdatedFirstPage = -1;
    int32_t PFSMapFirstPage = -1;
    int32_t LocksFirstPage = -1;
};

TQVXTableListRecord DecodeTableListRecord(const TQVXTableListRecordImage& image);
// The stored form; a longer name is cut to 255 characters, reserved bytes are zero.
TQVXTableListRecordImage EncodeTableListRecord(const TQVXTableListRecord& record);
// Puts the name (cut to 255 characters) into a stored record, zeroing the
// rest of its 256 bytes; the other fields stay.
void SetTableListRecordName(TQVXTableListRecordImage& image, std::string_view name);

}  // namespace qvx
