// The record store of one disk table.
//
// Records are disk record images (disk_record_image.h). Images that fit twice
// on a page share record pages (type 12, disk_record_page.h) and are named
// (page, slot); larger ones take a chain of type-12 pages each, named (first
// page, 0). Variable-length strings and BLOBs are data items that the image
// refers to; this manager owns the table's page maps and data items and
// keeps them in step with the records:
//   - every record page's map entry has kind 0 and holds its used slots (a
//     chain's first page 1, its other pages kind 1 and value 0), so the map's
//     counts sum to the record count;
//   - an image names only items that exist, and every string item and stored
//     BLOB item belongs to exactly one record.
//
// Nothing found in a page is trusted: a slot, a chain link or a count that
// does not fit the page or the record raises an engine error, a chain is
// followed for no more pages than a record of this size has, and a page is
// read or written for a record only while the map gives it to the table's
// records (so a stale record ID never reaches a freed or reused page).
//
// The table data calls every operation with the table's access lock held
// for writing: the image buffers and the repair flag serve one call at a
// time. GetRecordCount, RecordExists and GetRecord also take the manager's
// reader lock (GetRecord only for a caller without the access lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/data_items.h"
#include "engine/disk/disk_record_image.h"
#include "engine/disk/table_page_maps.h"
#include "engine/foundation/access_scope.h"
#include "engine/storage/page.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/record_manager.h"

namespace qvx {

class TQVXTableData;
class TQVXFieldDefs;

class TQVXDiskRecordManager : public TQVXBaseRecordManager, private TQVXItemPageKeeper {
  public:
    // Opens the page-map file at pageMapFirstPage; the table gives the
    // TableID, the name for messages, the field definitions and the pages'
    // freshness test (IsChangedSince). 10522 when records of
    // diskRecordBufferSize bytes cannot be placed.
    TQVXDiskRecordManager(int32_t pageMapFirstPage, TQVXTableData* tableData,
                          TQVXPageManager* pageManager, int32_t diskRecordBufferSize,
                          int32_t recordBufferSize,
                          int32_t sampleCount = kDefaultRandomSearchRetryCount,
                          bool exclusive = false);
    ~TQVXDiskRecordManager() override;

    // ---- the record-manager contract ----
    int64_t GetRecordCount() override;
    void EmptyRecords(int32_t sessionID) override;
    // A new BLOB block of the record buffer (marker 0x0F0F) is stored as an
    // item; once the record is stored too, the block is freed and replaced in
    // the buffer by the item's reference (marker 0xF0F0), or, while
    // DeferBLOBSettling is set, later by SettleEditBLOBs. A write that fails
    // leaves the buffer as it was.
    bool InsertRecord(const uint8_t* recordBuffer, TQVXRecordID& recordID,
                      int32_t sessionID) override;
    // The new image is stored before the items only the old one named are
    // deleted, so a failure leaves the old record whole. A record that is
    // gone raises 10525 and nothing is written. BLOB blocks as for InsertRecord.
    bool UpdateRecord(const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                      int32_t sessionID) override;
    // A string whose text is the same in both buffers keeps its stored item:
    // the new image names it and it is neither written nor deleted.
    bool UpdateStoredRecord(const uint8_t* recordBuffer, const uint8_t* storedBuffer,
                            const TQVXRecordID& recordID, int32_t sessionID) override;

