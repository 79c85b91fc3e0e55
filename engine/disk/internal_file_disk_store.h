// The internal files' store on a disk database: the disk page manager's page
// cache, free space, page byte ranges and page byte locks.
#pragma once

#include "engine/disk/disk_page_manager.h"
#include "engine/disk/internal_file_store.h"

namespace qvx {

// Lets internal files work on a disk database by forwarding each request to the one page manager
// given at construction, either directly or through its database file. The store has no state
// besides that reference, so the cache and free space reached here are the manager's own.
class TQVXDiskInternalFileStore : public TQVXInternalFileStore {
  public:
    // The page manager must outlive the store.
    explicit TQVXDiskInternalFileStore(TQVXDiskPageManager& pageManager) : Pages(pageManager) {}

    TQVXPageManager& PageCache() override { return Pages; }
    bool IsEncrypted() override { return Pages.IsEncrypted(); }
    void EncryptBuffer(void* buffer, int32_t size) override;
    void DecryptBuffer(void* buffer, int32_t size) override;
    int32_t AllocateFreePageNo() override { return Pages.AllocateFreePageNo(); }
    void ReadPageBuffer(void* buffer, int32_t pageNo, int32_t count, int32_t dataOffset) override {
        // Unlike ReadPageBytes, whose caller decrypts, this hands back plain bytes.
        Pages.ReadPageBuffer(buffer, pageNo, count, dataOffset);
    }
    void WritePageBuffer(const void* buffer, int32_t pageNo, int32_t count,
                         int32_t dataOffset) override {
        Pages.WritePageBuffer(buffer, pageNo, count, dataOffset);
    }
    void ReadPageBytes(void* buffer, int32_t pageNo, int32_t count, int32_t offset,
                       int32_t errorCode) override;
    void WritePageBytes(const void* buffer, int32_t pageNo, int32_t count, int32_t offset,
                        int32_t errorCode) override;
    bool LockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) override {
        // Offset 0 is the first byte of the page header here, whereas dataOffset 0 above is the
        // first byte after it.
        return Pages.LockPageByte(pageNo, offset, exclusive);
    }
    bool UnlockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) override {
        return Pages.UnlockPageByte(pageNo, offset, exclusive);
    }
    bool IsPageByteLocked(int32_t pageNo, uint16_t offset) override {
        return Pages.IsPageByteLocked(pageNo, offset);
    }
    bool IsPageRegionLocked(int32_t pageNo, uint16_t offset, int32_t count) override;
    // This and the next override replace the base class's fallback, which gives one answer for
    // both, because the database file tests the two kinds of lock separately.
    bool IsPageRegionHeld(int32_t pageNo, uint16_t offset, int32_t count) override;
    bool IsPageRegionLockedElsewhere(int32_t pageNo, uint16_t offset, int32_t count) override;

    // The same object as PageCache(), but with its disk type.
    TQVXDiskPageManager& PageManager() { return Pages; }

  private:
    TQVXDiskPageManager& Pages;
};

}  // namespace qvx
