// Storing, rewriting and removing disk records; the fetches and record
// numbers are in disk_record_navigation.cpp.
#include "engine/disk/disk_record_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/disk/disk_record_errors.h"
#include "engine/disk/disk_record_page.h"
#include "engine/disk/internal_file_page_pin.h"
#include "engine/foundation/access_scope.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/fixed_bytes.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/page_header.h"
#include "engine/storage/table_data.h"

namespace qvx {

TQVXDiskRecordManager::TQVXDiskRecordManager(int32_t pageMapFirstPage, TQVXTableData* tableData,
                                             TQVXPageManager* pageManager,
                                             int32_t diskRecordBufferSize, int32_t recordBufferSize,
                                             int32_t sampleCount, bool exclusive)
    : RecordBufferSize(recordBufferSize), TableData(tableData), Pages(pageManager) {
    if (!TableData || !TableData->GetFieldDefs()) throw EQVXException(10500, "Nil pointer occured");
    if (!Pages) throw EQVXException(10502, "Nil pointer occured");
    ChangeTest = [table = TableData](int32_t changeCounter) {
        return table->IsChangedSince(changeCounter);
    };
    RecordSize = diskRecordBufferSize;
    RecordLayout = CalcDiskRecordLayout(diskRecordBufferSize, Pages->PageDataSize);
    PageMaps =
        std::make_unique<TQVXTablePageMapsManager>(Pages, TableID(), Freshness(), sampleCount);
    PageMaps->OpenMapFile(pageMapFirstPage, exclusive);
    Items = std::make_unique<TQVXDataItems>(*PageMaps, TableData->TableName());
    ImageBuffer = MemoryManager().GetMemAs<uint8_t>(diskRecordBufferSize);
    std::memset(ImageBuffer, 0, static_cast<size_t>(diskRecordBufferSize));
    try {
        OldImage = MemoryManager().GetMemAs<uint8_t>(diskRecordBufferSize);
    } catch (...) {
        MemoryManager().FreeAndNillMem(ImageBuffer);
        throw;
    }
    std::memset(OldImage, 0, static_cast<size_t>(diskRecordBufferSize));
}

TQVXDiskRecordManager::~TQVXDiskRecordManager() {
    DropHeldPage();
    try {
        MemoryManager().FreeAndNillMem(ImageBuffer);
        MemoryManager().FreeAndNillMem(OldImage);
    } catch (...) {
        // A guard-word failure here has nobody to report to.
    }
}

// ---------------------------------------------------------------- the table

const TQVXFieldDefs& TQVXDiskRecordManager::FieldDefs() const {
    return *TableData->GetFieldDefs();
}

bool TQVXDiskRecordManager::TableHasItems() const {
    return FieldDefs().HasBlobFields;
}

int32_t TQVXDiskRecordManager::TableID() const {
    return TableData->GetTableID();
}

const std::string& TQVXDiskRecordManager::TableName() const {
    return TableData->TableName();
}

bool TQVXDiskRecordManager::IsMappedRecordPage(int32_t sessionID, int32_t pageNo, uint8_t kind) {
    // Every page of the table lies below the tracked page count, which the
    // map pages cover.
    if (pageNo < 0 || pageNo >= PageMaps->TrackedPageCount()) return false;
    const TQVXTablePageInfo info = PageMaps->GetPageInfo(sessionID, pageNo);
    if (info.Value == kPageValueUnused || info.Kind != kind) return false;
    return kind == kPageKindRecords ? info.Value != 0 : info.Value == 0;
}

TQVXPage* TQVXDiskRecordManager::PinRecordPage(int32_t sessionID, int32_t pageNo,
                                               const TQVXRecordID& recordID, uint8_t kind,
                                               int32_t errorCode, bool mayRefuse) {
    auto refuse = [&]() {
        if (errorCode == 10525) ThrowRecordDeleted(recordID);
        ThrowSlotMisfit(errorCode, 0, RecordLayout.PageDataSize, recordID.PageNo, pageNo);
    };
    CheckHeldPage(sessionID);
    // A page the map does not give the record (a freed one, for one) is
    // never read or written for it.
    if (!IsMappedRecordPage(sessionID, pageNo, kind)) refuse();
    TQVXPage* page = mayRefuse ? Pages->GetPageOrRefuse(sessionID, pageNo, Freshness())
                               : Pages->GetPage(sessionID, pageNo, Freshness());
    if (!page) return nullptr;
    if (!IsOwnRecordPage(*page)) {
        Pages->ReleasePage(page);
        refuse();
    }
    return page;
}

bool TQVXDiskRecordManager::IsOwnRecordPage(const TQVXPage& page) const {
    const uint8_t* header = page.GetBuffer();
    return GetPageType(header) == ptRecordPage && GetPageOwner(header) == TableID();
}

void TQVXDiskRecordManager::ThrowRecordDeleted(const TQVXRecordID& recordID) const {
    throw EQVXException::CreateFmt(10525, kRecordDeletedMessage, TableName(), recordID.PageNo,
                                   int32_t{recordID.PageItemNo});
}

void TQVXDiskRecordManager::ThrowSlotMisfit(int32_t errorCode, int64_t offset, int32_t size,
                                            int32_t pageNo, int32_t nextPageNo) const {
    throw EQVXException::CreateFmt(errorCode, kLoadFromDiskMessage, TableName(), offset, size,
                                   pageNo, nextPageNo);
}

void TQVXDiskRecordManager::ThrowPageRecordCount(int32_t errorCode, int32_t count) const {
    throw EQVXException::CreateFmt(errorCode, kPageRecordCountMessage, TableName(), count,
                                   RecordLayout.RecordsPerPage);
}

// ---------------------------------------------------------------- the contract

int64_t TQVXDiskRecordManager::GetRecordCount() {
    // The manager's reader lock for one fetch, unless a run holds it.
    if (FetchRunDepth > 0) return PageMaps->GetRecordCount();
    TQVXAccessScope<TQVXBaseRecordManager> scope(*this, false);
    return PageMaps->GetRecordCount();
}

void TQVXDiskRecordManager::EmptyRecords(int32_t sessionID) {
    DropHeldPage();
    PageMaps->EmptyTablePages(sessionID);
}

bool TQVXDiskRecordManager::InsertRecord(const uint8_t* recordBuffer, TQVXRecordID& recordID,
                                         int32_t sessionID) {
    DropHeldPage();
    {
        // The record's page and its items' pages mostly share one map page:
        // it is pinned once for the whole write. One access of the page cache
        // around the write's pins lets each re-enter it; the write takes no
        // other lock the pins would not take inside it.
        TQVXAccessScope<TQVXPageManager> access(*Pages, true);
        TQVXMapPageHold hold(*PageMaps);
        const uint8_t* image = BuildImage(sessionID, recordBuffer);
        recordID = RecordLayout.LargeRecords ? InsertChain(sessionID, image)
                                             : InsertShared(sessionID, image);
    }
    // The caller's buffer is its own, writable record buffer: a stored BLOB
    // block is replaced there by its item's reference.
    if (!DeferBLOBSettling) SettleEditBLOBs(const_cast<uint8_t*>(recordBuffer));
    return true;
}

bool TQVXDiskRecordManager::UpdateRecord(const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                                         int32_t sessionID) {
    return UpdateStoredRecord(recordBuffer, nullptr, recordID, sessionID);
}

bool TQVXDiskRecordManager::UpdateStoredRecord(const uint8_t* recordBuffer,
                                               const uint8_t* storedBuffer,
                                               const TQVXRecordID& recordID, int32_t sessionID) {
    DropHeldPage();
    {
        // One access of the page cache and one map hold for the write's pins
        // (see InsertRecord).
        TQVXAccessScope<TQVXPageManager> access(*Pages, true);
        TQVXMapPageHold hold(*PageMaps);
        const bool hasItems = TableHasItems();
        const uint8_t* image = nullptr;
        if (hasItems && !RecordLayout.LargeRecords) {
            // One pin of the record's page serves both images. The old one is
            // taken first, with the checks of a load: an update of a record that
            // is gone changes nothing.
            TQVXPagePin page(*Pages, PinUsedSlot(sessionID, recordID, 10526));
            uint8_t* slot =
                TQVXRecordPageView(page->GetData(), RecordLayout).Slot(recordID.PageItemNo);
            const auto size = static_cast<size_t>(RecordLayout.DiskRecordBufferSize);
            std::memcpy(OldImage, slot, size);
            image = BuildImage(sessionID, recordBuffer, storedBuffer);
            std::memcpy(slot, image, size);
            page->SetDirty(true);
            page.Release();
        } else {
            // The old image first: an update of a record that is gone changes nothing.
            if (hasItems) LoadImage(sessionID, recordID, OldImage);
            image = BuildImage(sessionID, recordBuffer, hasItems ? storedBuffer : nullptr);
            if (RecordLayout.LargeRecords)
                WriteChain(sessionID, recordID, image);
            else
                WriteShared(sessionID, recordID, image);
        }
        // The items the new image no longer names go once it is stored, so that
        // a failed update leaves the old record whole.
        if (hasItems) DeleteReplacedItems(sessionID, OldImage, image);
    }
    if (!DeferBLOBSettling) SettleEditBLOBs(const_cast<uint8_t*>(recordBuffer));
    return true;
}

void TQVXDiskRecordManager::SettleEditBLOBs(uint8_t* recordBuffer) {
    const TQVXFieldDefs& defs = FieldDefs();
    for (const StoredEditBLOB& stored : StoredEditBLOBs) {
        const TQVXFieldDef& field = *defs.GetFieldDef(stored.FieldNo);
        const uint32_t handle = ReadBLOBSlotHandle(recordBuffer, field);
        WriteDataItemRef(recordBuffer + field.MemoryOffset, stored.Ref);
        WriteBLOBSlotMarker(recordBuffer, field, kBLOBMarkerStored);
        ReleaseBLOBBlock(handle);
    }
    StoredEditBLOBs.clear();
}

bool TQVXDiskRecordManager::DeleteRecord(const TQVXRecordID& recordID, int32_t sessionID) {
    DropHeldPage();
    // One access of the page cache and one map hold for the delete's pins
    // (see InsertRecord).
    TQVXAccessScope<TQVXPageManager> access(*Pages, true);
    TQVXMapPageHold hold(*PageMaps);
    const bool hasItems = TableHasItems();
    if (RecordLayout.LargeRecords) {
        if (hasItems) LoadChainImage(sessionID, recordID, OldImage);
        DeleteChain(sessionID, recordID);
    } else {
        DeleteShared(sessionID, recordID, hasItems ? OldImage : nullptr);
    }
    if (hasItems) DeleteReplacedItems(sessionID, OldImage, nullptr);
    return true;
}

// ---------------------------------------------------------------- images

const uint8_t* TQVXDiskRecordManager::BuildImage(int32_t sessionID, const uint8_t* recordBuffer,
                                                 const uint8_t* storedBuffer) {
    StoredEditBLOBs.clear();
    const TQVXFieldDefs& defs = FieldDefs();
    // Without strings and BLOBs the image is the buffer's first bytes.
    if (!defs.HasBlobFields) return recordBuffer;
    uint8_t* image = ImageBuffer;
    // The fetch's field plan, read the other way: the null bitmap and the
    // fixed fields first, then the items. A fixed field whose sizes differ
    // is left to BuildFixedImage, which raises for it.
    const std::vector<FieldLoad>& fields = FieldLoads();
    std::memcpy(image, recordBuffer,
                static_cast<size_t>(NullBitmapSize(static_cast<int32_t>(fields.size()))));
    for (const FieldLoad& load : fields) {
        if (load.How == FieldLoad::String || IsFieldNull(recordBuffer, load.FieldNo)) continue;
        if (load.How == FieldLoad::Copy)
            CopyFixedBytes(image + load.DiskOffset, recordBuffer + load.MemoryOffset, load.Size);
        else if (!IsBLOBBaseFieldType(load.Def->BaseFieldType))
            BuildFixedImage(defs, recordBuffer, image);
    }
    for (const FieldLoad& load : fields) {
        if (load.How == FieldLoad::Copy) continue;
        const int32_t i = load.FieldNo;
        const TQVXFieldDef& field = *load.Def;
        if (!IsDataItemField(field) || IsFieldNull(recordBuffer, i)) continue;
        // An unchanged text names the item OldImage (the stored record)
        // names: DeleteReplacedItems then keeps it.
        if (storedBuffer && !IsBLOBBaseFieldType(field.BaseFieldType) &&
            !IsFieldNull(storedBuffer, i) && !IsFieldNull(OldImage, i) &&
            TQVXDataItems::SameStoredText(field, recordBuffer, storedBuffer)) {
            std::memcpy(image + field.DiskOffset, OldImage + field.DiskOffset, kDataItemRefSize);
            continue;
        }
        if (Items->WriteFieldItem(sessionID, field, recordBuffer, image))
            StoredEditBLOBs.push_back({i, ReadDataItemRef(image + field.DiskOffset)});
    }
    return image;
}

void TQVXDiskRecordManager::DeleteReplacedItems(int32_t sessionID, const uint8_t* oldImage,
                                                const uint8_t* newImage) {
    const TQVXFieldDefs& defs = FieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const TQVXFieldDef& field = *defs.GetFieldDef(i);
        if (!IsDataItemField(field) || IsFieldNull(oldImage, i)) continue;
        // An item stays while the new image still names it (a BLOB not
        // replaced, a string kept unchanged); a string written anew has an
        // item of its own.
        const bool kept = newImage && !IsFieldNull(newImage, i) &&
                          std::memcmp(oldImage + field.DiskOffset, newImage + field.DiskOffset,
                                      kRecordIDSize) == 0;
        if (!kept) Items->DeleteFieldItem(sessionID, field, oldImage);
    }
}

