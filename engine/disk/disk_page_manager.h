// The page store of one disk database file, beneath the page cache.
//
// It creates and opens the file with its header checks, maps page numbers to
// file offsets (page n at first-page offset + n * PageSize), reads and writes
// whole pages and byte ranges of pages (each buffer encrypted on its own when
// the database is encrypted), allocates and frees page numbers through the
// free-space manager, keeps the three change counters of the header through
// which processes see each other's commits, and locks the free-space and
// "Tables" lock bytes.
//
// Locks, always taken in this order: the page-manager lock (the cache's
// lists), the free-space lock byte (between processes; the in-process side
// of it is a re-entrant try-lock, so one thread may nest it and another
// thread of this process is refused as another process would be), then the
// file-access mutex (all file I/O of this process). Exclusive mode takes no
// byte locks.
//
// Units of work: a commit of a session's pages (with its counter bump and
// deallocations), a free-space change with its header write, a counter bump
// and a header write each run as one unit while this process holds the
// free-space lock byte. Before a byte of the database is overwritten or cut
// off inside a unit its original image is in the rollback journal beside the
// file (see TQVXDiskWriteUnit), except for the pages a commit's session
// allocated since its last commit: only that session's pages refer to them,
// so a rolled-back commit leaves them allocated and unread (as a writer that
// dies before its commit does). A unit left by a process that died is rolled
// back by the next process that takes the lock byte, before it reads the
// header. Every read of a page the cache does not hold follows such a header
// read (the cache takes the change counter first, or a table dates its pages
// with the counter it read after taking its S lock), so no page is trusted
// after a writer vanished without that check having run.
//
// A locked header read of a reader checks the journal after the read, and
// only when the data part of the counter moved since this process's last
// check (or that check is older than kJournalCheckMaxAgeMs, far less than
// 2^16 commits take). That is enough because a unit that writes pages of
// the cache (a commit) writes the header with the data part raised before
// any page, and a rollback restores the header last: a file whose data part
// still reads as at the last check has had no commit's page written since,
// whole or in part, and other units write only free-space maps, the header
// and the file's size, which readers of tables never read.
#pragma once

#include <atomic>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "engine/disk/database_file.h"
#include "engine/disk/database_header.h"
#include "engine/disk/disk_journal.h"
#include "engine/disk/disk_write_unit.h"
#include "engine/disk/lock_retry.h"
#include "engine/disk/raw_bytes.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/rw_lock.h"
#include "engine/storage/page_manager.h"

namespace qvx {

class TQVXDatabaseFreeSpaceManager;

// The page cache's lock, which tells whether the calling thread holds it.
class TQVXPageCacheLock : public TQVXReadWriteThreadSyncBySingleCriticalSection {
  public:
    bool HeldByThisThread() const noexcept { return DepthOfThisThread() > 0; }
};

class TQVXDiskPageManager : public TQVXPageManager {
  public:
    explicit TQVXDiskPageManager(const TQVXLockParams& lockParams);
    // Closes the file quietly and wipes the password and crypto settings;
    // never fails. Owners call Close to have failures reported.
    ~TQVXDiskPageManager() override;

    // The cache's checks, then CloseDatabaseFile; the secrets are wiped.
    void Close() override;

    // ---- slots of the store ----
    void BeginAccess(bool forWrite) override;
    void EndAccess() override;
    // Inside the thread's access, an entry does nothing else unless the cache
    // was marked stale meanwhile (the entry clears it then).
    bool PinNeedsNoEntry() const override {
        return PageManagerLock.HeldByThisThread() && !CacheStale.load(std::memory_order_acquire);
    }
    int32_t GetPageCount() override;
    int32_t IncrementChangeCounter(uint8_t part) override;
    int32_t GetChangeCounter() override;
    bool IsCounterChanged(int32_t oldCounter, int32_t newCounter, uint8_t part) override;
    void InitNewPage(TQVXPage& page) override;
    void AllocatePage(TQVXPage& page) override;
    void DeallocatePage(int32_t pageNo) override;
    // Every number in one free-space step (a rollback's pages).
    void DeallocatePages(std::span<const int32_t> pageNos) override;
    void ReadPage(TQVXPage& page) override;
    void WritePage(TQVXPage& page) override;
    void FlushBuffers() override;
    void BeginCommit(const TQVXPageList& dirtyPages, const TQVXIntegerArray& allocatedPages,
                     bool durable) override;
    void EndCommit(bool completed) override;
    std::string_view ClassName() const override { return "TQVXDiskPageManager"; }
    // ReadPage reads (and decrypts) the whole page into the page's buffer.
    bool RecyclesPageBuffers() const override { return true; }
    // Pages come from the database file.
    bool PagesNeedChecks() const override { return true; }

