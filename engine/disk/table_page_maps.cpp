#include "engine/disk/table_page_maps.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/disk/internal_file_page_pin.h"
#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

constexpr int32_t kEntryBits = 18;
constexpr uint8_t kHighestKind = 3;

int32_t CountOf(uint16_t value) {
    return value == kPageValueUnused ? 0 : value;
}

// A different seed for each manager without asking the system each time (a
// random_device costs far more than opening a table): one draw per process,
// then a step per seed.
uint32_t NextSampleSeed() {
    static const uint32_t base = std::random_device{}();
    static std::atomic<uint32_t> drawn{0};
    return base + 0x9E3779B9u * drawn.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

TQVXTablePageMapsManager::TQVXTablePageMapsManager(TQVXPageManager* pageManager, int32_t tableID,
                                                   TQVXIsChangedSince isChangedSince,
                                                   int32_t sampleCount)
    : Pages(pageManager),
      Table(tableID),
      IsChangedSince(std::move(isChangedSince)),
      EntriesPerPage(0),
      KindOffset(0),
      Samples(sampleCount > 0 ? sampleCount : kDefaultRandomSearchRetryCount),
      Random(NextSampleSeed()) {
    if (!Pages) throw EQVXException(10502, "Nil pointer occured");
    EntriesPerPage = int32_t{Pages->PageDataSize} * 8 / kEntryBits;
    KindOffset = 2 * EntriesPerPage;
    Map = std::make_unique<TQVXTablePFSMapFile>(*Pages, IsChangedSince);
}

TQVXTablePageMapsManager::~TQVXTablePageMapsManager() {
    DropHeldPages();
}

void TQVXTablePageMapsManager::OpenMapFile(int32_t firstPage, bool exclusive) {
    DropHeldPages();
    ForgetRoomHint();
    Map->OpenFile(firstPage, exclusive);
}

void TQVXTablePageMapsManager::ReadMapFile(int32_t sessionID) {
    DropHeldPages();
    ForgetRoomHint();
    Map->LoadList(sessionID);
}

void TQVXTablePageMapsManager::WriteMapFile(int32_t sessionID) {
    Map->SaveList(sessionID);
}

int32_t TQVXTablePageMapsManager::ListPosition(int32_t pageNo, int32_t errorCode) const {
    const int32_t k = pageNo < 0 ? -1 : pageNo / EntriesPerPage;
    if (k < 0 || k >= MapPageCount())
        throw EQVXException::CreateFmt(errorCode, "Invalid PageNo = %d, Count = %d", k,
                                       MapPageCount());
    return k;
}

int32_t TQVXTablePageMapsManager::LastEntry(int32_t k) const {
    if (k != MapPageCount() - 1) return EntriesPerPage - 1;
    // A tracked count of 0 (no page yet) leaves nothing to look at.
    if (Map->TrackedPageCount <= 0) return -1;
    return (Map->TrackedPageCount - 1) % EntriesPerPage;
}

uint16_t TQVXTablePageMapsManager::ReadValue(const TQVXPage& mapPage, int32_t j) const {
    return le::GetU16(mapPage.GetData() + 2 * j);
}

void TQVXTablePageMapsManager::WriteValue(TQVXPage& mapPage, int32_t j, uint16_t value) const {
    le::PutU16(mapPage.GetData() + 2 * j, value);
}

uint8_t TQVXTablePageMapsManager::GetPageKind(const TQVXPage& mapPage, int32_t j) const {
    const uint8_t bits = mapPage.GetData()[KindOffset + j / 4];
    return (bits >> (2 * (j % 4))) & 3;
}

void TQVXTablePageMapsManager::WriteKind(TQVXPage& mapPage, int32_t j, uint8_t kind) const {
    uint8_t& bits = mapPage.GetData()[KindOffset + j / 4];
    const int shift = 2 * (j % 4);
    bits = static_cast<uint8_t>((bits & ~(3 << shift)) | ((kind & 3) << shift));
}

TQVXTablePageMapsManager::MapPin::~MapPin() {
    if (!Owned || !Page) return;
    try {
        Pages.ReleasePage(Page);
    } catch (...) {
        // Only reached while another failure passes; that one is reported.
    }
}

void TQVXTablePageMapsManager::MapPin::Release() {
    TQVXPage* page = std::exchange(Page, nullptr);
    if (Owned && page) Pages.ReleasePage(page);
}

TQVXTablePageMapsManager::MapPin TQVXTablePageMapsManager::PinMapPage(int32_t sessionID,
                                                                      int32_t k) {
    const int32_t pageNo = Map->Items[static_cast<size_t>(k)].PageNo;
    if (HoldDepth == 0) {
        // Only a hold uses a kept page; a pin outside one may write the page,
        // and a change must never wait in a page pinned elsewhere.
        DropHeldMapPage();
        return {*Pages, Pages->GetPage(sessionID, pageNo, IsChangedSince), true};
    }
    if (Held.Kept) {
        if (!KeptPageServes(sessionID)) DropHeldMapPage();
        Held.Kept = false;  // the hold's own from now on
    }
    // The held object is the one a pin would give this session: the session
    // holds it pinned, so the cache hands out no other object of the number
    // and reads nothing into it again; a freed one is discarded.
    if (Held.Page && Held.SessionID == sessionID && Held.ListPosition == k &&
        Held.Page->PageNo == pageNo && !Held.Page->IsDiscarded())
        return {*Pages, Held.Page, false};
    DropHeldMapPage();
    TQVXPage* page = Pages->GetPage(sessionID, pageNo, IsChangedSince);
    Held = {page, sessionID, k};
    return {*Pages, page, false};
}

bool TQVXTablePageMapsManager::KeptPageServes(int32_t sessionID) const {
    const TQVXPage& page = *Held.Page;
    return Pages->Exclusive && Held.SessionID == sessionID &&
           Held.Epoch == Pages->ContentEpoch() && !page.IsDirty() && !page.IsDiscarded();
}

void TQVXTablePageMapsManager::DropHeldMapPage() noexcept {
    Held.Kept = false;
    TQVXPage* page = std::exchange(Held.Page, nullptr);
    if (!page) return;
    try {
        Pages->ReleasePage(page);
    } catch (...) {
        // A release fails only on a page the cache no longer lists.
    }
}

void TQVXTablePageMapsManager::EndMapHold() noexcept {
    if (HoldDepth == 0 || --HoldDepth > 0) return;
    if (KeepsWritten) DropWrittenPages();
    // A changed page goes to its session's dirty list once unpinned: only a
    // clean one is kept.
    if (KeepsBetweenHolds && Pages->Exclusive && Held.Page && !Held.Page->IsDirty() &&
        !Held.Page->IsDiscarded()) {
        Held.Kept = true;
        Held.Epoch = Pages->ContentEpoch();
        return;
    }
    DropHeldMapPage();
}

void TQVXTablePageMapsManager::EndWrittenPageHold() noexcept {
    if (WrittenHoldDepth > 0 && --WrittenHoldDepth == 0 && KeepsWritten) DropWrittenPages();
}

void TQVXTablePageMapsManager::DropWrittenPages() noexcept {
    KeepsWritten = false;
    for (HeldWrite& kept : Written) DropWrittenPage(kept);
}

void TQVXTablePageMapsManager::DropWrittenPage(HeldWrite& kept) noexcept {
    TQVXPage* page = std::exchange(kept.Page, nullptr);
    if (!page) return;
    try {
        Pages->ReleasePage(page);
    } catch (...) {
        // A release fails only on a page the cache no longer lists.
    }
}

void TQVXTablePageMapsManager::KeepWrittenPage(int32_t sessionID, uint8_t kind, TQVXPage* page) {
    // Only a written page is kept: this session's changed copy, which no
    // other session reaches while the hold lasts.
    if (kind >= Written.size() || !page->IsDirty()) {
        Pages->ReleasePage(page);
        return;
    }
    HeldWrite& kept = Written[kind];
    if (kept.Page == page) {
        // Pinned again past the kept pin: one pin is kept.
        Pages->ReleasePage(page);
        return;
    }
    DropWrittenPage(kept);
    kept = {page, sessionID};
    KeepsWritten = true;
}

void TQVXTablePageMapsManager::SetPageKind(int32_t sessionID, int32_t pageNo, uint8_t kind) {
    if (kind > kHighestKind) throw ERangeError();
    const int32_t k = ListPosition(pageNo, 10512);
    LowerRoomHint(pageNo);
    MapPin map = PinMapPage(sessionID, k);
    WriteKind(*map.Get(), pageNo % EntriesPerPage, kind);
    map->SetDirty(true);
    map.Release();
}

void TQVXTablePageMapsManager::SetPageValue(int32_t sessionID, int32_t pageNo, bool noCount,
                                            uint16_t value) {
    const int32_t k = ListPosition(pageNo, 10513);
    MapPin map = PinMapPage(sessionID, k);
    const int32_t j = pageNo % EntriesPerPage;
    // A value offers room only to searches for its page's kind.
    const uint8_t kind = GetPageKind(*map.Get(), j);
    LowerRoomHint(pageNo, kind);
    const uint16_t old = ReadValue(*map.Get(), j);
    WriteValue(*map.Get(), j, value);
    map->SetDirty(true);
    // The entry the session's search for the kind would stop at next is
    // known again.
    RoomHint& own = Hints[kind];
    if (own.Session == sessionID && own.From == pageNo) KnowHintEntry(own, *map.Get(), value);
    map.Release();
    if (!noCount) {
        // Wraps rather than overflows on a count a damaged file gave.
        int32_t& count = Map->Items[static_cast<size_t>(k)].RecordCount;
        count = static_cast<int32_t>(static_cast<uint32_t>(count) +
                                     static_cast<uint32_t>(CountOf(value) - CountOf(old)));
    }
}

uint16_t TQVXTablePageMapsManager::GetPageValue(int32_t sessionID, int32_t pageNo) {
    return GetPageInfo(sessionID, pageNo).Value;
}

TQVXTablePageInfo TQVXTablePageMapsManager::GetPageInfo(int32_t sessionID, int32_t pageNo) {
    const int32_t k = ListPosition(pageNo, 10515);
    MapPin map = PinMapPage(sessionID, k);
    const int32_t j = pageNo % EntriesPerPage;
    TQVXTablePageInfo info{ReadValue(*map.Get(), j), GetPageKind(*map.Get(), j)};
    map.Release();
    return info;
}

void TQVXTablePageMapsManager::AppendMapPage(int32_t sessionID) {
    TQVXPagePin page(*Pages, Pages->AddPage(sessionID));
    if (page->PageNo == -1)
        throw EQVXException::CreateFmt(10511, "Invalid PageNo = %d", page->PageNo);
    SetPageOwner(page->GetBuffer(), Table);
    SetPageType(page->GetBuffer(), ptTablePFS);
    Map->AddMapPage(page->PageNo);
    std::memset(page->GetData(), 0xFF, static_cast<size_t>(KindOffset));
    page->SetDirty(true);
    page.Release();
}

TQVXPage* TQVXTablePageMapsManager::AddTablePage(int32_t sessionID, uint8_t kind) {
    if (kind > kHighestKind) throw ERangeError();
    TQVXPage* page = Pages->AddPage(sessionID);
    try {
        const int32_t p = page->PageNo;
        if (p >= Map->TrackedPageCount) {
            const int64_t needed = (int64_t{p} + EntriesPerPage) / EntriesPerPage;
            while (MapPageCount() < needed) AppendMapPage(sessionID);
            Map->TrackedPageCount = p + 1;
        }
        SetPageKind(sessionID, p, kind);
    } catch (...) {
        Pages->ReleasePage(page);
        throw;
    }
    return page;
}

void TQVXTablePageMapsManager::LowerRoomHint(int32_t pageNo, int32_t kind) {
    for (size_t h = 0; h < Hints.size(); ++h) {
        RoomHint& hint = Hints[h];
        if (pageNo < hint.From && (kind < 0 || static_cast<size_t>(kind) == h))
            hint.From = std::max(pageNo, 0);
        if (pageNo == hint.Known || hint.From != hint.Known) hint.Known = -1;
    }
}

void TQVXTablePageMapsManager::KnowHintEntry(RoomHint& hint, const TQVXPage& mapPage,
                                             uint16_t value) {
    hint.Known = hint.From;
    hint.KnownValue = value;
    hint.KnownDirty = mapPage.IsDirty();
    hint.KnownCounter = mapPage.ChangeCounter;
    hint.KnownEpoch = Pages->ContentEpoch();
}

bool TQVXTablePageMapsManager::KnownEntryServes(const RoomHint& hint, uint8_t kind,
                                                uint16_t needed) const {
    if (hint.Known < 0 || hint.Known != hint.From || hint.KnownEpoch != Pages->ContentEpoch())
        return false;
    const uint16_t v = hint.KnownValue;
    const bool room =
        kind == kPageKindRecords ? v < needed : (v >= needed && v != kPageValueUnused);
    // The freshness test the cache asks before it reads a clean page again.
    return room && (hint.KnownDirty || (IsChangedSince && !IsChangedSince(hint.KnownCounter)));
}

int32_t TQVXTablePageMapsManager::FindEntry(const TQVXPage& mapPage, int32_t first, int32_t last,
                                            uint16_t needed, uint8_t kind) const {
    // A value offers room only below `needed` (record pages) or from `needed`
    // on, 0xFFFF excepted (item pages). A whole block is first reduced to its
    // smallest value, or to its largest value plus one (0xFFFF wrapping to
    // 0), in loops without an early exit that the compiler turns into vector
    // code; only a block that can hold such a value is looked at entry by
    // entry, kinds too.
    constexpr int32_t kBlock = 64;
    const uint8_t* values = mapPage.GetData();
    const bool records = kind == kPageKindRecords;
    auto offersRoom = [&](uint16_t v) {
        return records ? v < needed : (v >= needed && v != kPageValueUnused);
    };
    for (int32_t base = std::max(first, 0); base <= last; base += kBlock) {
        const int32_t end = std::min(base + kBlock, last + 1);
        if (end - base == kBlock) {
            uint16_t block[kBlock];
            std::memcpy(block, values + 2 * base, sizeof block);
            if (records) {
                uint16_t least = kPageValueUnused;
                for (uint16_t v : block) least = v < least ? v : least;
                if (least >= needed) continue;
            } else {
                uint16_t most = 0;
                for (uint16_t v : block) {
                    const uint16_t shifted = static_cast<uint16_t>(v + 1);
                    most = shifted > most ? shifted : most;
                }
                if (int32_t{most} < int32_t{needed} + 1) continue;
            }
        }
        for (int32_t j = base; j < end; ++j)
            if (offersRoom(ReadValue(mapPage, j)) && GetPageKind(mapPage, j) == kind) return j;
    }
    return -1;
}

TQVXPage* TQVXTablePageMapsManager::SearchPageWithRoom(int32_t sessionID, uint8_t kind,
                                                       uint16_t needed, uint16_t& room) {
    if (kind > kHighestKind) throw ERangeError();
    LastLooked = 0;
    const int32_t count = MapPageCount();
    const bool sequential = Samples >= count;
    // The sequential search starts where the last one of the session for the
    // kind and the room left off, when that is known.
    RoomHint& hint = Hints[kind];
    int32_t from = 0;
    // An item page without room for the hint's size has none for a larger
    // one either: the hint serves larger sizes as a start, and stays the
    // mark of its own size (texts of varying length keep their mark).
    const bool larger = kind >= kPageKindStringItems && hint.Needed < needed;
    const bool hinted = sequential && hint.Session == sessionID && ServesAsStart(hint, kind, needed) &&
                        hint.From < count * EntriesPerPage;
    const bool marks = sequential && !(hinted && larger);
    if (hinted) {
        from = hint.From;
        // The entry the search would stop at first, as last seen: the map
        // page is not looked at again.
        if (KnownEntryServes(hint, kind, needed)) {
            room = hint.KnownValue;
            return Pages->GetPage(sessionID, from, IsChangedSince);
        }
    }
    std::vector<int32_t> tried;
    for (int32_t attempt = from / EntriesPerPage; attempt < Samples && count > 0; ++attempt) {
        int32_t k = attempt;
        if (sequential) {
            if (k >= count) break;
        } else {
            k = static_cast<int32_t>(Random() % static_cast<uint32_t>(count));
            if (std::find(tried.begin(), tried.end(), k) != tried.end()) continue;
            tried.push_back(k);
        }
        MapPin map = PinMapPage(sessionID, k);
        ++LastLooked;
        const int32_t first = k * EntriesPerPage < from ? from % EntriesPerPage : 0;
        const int32_t j = FindEntry(*map.Get(), first, LastEntry(k), needed, kind);
        if (j < 0) {
            map.Release();
            continue;
        }
        const int32_t pageNo = k * EntriesPerPage + j;
        if (marks) hint = {sessionID, needed, pageNo};
        const uint16_t value = ReadValue(*map.Get(), j);
        TQVXPage* page = Pages->GetPage(sessionID, pageNo, IsChangedSince);
        // The epoch noted is the one after the page's own read.
        if (marks || (hinted && hint.From == pageNo)) KnowHintEntry(hint, *map.Get(), value);
        try {
            map.Release();
        } catch (...) {
            Pages->ReleasePage(page);
            throw;
        }
        room = value;
        return page;
    }
    if (marks) hint = {sessionID, needed, std::max(Map->TrackedPageCount, 0)};
    TQVXPage* page = AddTablePage(sessionID, kind);
    room = kPageValueUnused;
    return page;
}

int32_t TQVXTablePageMapsManager::ScanRecordEntries(int32_t sessionID, int32_t k, int32_t from,
                                                    bool ascending) {
    const int32_t last = LastEntry(k);
    MapPin map = PinMapPage(sessionID, k);
    const TQVXPage& page = *map.Get();
    int32_t found = -1;
    auto isRecordPage = [&](int32_t j) {
        return ReadValue(page, j) != kPageValueUnused && GetPageKind(page, j) == kPageKindRecords;
    };
    if (ascending) {
        for (int32_t j = std::max(from, 0); j <= last && found < 0; ++j)
            if (isRecordPage(j)) found = j;
    } else {
        for (int32_t j = std::min(from, last); j >= 0 && found < 0; --j)
            if (isRecordPage(j)) found = j;
    }
    map.Release();
    return found;
}

int32_t TQVXTablePageMapsManager::FindFirstRecordPage(int32_t sessionID) {
    return FindNextRecordPage(sessionID, -1);
}

int32_t TQVXTablePageMapsManager::FindLastRecordPage(int32_t sessionID) {
    const int32_t count = MapPageCount();
    if (count == 0) return -1;
    return FindPriorRecordPage(sessionID, count * EntriesPerPage);
}

int32_t TQVXTablePageMapsManager::FindNextRecordPage(int32_t sessionID, int32_t pageNo) {
    // Page -1 stands for "before the first page".
    const int32_t start = pageNo < 0 ? 0 : pageNo / EntriesPerPage;
    const int32_t firstEntry = pageNo < 0 ? 0 : pageNo % EntriesPerPage + 1;
    for (int32_t k = start; k < MapPageCount(); ++k) {
        if (Map->Items[static_cast<size_t>(k)].RecordCount <= 0) continue;
        const int32_t j = ScanRecordEntries(sessionID, k, k == start ? firstEntry : 0, true);
        if (j >= 0) return k * EntriesPerPage + j;
    }
    return -1;
}

int32_t TQVXTablePageMapsManager::FindPriorRecordPage(int32_t sessionID, int32_t pageNo) {
    if (pageNo <= 0) return -1;
    const int32_t count = MapPageCount();
    int32_t start = pageNo / EntriesPerPage;
    int32_t firstEntry = pageNo % EntriesPerPage - 1;
    if (start >= count) {
        start = count - 1;
        firstEntry = EntriesPerPage - 1;
    }
    for (int32_t k = start; k >= 0; --k) {
        if (Map->Items[static_cast<size_t>(k)].RecordCount <= 0) continue;
        const int32_t j =
            ScanRecordEntries(sessionID, k, k == start ? firstEntry : EntriesPerPage - 1, false);
        if (j >= 0) return k * EntriesPerPage + j;
    }
    return -1;
}

int64_t TQVXTablePageMapsManager::CountRecordsBeforePage(int32_t sessionID, int32_t pageNo) {
    if (pageNo < 0) return -1;
    const int32_t k = pageNo / EntriesPerPage;
    if (k >= MapPageCount()) return -1;
    int64_t sum = 0;
    for (int32_t i = 0; i < k; ++i) sum += Map->Items[static_cast<size_t>(i)].RecordCount;
    MapPin map = PinMapPage(sessionID, k);
    const TQVXPage& page = *map.Get();
    for (int32_t j = 0; j < pageNo % EntriesPerPage; ++j) {
        const uint16_t v = ReadValue(page, j);
        if (v != kPageValueUnused && GetPageKind(page, j) == kPageKindRecords) sum += v;
    }
    map.Release();
    return sum;
}

TQVXRecordPagePosition TQVXTablePageMapsManager::LocateRecordNo(int32_t sessionID, int64_t target) {
    if (target < 0) return {};
    int64_t sum = 0;
    for (int32_t k = 0; k < MapPageCount(); ++k) {
        const int64_t listCount = Map->Items[static_cast<size_t>(k)].RecordCount;
        if (sum + listCount <= target) {
            sum += listCount;
            continue;
        }
        MapPin map = PinMapPage(sessionID, k);
        const TQVXPage& page = *map.Get();
        int64_t pageSum = sum;
        for (int32_t j = 0; j <= LastEntry(k); ++j) {
            const uint16_t v = ReadValue(page, j);
            if (v == kPageValueUnused || GetPageKind(page, j) != kPageKindRecords) continue;
            if (pageSum + v > target) {
                map.Release();
                return {k * EntriesPerPage + j, static_cast<uint16_t>(target - pageSum)};
            }
            pageSum += v;
        }
        map.Release();
        // The entries hold fewer records than the list says: go on after them.
        sum += listCount;
    }
    return {};
}

void TQVXTablePageMapsManager::EmptyTablePages(int32_t sessionID) {
    DropHeldPages();
    ForgetRoomHint();
    for (int32_t k = 0; k < MapPageCount(); ++k) {
        std::vector<int32_t> pages;
        MapPin map = PinMapPage(sessionID, k);
        for (int32_t j = 0; j <= LastEntry(k); ++j)
            if (ReadValue(*map.Get(), j) != kPageValueUnused)
                pages.push_back(k * EntriesPerPage + j);
        map.Release();
        for (int32_t pageNo : pages) Pages->FreePage(sessionID, pageNo);
        Pages->FreePage(sessionID, Map->Items[static_cast<size_t>(k)].PageNo);
    }
    Map->EmptyMapFile(sessionID);
}

}  // namespace qvx
