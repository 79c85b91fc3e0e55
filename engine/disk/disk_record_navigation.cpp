// Fetching disk records in storage order (page number, then slot), their
// existence and their physical record numbers.
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "engine/disk/disk_record_errors.h"
#include "engine/disk/disk_record_manager.h"
#include "engine/disk/disk_record_page.h"
#include "engine/disk/internal_file_page_pin.h"
#include "engine/foundation/access_scope.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/fixed_bytes.h"
#include "engine/foundation/types.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// The widest field a storage-order step tests by its bytes (an Int32 or a
// Double).
constexpr int32_t kMaxSkipFieldSize = 16;

}  // namespace

bool TQVXDiskRecordManager::RecordExists(const TQVXRecordID& recordID, int32_t sessionID) {
    // The manager's reader lock for one fetch.
    TQVXAccessScope<TQVXBaseRecordManager> scope(*this, false);
    CheckHeldPage(sessionID);
    if (PageMaps->GetRecordCount() == 0) return false;
    if (!IsMappedRecordPage(sessionID, recordID.PageNo, kPageKindRecords)) return false;
    if (RecordLayout.LargeRecords) return PageMaps->GetPageValue(sessionID, recordID.PageNo) == 1;
    if (recordID.PageItemNo >= RecordLayout.RecordsPerPage) return false;
    TQVXPagePin page(*Pages, Pages->GetPage(sessionID, recordID.PageNo, Freshness()));
    return !TQVXRecordPageView(page->GetData(), RecordLayout).IsSlotFree(recordID.PageItemNo);
}

void TQVXDiskRecordManager::GetRecord(TQVXNavigationInfo& info) {
    // The manager's reader lock for one fetch, unless a run holds it or the
    // calling thread holds the table's access lock, which keeps every other
    // thread out of the manager (the table data calls it only so).
    std::optional<TQVXAccessScope<TQVXBaseRecordManager>> scope;
    if (NeedsOwnReaderLock()) scope.emplace(*this, false);
    // The fetch pins a map page, the record's page and its items' pages: one
    // access of the page cache around them all lets each pin re-enter it
    // instead of taking it afresh. Nothing in the fetch takes another lock
    // the cache's pins would not take inside it. The move and the load both
    // ask the map about the record's page: one pin of its map page serves
    // both.
    TQVXAccessScope<TQVXPageManager> access(*Pages, false);
    TQVXMapPageHold hold(*PageMaps);
    CheckHeldPage(info.SessionID);
    uint8_t result;
    if (info.AtFirst)
        result = MoveToEdge(info, true);
    else if (info.AtLast)
        result = MoveToEdge(info, false);
    else
        result = MoveFrom(info);
    // A storage-order step passes over the records its field skip fails, in
    // this same fetch: their pages are pinned (or kept) as the move's are.
    if (info.SkipByField && info.GetMode != kGetCurrent && info.SkipByField->Fails &&
        info.SkipByField->Size <= kMaxSkipFieldSize)
        if (const FieldLoad* load = PeekableLoad(info.SkipByField->FieldNo, info.SkipByField->Size))
            while (result == kNavigationOK && FailsSkip(info, *load)) result = MoveFrom(info);
    info.Result = result;
    // The flags tell where the position stands now: on a record, or off an end.
    if (result == kNavigationOK) {
        info.AtFirst = 0;
        info.AtLast = 0;
        // A cached read refused a page gives the fetch up without a record;
        // it runs again under the table's lock (ReadCachedOr).
        if (!LoadNavigatedRecord(info)) info.Result = kNavigationNotFound;
    } else if (result == kNavigationBOF) {
        info.AtFirst = 1;
        info.AtLast = 0;
    } else if (result == kNavigationEOF) {
        info.AtFirst = 0;
        info.AtLast = 1;
    }
}

