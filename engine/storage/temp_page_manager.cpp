/*
 * Stores temporary pages in two tiers: numbers below InMemoryPageLimit live in an inner memory
 * store, the rest in a spill stream created on first need. One allocation map, NextPageNo and
 * PageCount cover both tiers, and each operation picks its tier by comparing the page number with
 * the limit. A page must be allocated before it is read or written. Saving writes both tiers to
 * one stream, and loading checks that form in full before it replaces the current state.
 */
#include "engine/storage/temp_page_manager.h"

#include <algorithm>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/stream.h"
#include "engine/foundation/temp_stream.h"
#include "platform/os/checked_arith.h"

namespace qvx {

TQVXTemporaryPageManager::TQVXTemporaryPageManager()
    : TQVXTemporaryPageManager(TemporaryPageLimit.load()) {}

// A negative limit becomes 0, which sends every page to the spill stream.
TQVXTemporaryPageManager::TQVXTemporaryPageManager(int32_t inMemoryPageLimit)
    : InMemoryPageLimit(std::max(inMemoryPageLimit, 0)),
      MemoryPages(std::make_unique<TQVXMemoryPageManager>()) {
    PageSize = kTemporaryPageSize;
    PageDataSize = kTemporaryPageSize;
    HeaderSize = 0;
    PageCount = 0;
}

TQVXTemporaryPageManager::~TQVXTemporaryPageManager() = default;

void TQVXTemporaryPageManager::Close() {
    // Closing demands that each page was given back first; the destructor makes no such check.
    if (PageCount > 0) throw EQVXException(20036, "Index pages are not released");
    TQVXPageManager::Close();
}

bool TQVXTemporaryPageManager::IsPageAllocated(int32_t pageNo) const {
    return pageNo >= 0 && pageNo < AllocationMap.BitCount() && AllocationMap.GetBit(pageNo);
}

void TQVXTemporaryPageManager::CheckAllocated(int32_t pageNo, int32_t errorCode) const {
    if (!IsPageAllocated(pageNo)) throw EQVXException(errorCode, "Not released page is allocated");
}

// Spill space starts at the limit: with a limit of 100, page 103 lies at 3 * PageSize. Widening to
// 64 bits first keeps large page numbers from overflowing.
int64_t TQVXTemporaryPageManager::SpillOffset(int32_t pageNo) const {
    return (int64_t{pageNo} - InMemoryPageLimit) * PageSize;
}

// Makes the stream long enough for this page and for every number handed out so far, and never
// shrinks it. With a limit of 10, page 12 and NextPageNo 12, it must hold 13 - 10 = 3 pages.
void TQVXTemporaryPageManager::ExtendSpillStream(int32_t pageNo) {
    if (!SpillStream) SpillStream = std::make_unique<TQVXTemporaryStream>();
    const int64_t needed = SpillOffset(std::max(CheckedAdd(pageNo, 1), NextPageNo));
    // Setting the size, not just writing past the end, is what moves a large
    // spill stream out of memory into its temporary file.
    if (SpillStream->Size() < needed) SpillStream->SetSize(needed);
}

// Keeps a buffer the page already owns; otherwise it allocates one, since spill pages cannot
// borrow a block from the inner store.
void TQVXTemporaryPageManager::GiveOwnBuffer(TQVXPage& page) {
    if (page.Buffer && page.OwnsBuffer) return;
    page.Buffer = nullptr;  // a block of the inner store is not ours to free
    page.OwnsBuffer = true;
    page.AllocateBuffer();
}

// ---------------------------------------------------------------- slots

void TQVXTemporaryPageManager::InitNewPage(TQVXPage& page) {
    if (page.PageNo < InMemoryPageLimit) {
        MemoryPages->InitNewPage(page);
    } else {
        GiveOwnBuffer(page);
    }
}

void TQVXTemporaryPageManager::AllocatePage(TQVXPage& page) {
    // The inner store chooses the number, which may be one that was given back earlier.
    if (NextPageNo < InMemoryPageLimit) {
        MemoryPages->AllocatePage(page);
        const int32_t n = page.PageNo;
        try {
            if (n >= NextPageNo) AllocationMap.SetBitCount(CheckedAdd(n, 1));
            AllocationMap.SetBit(n, true);
        } catch (...) {
            // If the map cannot record the page, it goes back to the inner store and the caller's
            // page is detached from its block, so both tiers still agree.
            MemoryPages->DeallocatePage(n);
            page.Buffer = nullptr;
            page.OwnsBuffer = true;
            page.PageNo = -1;
            throw;
        }
        // With NextPageNo 5, a reused page 2 leaves it at 5, while a new page 5 raises it to 6.
        if (n >= NextPageNo) NextPageNo = n + 1;
        PageCount += 1;
        return;
    }
    // Past the limit every page gets a new number, also when lower numbers
    // were given back: spill numbers and their stream space are never reused.
    const int32_t n = NextPageNo;
    const int32_t next = CheckedAdd(n, 1);
    // The steps that can fail come before the counters move, so after a throw the same number is
    // tried again by the next call.
    ExtendSpillStream(n);
    GiveOwnBuffer(page);
    AllocationMap.SetBitCount(next);
    AllocationMap.SetBit(n, true);
    NextPageNo = next;
    PageCount += 1;
    page.PageNo = n;
}

// Clearing the bit makes a second release of the same page raise an error. For a spill page that
// bit and the count are all that changes; the stream keeps its size.
void TQVXTemporaryPageManager::DeallocatePage(int32_t pageNo) {
    if (!IsPageAllocated(pageNo)) {
        throw EQVXException::CreateFmt(20035, "Page is not allocated, pageNo = %d", pageNo);
    }
    if (pageNo < InMemoryPageLimit) MemoryPages->DeallocatePage(pageNo);
    AllocationMap.SetBit(pageNo, false);
    PageCount -= 1;
}

void TQVXTemporaryPageManager::ReadPage(TQVXPage& page) {
    CheckAllocated(page.PageNo, 10396);
    if (page.PageNo < InMemoryPageLimit) {
        MemoryPages->ReadPage(page);
        return;
    }
    // A buffer the page does not own is replaced without being freed, and reading into it would
    // overwrite someone else's block.
    if (!page.Buffer || !page.OwnsBuffer) {
        page.Buffer = MemoryManager().AllocMemAs<uint8_t>(PageSize);
        page.OwnsBuffer = true;
    }
    // Extended before reading, so that a page allocated but never written can still be read at
    // full length.
    ExtendSpillStream(page.PageNo);
    SpillStream->SetPosition(SpillOffset(page.PageNo));
    SpillStream->ReadBuffer(page.Buffer, PageSize);
}

void TQVXTemporaryPageManager::WritePage(TQVXPage& page) {
    CheckAllocated(page.PageNo, 10397);
    if (page.PageNo < InMemoryPageLimit) {
        MemoryPages->WritePage(page);
        return;
    }
    if (!page.Buffer) throw EQVXException(20038, "Invalid page buffer. Buffer is Nil");
    ExtendSpillStream(page.PageNo);
    SpillStream->SetPosition(SpillOffset(page.PageNo));
    SpillStream->WriteBuffer(page.Buffer, PageSize);
}

// ---------------------------------------------------------------- stream form

void TQVXTemporaryPageManager::SaveToStream(TStream& stream) {
    MemoryPages->SaveToStream(stream);
    AllocationMap.SaveToStream(stream);
    WriteFieldToStream<int32_t>(stream, NextPageNo, 11196);
    WriteFieldToStream<int32_t>(stream, InMemoryPageLimit, 11197);
    WriteFieldToStream<uint16_t>(stream, PageSize, 11198);
    WriteFieldToStream<uint16_t>(stream, HeaderSize, 11199);
    WriteFieldToStream<int32_t>(stream, PageCount, 11200);
    const int64_t spillSize = SpillStream ? SpillStream->Size() : 0;
    WriteFieldToStream<int64_t>(stream, spillSize, 11201);
    if (spillSize <= 0) return;
    const int64_t start = stream.Position();
    SpillStream->SaveToStream(stream);  // keeps both positions
    // As the copy leaves the target's position unchanged, it is moved past the spill data by hand;
    // otherwise the next write would overwrite it.
    SetStreamPosition(stream, 11201, start + spillSize);
}

void TQVXTemporaryPageManager::LoadFromStream(TStream& stream) {
    // Loading replaces all pages, so it is refused while any is still allocated.
    if (PageCount > 0) throw EQVXException(20036, "Index pages are not released");
    // Everything is read into locals and checked first, so a damaged stream raises an error with
    // the current pages and counters untouched.
    auto inner = std::make_unique<TQVXMemoryPageManager>();
    inner->LoadFromStream(stream);
    TQVXBitsArray map;
    TQVXMemoryPageManager::LoadAllocationMap(stream, map);
    const auto next = ReadFieldFromStream<int32_t>(stream, 11202);
    const auto limit = ReadFieldFromStream<int32_t>(stream, 11203);
    const auto pageSize = ReadFieldFromStream<uint16_t>(stream, 11204);
    const auto headerSize = ReadFieldFromStream<uint16_t>(stream, 11205);
    const auto pageCount = ReadFieldFromStream<int32_t>(stream, 11206);
    const auto spillSize = ReadFieldFromStream<int64_t>(stream, 11207);

    // The map holds one bit for each number handed out, released ones included, so its length must
    // equal the next number.
    if (next != map.BitCount()) RaiseDamagedPageStore(11202, "next page number", next);
    if (limit < 0) RaiseDamagedPageStore(11203, "in-memory page limit", limit);
    // Page and header size must match this manager's own, whereas the in-memory limit is taken
    // over from the stream.
    if (pageSize != PageSize) RaiseDamagedPageStore(11204, "page size", pageSize);
    if (headerSize != HeaderSize) RaiseDamagedPageStore(11205, "header size", headerSize);
    if (pageCount != map.OneBitCount()) RaiseDamagedPageStore(11206, "page count", pageCount);
    // The numbers below the limit are the inner store's, bit for bit.
    const int32_t innerEnd = std::min(limit, next);
    int32_t innerPages = 0;
    for (int32_t n = 0; n < innerEnd; ++n) {
        if (map.GetBit(n) != inner->IsPageAllocated(n)) {
            RaiseDamagedPageStore(11206, "allocation of page", n);
        }
        if (map.GetBit(n)) ++innerPages;
    }
    // The loop compares only numbers below innerEnd; this catches an inner page at a higher
    // number, which the map would not know about.
    if (inner->AllocatedPageCount() != innerPages) {
        RaiseDamagedPageStore(11206, "inner page count", inner->AllocatedPageCount());
    }
    // With limit 10 and next 14 the spill may hold up to 4 pages; with next 4 it must be empty. A
    // shorter spill is accepted and padded below.
    const int64_t spillCapacity = std::max<int64_t>(int64_t{next} - limit, 0) * PageSize;
    if (spillSize < 0 || spillSize > spillCapacity) {
        RaiseDamagedPageStore(11207, "spill size", spillSize);
    }
    // Checked before SetSize, so a damaged size cannot reserve space for data the stream does not
    // have.
    CheckStreamHolds(stream, spillSize, 11207);

    std::unique_ptr<TQVXTemporaryStream> spill;
    if (spillCapacity > 0) {
        spill = std::make_unique<TQVXTemporaryStream>();
        if (spillSize > 0) {
            const int64_t start = stream.Position();
            spill->SetSize(spillSize);  // a large spill goes straight to its file
            spill->LoadFromStreamRange(stream, start, spillSize);
            SetStreamPosition(stream, 11207, start + spillSize);
        }
        // Pages allocated but never written read back as blank space.
        if (spill->Size() < spillCapacity) spill->SetSize(spillCapacity);
    }

    // From here the new state is put in place; cached pages belong to the old contents and must go
    // first.
    ClearCache();
    // Shrinking to 0 first keeps old bits from surviving, because the loop below sets bits but
    // never clears one.
    AllocationMap.SetBitCount(0);
    AllocationMap.SetBitCount(next);
    for (int32_t n = 0; n < next; ++n) {
        if (map.GetBit(n)) AllocationMap.SetBit(n, true);
    }
    MemoryPages = std::move(inner);
    SpillStream = std::move(spill);
    NextPageNo = next;
    InMemoryPageLimit = limit;
    PageCount = pageCount;
}

}  // namespace qvx