    // Set by a caller whose write goes on after the record is stored (index
    // keys, the commit): the new BLOB blocks then stay in the record buffer,
    // so that a write refused at any later point keeps the record's values for
    // the next try and for the cancel to free, until the caller settles them.
    bool DeferBLOBSettling = false;
    // Frees the new BLOB blocks the last InsertRecord or UpdateRecord stored
    // and puts their items' references into the record buffer (marker
    // 0xF0F0); nothing when there are none.
    void SettleEditBLOBs(uint8_t* recordBuffer);
    // Forgets the blocks of a write that failed: they stay the buffer's.
    void ForgetEditBLOBs() noexcept { StoredEditBLOBs.clear(); }
    // The record goes first, then its items; the counts and a chain are
    // checked before anything is freed (10539-10543). 10525 for a record
    // that is gone.
    bool DeleteRecord(const TQVXRecordID& recordID, int32_t sessionID) override;
    // False for a page outside the table's map.
    bool RecordExists(const TQVXRecordID& recordID, int32_t sessionID) override;
    // Storage order: page number, then slot. A record that cannot be loaded
    // raises "Error loading record ..." (10519 for tables with strings or
    // BLOBs, else 10518).
    void GetRecord(TQVXNavigationInfo& info) override;
    // A field loaded by copying its bytes, read from the record's page as
    // GetRecord would read the record (the page kept by a run serves, a
    // page pinned here is kept as GetRecord keeps it); any failure is left to
    // the full read, which raises it.
    void PeekFieldBytes(int32_t sessionID, std::span<const TQVXRecordID> records, int32_t fieldNo,
                        int32_t size, uint8_t* bytes, uint8_t* told) override;
    // The records on lower pages plus 1.
    int64_t GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t sessionID) override;

    // ---- runs of fetches ----
    // Between BeginFetchRun and EndFetchRun the caller holds the table's
    // access lock and reads under one lock (or one read from memory): the
    // page of the last record fetched stays pinned, with the map's answer
    // that it is one of the table's record pages, and the next fetch from
    // the same page uses it without pinning it again. A held page serves only
    // its session, and only while the page cache's content epoch stands (no
    // page read from the file, no commit, rollback or emptied cache since)
    // and no write of this manager came between; every write, and every new
    // reading or switch of the page maps, gives the page back first. The run
    // holds the manager's reader lock from its begin to its end, for all its
    // fetches (its thread holds the table's access lock meanwhile: no other
    // thread reaches the manager). Runs nest; the last end gives the lock
    // back, and the page unless pages are kept between calls (below). The
    // outermost begin gives back a page kept between calls, so that every
    // page held inside a run was pinned in it.
    void BeginFetchRun();
    void EndFetchRun() noexcept;

    // ---- pages kept between calls ----
    // Once set, a fetch outside a run also keeps the page of the record it
    // read pinned, for the next fetch from the same page (the next record of
    // a scan, the record a cursor reads again). Such a page serves a later
    // call only when that call's freshness test passes for it: the same
    // session, the page cache's content epoch unchanged, the page neither
    // changed and uncommitted nor given back, and the table's answer, under
    // the lock or counter that call reads by, that the page has not changed
    // since it was read (unless the cache holds the store alone). Every write
    // of this manager, every reading or switch of the page maps and
    // DropHeldPage give it back; so does the table on closing a cursor and at
    // the end of a transaction. The shared string item page the load read
    // last is kept by the same rules, beside the record page, and so is the
    // map page of the last fetch in a file held alone (see
    // TQVXTablePageMapsManager::KeepMapPageBetweenHolds).
    void KeepPagesBetweenCalls(bool keep) {
        KeepsBetweenCalls = keep;
        PageMaps->KeepMapPageBetweenHolds(keep);
        if (!keep) DropHeldPage();
    }
    // Gives the held pages back, the kept map page too (nothing when none
    // is held).
    void DropHeldPage() noexcept;
    // Inspection: the page kept pinned, if any, and the string item page.
    const TQVXPage* HeldPage() const { return Held.Page; }
    const TQVXPage* HeldItemPage() const { return HeldItem.Page; }

    // ---- record numbers ----
    // 1-based physical number of the record; -1 when its page is not mapped.
    int64_t GetPhysicalRecNo(const TQVXRecordID& recordID, int32_t sessionID);
    // The record with 1-based physical number recNo; page -1 when none.
    void LocateRecNo(int32_t sessionID, TQVXRecordID& recordID, int64_t recNo);

    // ---- record IDs as numbers (disk_record_image.h), for the table ----
    int64_t EncodeRecordID(const TQVXRecordID& recordID) const {
        return EncodeDiskRecordID(recordID, RecordLayout.ItemBits);
    }
    TQVXRecordID DecodeRecordID(int64_t value) const {
        return DecodeDiskRecordID(value, RecordLayout.ItemBits);
    }
    static int32_t CompareRecordIDs(const TQVXRecordID& a, const TQVXRecordID& b) {
        return CompareDiskRecordIDs(a, b);
    }

