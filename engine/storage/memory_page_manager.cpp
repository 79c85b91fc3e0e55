#include "engine/storage/memory_page_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/stream.h"
#include "platform/os/checked_arith.h"
#include "platform/os/secret.h"

namespace qvx {

namespace {

// No store this engine writes grows by more; a larger stored step would make
// the next allocation take storage out of all proportion to the stream.
constexpr int32_t kMaxGrowBy = 1024;

uint8_t* NewBlock(int32_t size) {
    return MemoryManager().AllocMemAs<uint8_t>(size);
}

void FreeBlock(uint8_t*& block, int32_t size) {
    if (!block) return;
    if (ProtectTemporaryData.load()) SecureZero(block, static_cast<size_t>(size));
    MemoryManager().FreeAndNillMem(block);
}

}  // namespace

void RaiseDamagedPageStore(int32_t errorCode, const char* what, int64_t value) {
    throw EQVXException::CreateFmt(errorCode, "Invalid %s in page store stream = %d", what, value);
}

TQVXMemoryPageManager::TQVXMemoryPageManager() {
    PageSize = kMemoryPageSize;
    PageDataSize = kMemoryPageSize;
    HeaderSize = 0;
    PageCount = 0;
}

TQVXMemoryPageManager::~TQVXMemoryPageManager() {
    try {
        FreeBlocks();
    } catch (...) {
        // A damaged block cannot be reported from a destructor.
    }
}

void TQVXMemoryPageManager::FreeBlocks() {
    for (uint8_t*& block : PageBuffers) FreeBlock(block, PageSize);
    PageBuffers.clear();
}

void TQVXMemoryPageManager::Close() {
    if (PageCount > 0) throw EQVXException(20023, "Index pages are not released");
    TQVXPageManager::Close();
}

bool TQVXMemoryPageManager::IsPageAllocated(int32_t pageNo) const {
    return pageNo >= 0 && pageNo < AllocationMap.BitCount() && AllocationMap.GetBit(pageNo);
}

uint8_t* TQVXMemoryPageManager::StorageBlock(int32_t pageNo) const {
    if (pageNo < 0 || pageNo >= StorageBlockCount()) {
        throw EQVXException(20064, "Invalid page number");
    }
    return PageBuffers[static_cast<size_t>(pageNo)];
}

void TQVXMemoryPageManager::CheckAllocated(int32_t pageNo, int32_t errorCode) const {
    // A number the store has no block for is as unallocated as a clear bit.
    if (!IsPageAllocated(pageNo) || pageNo >= StorageBlockCount()) {
        throw EQVXException(errorCode, "Not released page is allocated");
    }
}

// ---------------------------------------------------------------- slots

void TQVXMemoryPageManager::InitNewPage(TQVXPage& page) {
    uint8_t* block = StorageBlock(page.PageNo);
    if (page.OwnsBuffer) page.FreeBuffer();
    page.OwnsBuffer = false;
    page.Buffer = block;
}

void TQVXMemoryPageManager::AllocatePage(TQVXPage& page) {
    int32_t n = 0;
    int32_t newCapacity = Capacity;
    // Every allocated number lies in 0 .. HighestPageNo; while all of them
    // are allocated the lowest free one is the next, and the map need not be
    // searched bit by bit.
    const bool noGaps = Capacity != 0 && PageCount == int64_t{HighestPageNo} + 1;
    if (noGaps || !AllocationMap.FindBit(false, n)) {
        n = Capacity != 0 ? CheckedAdd(HighestPageNo, 1) : 0;
        if (n >= Capacity) newCapacity = CheckedAdd(Capacity, GrowBy);
    }
    if (n < Capacity && AllocationMap.GetBit(n)) {
        throw EQVXException(20037, "Not released page is allocated");
    }
    // Storage first, so that a failed growth leaves the store as it was.
    const size_t length = PageBuffers.size();
    if (static_cast<size_t>(n) >= length) {
        const size_t target =
            std::max(static_cast<size_t>(n) + 1, length + static_cast<size_t>(GrowBy));
        try {
            while (PageBuffers.size() < target) PageBuffers.push_back(NewBlock(PageSize));
        } catch (...) {
            while (PageBuffers.size() > length) {
                FreeBlock(PageBuffers.back(), PageSize);
                PageBuffers.pop_back();
            }
            throw;
        }
    }
    if (newCapacity != Capacity) {
        AllocationMap.SetBitCount(newCapacity);
        Capacity = newCapacity;
    }
    AllocationMap.SetBit(n, true);
    PageCount += 1;
    HighestPageNo = std::max(HighestPageNo, n);
    page.PageNo = n;
    InitNewPage(page);
}

void TQVXMemoryPageManager::DeallocatePage(int32_t pageNo) {
    if (!IsPageAllocated(pageNo)) {
        // Giving a number back twice would let two owners share its block.
        throw EQVXException::CreateFmt(20035, "Page is not allocated, pageNo = %d", pageNo);
    }
    AllocationMap.SetBit(pageNo, false);
    PageCount -= 1;
}

void TQVXMemoryPageManager::ReadPage(TQVXPage& page) {
    CheckAllocated(page.PageNo, 10392);
    InitNewPage(page);
}

void TQVXMemoryPageManager::WritePage(TQVXPage& page) {
    CheckAllocated(page.PageNo, 10393);
    if (!page.OwnsBuffer || !page.Buffer) return;
    uint8_t* block = StorageBlock(page.PageNo);
    std::memcpy(block, page.Buffer, static_cast<size_t>(PageSize));
    InitNewPage(page);
}

void TQVXMemoryPageManager::PrefetchPage(int32_t pageNo) const {
    if (pageNo < 0 || pageNo >= StorageBlockCount()) return;
    const uint8_t* block = PageBuffers[static_cast<size_t>(pageNo)];
    // The start of the page (a B-tree node's header) and the places the first
    // probes of a binary search over its entries read. Fetching the whole
    // page for an insert that moves entries measured slower: the processor's
    // own prefetcher follows the move.
    __builtin_prefetch(block);
    __builtin_prefetch(block + PageSize / 4);
    __builtin_prefetch(block + PageSize * 3 / 8);
    __builtin_prefetch(block + PageSize / 2);
}

// ---------------------------------------------------------------- stream form

void TQVXMemoryPageManager::SaveToStream(TStream& stream) {
    WriteFieldToStream<int32_t>(stream, Capacity, 10362);
    WriteFieldToStream<int32_t>(stream, HighestPageNo, 10363);
    WriteFieldToStream<int32_t>(stream, GrowBy, 10364);
    WriteFieldToStream<uint16_t>(stream, PageSize, 10365);
    WriteFieldToStream<uint16_t>(stream, HeaderSize, 10366);
    WriteFieldToStream<int32_t>(stream, PageCount, 10367);
    AllocationMap.SaveToStream(stream);
    for (int32_t i = 0; i < Capacity; ++i) {
        if (i < StorageBlockCount()) {
            WriteToStream(PageBuffers[static_cast<size_t>(i)], PageSize, stream, 10368);
        } else {
            // Unreachable while the storage grows with the map; the form
            // still carries Capacity blocks.
            const std::vector<uint8_t> zeros(PageSize, 0);
            WriteToStream(zeros.data(), PageSize, stream, 10368);
        }
    }
}

void TQVXMemoryPageManager::LoadAllocationMap(TStream& stream, TQVXBitsArray& map) {
    const int64_t start = stream.Position();
    const auto bitCount = ReadFieldFromStream<int32_t>(stream, 10401);
    if (bitCount < 0) RaiseDamagedPageStore(10401, "allocation map size", bitCount);
    CheckStreamHolds(stream, 4 + (int64_t{bitCount} + 7) / 8, 10402);
    SetStreamPosition(stream, 10401, start);
    map.LoadFromStream(stream);
    if (map.OneBitCount() != map.CountSetBits()) {
        RaiseDamagedPageStore(10426, "allocation map bit count", map.OneBitCount());
    }
}

void TQVXMemoryPageManager::LoadFromStream(TStream& stream) {
    if (PageCount > 0) throw EQVXException(20023, "Index pages are not released");
    const auto capacity = ReadFieldFromStream<int32_t>(stream, 10369);
    const auto highest = ReadFieldFromStream<int32_t>(stream, 10370);
    const auto growBy = ReadFieldFromStream<int32_t>(stream, 10371);
    const auto pageSize = ReadFieldFromStream<uint16_t>(stream, 10372);
    const auto headerSize = ReadFieldFromStream<uint16_t>(stream, 10373);
    const auto pageCount = ReadFieldFromStream<int32_t>(stream, 10374);
    if (capacity < 0) RaiseDamagedPageStore(10369, "capacity", capacity);
    if (highest < 0 || highest >= std::max(capacity, 1)) {
        RaiseDamagedPageStore(10370, "highest page number", highest);
    }
    if (growBy < 1 || growBy > kMaxGrowBy) RaiseDamagedPageStore(10371, "growth step", growBy);
    if (pageSize != PageSize) RaiseDamagedPageStore(10372, "page size", pageSize);
    if (headerSize != HeaderSize) RaiseDamagedPageStore(10373, "header size", headerSize);
    if (pageCount < 0 || pageCount > capacity) {
        RaiseDamagedPageStore(10374, "page count", pageCount);
    }

    TQVXBitsArray map;
    LoadAllocationMap(stream, map);
    if (map.BitCount() != capacity) {
        RaiseDamagedPageStore(10401, "allocation map size", map.BitCount());
    }
    if (map.OneBitCount() != pageCount) RaiseDamagedPageStore(10374, "page count", pageCount);
    for (int32_t i = highest + 1; i < capacity; ++i) {
        if (map.GetBit(i)) RaiseDamagedPageStore(10370, "highest page number", highest);
    }

    CheckStreamHolds(stream, int64_t{capacity} * PageSize, 10375);
    std::vector<uint8_t*> blocks;
    try {
        blocks.reserve(static_cast<size_t>(capacity));
        for (int32_t i = 0; i < capacity; ++i) {
            blocks.push_back(NewBlock(PageSize));
            ReadFromStream(blocks.back(), PageSize, stream, 10375);
        }
    } catch (...) {
        for (uint8_t*& block : blocks) FreeBlock(block, PageSize);
        throw;
    }

    // No page is allocated, so no page object may still point into the old
    // blocks: drop the cached ones before the blocks go.
    ClearCache();
    FreeBlocks();
    PageBuffers = std::move(blocks);
    AllocationMap.SetBitCount(0);
    AllocationMap.SetBitCount(capacity);
    for (int32_t i = 0; i <= highest && i < capacity; ++i) {
        if (map.GetBit(i)) AllocationMap.SetBit(i, true);
    }
    Capacity = capacity;
    HighestPageNo = highest;
    GrowBy = growBy;
    PageCount = pageCount;
}

}  // namespace qvx
