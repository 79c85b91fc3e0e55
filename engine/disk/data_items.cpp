#include "engine/disk/data_items.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "engine/foundation/compression.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

constexpr const char* kInvalidPageType =
    "Error - invalid page type = %d, table name = '%s', pageNo = %d";
constexpr const char* kInvalidDataSize =
    "Error reading row data - invalid DataSize. DataSize = %d, CompressedSize = %d, "
    "TableName = '%s', PageNo = %d";

// A pinned page released when it leaves scope; Release() reports a failure.
struct PageReleaser {
    TQVXPageManager* Manager;
    void operator()(TQVXPage* page) const {
        try {
            Manager->ReleasePage(page);
        } catch (...) {
            // Only reached while another failure passes; that one is reported.
        }
    }
};
using PinnedPage = std::unique_ptr<TQVXPage, PageReleaser>;

PinnedPage Pin(TQVXPageManager& manager, TQVXPage* page) {
    return PinnedPage(page, PageReleaser{&manager});
}

void Release(TQVXPageManager& manager, PinnedPage& page) {
    manager.ReleasePage(page.release());
}

// A codec's output buffer, freed on the way out.
struct CodecBuffer {
    void* Data = nullptr;
    int32_t Size = 0;
    CodecBuffer() = default;
    CodecBuffer(const CodecBuffer&) = delete;
    CodecBuffer& operator=(const CodecBuffer&) = delete;
    ~CodecBuffer() {
        if (Data) FreeCodecBuffer(Data);
    }
};

// The strings this thread decompressed last, each with the stored bytes it
// was read from and their codec. A string written with the same algorithm
// and mode whose bytes are one of these texts (a row copied into another
// table, or into its own table's new form by a restructure) takes those
// stored bytes, which decompress to it, instead of being compressed again.
// An entry is found by the text's bytes, so it serves whatever table or file
// it was read from; longer texts are not kept.
class TRecentStrings {
  public:
    struct Entry {
        bool Valid = false;
        uint8_t Algorithm = 0;
        uint8_t Mode = 0;
        std::vector<uint8_t> Plain;
        std::vector<uint8_t> Stored;
    };
    static constexpr int64_t kMaxKeptBytes = 4096;

    // The entry the next load reads its stored bytes into (no longer valid).
    Entry& Take() {
        Entry& entry = Entries[Next];
        entry.Valid = false;
        return entry;
    }
    // The load into the entry Take gave decompressed its stored bytes to
    // plain: kept when both are short enough, else the entry gives back
    // their room.
    void Keep(Entry& entry, uint8_t algorithm, uint8_t mode, const uint8_t* plain, int64_t size) {
        if (size > kMaxKeptBytes || static_cast<int64_t>(entry.Stored.size()) > kMaxKeptBytes) {
            std::vector<uint8_t>().swap(entry.Stored);
            std::vector<uint8_t>().swap(entry.Plain);
            return;
        }
        entry.Plain.assign(plain, plain + size);
        entry.Algorithm = algorithm;
        entry.Mode = mode;
        entry.Valid = true;
        Next = (Next + 1) % Entries.size();
    }
    // The stored bytes of the latest kept text equal to plain, read with the
    // same algorithm and mode; nullptr for none.
    const std::vector<uint8_t>* StoredFor(uint8_t algorithm, uint8_t mode, const uint8_t* plain,
                                          int64_t size) const {
        for (size_t back = 1; back <= Entries.size(); ++back) {
            const Entry& entry = Entries[(Next + Entries.size() - back) % Entries.size()];
            if (entry.Valid && entry.Algorithm == algorithm && entry.Mode == mode &&
                static_cast<int64_t>(entry.Plain.size()) == size &&
                std::memcmp(entry.Plain.data(), plain, static_cast<size_t>(size)) == 0)
                return &entry.Stored;
        }
        return nullptr;
    }

  private:
    std::array<Entry, 8> Entries;
    size_t Next = 0;
};

TRecentStrings& RecentStrings() {
    thread_local TRecentStrings strings;
    return strings;
}

int32_t TerminatorSize(const TQVXFieldDef& field) {
    return field.BaseFieldType == bftWideString ? 2 : 1;
}