    // ---- the file ----
    // The caller sets CryptoInfo first; the creator holds the file alone
    // until it closes it.
    void CreateDatabaseFile(const std::string& fileName, const std::u16string& wideFileName,
                            uint16_t pageSize, uint16_t extentPageCount);
    void OpenDatabaseFile(const std::string& fileName, const std::u16string& wideFileName,
                          bool& readOnly, bool exclusive, bool noKeyCheck);
    void CloseDatabaseFile();
    bool IsOpen() const { return File.IsOpened(); }

    int64_t GetPageOffset(int32_t pageNo) const;
    // count bytes at offset within the page's data area (offset -40 is the
    // page header); each range is one encrypted buffer. Outside the cache and
    // the file-access mutex.
    void ReadPageBuffer(void* buffer, int32_t pageNo, int32_t count, int32_t offset);
    void WritePageBuffer(const void* buffer, int32_t pageNo, int32_t count, int32_t offset);
    // Inside a unit: the original of a range WritePageBuffer will write goes
    // with the unit's next batch, so that several writes share one.
    void ProtectPageBuffer(int32_t pageNo, int32_t count, int32_t offset);
    int32_t AllocateFreePageNo();
    int32_t CountFreePages();
    // PageCount += count, the file extended to hold them, the header written.
    void AddPages(int32_t count);
    // The file extended (never cut) to hold PageCount pages.
    void ExtendFileToPageCount();
    // Inside a unit: the header's original goes with the unit's first batch.
    void ProtectHeader();
    // PageCount = pageNo + 1, the file sized to match, the header written.
    void SetLastPageNo(int32_t pageNo);

    // The free-space lock byte with retries (blocking only threads of this
    // process in exclusive mode); errorCode is raised when it cannot be had
    // or given back.
    void TakeFreeSpaceLock(int32_t errorCode);
    void ReleaseFreeSpaceLock(int32_t errorCode);

    void BeginFileAccess() { FileAccess.BeginWrite(); }
    void EndFileAccess() { FileAccess.EndAccess(); }
    // Non-waiting; true at once in exclusive mode.
    bool LockFreeSpace();
    // How old the last journal check of a reader may be before a locked
    // header read checks again though the data part did not move.
    static constexpr uint32_t kJournalCheckMaxAgeMs = 250;
    bool UnlockFreeSpace();
    bool LockTablesByte(bool exclusive);
    bool UnlockTablesByte(bool exclusive);
    bool LockPageByte(int32_t pageNo, uint16_t offset, bool exclusive);
    bool UnlockPageByte(int32_t pageNo, uint16_t offset, bool exclusive);
    bool IsPageByteLocked(int32_t pageNo, uint16_t offset);

    // ---- the header ----
    void SetHeaderDefaults();
    void ReadHeader(bool noLock);
    void WriteHeader(bool noLock);
    bool IsSignatureAt(int64_t position);
    int64_t FindSignature();
    bool ContainsDatabase(const std::string& fileName, const std::u16string& wideFileName);
    // Cuts an appended database off its host file. Refused (11297) when the
    // file is a database of its own and (11298) when it cannot be held alone.
    void CutOffDatabase(const std::string& fileName, const std::u16string& wideFileName);

    // The change counter as the file holds it now, without a lock byte or a
    // system call: from the file's mapping, or from the header in memory
    // when the file is held alone; false when a shared file is not mapped. A header write of another process running at the
    // same moment may show some of its bytes and not others: a word equal to
    // one the caller read earlier under a lock then still means that no
    // commit has raised the counter since (every byte that differed would
    // have to show its old value), and any other word is only ever taken as
    // "changed" (see TQVXDiskTableData::BeginCachedRead).
    bool PeekChangeCounter(uint32_t& counter);
    // The word with the part raised by one; the other parts unchanged.
    static uint32_t NextChangeCounter(uint32_t counter, uint8_t part);

    bool IsEncrypted() const { return Header.CryptoAlgorithm() != 0; }
    bool IsReadOnly() const { return ReadOnly; }
    TQVXDatabaseFile& DatabaseFile() { return File; }
    TQVXDatabaseFreeSpaceManager* FreeSpaceManager() { return FreeSpace.get(); }
    const TQVXLockParams& GetLockParams() const { return LockParams; }
    TQVXDiskWriteUnit& WriteUnit() { return Unit; }
    // Pages read from the file by ReadPage so far (a statistic for tests).
    int64_t PagesRead() const { return PageReads.load(std::memory_order_relaxed); }

    TQVXCryptoInfo CryptoInfo;
    TQVXDatabaseHeader Header;
    uint16_t LockByteCount = kDefaultLockByteCount;
    int64_t SignaturePosition = 0;
    int64_t FirstPageOffset = 0;
    int64_t FreeSpaceLockOffset = kDatabaseHeaderSize + 2;

