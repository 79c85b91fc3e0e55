// The page maps of one disk table: for every database page a 16-bit value and
// a 2-bit kind, kept on table PFS pages (type 13) listed in the table's
// page-map file.
//
// With PD the page data size, one map page holds N = PD * 8 / 18 entries:
//   0        N x u16   values, entry j at 2 j
//   2 N      ceil(N/4) kinds, entry j in byte 2 N + j / 4 at bits 2 (j % 4)
// The map page at list position k describes database pages k N .. k N + N - 1
// of the whole file. Entries:
//   0xFFFF          any  not a page of this table
//   1..RecordsPerPage 0  record page (value = its records)
//   0               1    continuation page of a large record
//   free bytes / 0  2    string item page / page of a string item chain
//   free bytes / 0  3    the same for BLOB items
// A list position's record count is the sum of its kind-0 values set with
// counting on; the table's record count is the sum over the list.
//
// Every page touched is pinned through the page cache with the table's
// freshness test and released before the operation returns (on failure too);
// a changed map page is marked dirty before its release. Inside a map hold
// (TQVXMapPageHold) the map page pinned last stays pinned until the hold ends
// and serves the hold's later reads and writes of the same map page.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>

#include "engine/disk/table_files_page_map.h"
#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"

namespace qvx {

// Entry kinds.
constexpr uint8_t kPageKindRecords = 0;
constexpr uint8_t kPageKindRecordChain = 1;
constexpr uint8_t kPageKindStringItems = 2;
constexpr uint8_t kPageKindBLOBItems = 3;

// The value of an entry whose page is not the table's.
constexpr uint16_t kPageValueUnused = 0xFFFF;

constexpr int32_t kDefaultRandomSearchRetryCount = 10;

struct TQVXTablePageInfo {
    uint16_t Value = kPageValueUnused;
    uint8_t Kind = 0;
};

// A record's place by physical number: its page (-1 for none) and its 0-based
// position among the page's records.
struct TQVXRecordPagePosition {
    int32_t PageNo = -1;
    uint16_t Position = 0;
};

class TQVXTablePageMapsManager {
  public:
    // N and the kinds' offset come from the page manager's page data size.
    // "Nil pointer occured" 10502 when pageManager is nil.
    TQVXTablePageMapsManager(TQVXPageManager* pageManager, int32_t tableID,
                             TQVXIsChangedSince isChangedSince,
                             int32_t sampleCount = kDefaultRandomSearchRetryCount);
    ~TQVXTablePageMapsManager();
    TQVXTablePageMapsManager(const TQVXTablePageMapsManager&) = delete;
    TQVXTablePageMapsManager& operator=(const TQVXTablePageMapsManager&) = delete;

    // ---- the page-map file ----
    void OpenMapFile(int32_t firstPage, bool exclusive);
    // Reload the tracked page count and the list from the file, or write them.
    void ReadMapFile(int32_t sessionID);
    void WriteMapFile(int32_t sessionID);
    TQVXTablePFSMapFile& MapFile() { return *Map; }
    const TQVXTablePFSMapFile& MapFile() const { return *Map; }

    // ---- entries ----
    // The list position of the page must exist: "Invalid PageNo = %d, Count = %d"
    // (list position, map page count) 10512 / 10513 / 10515.
    void SetPageKind(int32_t sessionID, int32_t pageNo, uint8_t kind);
    // The kind of entry j of a pinned map page.
    uint8_t GetPageKind(const TQVXPage& mapPage, int32_t j) const;
    // Writes the entry's value. Unless noCount, the list position's record
    // count moves by new - old, 0xFFFF counting as 0.
    void SetPageValue(int32_t sessionID, int32_t pageNo, bool noCount, uint16_t value);
    void SetPageUnused(int32_t sessionID, int32_t pageNo, bool noCount) {
        SetPageValue(sessionID, pageNo, noCount, kPageValueUnused);
    }
    uint16_t GetPageValue(int32_t sessionID, int32_t pageNo);
    TQVXTablePageInfo GetPageInfo(int32_t sessionID, int32_t pageNo);