EQVXException CodecError(const char* what, std::string_view table, const TQVXFieldDef& field,
                         int64_t size, int64_t storedSize) {
    return EQVXException::CreateFmt(
        kStringCodecError,
        "Error - cannot %s string value. TableName = '%s', FieldName = '%s', Size = %d, "
        "StoredSize = %d",
        what, table, field.Name, size, storedSize);
}

}  // namespace

TQVXDataItems::TQVXDataItems(TQVXTablePageMapsManager& pageMaps, std::string tableName)
    : Maps(pageMaps),
      Pages(pageMaps.PageManager()),
      Table(std::move(tableName)),
      DataSize(pageMaps.PageManager().PageDataSize) {}

int64_t TQVXDataItems::MaxChainPages() {
    return std::max<int64_t>(Pages.GetPageCount(), 1);
}

TQVXPage* TQVXDataItems::PinItemPage(int32_t sessionID, int32_t pageNo, int32_t repairErrorCode,
                                     bool mayRefuse) {
    if (RepairMode && (pageNo < 0 || pageNo >= Pages.GetPageCount()))
        throw EQVXException::CreateFmt(repairErrorCode, "Invalid PageNo = %d", pageNo);
    if (mayRefuse) return Pages.GetPageOrRefuse(sessionID, pageNo, Maps.FreshnessTest());
    return Pages.GetPage(sessionID, pageNo, Maps.FreshnessTest());
}

// ---- writing ----

TQVXDataItemRef TQVXDataItems::WriteDataItem(int32_t sessionID, const TQVXDataItemHeader& header,
                                             bool isString, const void* storedBytes) {
    Positions.Forget();
    if (header.StoredSize < 0 || header.StoredSize > std::numeric_limits<int64_t>::max() - DataSize)
        throw ERangeError();
    const uint8_t kind = isString ? kPageKindStringItems : kPageKindBLOBItems;
    if (kDataItemHeaderSize + header.StoredSize < LargeItemLength())
        return WriteSmallItem(sessionID, header, kind, storedBytes);
    return WriteChain(sessionID, header, kind, storedBytes);
}

namespace {

// The checked item map of a shared page, read where it lies: its count, the
// bytes its items take and the lowest item number it does not use (one of
// 0 .. count). The checks and errors are ReadItemsMap's.
struct StoredItemsMap {
    int32_t Count = 0;
    int32_t Used = 0;
    uint16_t LowestFreeItemNo = 0;
};

StoredItemsMap InspectItemsMap(const uint8_t* data, int32_t pageDataSize, int32_t pageNo,
                               std::string_view table, std::vector<uint64_t>& seen) {
    StoredItemsMap info;
    info.Count = le::GetU16(data + pageDataSize - 2);
    if (info.Count == 0)
        throw EQVXException::CreateFmt(10535, "Invalid item count - ItemCount = %d", info.Count);
    const int32_t mapOffset = pageDataSize - ItemsMapSize(info.Count);
    if (mapOffset < 0)
        throw DamagedItemPageError(table, pageNo, info.Count, ItemsMapSize(info.Count));
    // One bit per number 0 .. count: some number in it is free.
    seen.assign(static_cast<size_t>(info.Count) / 64 + 1, 0);
    int64_t used = 0;
    for (const uint8_t* at = data + mapOffset; at < data + pageDataSize - 2; at += 4) {
        const uint16_t itemNo = le::GetU16(at);
        if (itemNo <= info.Count) seen[itemNo / 64] |= uint64_t{1} << (itemNo % 64);
        used += le::GetU16(at + 2);
    }
    if (used > mapOffset)
        throw DamagedItemPageError(table, pageNo, info.Count, used + ItemsMapSize(info.Count));
    info.Used = static_cast<int32_t>(used);
    size_t word = 0;
    while (seen[word] == ~uint64_t{0}) ++word;
    info.LowestFreeItemNo = static_cast<uint16_t>(word * 64 + std::countr_one(seen[word]));
    return info;
}

}  // namespace