bool TQVXDiskRecordManager::LoadImage(int32_t sessionID, const TQVXRecordID& recordID,
                                      uint8_t* image, bool mayKeep) {
    if (!RecordLayout.LargeRecords) return LoadSharedImage(sessionID, recordID, image, mayKeep);
    LoadChainImage(sessionID, recordID, image);
    return true;
}

bool TQVXDiskRecordManager::LoadSharedImage(int32_t sessionID, const TQVXRecordID& recordID,
                                            uint8_t* image, bool mayKeep) {
    const int32_t slot = recordID.PageItemNo;
    const int32_t size = RecordLayout.DiskRecordBufferSize;
    // A slot past the page is named by no bit of its bitmap.
    if (slot >= RecordLayout.RecordsPerPage)
        ThrowSlotMisfit(10526, RecordLayout.SlotOffset(slot), size, recordID.PageNo, -1);
    TQVXPage* held = mayKeep ? HeldRecordPage(sessionID, recordID.PageNo) : nullptr;
    TQVXPagePin pin(*Pages, held ? nullptr
                                 : PinRecordPage(sessionID, recordID.PageNo, recordID, 0, 10525,
                                                 mayKeep));
    if (!held && !pin.Get()) return false;
    TQVXRecordPageView view((held ? held : pin.Get())->GetData(), RecordLayout);
    if (view.IsSlotFree(slot)) ThrowRecordDeleted(recordID);
    std::memcpy(image, view.Slot(slot), static_cast<size_t>(size));
    if (!held && mayKeep) KeepOrRelease(pin.Detach(), sessionID);
    return true;
}

