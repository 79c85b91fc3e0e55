/*
 * Converts table-list records between their stored bytes and the struct, and edits the name or
 * role of a stored record in place. The in-place setters let a record be renamed or change role
 * without decoding it, leaving its other fields as they are.
 */
#include "engine/disk/table_list_record.h"

#include <algorithm>
#include <cstring>

#include "platform/os/little_endian.h"

namespace qvx {

namespace {

constexpr int kNameSize = 256;
constexpr int kTableIDOffset = 256;
constexpr int kMetadataOffset = 260;
constexpr int kMostUpdatedOffset = 264;
constexpr int kPFSMapOffset = 268;
constexpr int kLocksOffset = 272;
constexpr int kRoleOffset = 276;
constexpr int kMakerAloneOffset = 277;
// This offset is not a multiple of 4, so the field is read and written through the byte-wise le
// helpers' pointers, not by a cast.
constexpr int kMakerSessionOffset = 278;

}  // namespace

TQVXTableListRecord DecodeTableListRecord(const TQVXTableListRecordImage& image) {
    TQVXTableListRecord r;
    // The length byte is at most 255, so the name cannot run past its 256-byte field.
    r.TableName.assign(reinterpret_cast<const char*>(image.data()) + 1, image[0]);
    r.TableID = le::GetI32(image.data() + kTableIDOffset);
    r.MetadataFirstPage = le::GetI32(image.data() + kMetadataOffset);
    r.MostUpdatedFirstPage = le::GetI32(image.data() + kMostUpdatedOffset);
    r.PFSMapFirstPage = le::GetI32(image.data() + kPFSMapOffset);
    r.LocksFirstPage = le::GetI32(image.data() + kLocksOffset);
    r.Role = static_cast<TQVXTableRole>(image[kRoleOffset]);
    r.MakerAlone = image[kMakerAloneOffset] != 0;
    r.MakerSessionID = le::GetI32(image.data() + kMakerSessionOffset);
    return r;
}

void SetTableListRecordName(TQVXTableListRecordImage& image, std::string_view name) {
    const size_t length = std::min<size_t>(name.size(), kTableNameMaxLength);
    // Cleared first, so a shorter name leaves no tail of the old one. The new name must therefore
    // not be a view into this image.
    std::memset(image.data(), 0, kNameSize);
    image[0] = static_cast<uint8_t>(length);
    std::memcpy(image.data() + 1, name.data(), length);
}

void SetTableListRecordRole(TQVXTableListRecordImage& image, TQVXTableRole role) {
    image[kRoleOffset] = static_cast<uint8_t>(role);
    // Only the table role clears the maker fields; a record set to Replaced keeps what was there.
    if (role != TQVXTableRole::Table) return;
    image[kMakerAloneOffset] = 0;
    le::PutI32(image.data() + kMakerSessionOffset, 0);
}

TQVXTableListRecordImage EncodeTableListRecord(const TQVXTableListRecord& record) {
    TQVXTableListRecordImage image{};
    SetTableListRecordName(image, record.TableName);
    le::PutI32(image.data() + kTableIDOffset, record.TableID);
    le::PutI32(image.data() + kMetadataOffset, record.MetadataFirstPage);
    le::PutI32(image.data() + kMostUpdatedOffset, record.MostUpdatedFirstPage);
    le::PutI32(image.data() + kPFSMapOffset, record.PFSMapFirstPage);
    le::PutI32(image.data() + kLocksOffset, record.LocksFirstPage);
    image[kRoleOffset] = static_cast<uint8_t>(record.Role);
    // Maker fields are stored for a copy only. For another role they stay zero, whatever the
    // struct holds.
    if (record.Role == TQVXTableRole::Copy) {
        image[kMakerAloneOffset] = record.MakerAlone ? 1 : 0;
        le::PutI32(image.data() + kMakerSessionOffset, record.MakerSessionID);
    }
    return image;
}

}  // namespace qvx
