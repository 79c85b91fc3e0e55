// Which page number a new page gets, and the return of freed numbers.
//
// With PD = PageSize - 40, B = PD * 8 bits per map page, E pages per extent
// and X = E * B pages per extent group:
//   - a PFS page (type 4) stands at every multiple of B; its bit i tells
//     whether page k*B + i is used (bit 0, the PFS page itself, always is);
//   - group g owns the extent-in-use map at g*X + 1 (type 2) and the
//     extent-full map at g*X + 2 (type 3), one bit per extent of E pages:
//     in-use = some page of the extent is used, full = all of them are.
// Pages are taken from the lowest group with a not-full extent, its lowest
// not-full extent, at that extent's lowest free page; the file grows only
// when the search reaches the end of the page area, and free pages at the
// end of the last PFS interval are cut off. Map pages are read and written
// directly (never through the cache) and carry owner -5.
//
// Every operation re-reads the header under the free-space lock byte and the
// file-access mutex, and runs as one unit of work of the page manager. Within
// an operation a map page is read once and written only where it changed.
// FreePages returns several numbers in one operation: the maps and the file
// come out as the same calls one at a time would leave them, while each map
// page is written once, the tail is cut once and the header (with the
// free-space counter) is written once.
//
// A file held alone (no other process reads its maps or its header) keeps
// consecutive allocations in memory as a held run: the maps' writes wait,
// the header's page count and free-space counter move in memory only, and
// the file is not extended. FlushHeld writes the run as one unit (the maps,
// the file's new size, the header), and runs before anything else writes to
// the file or reads the maps: a commit, a header write, every other
// operation, the close. A writer that dies before that leaves the file as
// it was before the run, and the run's pages were never written. An
// allocation that would touch a map page other than the waiting ones (a new
// PFS page, a page past the first extent group, another PFS interval) is
// its own unit after the run has been written, as every allocation is in a
// shared file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/disk/lock_retry.h"

namespace qvx {

class TQVXDiskPageManager;

enum TQVXMapKind : uint8_t { mkPFS = 0, mkExtentInUse = 1, mkExtentFull = 2 };

class TQVXDatabaseFreeSpaceManager {
  public:
    TQVXDatabaseFreeSpaceManager(TQVXDiskPageManager& pageManager, const TQVXLockParams& lockParams);

    // Lays out pages 0-2 of a new database; 50028 when E < 4.
    void InitMaps();
    void ReadMapPage(int32_t pageNo, uint8_t kind);
    void WriteMapPage(int32_t pageNo, uint8_t kind);
    // The three maps' pages, each as WriteMapPage writes it, with all their
    // originals in the unit before the first write.
    void WriteMapPages(int32_t inUsePageNo, int32_t fullPageNo, int32_t pfsPageNo);
    int32_t AllocatePage();
    // Writes a held run (see above); nothing when there is none. On failure
    // the file stays as before the run and the header is read again.
    void FlushHeld();
    bool HoldsAllocations() const { return HeldRun; }
    void FreePage(int32_t pageNo);
    // Every number returned, as FreePage of each in turn would.
    void FreePages(std::span<const int32_t> pageNos);
    int32_t CountFreePages();

    // The map buffer of a kind (PD bytes), as last read or written.
    const uint8_t* MapBuffer(uint8_t kind) const { return Maps[kind].data(); }

  private:
    class Operation;
    // A held search stopped before changing anything that waits.
    struct HeldRunFull {};

    // The allocation kept in the held run; -1 when it needs a unit of its own.
    int32_t AllocateHeld();
    // The search of AllocatePage inside an operation: the page number taken.
    int64_t FindPageToAllocate();

    void Prepare();
    // One number of FreePages inside the operation.
    void FreeOne(int32_t pageNo);
    // While a batch runs, map writes stay in StoredImages (PendingPageNo);
    // FlushBatch writes them.
    void BeginBatch();
    void FlushBatch();
    void WritePendingMapPage(uint8_t kind);
    // Outside a batch a write is staged (the new image in the stored copy,
    // the changed bytes' original in the unit), then written.
    void StageMapWrite(int32_t pageNo, uint8_t kind);
    void WriteStaged(uint8_t kind);
    uint8_t* Map(uint8_t kind) { return Maps[kind].data(); }
    void ClearMaps();
    void MarkAllChanged(uint8_t kind);
    void CheckBit(int64_t bitNo, int32_t errorCode) const;
    void SetMapBit(uint8_t kind, int64_t bitNo, bool value, int32_t errorCode);
    bool GetMapBit(uint8_t kind, int64_t bitNo, int32_t errorCode) const;
    int32_t GrowFile(int32_t groupNo, int32_t pfsPageNo, bool newPFS, bool readPFS);
    // Whether every page of the extent starting at firstPage is used; the PFS
    // buffer holds the PFS page pfsPageNo.
    bool ExtentFullyUsed(int64_t firstPage, int32_t pfsPageNo);
    void TrimFreeTail();
    void BumpCounter();

    TQVXDiskPageManager& PageManager;
    TQVXLockParams LockParams;
    std::vector<uint8_t> Maps[3];
    std::vector<uint8_t> PageImage;
    // For each kind, the page (decrypted) as this operation last read or wrote
    // it (-1: none): it is not read again, and a write stores only the bytes
    // that differ (the whole page of an encrypted file, or nothing).
    int32_t StoredPageNo[3] = {-1, -1, -1};
    std::vector<uint8_t> StoredImages[3];
    // The bytes of each kind's map changed since it was last read or written
    // ([first, end), empty when equal): outside them the map equals the
    // stored page's data, so a write compares only the header and these.
    // Every change of a map buffer widens them.
    int64_t ChangedFirst[3] = {0, 0, 0};
    int64_t ChangedEnd[3] = {0, 0, 0};
    // A staged write of each kind: its page and the bytes [first, end) of
    // the stored copy that go to the file.
    int32_t StagedPageNo[3] = {-1, -1, -1};
    int64_t StagedFirst[3] = {0, 0, 0};
    int64_t StagedEnd[3] = {0, 0, 0};
    // In a batch: the page of each kind whose write waits (always the
    // StoredPageNo of the kind, or -1), and its image as the file holds it
    // (FileImageKnown) so that only changed bytes are written.
    bool Batch = false;
    int32_t PendingPageNo[3] = {-1, -1, -1};
    bool FileImageKnown[3] = {false, false, false};
    std::vector<uint8_t> FileImages[3];
    // A held run waits to be written; a held search is running.
    bool HeldRun = false;
    bool InHeldSearch = false;
    int32_t PD = 0;
    int64_t B = 0;
    int64_t E = 0;
    int64_t X = 0;
    int64_t N = 0;
    int64_t PFSCount = 0;
    int64_t GroupCount = 0;
};

}  // namespace qvx