bool TQVXDiskRecordManager::EntryServes(const HeldPageEntry& held, int32_t sessionID) const {
    const TQVXPage& page = *held.Page;
    if (held.SessionID != sessionID || held.Epoch != Pages->ContentEpoch() || page.IsDirty() ||
        page.IsDiscarded())
        return false;
    // Between calls another process may have committed: the page serves only
    // as a cached page would, when the table answers that it has not changed
    // since it was read (a cache that holds the store alone is never stale).
    return FetchRunDepth > 0 || Pages->Exclusive || (ChangeTest && !ChangeTest(page.ChangeCounter));
}

TQVXPage* TQVXDiskRecordManager::TakeItemPage(int32_t sessionID, int32_t pageNo) {
    if (!HeldItem.Page) return nullptr;
    if (HeldItem.Page->PageNo == pageNo && EntryServes(HeldItem, sessionID))
        return std::exchange(HeldItem.Page, nullptr);
    ReleaseEntry(HeldItem);
    return nullptr;
}

void TQVXDiskRecordManager::KeepItemPage(TQVXPage* page, int32_t sessionID) {
    KeepEntry(HeldItem, page, sessionID);
}

void TQVXDiskRecordManager::KeepOrRelease(TQVXPage* page, int32_t sessionID) {
    KeepEntry(Held, page, sessionID);
}