void TQVXDiskRecordManager::PeekFieldBytes(int32_t sessionID,
                                           std::span<const TQVXRecordID> records,
                                           int32_t fieldNo, int32_t size, uint8_t* bytes,
                                           uint8_t* told) {
    std::fill(told, told + records.size(), uint8_t{0});
    if (records.empty()) return;
    const FieldLoad* load = PeekableLoad(fieldNo, size);
    if (!load) return;
    // The locks GetRecord takes, once for them all: nothing but the pins of
    // the records' pages (and their map pages) runs inside.
    std::optional<TQVXAccessScope<TQVXBaseRecordManager>> scope;
    if (NeedsOwnReaderLock()) scope.emplace(*this, false);
    TQVXAccessScope<TQVXPageManager> access(*Pages, false);
    CheckHeldPage(sessionID);
    for (size_t i = 0; i < records.size(); ++i)
        told[i] = PeekOneField(sessionID, records[i], *load, bytes + i * static_cast<size_t>(size));
}

const TQVXDiskRecordManager::FieldLoad* TQVXDiskRecordManager::PeekableLoad(int32_t fieldNo,
                                                                            int32_t size) {
    if (RecordLayout.LargeRecords || RepairMode != 0) return nullptr;
    const std::vector<FieldLoad>& loads = FieldLoads();
    if (fieldNo < 0 || fieldNo >= static_cast<int32_t>(loads.size())) return nullptr;
    const FieldLoad& load = loads[static_cast<size_t>(fieldNo)];
    if (load.How != FieldLoad::Copy || load.Size != size || load.FieldNo != fieldNo) return nullptr;
    return &load;
}

bool TQVXDiskRecordManager::FailsSkip(const TQVXNavigationInfo& info, const FieldLoad& load) {
    const TQVXFieldSkip& skip = *info.SkipByField;
    alignas(8) uint8_t bytes[kMaxSkipFieldSize];
    const uint8_t told = PeekOneField(info.SessionID, info.RecordID, load, bytes);
    return told != 0 && skip.Fails(skip.Context, bytes, skip.Size, told == 2);
}

bool TQVXDiskRecordManager::NeedsOwnReaderLock() const {
    return FetchRunDepth == 0 && !(TableData && TableData->AccessLock.HeldByThisThread() > 0);
}

