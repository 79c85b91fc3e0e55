// A locked internal file: a fixed-size chain of pages whose data bytes serve
// as cross-process lock slots. It is written once, directly in the file, when
// created; afterwards only byte-range locks on its bytes change (and the few
// bytes written with DirectWriteBuffer), never through the page cache. The
// sessions file and a table's locks file are of this kind.
//
// Guard: the first byte of the first page. Held shared while OpenFile reads
// the chain's headers, and exclusively by whoever needs the slots to stay
// still (table-lock and record-lock tests, a table's X lock). Lock slot of data
// position p: the file byte at data offset (p + 12) mod PD of chain page
// (p + 12) div PD. The page list is kept in memory, so a slot is reached
// without reading any page.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/disk/internal_file_store.h"

namespace qvx {

// How long OpenFile waits for the guard by default, and its sleep between tries.
constexpr uint32_t kLockedFileOpenWaitMs = 600000;
constexpr uint32_t kLockedFileGuardSleepMs = 1;

class TQVXInternalLockedDBFile {
  public:
    // The store must outlive the object.
    TQVXInternalLockedDBFile(TQVXInternalFileStore& store, uint16_t pageType);

    // Writes a chain for `size` data bytes with page numbers straight from the
    // free space; every page carries the type and the owner tag, unused bytes
    // are zero (random when encrypted). Returns the first page; the object
    // stays closed (open it to use the file).
    int32_t CreateFile(int64_t size, int32_t ownerTag);
    // Reads the chain under the shared guard, waiting up to guardWaitMs for it
    // (false, closed, when it cannot be had). 10697 at page 3 or below; 10643
    // for a page of another type, 10644 for a head without "QVKF", 10645 for
    // Size <= 0 or a chain shorter than Size needs.
    bool OpenFile(int32_t firstPage, uint32_t guardWaitMs = kLockedFileOpenWaitMs);
    // Reads the chain without the guard, for a caller that holds it already
    // (a table's X lock) or keeps everyone else from the file: the chain is
    // written once, when the file is made. The same refusals as OpenFile.
    void OpenFileHeld(int32_t firstPage);
    // Frees every page of the chain through the cache for session -2 (the
    // caller commits it) and closes the object.
    void DeleteFile();

    // Non-waiting lock or release of the guard.
    bool LockFile(bool exclusive);
    bool UnlockFile(bool exclusive);
    // Repeats the shared lock (or release) of the guard, sleeping sleepMs
    // after each failure, until it succeeds or more than timeoutMs passed.
    bool WaitLockShared(uint32_t timeoutMs, uint32_t sleepMs);
    bool WaitUnlockShared(uint32_t timeoutMs, uint32_t sleepMs);

    // Count bytes at data position `position`; the range must lie within
    // Size and the page list (10647-10649 reading, 10651-10653 writing).
    void DirectReadBuffer(void* buffer, int32_t count, int64_t position);
    void DirectWriteBuffer(const void* buffer, int32_t count, int64_t position);

    // Exclusive, non-waiting lock, release and test of one lock slot; the
    // position must lie within Size (10655, 10656, 10657).
    bool LockByte(int64_t position);
    bool UnlockByte(int64_t position);
    bool IsByteLocked(int64_t position);
    // True when any slot of [position, position + count) is locked by anyone;
    // count <= 0 raises 10729, a range outside the file 10658-10660.
    bool IsRegionLocked(int64_t position, int64_t count);
    // The two halves of IsRegionLocked (same checks): a lock the store holds
    // itself (no system call), and a lock of another open file.
    bool IsRegionHeld(int64_t position, int64_t count);
    bool IsRegionLockedElsewhere(int64_t position, int64_t count);
    bool IsGuardHeld();
    bool IsGuardLockedElsewhere();
    // True proves, with one query, that no other open file holds the guard
    // or any slot of [position, position + count); false proves nothing (the
    // bytes between them count too, and a range off the first page always
    // answers false). Same checks as IsRegionLocked.
    bool IsGuardToRegionClearElsewhere(int64_t position, int64_t count);

    bool IsOpen() const { return FirstPage != -1; }
    int32_t GetFirstPage() const { return FirstPage; }
    int64_t GetSize() const { return Size; }
    const std::vector<int32_t>& GetPageList() const { return PageList; }

  private:
    struct SlotPlace {
        int32_t PageNo;
        uint16_t Offset;  // from the page's start
    };
    void RequireOpen(std::string_view operation) const;
    [[noreturn]] void RaiseBadFirstPage(int32_t firstPage) const;
    // Reads the page list and Size of the chain at firstPage.
    void ReadChain(int32_t firstPage);
    // Closed: no first page, no pages, Size 0.
    void Forget();
    // The first page's header and the file head in one read; false when that
    // read failed.
    bool ReadFirstPageStart(int32_t pageNo, uint8_t* header, uint8_t* head);
    SlotPlace PlaceOf(int64_t position) const;
    void CheckByte(int64_t position, int32_t code) const;
    // Codes for: first page missing, last page missing, past Size.
    void CheckRange(int64_t position, int64_t count, const int32_t (&codes)[3]) const;
    // Calls piece(pageNo, offsetFromPageStart, bufferOffset, length) for each
    // page piece of the range, in order, until it answers false.
    template <class Piece>
    void ForEachPiece(int64_t position, int64_t count, Piece piece) const;
    // Checks a slot range as IsRegionLocked does and answers whether test
    // (pageNo, offsetFromPageStart, length) is true for any of its pieces.
    template <class Test>
    bool AnyPiece(std::string_view operation, int64_t position, int64_t count, Test test);

    TQVXInternalFileStore& Store;
    uint16_t PageType;
    int32_t FirstPage = -1;
    int64_t Size = 0;
    std::vector<int32_t> PageList;
};

}  // namespace qvx