TQVXDataItemRef TQVXDataItems::WriteSmallItem(int32_t sessionID, const TQVXDataItemHeader& header,
                                              uint8_t kind, const void* storedBytes) {
    const auto length = static_cast<int32_t>(kDataItemHeaderSize + header.StoredSize);
    uint16_t room = 0;
    PinnedPage page =
        Pin(Pages, Maps.FindPageWithRoom(sessionID, kind, static_cast<uint16_t>(length + 4), room));
    uint8_t* data = page->GetData();
    const int32_t pageNo = page->PageNo;
    StoredItemsMap map;
    bool knownMap = false;
    if (room == kPageValueUnused) {
        SetNextPageNo(page->GetBuffer(), -1);
        SetPageType(page->GetBuffer(), ptSharedDataItems);
        SetPageOwner(page->GetBuffer(), Maps.TableID());
    } else {
        // The page map promised a page of this table's items with room; the
        // page itself must be one and have it.
        if (GetPageType(page->GetBuffer()) != ptSharedDataItems ||
            GetPageOwner(page->GetBuffer()) != Maps.TableID())
            throw DamagedItemPageError(Table, pageNo, 0, DataSize);
        const std::vector<uint8_t>& known = LastWritten.MapBytes;
        const auto knownSize = static_cast<int32_t>(known.size());
        if (LastWritten.PageNo == pageNo && knownSize >= ItemsMapSize(1) &&
            knownSize <= DataSize &&
            std::memcmp(data + DataSize - knownSize, known.data(), known.size()) == 0) {
            map.Count = (knownSize - 2) / 4;
            map.Used = LastWritten.Used;
            map.LowestFreeItemNo = static_cast<uint16_t>(map.Count);
            knownMap = true;
        } else {
            map = InspectItemsMap(data, DataSize, pageNo, Table, SeenItemNos);
        }
        const int32_t freeBytes = DataSize - ItemsMapSize(map.Count) - map.Used;
        if (freeBytes < length + 4)
            throw DamagedItemPageError(Table, pageNo, map.Count, DataSize - freeBytes);
    }
    // The item goes after the others; the map, one entry longer, starts 4
    // bytes lower and ends in the new entry, then the count.
    uint8_t* at = data + map.Used;
    WriteDataItemHeader(at, header);
    if (header.StoredSize > 0)
        std::memcpy(at + kDataItemHeaderSize, storedBytes, static_cast<size_t>(header.StoredSize));
    const int32_t count = map.Count + 1;
    uint8_t* mapAt = data + DataSize - ItemsMapSize(count);
    std::memmove(mapAt, mapAt + 4, static_cast<size_t>(4 * map.Count));
    le::PutU16(mapAt + 4 * map.Count, map.LowestFreeItemNo);
    le::PutU16(mapAt + 4 * map.Count + 2, static_cast<uint16_t>(length));
    le::PutU16(data + DataSize - 2, static_cast<uint16_t>(count));
    const int32_t freeBytes = DataSize - ItemsMapSize(count) - map.Used - length;
    // Numbers 0 .. count - 2 and now count - 1: still exactly 0 .. count - 1.
    if (map.LowestFreeItemNo == map.Count) {
        LastWritten.PageNo = pageNo;
        LastWritten.Used = map.Used + length;
        std::vector<uint8_t>& bytes = LastWritten.MapBytes;
        if (knownMap) {
            // The stored map kept its entries and gained the new one before
            // the count: the copy follows without copying it whole again.
            bytes.resize(bytes.size() - 2);
            bytes.insert(bytes.end(), mapAt + 4 * map.Count, data + DataSize);
        } else {
            bytes.assign(mapAt, data + DataSize);
        }
    } else {
        LastWritten.PageNo = -1;
    }
    page->SetDirty(true);
    Maps.ReleaseWrittenPage(sessionID, kind, page.release());
    Maps.SetPageValue(sessionID, pageNo, true, static_cast<uint16_t>(freeBytes));
    return {pageNo, map.LowestFreeItemNo};
}