uint8_t TQVXDiskRecordManager::PeekOneField(int32_t sessionID, const TQVXRecordID& recordID,
                                            const FieldLoad& load, uint8_t* bytes) {
    if (recordID.PageNo < 0 || recordID.PageItemNo >= RecordLayout.RecordsPerPage) return 0;
    try {
        // The page held serves as it serves a fetch; another is pinned and
        // kept as a fetch keeps it.
        TQVXPage* held = HeldRecordPage(sessionID, recordID.PageNo);
        std::optional<TQVXMapPageHold> hold;
        if (!held) hold.emplace(*PageMaps);
        TQVXPagePin pin(*Pages, held ? nullptr
                                     : PinRecordPage(sessionID, recordID.PageNo, recordID, 0,
                                                     10525, true));
        if (!held && !pin.Get()) return 0;
        const TQVXRecordPageView view((held ? held : pin.Get())->GetData(), RecordLayout);
        if (view.IsSlotFree(recordID.PageItemNo)) return 0;
        const uint8_t* image = view.Slot(recordID.PageItemNo);
        const bool null = IsFieldNull(image, load.FieldNo);
        if (!null) CopyFixedBytes(bytes, image + load.DiskOffset, load.Size);
        if (!held) KeepOrRelease(pin.Detach(), sessionID);
        return null ? 2 : 1;
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t TQVXDiskRecordManager::EdgeSlot(int32_t sessionID, int32_t pageNo, bool first) {
    if (RecordLayout.LargeRecords) return 0;
    try {
        TQVXPagePin page(*Pages, Pages->GetPage(sessionID, pageNo, Freshness()));
        const TQVXRecordPageView view(page->GetData(), RecordLayout);
        return first ? view.FirstUsedSlot() : view.LastUsedSlot();
    } catch (const EQVXException&) {
        return -1;  // a page that cannot be read is reported as not found
    }
}

uint8_t TQVXDiskRecordManager::MoveToEdge(TQVXNavigationInfo& info, bool first) {
    if (info.GetMode == kGetCurrent) return kNavigationNotFound;
    // Before the first record only a move forward finds one; after the last
    // only a move back.
    if (info.GetMode == (first ? kGetPrior : kGetNext))
        return first ? kNavigationBOF : kNavigationEOF;
    const int32_t pageNo = first ? PageMaps->FindFirstRecordPage(info.SessionID)
                                 : PageMaps->FindLastRecordPage(info.SessionID);
    if (pageNo < 0) return first ? kNavigationEOF : kNavigationBOF;
    const int32_t slot = EdgeSlot(info.SessionID, pageNo, first);
    if (slot < 0) return kNavigationNotFound;
    info.RecordID = {pageNo, static_cast<uint16_t>(slot)};
    return kNavigationOK;
}

uint8_t TQVXDiskRecordManager::MoveFrom(TQVXNavigationInfo& info) {
    if (info.GetMode == kGetCurrent) return kNavigationOK;
    const bool forward = info.GetMode == kGetNext;
    const int32_t sessionID = info.SessionID;
    int32_t pageNo = info.RecordID.PageNo;
    int32_t slot = -1;
    // The neighbour on the record's own page, while the map still gives that
    // page to the table's records (as it does a page a run holds).
    if (TQVXPage* held = RecordLayout.LargeRecords ? nullptr : HeldRecordPage(sessionID, pageNo)) {
        const TQVXRecordPageView view(held->GetData(), RecordLayout);
        slot = forward ? view.NextUsedSlot(info.RecordID.PageItemNo)
                       : view.PriorUsedSlot(info.RecordID.PageItemNo);
    } else if (!RecordLayout.LargeRecords &&
               IsMappedRecordPage(sessionID, pageNo, kPageKindRecords)) {
        try {
            TQVXPagePin page(*Pages, Pages->GetPage(sessionID, pageNo, Freshness()));
            const TQVXRecordPageView view(page->GetData(), RecordLayout);
            slot = forward ? view.NextUsedSlot(info.RecordID.PageItemNo)
                           : view.PriorUsedSlot(info.RecordID.PageItemNo);
            // The record found here is loaded next, in this same fetch: the
            // pinned page serves that load as a kept one does, when it is
            // what the load's own pin would accept.
            if (slot >= 0 && IsOwnRecordPage(*page.Get())) KeepOrRelease(page.Detach(), sessionID);
        } catch (const EQVXException&) {
            return kNavigationNotFound;
        }
    }
    if (slot < 0) {
        pageNo = forward ? PageMaps->FindNextRecordPage(sessionID, pageNo)
                         : PageMaps->FindPriorRecordPage(sessionID, pageNo);
        if (pageNo < 0) return forward ? kNavigationEOF : kNavigationBOF;
        slot = EdgeSlot(sessionID, pageNo, forward);
        if (slot < 0) return kNavigationNotFound;
    }
    info.RecordID = {pageNo, static_cast<uint16_t>(slot)};
    return kNavigationOK;
}

bool TQVXDiskRecordManager::LoadNavigatedRecord(TQVXNavigationInfo& info) {
    if (!info.RecordBuffer) return true;
    const bool hasItems = TableHasItems();
    // The item reads check page numbers in repair mode, for this fetch only.
    struct RepairScope {
        TQVXDataItems& Items;
        ~RepairScope() {
            Items.RepairMode = false;
            Items.Keeper = nullptr;
        }
    } repair{*Items};
    Items->RepairMode = RepairMode != 0;
    // The string item page read last serves the next load while fresh, as
    // the record page does (never in repair).
    if (RepairMode == 0 && (FetchRunDepth > 0 || KeepsBetweenCalls)) Items->Keeper = this;
    try {
        if (hasItems)
            return LoadImage(info.SessionID, info.RecordID, ImageBuffer, true) &&
                   ImageToRecordBuffer(info.SessionID, ImageBuffer, info.RecordBuffer,
                                       info.FieldsRead);
        // Without strings and BLOBs the image is the buffer's first bytes.
        return LoadImage(info.SessionID, info.RecordID, info.RecordBuffer, true);
    } catch (const std::exception&) {
        throw EQVXException::CreateFmt(hasItems ? 10519 : 10518, kLoadRecordMessage, TableName(),
                                       info.SessionID, info.RecordID.PageNo,
                                       int32_t{info.RecordID.PageItemNo});
    }
}

const std::vector<TQVXDiskRecordManager::FieldLoad>& TQVXDiskRecordManager::MakeFieldLoads(
    const TQVXFieldDefs& defs) {
    Loads.clear();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const TQVXFieldDef& field = *defs.GetFieldDef(i);
        FieldLoad load{i, FieldLoad::Fixed, field.DiskOffset, field.MemoryOffset,
                       field.DiskDataSize, &field};
        if (IsVarStringBaseFieldType(field.BaseFieldType))
            load.How = FieldLoad::String;
        else if (!IsBLOBBaseFieldType(field.BaseFieldType) &&
                 field.MemoryDataSize == field.DiskDataSize)
            load.How = FieldLoad::Copy;
        Loads.push_back(load);
    }
    LoadsDefs = &defs;
    LoadsStamp = defs.LayoutStamp();
    return Loads;
}

bool TQVXDiskRecordManager::ImageToRecordBuffer(int32_t sessionID, const uint8_t* image,
                                                uint8_t* recordBuffer, const uint8_t* fieldsRead) {
    const std::vector<FieldLoad>& loads = FieldLoads();
    // One pass over the fields: fixed values and BLOB references are copied,
    // strings are read from their items.
    std::memcpy(recordBuffer, image,
                static_cast<size_t>(NullBitmapSize(static_cast<int32_t>(loads.size()))));
    for (const FieldLoad& load : loads) {
        const int32_t i = load.FieldNo;
        if (IsFieldNull(image, i)) continue;
        if (load.How == FieldLoad::Copy) {
            CopyFixedBytes(recordBuffer + load.MemoryOffset, image + load.DiskOffset, load.Size);
            continue;
        }
        if (load.How == FieldLoad::Fixed) {
            LoadFixedField(*load.Def, image, recordBuffer);
            continue;
        }
        // A string nobody looks at costs its item page: it is left unread.
        if (fieldsRead && !fieldsRead[i]) {
            SetFieldNull(recordBuffer, i, true);
            continue;
        }
        try {
            if (!Items->LoadFieldItem(sessionID, *load.Def, image, recordBuffer)) return false;
        } catch (const EQVXException&) {
            // Repair reads what can be read: an unreadable string becomes null.
            if (!RepairMode) throw;
            SetFieldNull(recordBuffer, i, true);
        }
    }
    return true;
}

int64_t TQVXDiskRecordManager::GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t sessionID) {
    return PageMaps->CountRecordsBeforePage(sessionID, recordID.PageNo) + 1;
}

