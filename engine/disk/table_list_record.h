// One record of the table list: a table's name, its TableID and the first
// pages of its four internal files. Stored as 544 bytes:
//   0   256 bytes  name, length byte then up to 255 characters
//   256 i32        TableID
//   260 i32        first page of the metadata file
//   264 i32        first page of the most-updated file
//   268 i32        first page of the page-map file
//   272 i32        first page of the locks file
//   276 u8         role: 0 a table; 1 a copy being made to take another
//                  table's place; 2 a table such a copy replaced, its pages
//                  still to be freed (older files hold 0 here)
//   277 u8         for a copy: 1 when its maker held the file alone
//   278 i32        for a copy: the SessionID of the session making it
//   282 262 bytes  reserved, zero
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qvx {

constexpr int32_t kTableListRecordSize = 544;
constexpr int32_t kTableNameMaxLength = 255;

using TQVXTableListRecordImage = std::array<uint8_t, kTableListRecordSize>;

// What a table-list entry stands for (byte 276).
enum class TQVXTableRole : uint8_t {
    Table = 0,
    // A copy a restructure or repair is making: removed once its maker is
    // known to be gone (see TQVXDiskDatabaseData::FinishInterruptedSwaps).
    Copy = 1,
    // A table a copy has taken the place of; listed under the copy's former
    // name only until its pages are freed, in the unit that frees them.
    Replaced = 2,
};

struct TQVXTableListRecord {
    std::string TableName;  // 8-bit text, at most 255 characters
    int32_t TableID = 0;
    int32_t MetadataFirstPage = -1;
    int32_t MostUpdatedFirstPage = -1;
    int32_t PFSMapFirstPage = -1;
    int32_t LocksFirstPage = -1;
    TQVXTableRole Role = TQVXTableRole::Table;
    // For a copy: its maker held the file alone, and its session.
    bool MakerAlone = false;
    int32_t MakerSessionID = 0;
};

TQVXTableListRecord DecodeTableListRecord(const TQVXTableListRecordImage& image);
// The stored form; a longer name is cut to 255 characters, reserved bytes are zero.
TQVXTableListRecordImage EncodeTableListRecord(const TQVXTableListRecord& record);
// Puts the name (cut to 255 characters) into a stored record, zeroing the
// rest of its 256 bytes; the other fields stay.
void SetTableListRecordName(TQVXTableListRecordImage& image, std::string_view name);
// Sets the role of a stored record; a table's role clears the maker fields.
void SetTableListRecordRole(TQVXTableListRecordImage& image, TQVXTableRole role);

}  // namespace qvx