TQVXDataItemRef TQVXDataItems::WriteChain(int32_t sessionID, const TQVXDataItemHeader& header,
                                          uint8_t kind, const void* storedBytes) {
    const auto* source = static_cast<const uint8_t*>(storedBytes);
    PinnedPage page = Pin(Pages, Maps.AddTablePage(sessionID, kind));
    const TQVXDataItemRef ref{page->PageNo, 0};
    int64_t rest = header.StoredSize;
    int32_t skip = kDataItemHeaderSize;
    while (page) {
        uint8_t* data = page->GetData();
        if (skip > 0) WriteDataItemHeader(data, header);
        const auto count = static_cast<int32_t>(std::min<int64_t>(DataSize - skip, rest));
        if (count > 0) std::memcpy(data + skip, source, static_cast<size_t>(count));
        source += count;
        rest -= count;
        skip = 0;
        SetPageOwner(page->GetBuffer(), Maps.TableID());
        SetPageType(page->GetBuffer(), ptLargeDataItem);
        Maps.SetPageValue(sessionID, page->PageNo, true, 0);
        PinnedPage next = Pin(Pages, rest > 0 ? Maps.AddTablePage(sessionID, kind) : nullptr);
        SetNextPageNo(page->GetBuffer(), next ? next->PageNo : -1);
        page->SetDirty(true);
        Release(Pages, page);
        page = std::move(next);
    }
    return ref;
}

// ---- reading ----

TQVXDataItemHeader TQVXDataItems::ReadDataItem(int32_t sessionID, const TQVXDataItemRef& ref,
                                               const TQVXItemBufferSource& buffer,
                                               bool* refused) {
    TQVXPage* kept = Keeper ? Keeper->TakeItemPage(sessionID, ref.PageNo) : nullptr;
    PinnedPage page =
        Pin(Pages, kept ? kept : PinItemPage(sessionID, ref.PageNo, 10248, refused != nullptr));
    if (!page) {
        *refused = true;
        return {};
    }
    const uint16_t type = GetPageType(page->GetBuffer());
    TQVXDataItemHeader header;
    if (type == ptSharedDataItems) {
        // A page kept since its last read here is the same pin, unchanged.
        header = ReadSmallItem(*page, ref, sessionID, buffer, kept != nullptr);
        if (Keeper) {
            Keeper->KeepItemPage(page.release(), sessionID);
            return header;
        }
    } else if (type == ptLargeDataItem) {
        header = ReadChain(sessionID, *page, buffer);
    } else {
        throw EQVXException::CreateFmt(10536, kInvalidPageType, type, Table, ref.PageNo);
    }
    Release(Pages, page);
    return header;
}

TQVXDataItemHeader TQVXDataItems::ReadSmallItem(TQVXPage& page, const TQVXDataItemRef& ref,
                                                int32_t sessionID,
                                                const TQVXItemBufferSource& buffer,
                                                bool samePin) {
    const uint8_t* data = page.GetData();
    int32_t offset = 0;
    int32_t length = 0;
    // A clean page's bytes are the store's: a map that passed the checks
    // since the store filled the page is sound still. A page changed in
    // memory is checked each time.
    const bool clean = !page.IsDirty();
    if (Positions.Find(10537, data, DataSize, page.PageNo, Table, ref.PageItemNo, offset, length,
                       samePin, clean && page.CheckedBy == CheckStamp)) {
        // Every item lies inside the page (FindMappedItem checked, now or
        // then); the header must fit the entry and agree with it.
        if (clean) page.CheckedBy = CheckStamp;
        const int32_t available = length - kDataItemHeaderSize;
        if (available < 0)
            throw EQVXException::CreateFmt(10538, kInvalidDataSize, available, 0, Table,
                                           page.PageNo);
        const TQVXDataItemHeader header = ReadDataItemHeader(data + offset);
        if (header.StoredSize != available)
            throw EQVXException::CreateFmt(10538, kInvalidDataSize, available, header.StoredSize,
                                           Table, page.PageNo);
        void* dest = buffer(header);
        if (available > 0)
            std::memcpy(dest, data + offset + kDataItemHeaderSize, static_cast<size_t>(available));
        return header;
    }
    throw EQVXException::CreateFmt(
        10549, "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
        Table, sessionID, page.PageNo, int32_t{ref.PageItemNo});
}

