// A page store in engine memory: one block of PageSize bytes per page number,
// an allocation bit per number, no page header and no change counter. Page
// objects point straight into the blocks, so a change is made in place: it is
// visible to every session at once and cannot be rolled back (RollbackPages
// refuses with 20098). The table that owns the store serialises its use.
//
// Tests and in-memory tables create one directly:
//     TQVXMemoryPageManager store;
//     TQVXPage* page = store.AddPage(sessionID);   // page->Buffer is its block
//     ... store.ReleasePage(page); store.CommitPages(sessionID);
//     ... store.Close();   // 20023 while pages are still allocated
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/foundation/bit_set.h"
#include "engine/storage/page_manager.h"

namespace qvx {

// A stored page-store field that no store could have written: raised with the
// field's read code, as a short read of it would be.
[[noreturn]] void RaiseDamagedPageStore(int32_t errorCode, const char* what, int64_t value);

class TQVXMemoryPageManager : public TQVXPageManager {
  public:
    static constexpr int32_t kDefaultGrowBy = 50;

    TQVXMemoryPageManager();
    // Frees every block (wiped first when temporary data is protected); never
    // fails. Owners call Close first to have pages left allocated reported.
    ~TQVXMemoryPageManager() override;

    // 20023 "Index pages are not released" while a page is allocated; then
    // the cache's own check (20097).
    void Close() override;

    // ---- slots of the store ----
    // Writes Capacity, HighestPageNo, GrowBy, PageSize, HeaderSize, PageCount,
    // the allocation map and the Capacity blocks.
    void SaveToStream(TStream& stream) override;
    // Reads that form into a store without allocated pages (20023 otherwise).
    // A short or inconsistent stream raises the code of the field at fault and
    // leaves the store as it was; nothing is allocated for a stored size that
    // the stream cannot hold.
    void LoadFromStream(TStream& stream) override;
    // Points the page at the block of its number.
    void InitNewPage(TQVXPage& page) override;
    // The lowest free page number; the store grows by GrowBy numbers when
    // none is free. A reused block keeps the bytes it held.
    void AllocatePage(TQVXPage& page) override;
    // 20035 for a number that is not allocated.
    void DeallocatePage(int32_t pageNo) override;
    void ReadPage(TQVXPage& page) override;
    // Copies a page that carries its own (grown) buffer back into its block
    // and points the page at the block again.
    void WritePage(TQVXPage& page) override;
    bool ChangesPagesInPlace() const override { return true; }
    void PrefetchPage(int32_t pageNo) const override;
    // Page objects point into the blocks: one for every allocated page may stay.
    int32_t SharedPageLimit() const override { return std::max(MaxCachedPages, PageCount); }
    std::string_view ClassName() const override { return "TQVXMemoryPageManager"; }

    // ---- inspection ----
    int32_t AllocatedPageCount() const { return PageCount; }
    // Page numbers the store covers that are not allocated.
    int32_t FreePageCount() const { return Capacity - PageCount; }
    bool IsPageAllocated(int32_t pageNo) const;
    int32_t GetCapacity() const { return Capacity; }
    int32_t GetHighestPageNo() const { return HighestPageNo; }
    int32_t GetGrowBy() const { return GrowBy; }
    int32_t StorageBlockCount() const { return static_cast<int32_t>(PageBuffers.size()); }
    // The block of a page number below StorageBlockCount.
    uint8_t* StorageBlock(int32_t pageNo) const;

    // Loads a page-allocation map, refusing a stored bit count that is
    // negative or larger than the stream can hold before allocating for it,
    // and a stored one-bit count that differs from the bits.
    static void LoadAllocationMap(TStream& stream, TQVXBitsArray& map);

  private:
    void CheckAllocated(int32_t pageNo, int32_t errorCode) const;
    void FreeBlocks();

    TQVXBitsArray AllocationMap;
    int32_t Capacity = 0;
    int32_t GrowBy = kDefaultGrowBy;
    int32_t HighestPageNo = 0;
    std::vector<uint8_t*> PageBuffers;
};

}  // namespace qvx