    // ---- the page maps, for the table ----
    void ReadPageMaps(int32_t sessionID) {
        DropHeldPage();
        PageMaps->ReadMapFile(sessionID);
    }
    void WritePageMaps(int32_t sessionID) {
        DropHeldPage();
        PageMaps->WriteMapFile(sessionID);
    }
    std::unique_ptr<TQVXTablePFSMapState> SavePageMapState() const { return PageMaps->SaveState(); }
    void SavePageMapStateInto(TQVXTablePFSMapState& state) const {
        PageMaps->SaveStateInto(state);
    }
    void RestorePageMapState(const TQVXTablePFSMapState* state) {
        DropHeldPage();
        PageMaps->RestoreState(state);
    }
    bool HoldsPageMapState(const TQVXTablePFSMapState& state) const {
        return PageMaps->HoldsState(state);
    }
    static void FreePageMapState(std::unique_ptr<TQVXTablePFSMapState>& state) { state.reset(); }

    // ---- inspection ----
    const TQVXDiskRecordLayout& Layout() const { return RecordLayout; }
    TQVXTablePageMapsManager& GetPageMaps() const { return *PageMaps; }
    TQVXDataItems& GetDataItems() const { return *Items; }
    int32_t GetDiskRecordBufferSize() const { return RecordLayout.DiskRecordBufferSize; }
    bool HasLargeRecords() const { return RecordLayout.LargeRecords; }
    int32_t GetRecordsPerPage() const { return RecordLayout.RecordsPerPage; }

    int32_t RecordBufferSize;

  private:

    const TQVXFieldDefs& FieldDefs() const;
    bool TableHasItems() const;
    int32_t TableID() const;
    const std::string& TableName() const;
    // The pages' freshness test, made once: every page pin passes it on.
    const TQVXIsChangedSince& Freshness() const { return ChangeTest; }

    // Whether the map names the page as one of the table's record pages: a
    // record page or chain head (kind 0, a count) or a chain page (kind 1).
    bool IsMappedRecordPage(int32_t sessionID, int32_t pageNo, uint8_t kind);
    // Whether the page's header makes it a record page of this table.
    bool IsOwnRecordPage(const TQVXPage& page) const;
    // Pins a page of the record: it must be mapped as that kind and be a
    // record page of this table, else errorCode (10525 "record is deleted"
    // for the record's own page; 10524 for a chain page). mayRefuse: nullptr
    // when a cached read is refused the page (TQVXPageManager::GetPageOrRefuse).
    TQVXPage* PinRecordPage(int32_t sessionID, int32_t pageNo, const TQVXRecordID& recordID,
                            uint8_t kind = 0, int32_t errorCode = 10525, bool mayRefuse = false);
    // The page a run holds, when it may serve this fetch of the session
    // (see BeginFetchRun); otherwise nullptr, and a page held is given back
    // first: while this session holds an object pinned, the cache would hand
    // that same object out again, changed or not.
    TQVXPage* HeldRecordPage(int32_t sessionID, int32_t pageNo) {
        if (!Held.Page) return nullptr;
        if (Held.Page->PageNo == pageNo && HeldPageServes(sessionID)) return Held.Page;
        ReleaseHeldPages();
        return nullptr;
    }
    // Before any pin of a record page: a held page that may not serve the
    // session now (see KeepPagesBetweenCalls) is given back.
    void CheckHeldPage(int32_t sessionID) {
        if (Held.Page && !HeldPageServes(sessionID)) ReleaseHeldPages();
    }
    // Gives the held record and text pages back; the kept map page answers
    // for itself at its next use.
    void ReleaseHeldPages() noexcept;
    // Inside a run the page was pinned under the run's own lock (the run's
    // begin gave back what was kept before it); between calls it must also
    // be fresh for the call: the table's answer that it has not changed since
    // the page was read.
    struct HeldPageEntry;
    bool HeldPageServes(int32_t sessionID) const { return EntryServes(Held, sessionID); }
    bool EntryServes(const HeldPageEntry& held, int32_t sessionID) const;
    // TQVXItemPageKeeper: the string item page, kept by the record page's rules.
    TQVXPage* TakeItemPage(int32_t sessionID, int32_t pageNo) override;
    void KeepItemPage(TQVXPage* page, int32_t sessionID) override;
    // Keeps the caller's pin in entry (see KeepOrRelease), giving back what
    // it held; a record page gives back the text page too.
    void KeepEntry(HeldPageEntry& entry, TQVXPage* page, int32_t sessionID);
    void ReleaseEntry(HeldPageEntry& entry) noexcept;
    // Keeps the pinned record page (passed on from a pin) for the next fetch
    // in place of the one held, inside a run or between calls; otherwise
    // releases it.
    void KeepOrRelease(TQVXPage* page, int32_t sessionID);
    // Pins the record's shared page after checking its slot is in the page
    // (else misfitCode) and used (else 10525).
    TQVXPage* PinUsedSlot(int32_t sessionID, const TQVXRecordID& recordID, int32_t misfitCode);
    // The pages of a large record's chain, each checked; 10542 when it has
    // more than a record needs; with forDelete a page that cannot be had
    // raises 10543.
    std::vector<int32_t> ChainPages(int32_t sessionID, const TQVXRecordID& recordID,
                                    bool forDelete);
    [[noreturn]] void ThrowRecordDeleted(const TQVXRecordID& recordID) const;
    [[noreturn]] void ThrowSlotMisfit(int32_t errorCode, int64_t offset, int32_t size,
                                      int32_t pageNo, int32_t nextPageNo) const;
    [[noreturn]] void ThrowPageRecordCount(int32_t errorCode, int32_t count) const;

