// Message templates of the disk record manager's errors.
#pragma once

namespace qvx {

// 10524, 10526, 10528, 10547: a slot or chain piece that does not fit.
inline constexpr const char* kLoadFromDiskMessage =
    "Error loading record from disk. TableName = '%s', Offset = %d, Size = %d, PageNo = %d, "
    "NextPageNo = %d";
// 10525.
inline constexpr const char* kRecordDeletedMessage =
    "Error loading record - record is deleted. TableName = '%s', PageNo = %d, PageItemNo = %d";
// 10529, 10539, 10540, 10541.
inline constexpr const char* kPageRecordCountMessage =
    "Error - invalid page record count. TableName = '%s', PageRecordCount = %d, "
    "RecordsPerPage = %d";
// 10518 (tables without strings and BLOBs), 10519.
inline constexpr const char* kLoadRecordMessage =
    "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d";
// 10542: bytes of the chain walked, the record size, the table, the first page.
inline constexpr const char* kInvalidDataSizeMessage =
    "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
    "TableName = '%s', PageNo = %d";
// 10543.
inline constexpr const char* kRemovePageMessage =
    "Error deleting record - cannot remove page. TableName = '%s', RecordID.PageNo = %d, "
    "PageNo = %d, DataSize = %d, DiskRecordBufferSize = %d";

}  // namespace qvx
