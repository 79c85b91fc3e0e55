// What the internal files need of the disk page manager besides its page
// cache: page numbers straight from the free space, byte ranges of pages read
// and written around the cache (encrypted as one buffer each when the database
// is encrypted), and one-byte cross-process locks on bytes of pages.
//
// Offsets within a page count from the page's first byte unless a name says
// otherwise; "data offsets" (ReadPageBuffer, WritePageBuffer) count from the
// end of the 40-byte page header, so -40 addresses the header itself.
#pragma once

#include <cstdint>

#include "engine/storage/page_manager.h"

namespace qvx {

class TQVXInternalFileStore {
  public:
    virtual ~TQVXInternalFileStore() = default;

    // The page cache of the same database.
    virtual TQVXPageManager& PageCache() = 0;
    virtual bool IsEncrypted() = 0;
    // Encrypts or decrypts the bytes in place as one buffer.
    virtual void EncryptBuffer(void* buffer, int32_t size) = 0;
    virtual void DecryptBuffer(void* buffer, int32_t size) = 0;

    // A page number from the free-space maps, marked used at once (not through
    // the cache).
    virtual int32_t AllocateFreePageNo() = 0;
    // Count bytes at a data offset of the page, decrypted or encrypted as one
    // buffer when the database is encrypted.
    virtual void ReadPageBuffer(void* buffer, int32_t pageNo, int32_t count, int32_t dataOffset) = 0;
    virtual void WritePageBuffer(const void* buffer, int32_t pageNo, int32_t count,
                                 int32_t dataOffset) = 0;
    // Count bytes as they stand in the file, at an offset from the page's
    // start; failures raise errorCode.
    virtual void ReadPageBytes(void* buffer, int32_t pageNo, int32_t count, int32_t offset,
                               int32_t errorCode) = 0;
    virtual void WritePageBytes(const void* buffer, int32_t pageNo, int32_t count, int32_t offset,
                                int32_t errorCode) = 0;

    // Non-waiting lock, release and test of the byte at an offset from the
    // page's start; a test takes no lock and counts this process's own locks.
    virtual bool LockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) = 0;
    virtual bool UnlockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) = 0;
    virtual bool IsPageByteLocked(int32_t pageNo, uint16_t offset) = 0;
    // Whether any byte of [offset, offset + count) of the page is locked.
    virtual bool IsPageRegionLocked(int32_t pageNo, uint16_t offset, int32_t count) = 0;
    // The two halves of IsPageRegionLocked: a lock this store holds itself,
    // and a lock of another open file of the database. A store that cannot
    // tell them apart answers IsPageRegionLocked for both (refusing more,
    // never less).
    virtual bool IsPageRegionHeld(int32_t pageNo, uint16_t offset, int32_t count) {
        return IsPageRegionLocked(pageNo, offset, count);
    }
    virtual bool IsPageRegionLockedElsewhere(int32_t pageNo, uint16_t offset, int32_t count) {
        return IsPageRegionLocked(pageNo, offset, count);
    }
};

}  // namespace qvx