    // Images: built from a record buffer (its items written), loaded from
    // the store, or turned into a record buffer (string items read).
    // The image to store: the image buffer, or for a table without strings
    // and BLOBs the record buffer itself.
    // storedBuffer (nullptr: none) is the record as stored, whose image
    // OldImage holds: a string with the same text there keeps its item.
    const uint8_t* BuildImage(int32_t sessionID, const uint8_t* recordBuffer,
                              const uint8_t* storedBuffer = nullptr);
    // mayKeep: a fetch of a run, which may keep the record's page pinned
    // (never set by a write, which must leave no page of its own pinned).
    // Such a fetch gives itself up (false, the image not loaded) when a
    // cached read is refused the record's page.
    bool LoadImage(int32_t sessionID, const TQVXRecordID& recordID, uint8_t* image,
                   bool mayKeep = false);
    bool LoadSharedImage(int32_t sessionID, const TQVXRecordID& recordID, uint8_t* image,
                         bool mayKeep);
    void LoadChainImage(int32_t sessionID, const TQVXRecordID& recordID, uint8_t* image);
    // fieldsRead: see TQVXNavigationInfo::FieldsRead; a string field it
    // leaves out is made null instead of being read. The fields are taken in
    // the order of FieldLoads.
    // False when a cached read was refused a string's item page (the buffer
    // then holds part of the record).
    bool ImageToRecordBuffer(int32_t sessionID, const uint8_t* image, uint8_t* recordBuffer,
                             const uint8_t* fieldsRead = nullptr);
    // How a fetch turns one stored field into the record buffer, worked out
    // once per layout of the field definitions (their LayoutStamp): the
    // fields in order, each with its offsets and what it needs.
    struct FieldLoad {
        enum Way : uint8_t {
            Copy,    // a fixed value of the same size in the image and the buffer
            Fixed,   // any other fixed field or BLOB reference (LoadFixedField)
            String,  // a string kept as a data item
        };
        int32_t FieldNo;
        Way How;
        int32_t DiskOffset;
        int32_t MemoryOffset;
        int32_t Size;
        const TQVXFieldDef* Def;
    };
    // Asked on every fetch: the plan made last serves while the definitions
    // and their layout are the same.
    const std::vector<FieldLoad>& FieldLoads() {
        const TQVXFieldDefs& defs = FieldDefs();
        if (LoadsDefs == &defs && LoadsStamp == defs.LayoutStamp() &&
            Loads.size() == static_cast<size_t>(defs.GetCount()))
            return Loads;
        return MakeFieldLoads(defs);
    }
    const std::vector<FieldLoad>& MakeFieldLoads(const TQVXFieldDefs& defs);
    // Deletes the items of the old image that the new one (nil: none) no
    // longer names: every string, and each BLOB whose reference changed or
    // went null.
    void DeleteReplacedItems(int32_t sessionID, const uint8_t* oldImage, const uint8_t* newImage);