    // ---- pages ----
    // A new page of the table, dirty and pinned, its kind set and its value
    // still 0xFFFF; map pages are appended as needed to cover it. The caller
    // fills and releases it. "Invalid PageNo = %d" 10511 for a new map page
    // numbered -1.
    TQVXPage* AddTablePage(int32_t sessionID, uint8_t kind);
    // A pinned page of the kind with room: a record page holding fewer than
    // `needed` records (kind 0), or an item page with at least `needed` free
    // bytes (kinds 1-3); otherwise a new page from AddTablePage. room is the
    // value found, 0xFFFF for a new page. A kind above 3 is a range error.
    TQVXPage* FindPageWithRoom(int32_t sessionID, uint8_t kind, uint16_t needed, uint16_t& room) {
        // Most writes go to the page the session's last search or write of
        // the kind stopped at, while its entry as last seen still offers the
        // room: that page is pinned here, and only otherwise is the map
        // searched.
        if (kind < Hints.size()) {
            const RoomHint& hint = Hints[kind];
            if (hint.Session == sessionID && hint.Known >= 0 && ServesAsStart(hint, kind, needed) &&
                Samples >= MapPageCount() && hint.From < MapPageCount() * EntriesPerPage &&
                KnownEntryServes(hint, kind, needed)) {
                LastLooked = 0;
                room = hint.KnownValue;
                if (TQVXPage* kept = TakeWrittenPage(sessionID, kind, hint.From)) return kept;
                return Pages->GetPage(sessionID, hint.From, IsChangedSince);
            }
        }
        return SearchPageWithRoom(sessionID, kind, needed, room);
    }
    // The sequential search (few map pages) remembers, per kind, session and
    // `needed`, the first entry that may still have room: no page of the kind
    // before it offered that room when last seen, and each entry written
    // through this manager moves the marks of its kind (every mark, for a
    // kind written) back to it, so the search finds the page a search from
    // the start would. Changes made elsewhere (another process, pages given
    // back by a rollback) are not seen: re-reading the map file forgets the
    // marks, and a rollback must call ForgetRoomHint. The entry at the mark
    // is kept as last seen, and serves the next search without the map page
    // while that page's content stands (see RoomHint). An item kind's mark
    // also starts the session's searches for more bytes than its own (no
    // page before it had room for fewer), which leave it in place.
    void ForgetRoomHint() { Hints = {}; }

    // ---- record pages in physical order (page numbers; -1 for none) ----
    int32_t FindFirstRecordPage(int32_t sessionID);
    int32_t FindLastRecordPage(int32_t sessionID);
    int32_t FindNextRecordPage(int32_t sessionID, int32_t pageNo);
    int32_t FindPriorRecordPage(int32_t sessionID, int32_t pageNo);

    // Records on the table's record pages numbered below pageNo; -1 when the
    // table has no map pages or the page lies beyond them.
    int64_t CountRecordsBeforePage(int32_t sessionID, int32_t pageNo);
    // The page and position of the record with 0-based physical number target.
    TQVXRecordPagePosition LocateRecordNo(int32_t sessionID, int64_t target);
    int64_t GetRecordCount() const { return Map->GetRecordCount(); }

    // Frees every page the map names and every map page, and empties the
    // page-map file.
    void EmptyTablePages(int32_t sessionID);

    // ---- snapshots ----
    std::unique_ptr<TQVXTablePFSMapState> SaveState() const { return Map->SaveState(); }
    void SaveStateInto(TQVXTablePFSMapState& state) const { Map->SaveStateInto(state); }
    // "Nil pointer occured" 10840 for none.
    void RestoreState(const TQVXTablePFSMapState* state) {
        DropHeldPages();
        // Putting back the view the maps hold already changes no entry.
        if (!state || !Map->HoldsState(*state))
            for (RoomHint& hint : Hints) hint.Known = -1;
        Map->RestoreState(state);
    }
    bool HoldsState(const TQVXTablePFSMapState& state) const { return Map->HoldsState(state); }
    static void FreeState(std::unique_ptr<TQVXTablePFSMapState>& state) { state.reset(); }

    // ---- geometry and settings ----
    int32_t EntriesPerMapPage() const { return EntriesPerPage; }
    int32_t KindsOffset() const { return KindOffset; }
    int32_t MapPageCount() const { return static_cast<int32_t>(Map->Items.size()); }
    int32_t TrackedPageCount() const { return Map->TrackedPageCount; }
    int32_t TableID() const { return Table; }
    TQVXPageManager& PageManager() const { return *Pages; }
    // The table's freshness test the manager hands to the page cache.
    const TQVXIsChangedSince& FreshnessTest() const { return IsChangedSince; }
    int32_t SampleCount() const { return Samples; }
    void SetSampleCount(int32_t value) { Samples = value; }
    // Seeds the generator of the random room search.
    void SetRandomSeed(uint32_t seed) { Random.seed(seed); }
    // Map pages pinned by the last FindPageWithRoom (sampled tries that hit a
    // page tried before count as tries, not as pages looked at).
    int32_t LastSearchMapPagesLooked() const { return LastLooked; }