void TQVXDiskRecordManager::KeepEntry(HeldPageEntry& entry, TQVXPage* page, int32_t sessionID) {
    // A page this session changed and has not committed belongs in its dirty
    // list once unpinned: only a clean page is kept.
    if ((FetchRunDepth == 0 && !KeepsBetweenCalls) || page->IsDirty()) {
        Pages->ReleasePage(page);
        return;
    }
    // A new record page gives back the text page kept with the last one.
    if (&entry == &Held) ReleaseEntry(HeldItem);
    ReleaseEntry(entry);
    entry = {page, sessionID, Pages->ContentEpoch()};
}

void TQVXDiskRecordManager::DropHeldPage() noexcept {
    ReleaseHeldPages();
    PageMaps->DropKeptMapPage();
}

void TQVXDiskRecordManager::ReleaseHeldPages() noexcept {
    ReleaseEntry(HeldItem);
    ReleaseEntry(Held);
}

void TQVXDiskRecordManager::ReleaseEntry(HeldPageEntry& entry) noexcept {
    if (!entry.Page) return;
    TQVXPage* page = std::exchange(entry.Page, nullptr);
    try {
        Pages->ReleasePage(page);
    } catch (...) {
        // A release fails only on a page the cache no longer lists; nothing
        // of the record was changed through it.
    }
}