TQVXDataItemHeader TQVXDataItems::ReadChain(int32_t sessionID, TQVXPage& first,
                                            const TQVXItemBufferSource& buffer) {
    const TQVXDataItemHeader header = ReadDataItemHeader(first.GetData());
    // A chain is never longer than the file: its size is checked before
    // anything is allocated, and it bounds the pages followed.
    if (header.StoredSize < 0 ||
        header.StoredSize > MaxChainPages() * DataSize - kDataItemHeaderSize)
        throw EQVXException::CreateFmt(10538, kInvalidDataSize, 0, header.StoredSize, Table,
                                       first.PageNo);
    auto* dest = static_cast<uint8_t*>(buffer(header));
    int64_t done = std::min<int64_t>(DataSize - kDataItemHeaderSize, header.StoredSize);
    if (done > 0)
        std::memcpy(dest, first.GetData() + kDataItemHeaderSize, static_cast<size_t>(done));
    int32_t next = GetNextPageNo(first.GetBuffer());
    std::set<int32_t> seen{first.PageNo};
    while (next != -1 && done < header.StoredSize) {
        // A link back into the chain would hand out bytes twice.
        if (!seen.insert(next).second) break;
        PinnedPage page = Pin(Pages, PinItemPage(sessionID, next, 10247));
        const auto count =
            static_cast<int32_t>(std::min<int64_t>(DataSize, header.StoredSize - done));
        std::memcpy(dest + done, page->GetData(), static_cast<size_t>(count));
        done += count;
        next = GetNextPageNo(page->GetBuffer());
        Release(Pages, page);
    }
    if (done != header.StoredSize)
        throw EQVXException::CreateFmt(10538, kInvalidDataSize, done, header.StoredSize, Table,
                                       first.PageNo);
    return header;
}

std::vector<uint8_t> TQVXDataItems::ReadDataItem(int32_t sessionID, const TQVXDataItemRef& ref,
                                                 TQVXDataItemHeader& header) {
    std::vector<uint8_t> bytes;
    header = ReadDataItem(sessionID, ref, [&](const TQVXDataItemHeader& h) -> void* {
        bytes.resize(static_cast<size_t>(h.StoredSize));
        return bytes.data();
    });
    return bytes;
}

TQVXDataItemHeader TQVXDataItems::ReadDataItemInto(int32_t sessionID, const TQVXDataItemRef& ref,
                                                   void* buffer, int64_t capacity) {
    return ReadDataItem(sessionID, ref, [&](const TQVXDataItemHeader& h) -> void* {
        if (h.StoredSize > capacity)
            throw EQVXException::CreateFmt(10538, kInvalidDataSize, capacity, h.StoredSize, Table,
                                           ref.PageNo);
        return buffer;
    });
}

// ---- deleting ----

void TQVXDataItems::DeleteDataItem(int32_t sessionID, const TQVXDataItemRef& ref,
                                   std::string_view fieldName) {
    Positions.Forget();
    TQVXPage* page = Pages.GetPage(sessionID, ref.PageNo, Maps.FreshnessTest());
    const uint16_t type = GetPageType(page->GetBuffer());
    if (type == ptSharedDataItems) {
        DeleteSmallItem(sessionID, page, ref, fieldName);
    } else if (type == ptLargeDataItem) {
        DeleteChain(sessionID, page);
    } else {
        Pages.ReleasePage(page);
        throw EQVXException::CreateFmt(10544, kInvalidPageType, type, Table, ref.PageNo);
    }
}

void TQVXDataItems::DeleteSmallItem(int32_t sessionID, TQVXPage* pinned, const TQVXDataItemRef& ref,
                                    std::string_view fieldName) {
    PinnedPage page = Pin(Pages, pinned);
    const int32_t pageNo = page->PageNo;
    uint8_t* data = page->GetData();
    TQVXDataItemsMap map = ReadItemsMap(10545, data, DataSize, pageNo, Table);
    size_t index = 0;
    int32_t offset = 0;
    while (index < map.size() && map[index].ItemNo != ref.PageItemNo) offset += map[index++].Length;
    // A reference to an item the page does not hold deletes nothing, so that
    // a damaged reference never takes another record's value with it.
    if (index == map.size() || map[index].Length == 0)
        throw EQVXException::CreateFmt(
            10546,
            "Error deleting record - cannot delete blob item. TableName = '%s', FieldName = '%s', "
            "PageNo = %d, PageItemNo = %d, ItemCount = %d",
            Table, fieldName, pageNo, int32_t{ref.PageItemNo}, static_cast<int32_t>(map.size()));
    if (map.size() == 1) {
        Release(Pages, page);
        Maps.SetPageUnused(sessionID, pageNo, true);
        Pages.FreePage(sessionID, pageNo);
        return;
    }
    const int32_t length = map[index].Length;
    const int32_t end = ItemsLength(map);
    std::memmove(data + offset, data + offset + length, static_cast<size_t>(end - offset - length));
    map.erase(map.begin() + static_cast<std::ptrdiff_t>(index));
    WriteItemsMap(data, DataSize, map);
    const int32_t freeBytes = ItemsPageFreeBytes(map, DataSize);
    page->SetDirty(true);
    Release(Pages, page);
    Maps.SetPageValue(sessionID, pageNo, true, static_cast<uint16_t>(freeBytes));
}