    TQVXRecordID InsertShared(int32_t sessionID, const uint8_t* image);
    TQVXRecordID InsertChain(int32_t sessionID, const uint8_t* image);
    void WriteShared(int32_t sessionID, const TQVXRecordID& recordID, const uint8_t* image);
    void WriteChain(int32_t sessionID, const TQVXRecordID& recordID, const uint8_t* image);
    // oldImage (nullptr: not wanted) receives the record's image before it goes.
    void DeleteShared(int32_t sessionID, const TQVXRecordID& recordID, uint8_t* oldImage);
    void DeleteChain(int32_t sessionID, const TQVXRecordID& recordID);

    // Navigation: the first or last used slot of a record page (0 for large
    // records; -1 when none or the page cannot be read), and the moves.
    int32_t EdgeSlot(int32_t sessionID, int32_t pageNo, bool first);
    uint8_t MoveToEdge(TQVXNavigationInfo& info, bool first);
    uint8_t MoveFrom(TQVXNavigationInfo& info);
    // False when a cached read was refused a page of the record.
    bool LoadNavigatedRecord(TQVXNavigationInfo& info);
    // Whether a fetch must take the manager's reader lock itself: neither a
    // run holds it nor the calling thread the table's access lock, which
    // keeps every other thread out of the manager.
    bool NeedsOwnReaderLock() const;
    // The plan of a field whose stored bytes PeekFieldBytes can give (a
    // field copied as stored, of that size, outside repair and large
    // records); nullptr for any other.
    const FieldLoad* PeekableLoad(int32_t fieldNo, int32_t size);
    // Whether the record a storage-order step reached fails its field skip
    // (info.SkipByField, whose field `load` plans) by that field's stored
    // bytes; inside the fetch's locks. False where the bytes cannot tell.
    bool FailsSkip(const TQVXNavigationInfo& info, const FieldLoad& load);
    // One record of PeekFieldBytes, inside its locks: 0, 1 or 2 as told.
    uint8_t PeekOneField(int32_t sessionID, const TQVXRecordID& recordID, const FieldLoad& load,
                         uint8_t* bytes);

    TQVXTableData* TableData;  // not owned
    TQVXPageManager* Pages;    // not owned
    TQVXIsChangedSince ChangeTest;
    TQVXDiskRecordLayout RecordLayout;
    std::unique_ptr<TQVXTablePageMapsManager> PageMaps;
    std::unique_ptr<TQVXDataItems> Items;
    // DiskRecordBufferSize bytes of engine memory each, reused by every
    // operation: the image being written or read, and a record's stored image
    // while it is replaced or deleted.
    uint8_t* ImageBuffer = nullptr;
    uint8_t* OldImage = nullptr;
    // The BLOB fields whose new blocks the last built image stored as items,
    // with the items' references, until they are settled or forgotten.
    struct StoredEditBLOB {
        int32_t FieldNo;
        TQVXDataItemRef Ref;
    };
    std::vector<StoredEditBLOB> StoredEditBLOBs;
    // The record page kept pinned (by a run of fetches, or between calls),
    // with the session it was pinned for and the cache's content epoch then.
    struct HeldPageEntry {
        TQVXPage* Page = nullptr;
        int32_t SessionID = 0;
        uint64_t Epoch = 0;
    };
    HeldPageEntry Held;
    HeldPageEntry HeldItem;
    int32_t FetchRunDepth = 0;
    // Whether the outermost run of fetches took the manager's reader lock.
    bool FetchRunLocked = false;
    bool KeepsBetweenCalls = false;
    // FieldLoads for the definitions at LoadsDefs with the layout stamp
    // LoadsStamp.
    std::vector<FieldLoad> Loads;
    const TQVXFieldDefs* LoadsDefs = nullptr;
    uint64_t LoadsStamp = 0;
};

// A run of fetches for one scope (TQVXDiskRecordManager::BeginFetchRun).
using TQVXFetchRun = TQVXFetchRunScope<TQVXDiskRecordManager>;

}  // namespace qvx