    // ---- holding a map page through one write ----
    // A record's write reads and writes the entries of its record page and of
    // its items' pages, mostly on one map page: between BeginMapHold and the
    // matching EndMapHold (holds nest) the map page pinned last stays pinned
    // and serves every later pin of the same page by the same session; a pin
    // of another map page takes the hold's place. Nothing is kept past the
    // outermost end. Reading, emptying or restoring the page-map file gives
    // the held page back first.
    void BeginMapHold() { ++HoldDepth; }
    void EndMapHold() noexcept;
    // The map page held now (nullptr for none): for tests.
    const TQVXPage* HeldMapPage() const { return Held.Page; }
    // ---- keeping written pages through a run of writes ----
    // Between BeginWrittenPageHold and the matching EndWrittenPageHold (holds
    // nest; the caller keeps every other session out of the table's pages
    // meanwhile) a page FindPageWithRoom gave and the write changed stays
    // pinned when given back through ReleaseWrittenPage, and the next
    // FindPageWithRoom of the same session for the kind that stops at the
    // same page takes that pin (one page a kind; another kept page of the
    // kind is given back). Outside such a hold ReleaseWrittenPage releases.
    // The outermost end, the end of a map hold, and whatever gives the held
    // map page back for a reading, emptying or restoring of the maps, give
    // the kept pages back. Such a page is the one a pin would give the
    // session: it is pinned, so the cache hands out no other object of its
    // number and reads nothing into it again; a freed one is discarded and
    // not taken.
    void BeginWrittenPageHold() { ++WrittenHoldDepth; }
    void EndWrittenPageHold() noexcept;
    // Gives back a page FindPageWithRoom gave for the kind, once written.
    void ReleaseWrittenPage(int32_t sessionID, uint8_t kind, TQVXPage* page) {
        if (WrittenHoldDepth == 0)
            Pages->ReleasePage(page);
        else
            KeepWrittenPage(sessionID, kind, page);
    }
    // The page kept for the kind (nullptr for none): for tests.
    const TQVXPage* WrittenPage(uint8_t kind) const {
        return kind < Written.size() ? Written[kind].Page : nullptr;
    }

    // ---- the map page kept between holds ----
    // Once set, in a file this process holds alone, the outermost EndMapHold
    // keeps a clean map page pinned instead of giving it back, and the next
    // hold's first pin of the same page by the same session uses it again,
    // when it is fresh still: the page cache's content epoch unchanged since
    // the hold's end (no page read from the file, no commit, rollback or
    // emptied cache), the page neither changed nor given back meanwhile. No
    // other process writes such a file; in any other file nothing is kept. A
    // pin outside a hold, every reading, emptying or restoring of the
    // page-map file and DropKeptMapPage give the kept page back first.
    void KeepMapPageBetweenHolds(bool keep) {
        KeepsBetweenHolds = keep;
        if (!keep) DropKeptMapPage();
    }
    // Gives a page kept between holds back (nothing inside a hold).
    void DropKeptMapPage() noexcept {
        if (HoldDepth == 0) DropHeldMapPage();
    }

  private:
    // A pinned map page: released at its end (or by Release) unless the
    // hold keeps it.
    class MapPin {
      public:
        MapPin(TQVXPageManager& pages, TQVXPage* page, bool owned)
            : Pages(pages), Page(page), Owned(owned) {}
        ~MapPin();
        MapPin(const MapPin&) = delete;
        MapPin& operator=(const MapPin&) = delete;
        TQVXPage* operator->() const { return Page; }
        TQVXPage* Get() const { return Page; }
        void Release();

      private:
        TQVXPageManager& Pages;
        TQVXPage* Page;
        bool Owned;
    };