int64_t TQVXDiskRecordManager::GetPhysicalRecNo(const TQVXRecordID& recordID, int32_t sessionID) {
    const int64_t before = PageMaps->CountRecordsBeforePage(sessionID, recordID.PageNo);
    if (before < 0) return -1;
    if (RecordLayout.LargeRecords) return before + 1;
    CheckHeldPage(sessionID);
    TQVXPagePin page(*Pages, Pages->GetPage(sessionID, recordID.PageNo, Freshness()));
    return before +
           TQVXRecordPageView(page->GetData(), RecordLayout).UsedSlotsUpTo(recordID.PageItemNo);
}

void TQVXDiskRecordManager::LocateRecNo(int32_t sessionID, TQVXRecordID& recordID, int64_t recNo) {
    recordID = {-1, 0};
    if (recNo < 1) return;
    const TQVXRecordPagePosition place = PageMaps->LocateRecordNo(sessionID, recNo - 1);
    if (place.PageNo < 0) return;
    if (RecordLayout.LargeRecords) {
        recordID = {place.PageNo, 0};
        return;
    }
    CheckHeldPage(sessionID);
    TQVXPagePin page(*Pages, Pages->GetPage(sessionID, place.PageNo, Freshness()));
    const int32_t slot =
        TQVXRecordPageView(page->GetData(), RecordLayout).NthUsedSlot(place.Position);
    if (slot >= 0) recordID = {place.PageNo, static_cast<uint16_t>(slot)};
}

}  // namespace qvx
