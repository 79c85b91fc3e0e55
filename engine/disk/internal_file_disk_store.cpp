/*
 * Turns page-relative requests into absolute positions in the database file, and passes buffers to
 * the engine's encryption with the page manager's CryptoInfo. Reads, writes and the region tests
 * add the page's file offset to the offset within the page and go straight to the database file,
 * around the page cache. The byte calls move data as it stands, so a caller on an encrypted
 * database pairs them with EncryptBuffer and DecryptBuffer.
 */
#include "engine/disk/internal_file_disk_store.h"

#include "engine/foundation/encryption.h"

namespace qvx {

void TQVXDiskInternalFileStore::EncryptBuffer(void* buffer, int32_t size) {
    // The qualifier is needed: inside this method the plain name finds the two-argument member,
    // not the free function.
    qvx::EncryptBuffer(Pages.CryptoInfo, buffer, size);
}

void TQVXDiskInternalFileStore::DecryptBuffer(void* buffer, int32_t size) {
    qvx::DecryptBuffer(Pages.CryptoInfo, buffer, size);
}

void TQVXDiskInternalFileStore::ReadPageBytes(void* buffer, int32_t pageNo, int32_t count,
                                              int32_t offset, int32_t errorCode) {
    Pages.DatabaseFile().ReadBuffer(buffer, errorCode, count, Pages.GetPageOffset(pageNo) + offset);
}

void TQVXDiskInternalFileStore::WritePageBytes(const void* buffer, int32_t pageNo, int32_t count,
                                               int32_t offset, int32_t errorCode) {
    Pages.DatabaseFile().WriteBuffer(buffer, errorCode, count, Pages.GetPageOffset(pageNo) + offset);
}

bool TQVXDiskInternalFileStore::IsPageRegionLocked(int32_t pageNo, uint16_t offset, int32_t count) {
    return Pages.DatabaseFile().IsRegionLocked(count, Pages.GetPageOffset(pageNo) + offset);
}

bool TQVXDiskInternalFileStore::IsPageRegionHeld(int32_t pageNo, uint16_t offset, int32_t count) {
    return Pages.DatabaseFile().IsRegionHeld(count, Pages.GetPageOffset(pageNo) + offset);
}

bool TQVXDiskInternalFileStore::IsPageRegionLockedElsewhere(int32_t pageNo, uint16_t offset,
                                                            int32_t count) {
    return Pages.DatabaseFile().IsRegionLockedElsewhere(count, Pages.GetPageOffset(pageNo) + offset);
}

}  // namespace qvx