void TQVXDiskRecordManager::BeginFetchRun() {
    if (FetchRunDepth == 0) {
        ReleaseHeldPages();
        // As for a single fetch: a thread that holds the table's access lock
        // keeps every other thread out of the manager already.
        FetchRunLocked = NeedsOwnReaderLock();
        if (FetchRunLocked) BeginAccess(false);
    }
    ++FetchRunDepth;
}

void TQVXDiskRecordManager::EndFetchRun() noexcept {
    if (--FetchRunDepth > 0) return;
    // Kept between calls, the page of the record found last serves the
    // caller's next read of it (checked then like any page kept so).
    if (!KeepsBetweenCalls) ReleaseHeldPages();
    if (!std::exchange(FetchRunLocked, false)) return;
    try {
        EndAccess();
    } catch (...) {
        // The run's begin holds the lock: its end cannot be refused.
    }
}

void TQVXDiskRecordManager::LoadChainImage(int32_t sessionID, const TQVXRecordID& recordID,
                                           uint8_t* image) {
    const int64_t size = RecordLayout.DiskRecordBufferSize;
    const int32_t pageData = RecordLayout.PageDataSize;
    int32_t pageNo = recordID.PageNo;
    int64_t loaded = 0;
    for (int32_t k = 0; k < RecordLayout.ChainPageCount && loaded < size; ++k) {
        TQVXPagePin page(*Pages, k == 0 ? PinRecordPage(sessionID, pageNo, recordID)
                                        : PinRecordPage(sessionID, pageNo, recordID,
                                                        kPageKindRecordChain, 10524));
        const int32_t next = GetNextPageNo(page->GetBuffer());
        // Each page gives its whole data area, the last one (next -1) the rest.
        const int64_t chunk = next == -1 ? size - loaded : pageData;
        if (chunk > pageData || loaded + chunk > size)
            ThrowSlotMisfit(10524, loaded, static_cast<int32_t>(std::min<int64_t>(chunk, pageData)),
                            pageNo, next);
        std::memcpy(image + loaded, page->GetData(), static_cast<size_t>(chunk));
        loaded += chunk;
        pageNo = next;
    }
    if (loaded != size) ThrowSlotMisfit(10524, loaded, pageData, recordID.PageNo, pageNo);
}

// ---------------------------------------------------------------- shared pages

TQVXRecordID TQVXDiskRecordManager::InsertShared(int32_t sessionID, const uint8_t* image) {
    const int32_t perPage = RecordLayout.RecordsPerPage;
    uint16_t room = 0;
    TQVXPagePin page(*Pages, PageMaps->FindPageWithRoom(sessionID, kPageKindRecords,
                                                        static_cast<uint16_t>(perPage), room));
    const bool isNew = room == kPageValueUnused;
    TQVXRecordPageView view(page->GetData(), RecordLayout);
    if (isNew) view.Format();
    // A page the map offers must be one of the table's record pages.
    const bool isRecordPage = isNew || (GetPageType(page->GetBuffer()) == ptRecordPage &&
                                        GetPageOwner(page->GetBuffer()) == TableID());
    const int32_t slot = isRecordPage ? view.FirstFreeSlot() : -1;
    if (slot < 0)
        throw EQVXException::CreateFmt(10527,
                                       "Error adding record to page. TableName = '%s', PageNo = %d",
                                       TableName(), page->PageNo);
    if (!isNew && room >= perPage) ThrowPageRecordCount(10529, room);
    page->SetDirty(true);
    uint8_t* header = page->GetBuffer();
    SetPageOwner(header, TableID());
    SetPageType(header, ptRecordPage);
    SetNextPageNo(header, -1);
    view.MarkSlotUsed(slot);
    std::memcpy(view.Slot(slot), image, static_cast<size_t>(RecordLayout.DiskRecordBufferSize));
    const TQVXRecordID recordID{page->PageNo, static_cast<uint16_t>(slot)};
    PageMaps->SetPageValue(sessionID, page->PageNo, false,
                           static_cast<uint16_t>(isNew ? 1 : room + 1));
    PageMaps->ReleaseWrittenPage(sessionID, kPageKindRecords, page.Detach());
    return recordID;
}

