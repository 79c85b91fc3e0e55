/*
 * Turns a record buffer into its stored disk image and back, and works out from the image and page
 * sizes how records are placed. The layout comes first: it decides between shared pages and
 * chains, and gives the bit count that the record ID functions take. Building and loading walk the
 * same field definitions and move bytes between each field's memory and disk offsets. Nothing is
 * kept between calls, and the caller owns each buffer.
 */
#include "engine/disk/disk_record_image.h"

#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor_record_buffer.h"

namespace qvx {

namespace {

constexpr const char* kRecordsPerPageMessage =
    "Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, "
    "PageDataSize = %d";
constexpr const char* kFieldSizeMessage =
    "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, "
    "AdvancedFieldType = %d, MemoryDataSize = %d, DiskDataSize = %d";

// Copies take DiskDataSize bytes on both sides, so unequal sizes would overrun a field or leave
// part of it unset. The caller's code tells building (10517) from loading (10520).
void CheckFixedFieldSize(const TQVXFieldDef& field, int32_t errorCode) {
    if (field.MemoryDataSize != field.DiskDataSize)
        throw EQVXException::CreateFmt(
            errorCode, kFieldSizeMessage, field.Name, int32_t{field.BaseFieldType},
            int32_t{field.AdvancedFieldType}, field.MemoryDataSize, field.DiskDataSize);
}

int32_t BitsOf(int32_t value) {
    int32_t bits = 0;
    for (int32_t v = value & 0xFFFF; v != 0; v >>= 1) ++bits;
    return bits;
}

}  // namespace

TQVXDiskRecordLayout CalcDiskRecordLayout(int32_t diskRecordBufferSize, int32_t pageDataSize) {
    TQVXDiskRecordLayout layout;
    layout.DiskRecordBufferSize = diskRecordBufferSize;
    layout.PageDataSize = pageDataSize;
    if (diskRecordBufferSize <= 0 || pageDataSize <= 0)
        throw EQVXException::CreateFmt(10522, kRecordsPerPageMessage, 0, diskRecordBufferSize,
                                       pageDataSize);
    // At this limit two records and a one-byte bitmap still fit: with 100 data bytes, size 49 is
    // shared (1 + 98 = 99) and 50 is large.
    if (diskRecordBufferSize > (pageDataSize - 1) / 2) {
        layout.LargeRecords = true;
        layout.RecordsPerPage = 1;
        layout.SlotBitmapSize = 0;
        // Rounds up, in 64 bits so the sum cannot overflow: 2500 bytes on 1000-byte pages take 3
        // pages.
        layout.ChainPageCount = static_cast<int32_t>(
            (static_cast<int64_t>(diskRecordBufferSize) + pageDataSize - 1) / pageDataSize);
        layout.ItemBits = 1;
        return layout;
    }
    // The plain quotient ignores the bitmap, so the loop lowers it until both fit. For 10-byte
    // records on 1000 bytes, 100 drops to 98: 13 + 980 = 993.
    int32_t n = pageDataSize / diskRecordBufferSize;
    while (n > 1 && (n + 7) / 8 + static_cast<int64_t>(n) * diskRecordBufferSize > pageDataSize)
        --n;
    if (n <= 1)
        throw EQVXException::CreateFmt(10522, kRecordsPerPageMessage, n, diskRecordBufferSize,
                                       pageDataSize);
    layout.RecordsPerPage = n;
    layout.SlotBitmapSize = (n + 7) / 8;
    // 98 records need 7 bits, enough for items 0 to 97.
    layout.ItemBits = BitsOf(n);
    return layout;
}

int64_t EncodeDiskRecordID(const TQVXRecordID& recordID, int32_t itemBits) {
    const uint64_t mask = (uint64_t{1} << itemBits) - 1;
    // The unsigned step keeps a negative page number from spreading its sign over the high bits.
    // With 7 item bits, page 3 item 5 gives 3 * 128 + 5 = 389.
    const uint64_t page = static_cast<uint32_t>(recordID.PageNo);
    return static_cast<int64_t>((page << itemBits) | (recordID.PageItemNo & mask));
}

TQVXRecordID DecodeDiskRecordID(int64_t value, int32_t itemBits) {
    const uint64_t bits = static_cast<uint64_t>(value);
    const uint64_t mask = (uint64_t{1} << itemBits) - 1;
    TQVXRecordID id;
    id.PageNo = static_cast<int32_t>(static_cast<uint32_t>(bits >> itemBits));
    id.PageItemNo = static_cast<uint16_t>(bits & mask);
    return id;
}

int32_t CompareDiskRecordIDs(const TQVXRecordID& a, const TQVXRecordID& b) {
    if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
    if (a.PageItemNo != b.PageItemNo) return a.PageItemNo < b.PageItemNo ? -1 : 1;
    return 0;
}

bool IsDataItemField(const TQVXFieldDef& fieldDef) {
    return IsBLOBBaseFieldType(fieldDef.BaseFieldType) ||
           IsVarStringBaseFieldType(fieldDef.BaseFieldType);
}

void BuildFixedImage(const TQVXFieldDefs& fieldDefs, const uint8_t* recordBuffer, uint8_t* image) {
    const int32_t count = fieldDefs.GetCount();
    std::memcpy(image, recordBuffer, static_cast<size_t>(NullBitmapSize(count)));
    for (int32_t i = 0; i < count; ++i) {
        const TQVXFieldDef& field = *fieldDefs.GetFieldDef(i);
        // Skipped slots keep the image's earlier bytes; data item references are filled in
        // separately.
        if (IsFieldNull(recordBuffer, i) || IsDataItemField(field)) continue;
        CheckFixedFieldSize(field, 10517);
        std::memcpy(image + field.DiskOffset, recordBuffer + field.MemoryOffset,
                    static_cast<size_t>(field.DiskDataSize));
    }
}

void LoadFixedField(const TQVXFieldDef& field, const uint8_t* image, uint8_t* recordBuffer) {
    if (IsBLOBBaseFieldType(field.BaseFieldType)) {
        WriteBLOBSlotMarker(recordBuffer, field, kBLOBMarkerStored);
        // Only the reference is copied, not the BLOB's data.
        std::memcpy(recordBuffer + field.MemoryOffset, image + field.DiskOffset, kRecordIDSize);
        return;
    }
    CheckFixedFieldSize(field, 10520);
    std::memcpy(recordBuffer + field.MemoryOffset, image + field.DiskOffset,
                static_cast<size_t>(field.DiskDataSize));
}

void LoadFixedImage(const TQVXFieldDefs& fieldDefs, const uint8_t* image, uint8_t* recordBuffer) {
    const int32_t count = fieldDefs.GetCount();
    std::memcpy(recordBuffer, image, static_cast<size_t>(NullBitmapSize(count)));
    for (int32_t i = 0; i < count; ++i) {
        // A null field's slot in the record buffer is left untouched, so its bytes mean nothing
        // while its null bit is set.
        if (IsFieldNull(image, i)) continue;
        const TQVXFieldDef& field = *fieldDefs.GetFieldDef(i);
        if (!IsVarStringBaseFieldType(field.BaseFieldType)) LoadFixedField(field, image, recordBuffer);
    }
}

}  // namespace qvx