void TQVXDataItems::DeleteChain(int32_t sessionID, TQVXPage* first) {
    PinnedPage page = Pin(Pages, first);
    const TQVXDataItemHeader header = ReadDataItemHeader(first->GetData());
    // The pages the chain can have: what its size needs when that is sound,
    // else no more than the file. A link back into the chain, or to a page
    // that is not a chain page of this table, ends it there.
    int64_t limit = MaxChainPages();
    if (header.StoredSize >= 0 && header.StoredSize <= limit * DataSize - kDataItemHeaderSize)
        limit = (kDataItemHeaderSize + header.StoredSize + DataSize - 1) / DataSize;
    std::set<int32_t> seen;
    while (page) {
        const int32_t pageNo = page->PageNo;
        seen.insert(pageNo);
        const int32_t next = GetNextPageNo(page->GetBuffer());
        Release(Pages, page);
        Maps.SetPageUnused(sessionID, pageNo, true);
        Pages.FreePage(sessionID, pageNo);
        if (next == -1 || static_cast<int64_t>(seen.size()) >= limit || seen.count(next)) break;
        if (next < 0 || next >= Pages.GetPageCount()) break;
        page = Pin(Pages, Pages.GetPage(sessionID, next, Maps.FreshnessTest()));
        if (GetPageType(page->GetBuffer()) != ptLargeDataItem ||
            GetPageOwner(page->GetBuffer()) != Maps.TableID())
            break;
    }
}

// ---- fields of a record ----

int32_t TQVXDataItems::StoredTextBytes(const TQVXFieldDef& field, const uint8_t* value) {
    int32_t length = 0;
    if (IsWideAdvancedFieldType(field.AdvancedFieldType) || field.MemoryDataSize <= 0) {
        length = GetTextDataLength(value, field.MemoryDataSize, field.AdvancedFieldType);
    } else {
        // An 8-bit text ends at its first zero byte, or fills its place.
        const void* end = std::memchr(value, 0, static_cast<size_t>(field.MemoryDataSize));
        length = end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - value)
                     : field.MemoryDataSize;
    }
    return std::min(length, field.MemoryDataSize - TerminatorSize(field));
}

bool TQVXDataItems::SameStoredText(const TQVXFieldDef& field, const uint8_t* recordBuffer,
                                   const uint8_t* otherBuffer) {
    const uint8_t* a = recordBuffer + field.MemoryOffset;
    const uint8_t* b = otherBuffer + field.MemoryOffset;
    const int32_t length = StoredTextBytes(field, a);
    return length == StoredTextBytes(field, b) &&
           std::memcmp(a, b, static_cast<size_t>(length)) == 0;
}