TQVXPage* TQVXDiskRecordManager::PinUsedSlot(int32_t sessionID, const TQVXRecordID& recordID,
                                             int32_t misfitCode) {
    const int32_t slot = recordID.PageItemNo;
    if (slot >= RecordLayout.RecordsPerPage)
        ThrowSlotMisfit(misfitCode, RecordLayout.SlotOffset(slot),
                        RecordLayout.DiskRecordBufferSize, recordID.PageNo, -1);
    TQVXPage* page = PinRecordPage(sessionID, recordID.PageNo, recordID);
    if (TQVXRecordPageView(page->GetData(), RecordLayout).IsSlotFree(slot)) {
        Pages->ReleasePage(page);
        ThrowRecordDeleted(recordID);
    }
    return page;
}

void TQVXDiskRecordManager::WriteShared(int32_t sessionID, const TQVXRecordID& recordID,
                                        const uint8_t* image) {
    TQVXPagePin page(*Pages, PinUsedSlot(sessionID, recordID, 10547));
    TQVXRecordPageView view(page->GetData(), RecordLayout);
    std::memcpy(view.Slot(recordID.PageItemNo), image,
                static_cast<size_t>(RecordLayout.DiskRecordBufferSize));
    page->SetDirty(true);
    page.Release();
}

void TQVXDiskRecordManager::DeleteShared(int32_t sessionID, const TQVXRecordID& recordID,
                                         uint8_t* oldImage) {
    // Taking the old image reads the record first, and so refuses a record
    // that is gone as a read of it does.
    if (oldImage && (recordID.PageItemNo >= RecordLayout.RecordsPerPage ||
                     !IsMappedRecordPage(sessionID, recordID.PageNo, kPageKindRecords))) {
        LoadSharedImage(sessionID, recordID, oldImage, false);
        ThrowRecordDeleted(recordID);
    }
    if (recordID.PageNo < 0 || recordID.PageNo >= PageMaps->TrackedPageCount())
        ThrowRecordDeleted(recordID);
    const uint16_t count = PageMaps->GetPageValue(sessionID, recordID.PageNo);
    if (count == 0) ThrowPageRecordCount(10539, count);
    if (count == kPageValueUnused) ThrowPageRecordCount(10540, count);
    TQVXPagePin page(*Pages, PinUsedSlot(sessionID, recordID, 10526));
    // The image comes from the page the delete itself pins.
    if (oldImage)
        std::memcpy(oldImage,
                    TQVXRecordPageView(page->GetData(), RecordLayout).Slot(recordID.PageItemNo),
                    static_cast<size_t>(RecordLayout.DiskRecordBufferSize));
    if (count == 1) {
        PageMaps->SetPageUnused(sessionID, recordID.PageNo, false);
        page.Release();
        Pages->FreePage(sessionID, recordID.PageNo);
        return;
    }
    PageMaps->SetPageValue(sessionID, recordID.PageNo, false, static_cast<uint16_t>(count - 1));
    TQVXRecordPageView(page->GetData(), RecordLayout).MarkSlotFree(recordID.PageItemNo);
    page->SetDirty(true);
    page.Release();
}

// ---------------------------------------------------------------- large records

