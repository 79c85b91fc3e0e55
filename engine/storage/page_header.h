// The 40-byte header at the start of every stored page other than a B-tree
// node page, the page types and the owner codes kept in it.
#pragma once

#include <cstdint>

namespace qvx {

constexpr int32_t kPageHeaderSize = 40;

// Byte offsets inside the header (little-endian fields).
constexpr int kPageSignatureOffset = 0;      // 4 bytes "QVKP"
constexpr int kPageReserved4Offset = 4;      // uint32, written 0
constexpr int kPageTypeOffset = 8;           // uint16
constexpr int kPageNextPageOffset = 10;      // int32, -1 = none
constexpr int kPageReserved14Offset = 14;    // int32
constexpr int kPageReserved18Offset = 18;    // 4 bytes
constexpr int kPageOwnerOffset = 22;         // int32
constexpr int kPageReservedLinkOffset = 26;  // int32
constexpr int kPageReserved30Offset = 30;    // uint16
// Bytes 32-39 are reserved and left as they are.

inline constexpr char kPageSignature[4] = {'Q', 'V', 'K', 'P'};

enum TQVXPageType : uint16_t {
    ptUninitialized = 0,
    ptNewPage = 1,
    ptExtentMapUsed = 2,
    ptExtentMapFull = 3,
    ptPFS = 4,
    ptSystemDirectory = 5,
    ptActiveSessions = 6,
    ptTableList = 7,
    ptTablePFSMapFile = 8,
    ptTableLocksFile = 9,
    ptSharedDataItems = 10,
    ptLargeDataItem = 11,
    ptRecordPage = 12,
    ptTablePFS = 13,
    ptTableMetadataFile = 14,
    ptTableStateFile = 15,
};

// Owner codes; a positive owner is the TableID of the owning table.
constexpr int32_t kPageOwnerNone = -1;
constexpr int32_t kPageOwnerSystemDirectory = -2;
constexpr int32_t kPageOwnerActiveSessions = -3;
constexpr int32_t kPageOwnerTableList = -4;
constexpr int32_t kPageOwnerFreeSpaceMaps = -5;

// Writes the fresh header: signature, type 0, next page -1, owner -1, reserved
// link -1, other reserved fields 0. Bytes 32-39 are not touched.
void InitPageHeader(uint8_t* buffer);

// True when the buffer starts with the page signature.
bool HasPageSignature(const uint8_t* buffer);

uint16_t GetPageType(const uint8_t* buffer);
void SetPageType(uint8_t* buffer, uint16_t type);
int32_t GetNextPageNo(const uint8_t* buffer);
void SetNextPageNo(uint8_t* buffer, int32_t pageNo);
int32_t GetPageOwner(const uint8_t* buffer);
void SetPageOwner(uint8_t* buffer, int32_t owner);

}  // namespace qvx
