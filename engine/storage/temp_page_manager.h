// The page store of a temporary table: page numbers below InMemoryPageLimit
// live in an inner memory page store, every later one in a temporary stream
// (page n at (n - InMemoryPageLimit) * PageSize), which moves to an unlinked
// temporary file once it passes 1 MB and is encrypted there while
// ProtectTemporaryData was on at its move. Spill page numbers are never
// reused. No page header, no change counter, no lock of its own. Pages below
// the limit change in place, so the store is never rolled back
// (RollbackPages refuses with 20098).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/bit_set.h"
#include "engine/storage/memory_page_manager.h"
#include "engine/storage/page_manager.h"

namespace qvx {

class TQVXTemporaryStream;

class TQVXTemporaryPageManager : public TQVXPageManager {
  public:
    // The in-memory limit is the engine's TemporaryPageLimit at creation.
    TQVXTemporaryPageManager();
    explicit TQVXTemporaryPageManager(int32_t inMemoryPageLimit);
    // Frees the pages and the spill stream (whose file goes with it); never fails.
    ~TQVXTemporaryPageManager() override;

    // 20036 "Index pages are not released" while a page is allocated; then
    // the cache's own check (20097).
    void Close() override;

    // ---- slots of the store ----
    // The inner store's form, the allocation map, NextPageNo,
    // InMemoryPageLimit, PageSize, HeaderSize, PageCount, the spill size
    // (int64) and that many bytes of spilled pages.
    void SaveToStream(TStream& stream) override;
    // Reads that form into a store without allocated pages (20036 otherwise).
    // A short or inconsistent stream raises the code of the field at fault and
    // leaves the store as it was.
    void LoadFromStream(TStream& stream) override;
    // A number reused before its commit: the inner block below the limit, a
    // fresh own buffer above it.
    void InitNewPage(TQVXPage& page) override;
    void AllocatePage(TQVXPage& page) override;
    // 20035 for a number that is not allocated.
    void DeallocatePage(int32_t pageNo) override;
    void ReadPage(TQVXPage& page) override;
    void WritePage(TQVXPage& page) override;
    bool ChangesPagesInPlace() const override { return true; }
    std::string_view ClassName() const override { return "TQVXTemporaryPageManager"; }

    // ---- inspection ----
    int32_t AllocatedPageCount() const { return PageCount; }
    // Page numbers used once and given back since (spill numbers included,
    // although they are never handed out again).
    int32_t FreePageCount() const { return NextPageNo - PageCount; }
    bool IsPageAllocated(int32_t pageNo) const;
    int32_t GetNextPageNo() const { return NextPageNo; }
    int32_t GetInMemoryPageLimit() const { return InMemoryPageLimit; }
    const TQVXMemoryPageManager& GetMemoryPages() const { return *MemoryPages; }
    // nullptr until the first page past the limit is allocated.
    TQVXTemporaryStream* GetSpillStream() const { return SpillStream.get(); }

  private:
    void CheckAllocated(int32_t pageNo, int32_t errorCode) const;
    int64_t SpillOffset(int32_t pageNo) const;
    // Creates the spill stream when needed and sizes it to hold every spill
    // page number below NextPageNo (or pageNo when larger).
    void ExtendSpillStream(int32_t pageNo);
    static void GiveOwnBuffer(TQVXPage& page);

    TQVXBitsArray AllocationMap;
    int32_t NextPageNo = 0;
    std::unique_ptr<TQVXTemporaryStream> SpillStream;
    int32_t InMemoryPageLimit;
    std::unique_ptr<TQVXMemoryPageManager> MemoryPages;
};

}  // namespace qvx