    int32_t ListPosition(int32_t pageNo, int32_t errorCode) const;
    // Last entry of list position k that the scans look at.
    int32_t LastEntry(int32_t k) const;
    uint16_t ReadValue(const TQVXPage& mapPage, int32_t j) const;
    void WriteValue(TQVXPage& mapPage, int32_t j, uint16_t value) const;
    void WriteKind(TQVXPage& mapPage, int32_t j, uint8_t kind) const;
    MapPin PinMapPage(int32_t sessionID, int32_t k);
    void DropHeldMapPage() noexcept;
    // The held map page and the kept written pages given back.
    void DropHeldPages() noexcept {
        DropHeldMapPage();
        if (KeepsWritten) DropWrittenPages();
    }
    void DropWrittenPages() noexcept;
    // The kept written page of the kind when it is pageNo and serves the
    // session (its pin passes to the caller); otherwise nullptr, and a page
    // kept for the kind is given back.
    TQVXPage* TakeWrittenPage(int32_t sessionID, uint8_t kind, int32_t pageNo) {
        if (kind >= Written.size() || !Written[kind].Page) return nullptr;
        HeldWrite& kept = Written[kind];
        if (kept.SessionID == sessionID && kept.Page->PageNo == pageNo && !kept.Page->IsDiscarded())
            return std::exchange(kept.Page, nullptr);
        DropWrittenPage(kept);
        return nullptr;
    }
    struct HeldWrite {
        TQVXPage* Page = nullptr;
        int32_t SessionID = -1;
    };
    void DropWrittenPage(HeldWrite& kept) noexcept;
    // ReleaseWrittenPage inside a hold of written pages.
    void KeepWrittenPage(int32_t sessionID, uint8_t kind, TQVXPage* page);
    void AppendMapPage(int32_t sessionID);
    // First entry first..last of the map page with room (-1 for none).
    int32_t FindEntry(const TQVXPage& mapPage, int32_t first, int32_t last, uint16_t needed,
                      uint8_t kind) const;
    // Moves the marks of the kind (every kind for -1) back to pageNo, and
    // forgets a known entry the write may change.
    void LowerRoomHint(int32_t pageNo, int32_t kind = -1);
    // First (ascending) or last (descending) kind-0 entry of position k from
    // entry `from`, or -1.
    int32_t ScanRecordEntries(int32_t sessionID, int32_t k, int32_t from, bool ascending);

    TQVXPageManager* Pages;
    int32_t Table;
    TQVXIsChangedSince IsChangedSince;
    int32_t EntriesPerPage;
    int32_t KindOffset;
    std::unique_ptr<TQVXTablePFSMapFile> Map;
    int32_t Samples;
    std::minstd_rand Random;
    int32_t LastLooked = 0;
    struct RoomHint {
        int32_t Session = -1;
        uint16_t Needed = 0;
        // Page number of the first entry that may offer room.
        int32_t From = 0;
        // The entry at From as the session's last search or write saw it
        // (Known -1 for none): the map page's change counter and whether it
        // was the session's own changed copy then, and the page cache's
        // content epoch. While the epoch stands and the page is the
        // session's copy or not changed since that counter, a pin of the map
        // page would show this value, and a search would stop at From.
        int32_t Known = -1;
        uint16_t KnownValue = 0;
        bool KnownDirty = false;
        int32_t KnownCounter = 0;
        uint64_t KnownEpoch = 0;
    };
    // Notes entry From of the hint as seen on the pinned map page.
    void KnowHintEntry(RoomHint& hint, const TQVXPage& mapPage, uint16_t value);
    // The hint's entry From when it is still as noted and offers the room.
    bool KnownEntryServes(const RoomHint& hint, uint8_t kind, uint16_t needed) const;
    // Whether a search for `needed` may start at the hint: one for its own
    // size, or for an item kind one for fewer bytes (no page before it had
    // room for those).
    static bool ServesAsStart(const RoomHint& hint, uint8_t kind, uint16_t needed) {
        return hint.Needed == needed || (kind >= kPageKindStringItems && hint.Needed < needed);
    }
    // FindPageWithRoom past the entry last seen: the map's search.
    TQVXPage* SearchPageWithRoom(int32_t sessionID, uint8_t kind, uint16_t needed,
                                 uint16_t& room);
    std::array<RoomHint, kPageKindBLOBItems + 1> Hints{};  // one per kind
    int32_t HoldDepth = 0;
    struct HeldMap {
        TQVXPage* Page = nullptr;
        int32_t SessionID = -1;
        int32_t ListPosition = -1;
        // Set while the page is kept between holds, with the page cache's
        // content epoch at the end of the hold that kept it.
        bool Kept = false;
        uint64_t Epoch = 0;
    };
    // Whether the page kept between holds may serve the session's pin now.
    bool KeptPageServes(int32_t sessionID) const;
    HeldMap Held;
    std::array<HeldWrite, kPageKindBLOBItems + 1> Written{};  // one per kind
    // Whether some written page may be kept (none is once it is false).
    bool KeepsWritten = false;
    int32_t WrittenHoldDepth = 0;
    bool KeepsBetweenHolds = false;
};

// Holds map pages of the manager through a scope (see BeginMapHold).
class TQVXMapPageHold {
  public:
    explicit TQVXMapPageHold(TQVXTablePageMapsManager& maps) : Maps(maps) { Maps.BeginMapHold(); }
    ~TQVXMapPageHold() { Maps.EndMapHold(); }
    TQVXMapPageHold(const TQVXMapPageHold&) = delete;
    TQVXMapPageHold& operator=(const TQVXMapPageHold&) = delete;

  private:
    TQVXTablePageMapsManager& Maps;
};

}  // namespace qvx