  private:
    friend class TQVXDatabaseFreeSpaceManager;
    class FileAccessScope;

    void SetGeometry(uint16_t pageSize);
    void WipeSecrets();
    void CheckHotJournal();
    // LockFreeSpace with or without the journal check.
    bool LockFreeSpaceByte(bool checkJournal);
    // Whether a reader's header read must check the journal (see above); the
    // caller holds the free-space lock byte.
    bool JournalCheckNeeded() const;
    // Whether what the last check found of the journal's name still holds
    // for a unit that begins now (see TQVXDiskJournal::BeginUnit).
    bool JournalNameHeld() const;
    void NoteJournalChecked();
    // Raises a part of the header's counter in memory (see PublishChangeCounter).
    void RaiseHeaderChangeCounter(uint8_t part);
    // Copies the header's counter to the word PeekChangeCounter reads for a
    // file held alone; called, with FileAccess held, wherever the header in
    // memory takes a new counter.
    void PublishChangeCounter();
    void CheckPageRange(int32_t count, int32_t offset, int32_t errorCode) const;
    // Writes to the database file inside a unit save the original first,
    // unless keepOriginal is false (a page nothing committed refers to).
    void WriteFileRange(const void* buffer, int32_t errorCode, int64_t count, int64_t position,
                        bool keepOriginal = true);
    // Whether the commit in progress writes the page without its original:
    // the session allocated it since its last commit.
    bool IsCommitFreshPage(int32_t pageNo) const;
    // Takes the page's bytes for the commit. Sealed now, or with later pages
    // when later is set and the file is encrypted (at the latest when
    // kSealRun pages wait): the caller seals them before anything else
    // reaches the journal.
    void CollectPage(const TQVXPage& page, bool later = false);
    // Seals the pages collected since the last seal: encrypts them together
    // (the chains of several pages run at once) and notes, in their order,
    // the originals of the bytes that change in the journal. On an error the
    // pages not yet noted are dropped.
    void SealCollectedPages();
    // Writes the pages collected during a commit, in page order, neighbours
    // in one write; of a page the journal compared with the file only the
    // bytes that differ (none when it is unchanged).
    void WriteCollectedPages();
    void ForgetCommitWrites();
    void SetFileSize(int64_t size);
    // current: the file's size now.
    void ResizeFile(int64_t size, int64_t current);

    TQVXLockParams LockParams;
    TQVXDatabaseFile File;
    std::unique_ptr<TQVXDatabaseFreeSpaceManager> FreeSpace;
    TQVXPageCacheLock PageManagerLock;
    TQVXReadWriteThreadSyncBySingleCriticalSection FileAccess;
    // Header.ChangeCounter as last set, readable without FileAccess.
    std::atomic<uint32_t> PublishedChangeCounter{0};
    // The in-process side of the free-space lock byte: the owning thread and
    // how often it nests the lock.
    std::recursive_mutex FreeSpaceOwner;
    int32_t FreeSpaceDepth = 0;
    // The current hold of the byte began with the check of the journal.
    bool HoldBeganChecked = false;
    TQVXDiskWriteUnit Unit;
    // Sorted; set from BeginCommit to EndCommit.
    std::vector<int32_t> CommitFreshPages;
    // The pages a commit writes, as they go to the file, until it ends (or
    // their bytes fill kMaxCollectedBytes).
    struct TCollectedPage {
        int32_t PageNo;
        size_t At;  // in CommitWriteBytes
        // The bytes of the page that differ from the file (the whole page
        // unless the journal compared them); set by the batch's BeforeWrites.
        TQVXChangedPart Changed;
    };
    static constexpr size_t kMaxCollectedBytes = 4 << 20;
    static constexpr size_t kSealRun = 8;
    // CommitWrites from here on are plain and not yet in the journal.
    size_t CommitWritesSealed = 0;
    bool CollectCommitWrites = false;
    // A deque: the journal keeps the address of each page's Changed until the
    // batch's BeforeWrites.
    std::deque<TCollectedPage> CommitWrites;
    TQVXRawBytes CommitWriteBytes;
    std::vector<int32_t> CommitPageNos;  // sorted: the pages BeginCommit took
    bool ReadOnly = false;
    // Set from BeginCommit to EndCommit: the commit is durable, so the
    // journal is flushed before the database is written and the database
    // before the journal is cut.
    bool CommitFlushes = false;
    // Set when the file was put back under pages this process may have read:
    // the next cache access drops the clean pages.
    std::atomic<bool> CacheStale{false};
    std::atomic<int64_t> PageReads{0};
    // The last journal check of a header read (under the free-space lock).
    bool JournalChecked = false;
    uint32_t CheckedDataPart = 0;
    uint32_t CheckedTick = 0;
};

}  // namespace qvx