bool TQVXDataItems::WriteFieldItem(int32_t sessionID, const TQVXFieldDef& field,
                                   const uint8_t* recordBuffer, uint8_t* image) {
    const uint8_t* value = recordBuffer + field.MemoryOffset;
    if (IsBLOBBaseFieldType(field.BaseFieldType)) {
        if (ReadBLOBSlotMarker(recordBuffer, field) == kBLOBMarkerEdit) {
            const uint32_t handle = ReadBLOBSlotHandle(recordBuffer, field);
            const auto* block = static_cast<const uint8_t*>(BLOBBlockHandles().Resolve(handle));
            if (!block) throw EQVXException(10112, "Nil pointer occured");
            const TQVXBLOBBlockHead head = ReadBLOBBlockHead(block);
            const TQVXDataItemHeader header{head.BlockCount, head.UncompressedSize,
                                            MemoryManager().GetMemSize(block) - kBLOBBlockHeadSize};
            WriteDataItemRef(image + field.DiskOffset,
                             WriteDataItem(sessionID, header, false, block + kBLOBBlockHeadSize));
            return true;
        }
        std::memcpy(image + field.DiskOffset, value, kDataItemRefSize);
        return false;
    }
    // A string value: its text and terminator, compressed whole when the
    // field says so. A text that fills its place without a terminator is
    // cut as a longer text is when the field is set, so that it loads back.
    const int32_t terminator = TerminatorSize(field);
    const int32_t textBytes = StoredTextBytes(field, value);
    const int32_t size = textBytes + terminator;
    std::vector<uint8_t> copy;
    const uint8_t* plain = value;
    if (std::any_of(value + textBytes, value + size, [](uint8_t b) { return b != 0; })) {
        copy.assign(value, value + textBytes);
        copy.resize(static_cast<size_t>(size), 0);
        plain = copy.data();
    }
    TQVXDataItemHeader header{kStringItemBlockCount, size, size};
    const auto algorithm = static_cast<TCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    CodecBuffer packed;
    const uint8_t* stored = plain;
    if (algorithm != caNone) {
        // A text just read with this codec goes back as it was stored.
        if (const std::vector<uint8_t>* same =
                RecentStrings().StoredFor(algorithm, field.BlobCompressionMode, plain, size)) {
            header.StoredSize = static_cast<int64_t>(same->size());
            stored = same->data();
        } else {
            if (!CompressBuffer(algorithm, field.BlobCompressionMode, plain, size, packed.Data,
                                packed.Size))
                throw CodecError("compress", Table, field, size, 0);
            header.StoredSize = packed.Size;
            stored = static_cast<const uint8_t*>(packed.Data);
        }
    }
    WriteDataItemRef(image + field.DiskOffset, WriteDataItem(sessionID, header, true, stored));
    return false;
}

bool TQVXDataItems::LoadFieldItem(int32_t sessionID, const TQVXFieldDef& field,
                                  const uint8_t* image, uint8_t* recordBuffer) {
    const TQVXDataItemRef ref = ReadDataItemRef(image + field.DiskOffset);
    uint8_t* dest = recordBuffer + field.MemoryOffset;
    const int32_t terminator = TerminatorSize(field);
    const auto algorithm = static_cast<TCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    // The value must fit the field and end in its terminator.
    auto checkSize = [&](const TQVXDataItemHeader& h) {
        const bool plainFits = algorithm != caNone || h.StoredSize == h.Size;
        if (h.Size < terminator || h.Size > field.MemoryDataSize || !plainFits ||
            h.StoredSize > std::numeric_limits<int32_t>::max())
            throw EQVXException::CreateFmt(10538, kInvalidDataSize, h.Size, h.StoredSize, Table,
                                           ref.PageNo);
    };
    TQVXDataItemHeader header;
    bool refused = false;
    TRecentStrings::Entry* recent = nullptr;
    if (algorithm == caNone) {
        header = ReadDataItem(
            sessionID, ref,
            [&](const TQVXDataItemHeader& h) -> void* {
                checkSize(h);
                return dest;
            },
            &refused);
        if (refused) return false;
    } else {
        recent = &RecentStrings().Take();
        std::vector<uint8_t>& packed = recent->Stored;
        header = ReadDataItem(
            sessionID, ref,
            [&](const TQVXDataItemHeader& h) -> void* {
                checkSize(h);
                packed.resize(static_cast<size_t>(h.StoredSize));
                return packed.data();
            },
            &refused);
        if (refused) return false;
        int32_t produced = 0;
        if (!DecompressBufferInto(algorithm, packed.data(), static_cast<int32_t>(packed.size()),
                                  dest, static_cast<int32_t>(header.Size), produced) ||
            produced != header.Size)
            throw CodecError("decompress", Table, field, header.Size, header.StoredSize);
    }
    for (int32_t i = 1; i <= terminator; ++i)
        if (dest[header.Size - i] != 0)
            throw EQVXException::CreateFmt(10538, kInvalidDataSize, header.Size, header.StoredSize,
                                           Table, ref.PageNo);
    if (recent)
        RecentStrings().Keep(*recent, algorithm, field.BlobCompressionMode, dest, header.Size);
    return true;
}

void TQVXDataItems::DeleteFieldItem(int32_t sessionID, const TQVXFieldDef& field,
                                    const uint8_t* image) {
    DeleteDataItem(sessionID, ReadDataItemRef(image + field.DiskOffset), field.Name);
}

}  // namespace qvx