TQVXRecordID TQVXDiskRecordManager::InsertChain(int32_t sessionID, const uint8_t* image) {
    const int64_t size = RecordLayout.DiskRecordBufferSize;
    const int32_t pageData = RecordLayout.PageDataSize;
    TQVXPage* next = PageMaps->AddTablePage(sessionID, kPageKindRecords);
    const TQVXRecordID recordID{next->PageNo, 0};
    int64_t written = 0;
    for (bool first = true;; first = false) {
        TQVXPagePin page(*Pages, next);
        const int64_t chunk = std::min<int64_t>(pageData, size - written);
        uint8_t* header = page->GetBuffer();
        SetPageOwner(header, TableID());
        SetPageType(header, ptRecordPage);
        SetNextPageNo(header, -1);
        std::memcpy(page->GetData(), image + written, static_cast<size_t>(chunk));
        written += chunk;
        PageMaps->SetPageValue(sessionID, page->PageNo, !first, first ? 1 : 0);
        page->SetDirty(true);
        if (written >= size) {
            page.Release();
            return recordID;
        }
        next = PageMaps->AddTablePage(sessionID, kPageKindRecordChain);
        SetNextPageNo(header, next->PageNo);
        try {
            page.Release();
        } catch (...) {
            TQVXPagePin drop(*Pages, next);
            throw;
        }
    }
}

std::vector<int32_t> TQVXDiskRecordManager::ChainPages(int32_t sessionID,
                                                       const TQVXRecordID& recordID,
                                                       bool forDelete) {
    std::vector<int32_t> chain;
    int32_t pageNo = recordID.PageNo;
    while (pageNo != -1) {
        if (static_cast<int32_t>(chain.size()) == RecordLayout.ChainPageCount) {
            const int64_t walked = static_cast<int64_t>(chain.size()) * RecordLayout.PageDataSize;
            throw EQVXException::CreateFmt(10542, kInvalidDataSizeMessage, walked,
                                           RecordLayout.DiskRecordBufferSize, TableName(),
                                           recordID.PageNo);
        }
        TQVXPage* raw = nullptr;
        try {
            raw = chain.empty()
                      ? PinRecordPage(sessionID, pageNo, recordID)
                      : PinRecordPage(sessionID, pageNo, recordID, kPageKindRecordChain, 10524);
        } catch (const EQVXException&) {
            if (!forDelete) throw;
            throw EQVXException::CreateFmt(
                10543, kRemovePageMessage, TableName(), recordID.PageNo, pageNo,
                static_cast<int64_t>(chain.size()) * RecordLayout.PageDataSize,
                RecordLayout.DiskRecordBufferSize);
        }
        TQVXPagePin page(*Pages, raw);
        chain.push_back(pageNo);
        pageNo = GetNextPageNo(page->GetBuffer());
    }
    return chain;
}

void TQVXDiskRecordManager::WriteChain(int32_t sessionID, const TQVXRecordID& recordID,
                                       const uint8_t* image) {
    const std::vector<int32_t> chain = ChainPages(sessionID, recordID, false);
    if (static_cast<int32_t>(chain.size()) != RecordLayout.ChainPageCount)
        ThrowSlotMisfit(10524, static_cast<int64_t>(chain.size()) * RecordLayout.PageDataSize,
                        RecordLayout.DiskRecordBufferSize, recordID.PageNo, -1);
    const int64_t size = RecordLayout.DiskRecordBufferSize;
    int64_t written = 0;
    for (size_t k = 0; k < chain.size(); ++k) {
        TQVXPagePin page(*Pages, PinRecordPage(sessionID, chain[k], recordID,
                                               k == 0 ? kPageKindRecords : kPageKindRecordChain,
                                               k == 0 ? 10525 : 10524));
        const int64_t chunk = std::min<int64_t>(RecordLayout.PageDataSize, size - written);
        std::memcpy(page->GetData(), image + written, static_cast<size_t>(chunk));
        written += chunk;
        page->SetDirty(true);
        page.Release();
    }
}

void TQVXDiskRecordManager::DeleteChain(int32_t sessionID, const TQVXRecordID& recordID) {
    if (recordID.PageNo < 0 || recordID.PageNo >= PageMaps->TrackedPageCount())
        ThrowRecordDeleted(recordID);
    const uint16_t value = PageMaps->GetPageValue(sessionID, recordID.PageNo);
    if (value != 1) ThrowPageRecordCount(10541, value);
    // The whole chain is checked before any of it goes.
    const std::vector<int32_t> chain = ChainPages(sessionID, recordID, true);
    for (size_t k = 0; k < chain.size(); ++k) {
        PageMaps->SetPageUnused(sessionID, chain[k], k != 0);
        Pages->FreePage(sessionID, chain[k]);
    }
}

}  // namespace qvx
