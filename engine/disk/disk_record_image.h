// The stored form of one disk record and the numbers derived from its size.
//
// A disk record image is DiskRecordBufferSize bytes: the table's null bitmap,
// then every field at its disk offset. Fixed-size fields hold the same bytes
// as in the record buffer; variable-length strings and BLOBs hold a 6-byte
// data-item reference (int32 page number, uint16 item number). The slot of a
// null field is never written, so it keeps what the image buffer held.
//
// Records whose image fits twice on a page share record pages; larger ones
// take a chain of pages of their own (one record per chain).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/foundation/record_id.h"
#include "engine/foundation/schema_field_defs.h"

namespace qvx {

// How records of one size are placed on pages of one data size.
struct TQVXDiskRecordLayout {
    int32_t DiskRecordBufferSize = 0;
    int32_t PageDataSize = 0;
    // Each record on its own chain of ChainPageCount pages.
    bool LargeRecords = false;
    // 1 for large records.
    int32_t RecordsPerPage = 0;
    // ceil(RecordsPerPage / 8) on shared pages, 0 for large records.
    int32_t SlotBitmapSize = 0;
    // Pages of a large record's chain; 1 for shared pages.
    int32_t ChainPageCount = 1;
    // Bits the item number takes in an encoded record ID.
    int32_t ItemBits = 1;

    // Offset of slot i in a shared page's data area (64-bit: never wraps).
    int64_t SlotOffset(int32_t slot) const {
        return SlotBitmapSize + static_cast<int64_t>(slot) * DiskRecordBufferSize;
    }
};

// Places records of diskRecordBufferSize bytes on pages of pageDataSize data
// bytes: large records when the size is above (pageDataSize - 1) div 2, else
// as many per page as fit with their slot bitmap. 10522 "Error calculating
// records per page ..." when that leaves one record or none per page (or the
// sizes are not positive).
TQVXDiskRecordLayout CalcDiskRecordLayout(int32_t diskRecordBufferSize, int32_t pageDataSize);

// Record IDs as one ordered number: the page number above itemBits bits of
// item number. Computed in 64 bits, so every page number 0 .. 2^31 - 1 with
// any item number of the table gives a distinct non-negative value in page
// order; decoding gives back the record ID that was encoded.
int64_t EncodeDiskRecordID(const TQVXRecordID& recordID, int32_t itemBits);
TQVXRecordID DecodeDiskRecordID(int64_t value, int32_t itemBits);
// -1, 0 or 1 by page number, then item number.
int32_t CompareDiskRecordIDs(const TQVXRecordID& a, const TQVXRecordID& b);

// Builds the image's null bitmap and fixed-size fields from a record buffer;
// the slots of strings, BLOBs and null fields are left as they are. 10517
// "Error - invalid field data size ..." for a non-null fixed field whose
// memory size differs from its disk size.
void BuildFixedImage(const TQVXFieldDefs& fieldDefs, const uint8_t* recordBuffer, uint8_t* image);
// Fills a record buffer from an image: the null bitmap, the fixed-size
// fields (size test as above, code 10520) and, for each non-null BLOB, its
// reference with the marker of a stored value (0xF0F0). Strings are left to
// the caller.
void LoadFixedImage(const TQVXFieldDefs& fieldDefs, const uint8_t* image, uint8_t* recordBuffer);
// One non-null field of LoadFixedImage that is not a string: a fixed-size
// value (code 10520 on a size mismatch) or a BLOB's reference with its marker.
void LoadFixedField(const TQVXFieldDef& field, const uint8_t* image, uint8_t* recordBuffer);

// Whether a field's value lives in a data item.
bool IsDataItemField(const TQVXFieldDef& fieldDef);

}  // namespace qvx
