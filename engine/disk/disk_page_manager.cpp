#include "engine/disk/disk_page_manager.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/disk/disk_journal.h"
#include "engine/disk/free_space_manager.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/storage/session.h"
#include "engine/storage/page_change_counter.h"
#include "engine/storage/page_header.h"
#include "platform/os/clock.h"
#include "platform/os/little_endian.h"
#include "platform/os/secret.h"

namespace qvx {

namespace {

// Chunk of the scan for an appended database.
constexpr int64_t kSignatureScanChunk = 65535;

// Scratch for encrypting a copy before a write: one per thread, so that range
// writes outside the file-access mutex never share it.
uint8_t* ThreadScratch(int64_t size) {
    thread_local std::vector<uint8_t> scratch;
    if (static_cast<int64_t>(scratch.size()) < size) scratch.resize(static_cast<size_t>(size));
    return scratch.data();
}

std::string SignatureText(const std::array<uint8_t, 4>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TQVXDiskPageManager::TQVXDiskPageManager(const TQVXLockParams& lockParams)
    : LockParams(lockParams), Unit(File) {
    CheckOwnerCounters = true;
    HeaderSize = kPageHeaderSize;
    PageManagerLock.SetOwner(this, "TQVXDiskPageManager");
    FileAccess.SetOwner(this, "TQVXDiskPageManager");
}

TQVXDiskPageManager::~TQVXDiskPageManager() {
    try {
        FreeSpace.reset();
        Unit.Detach(false);
        if (File.IsOpened()) File.CloseFile();
    } catch (...) {
        // Close reports failures; a destructor cannot.
    }
    WipeSecrets();
}

void TQVXDiskPageManager::Close() {
    TQVXPageManager::Close();
    CloseDatabaseFile();
    WipeSecrets();
}

void TQVXDiskPageManager::WipeSecrets() { WipeCryptoInfo(CryptoInfo); }

void TQVXDiskPageManager::SetGeometry(uint16_t pageSize) {
    PageSize = pageSize;
    HeaderSize = kPageHeaderSize;
    PageDataSize = static_cast<uint16_t>(pageSize - kPageHeaderSize);
}

// ---------------------------------------------------------------- locks

void TQVXDiskPageManager::BeginAccess(bool forWrite) {
    PageManagerLock.BeginWrite();
    // A plain read spares every access the locked exchange while the cache
    // is sound; a flag set meanwhile is seen by the next access, as it would
    // be had the exchange come first.
    if (CacheStale.load(std::memory_order_acquire) && CacheStale.exchange(false)) {
        try {
            ClearCache();
        } catch (...) {
            PageManagerLock.EndAccess();
            throw;
        }
    }
}

void TQVXDiskPageManager::EndAccess() {
    PageManagerLock.EndAccess();
}

bool TQVXDiskPageManager::LockFreeSpace() { return LockFreeSpaceByte(true); }

bool TQVXDiskPageManager::LockFreeSpaceByte(bool checkJournal) {
    if (!FreeSpaceOwner.try_lock()) return false;
    if (FreeSpaceDepth > 0) {
        FreeSpaceDepth += 1;
        return true;
    }
    if (!Exclusive && !File.LockByte(1, true, FreeSpaceLockOffset)) {
        FreeSpaceOwner.unlock();
        return false;
    }
    FreeSpaceDepth = 1;
    // Other processes change the file's size only under the byte.
    if (!Exclusive) File.HoldSize(true);
    HoldBeganChecked = false;
    if (Exclusive || !checkJournal) return true;
    try {
        CheckHotJournal();
    } catch (...) {
        UnlockFreeSpace();
        throw;
    }
    HoldBeganChecked = true;
    return true;
}

bool TQVXDiskPageManager::UnlockFreeSpace() {
    if (FreeSpaceDepth <= 0) return false;
    bool ok = true;
    if (--FreeSpaceDepth == 0 && !Exclusive) {
        File.HoldSize(false);
        ok = File.UnlockByte(1, true, FreeSpaceLockOffset);
    }
    FreeSpaceOwner.unlock();
    return ok;
}

void TQVXDiskPageManager::TakeFreeSpaceLock(int32_t errorCode) {
    if (Exclusive) {
        // No other process has the file; threads of this one wait in turn.
        FreeSpaceOwner.lock();
        FreeSpaceDepth += 1;
        return;
    }
    if (!RetryLock(LockParams, [this] { return LockFreeSpace(); })) {
        throw EQVXException::CreateFmt(errorCode, "Error locking FreeSpaceManager in database '%s'",
                                       File.FileName);
    }
}

bool TQVXDiskPageManager::JournalNameHeld() const {
    // Shared: the hold of the byte began with the check of the journal's
    // name. Alone: nobody else touches the journal.
    return Exclusive || (FreeSpaceDepth == 1 && HoldBeganChecked);
}

bool TQVXDiskPageManager::JournalCheckNeeded() const {
    return !JournalChecked ||
           (Header.ChangeCounter & ChangeCounterPartMask(kCounterPartData)) != CheckedDataPart ||
           TickCountDiff(GetTickCount(), CheckedTick) > kJournalCheckMaxAgeMs;
}

void TQVXDiskPageManager::NoteJournalChecked() {
    JournalChecked = true;
    CheckedDataPart = Header.ChangeCounter & ChangeCounterPartMask(kCounterPartData);
    CheckedTick = GetTickCount();
}

void TQVXDiskPageManager::ReleaseFreeSpaceLock(int32_t errorCode) {
    if (!UnlockFreeSpace()) {
        throw EQVXException::CreateFmt(errorCode, "Error unlocking FreeSpaceManager in database '%s'",
                                       File.FileName);
    }
}

void TQVXDiskPageManager::CheckHotJournal() {
    if (!Unit.Attached()) return;
    TQVXLockGuard access(FileAccess, true);
    if (!Unit.RecoverIfHot(!ReadOnly)) return;
    // The rollback put the header's counters back to their values before the
    // dead writer's unit, while processes may have read pages it was writing:
    // every part moves on, so that they read their pages again, and the pages
    // this process holds go too.
    ReadHeader(true);
    for (uint8_t part : {kCounterPartFreeSpaceMaps, kCounterPartTableList, kCounterPartData}) {
        RaiseHeaderChangeCounter(part);
    }
    WriteHeader(true);
    CacheStale = true;
}

bool TQVXDiskPageManager::LockTablesByte(bool exclusive) {
    if (Exclusive) return true;
    return File.LockByte(1, exclusive, FreeSpaceLockOffset + 1);
}

bool TQVXDiskPageManager::UnlockTablesByte(bool exclusive) {
    if (Exclusive) return true;
    return File.UnlockByte(1, exclusive, FreeSpaceLockOffset + 1);
}

bool TQVXDiskPageManager::LockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) {
    return File.LockByte(1, exclusive, GetPageOffset(pageNo) + offset);
}

bool TQVXDiskPageManager::UnlockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) {
    return File.UnlockByte(1, exclusive, GetPageOffset(pageNo) + offset);
}

bool TQVXDiskPageManager::IsPageByteLocked(int32_t pageNo, uint16_t offset) {
    return File.IsByteLocked(GetPageOffset(pageNo) + offset);
}

// ---------------------------------------------------------------- header

void TQVXDiskPageManager::SetHeaderDefaults() {
    Header.SetDefaults();
    PublishChangeCounter();
    LockByteCount = kDefaultLockByteCount;
    PageCount = 0;
}

void TQVXDiskPageManager::ReadHeader(bool noLock) {
    TQVXCachedPagesOnly::RefuseStoreRead(*this);
    if (!File.IsOpened()) throw EQVXException(10459, "Error - database file is not opened.");
    const bool lock = !noLock;
    // A reader sharing the file checks the journal after the read, and only
    // when a commit may have written the file since its last check.
    const bool checkAfter = lock && !Exclusive;
    if (checkAfter) {
        // The first try without the retry machinery: the byte is free nearly always.
        if (!(LockParams.RetryCount > 0 && LockFreeSpaceByte(false)) &&
            !RetryLock(LockParams, [this] { return LockFreeSpaceByte(false); }))
            throw EQVXException::CreateFmt(11702, "Error locking FreeSpaceManager in database '%s'",
                                           File.FileName);
    } else if (lock) {
        TakeFreeSpaceLock(11702);
    }
    if (FreeSpace && FreeSpace->HoldsAllocations()) {
        // A file held alone: only this process writes it, and the header in
        // memory is ahead of the file's by the held allocations.
        if (lock) ReleaseFreeSpaceLock(11703);
        return;
    }
    try {
        TQVXLockGuard access(FileAccess, true);
        // The header and the lock-byte count after it in one read when the
        // header has its usual size.
        uint8_t bytes[kDatabaseHeaderSize + 2];
        File.ReadBuffer(bytes, 10464, kDatabaseHeaderSize + 2, SignaturePosition);
        Header.Load(bytes);
        PublishChangeCounter();
        if (Header.HeaderSize == kDatabaseHeaderSize) {
            LockByteCount = le::GetU16(bytes + kDatabaseHeaderSize);
        } else {
            uint8_t count[2];
            File.ReadBuffer(count, 10465, 2, SignaturePosition + Header.HeaderSize);
            LockByteCount = le::GetU16(count);
        }
        PageCount = Header.PageCount;
        if (checkAfter && JournalCheckNeeded()) {
            CheckHotJournal();  // reads the header again after a rollback
            NoteJournalChecked();
        }
    } catch (...) {
        if (lock) UnlockFreeSpace();
        throw;
    }
    if (lock) ReleaseFreeSpaceLock(11703);
}

void TQVXDiskPageManager::WriteHeader(bool noLock) {
    if (ReadOnly) return;
    const bool lock = !noLock;
    if (lock) TakeFreeSpaceLock(11704);
    try {
        // A header that goes to the file holds no page the maps there lack.
        if (FreeSpace) FreeSpace->FlushHeld();
        if (!File.IsOpened()) throw EQVXException(10460, "Error - database file is not opened.");
        TQVXLockGuard access(FileAccess, true);
        Unit.Begin();
        try {
            uint8_t bytes[kDatabaseHeaderSize + 2];
            Header.PageCount = PageCount;
            Header.Save(bytes);
            if (Header.HeaderSize == kDatabaseHeaderSize) {
                le::PutU16(bytes + kDatabaseHeaderSize, LockByteCount);
                WriteFileRange(bytes, 10462, kDatabaseHeaderSize + 2, SignaturePosition);
            } else {
                WriteFileRange(bytes, 10462, kDatabaseHeaderSize, SignaturePosition);
                uint8_t count[2];
                le::PutU16(count, LockByteCount);
                WriteFileRange(count, 10463, 2, SignaturePosition + Header.HeaderSize);
            }
            const int64_t end = SignaturePosition + Header.HeaderSize + 2 + LockByteCount;
            if (File.GetSizeAtLeast(end) < end) SetFileSize(end);
        } catch (...) {
            Unit.Rollback();
            throw;
        }
        Unit.Commit(false);
    } catch (...) {
        if (lock) UnlockFreeSpace();
        throw;
    }
    if (lock) ReleaseFreeSpaceLock(11705);
}

bool TQVXDiskPageManager::IsSignatureAt(int64_t position) {
    if (position + kDatabaseHeaderSize >= File.GetSize()) return false;
    const int64_t saved = File.GetPosition();
    uint8_t bytes[kDatabaseHeaderSize];
    File.ReadBuffer(bytes, 11295, kDatabaseHeaderSize, position);
    File.SetPosition(saved);
    TQVXDatabaseHeader header;
    header.Load(bytes);
    return header.HasFileSignature() && IsScannableVersion(header.Version);
}

int64_t TQVXDiskPageManager::FindSignature() {
    if (IsSignatureAt(0)) return 0;
    const int64_t saved = File.GetPosition();
    const int64_t size = File.GetSize();
    const uint8_t* signature = FileSignature();
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(size, kSignatureScanChunk)));
    int64_t found = -1;
    for (int64_t start = 0; start < size && found < 0; start += kSignatureScanChunk) {
        const int64_t n = std::min(kSignatureScanChunk, size - start);
        File.ReadBuffer(chunk.data(), 11293, n, start);
        // A candidate is compared within its chunk only.
        for (int64_t i = 0; i + kFileSignatureSize <= n; ++i) {
            const uint8_t* at = chunk.data() + i;
            const void* hit = std::memchr(at, signature[0], static_cast<size_t>(n - i));
            if (!hit) break;
            i = static_cast<const uint8_t*>(hit) - chunk.data();
            if (i + kFileSignatureSize > n) break;
            if (std::memcmp(chunk.data() + i, signature, kFileSignatureSize) == 0 &&
                IsSignatureAt(start + i)) {
                found = start + i;
                break;
            }
        }
    }
    File.SetPosition(saved);
    return found;
}

bool TQVXDiskPageManager::ContainsDatabase(const std::string& fileName,
                                           const std::u16string& wideFileName) {
    if (File.IsOpened()) {
        // Empty names name nothing: two empty wide names are no match.
        const bool sameName = !fileName.empty() && fileName == File.FileName;
        const bool sameWide = !wideFileName.empty() && wideFileName == File.WideFileName;
        if (!sameName && !sameWide) {
            throw EQVXException::CreateFmt(
                11296, "Invalid parameter DatabaseFileName = %s, FDatabaseFile.FileName = %s",
                fileName, File.FileName);
        }
        return FindSignature() >= 0;
    }
    uint8_t access = kAccessReadOnly;
    uint8_t share = kShareShared;
    File.OpenFile(fileName, wideFileName, access, share);
    bool found = false;
    try {
        found = FindSignature() >= 0;
    } catch (...) {
        File.CloseFile();
        throw;
    }
    File.CloseFile();
    return found;
}

void TQVXDiskPageManager::CutOffDatabase(const std::string& fileName,
                                         const std::u16string& wideFileName) {
    const bool ownOpen = File.IsOpened();
    if (!ownOpen && !FileExistsAnsiOrWide(fileName, wideFileName)) return;
    auto refuseInUse = [&] {
        return EQVXException::CreateFmt(
            11298, "Error - database file %s is in use and cannot be cut off", fileName);
    };
    int64_t position;
    if (ownOpen) {
        // Only a file this process holds alone may lose its database.
        if (File.ShareMode != kShareExclusive || ReadOnly) throw refuseInUse();
        position = SignaturePosition;
    } else {
        uint8_t access = kAccessReadWrite;
        uint8_t share = kShareExclusive;
        try {
            File.OpenFile(fileName, wideFileName, access, share);
        } catch (const EQVXException&) {
            throw refuseInUse();
        }
        if (access != kAccessReadWrite) {
            File.CloseFile();
            throw refuseInUse();
        }
        try {
            position = FindSignature();
        } catch (...) {
            File.CloseFile();
            throw;
        }
    }
    if (position == 0) {
        if (!ownOpen) File.CloseFile();
        throw EQVXException::CreateFmt(
            11297, "Error - database file %s is not appended to another file and cannot be cut off",
            fileName);
    }
    try {
        if (position > 0) File.SetSize(position);
    } catch (...) {
        if (!ownOpen) File.CloseFile();
        throw;
    }
    if (!ownOpen) File.CloseFile();
}

// ---------------------------------------------------------------- create / open / close

void TQVXDiskPageManager::CreateDatabaseFile(const std::string& fileName,
                                             const std::u16string& wideFileName, uint16_t pageSize,
                                             uint16_t extentPageCount) {
    if (File.IsOpened()) {
        throw EQVXException::CreateFmt(10461, "Error - database file %s is in use.", fileName);
    }
    File.CreateFile(fileName, wideFileName);
    // The file was just emptied and is held alone: a journal beside it
    // belongs to what it held before and must never be rolled back into it.
    const std::string path = fileName.empty() ? WideFileNameToNative(wideFileName) : fileName;
    ::unlink(TQVXDiskJournal::JournalPathFor(path).c_str());
    SetHeaderDefaults();
    Header.PageSize = pageSize;
    Header.ExtentPageCount = extentPageCount;
    MakeKeyCheckBlock(CryptoInfo, Header.KeyCheck);
    SetGeometry(pageSize);
    SignaturePosition = 0;
    ReadOnly = false;
    Exclusive = true;
    File.HoldSize(true);
    FreeSpaceLockOffset = Header.HeaderSize + 2;
    Unit.Attach(path, pageSize);
    WriteHeader(true);
    FirstPageOffset = SignaturePosition + Header.HeaderSize + 2 + LockByteCount;
    FreeSpace = std::make_unique<TQVXDatabaseFreeSpaceManager>(*this, LockParams);
    FreeSpace->InitMaps();
}

void TQVXDiskPageManager::OpenDatabaseFile(const std::string& fileName,
                                           const std::u16string& wideFileName, bool& readOnly,
                                           bool exclusive, bool noKeyCheck) {
    Exclusive = exclusive;
    ReadOnly = readOnly;
    if (File.IsOpened()) {
        throw EQVXException::CreateFmt(10462, "Error - database file %s is in use.", fileName);
    }
    uint8_t access = readOnly ? kAccessReadOnly : kAccessReadWrite;
    uint8_t share = exclusive ? kShareExclusive : kShareShared;
    File.OpenFile(fileName, wideFileName, access, share);
    // A file held alone changes its size only through this process.
    if (exclusive) File.HoldSize(true);
    readOnly = access == kAccessReadOnly;
    ReadOnly = readOnly;
    const int64_t position = FindSignature();
    if (position < 0) {
        throw EQVXException::CreateFmt(
            11289, "Invalid database file %s - Quorvex signature not found", fileName);
    }
    SignaturePosition = position;
    FreeSpaceLockOffset = kDatabaseHeaderSize + 2;
    // A unit that a writer left is rolled back before the header is trusted
    // (in shared mode when the lock byte is taken for the header read); a
    // read-only opener is refused such a file, as it cannot roll it back.
    Unit.Attach(fileName.empty() ? WideFileNameToNative(wideFileName) : fileName, 0);
    if (Exclusive) CheckHotJournal();
    ReadHeader(false);
    CryptoInfo.CryptoAlgorithm = Header.CryptoAlgorithm();
    CryptoInfo.CryptoMode = Header.CryptoMode();
    if (!Header.HasFileSignature()) {
        throw EQVXException::CreateFmt(
            10470, "Invalid signature = %s. Should be %s", SignatureText(Header.Signature),
            std::string(reinterpret_cast<const char*>(FileSignature()), kFileSignatureSize));
    }
    if (!(Header.Version >= kMinDatabaseVersion && Header.Version <= kMaxDatabaseVersion)) {
        throw EQVXException::CreateFmt(10637, "Invalid version number = %f. Should be %f",
                                       Header.Version, kDatabaseVersion);
    }
    // Page geometry the free-space maps could not work with (a damaged
    // header) is refused before any page is addressed.
    if (Header.PageSize <= kPageHeaderSize || Header.ExtentPageCount == 0) {
        throw EQVXException::CreateFmt(11299, "Invalid database file %s - invalid page size = %d",
                                       fileName, Header.PageSize);
    }
    if (!noKeyCheck) {
        if (!VerifyKeyCheckBlock(Header.KeyCheck, CryptoInfo)) {
            throw EQVXException::CreateFmt(
                10712, "Error opening database file '%s', invalid encryption key", fileName);
        }
        ProtectTemporaryData = true;
    }
    FreeSpace = std::make_unique<TQVXDatabaseFreeSpaceManager>(*this, LockParams);
    FirstPageOffset = SignaturePosition + Header.HeaderSize + 2 + LockByteCount;
    SetGeometry(Header.PageSize);
    FreeSpaceLockOffset = Header.HeaderSize + 2;
    Unit.SetPageSize(Header.PageSize);
}

void TQVXDiskPageManager::CloseDatabaseFile() {
    if (File.IsOpened()) {
        if (FreeSpace && !ReadOnly) FreeSpace->FlushHeld();
        FlushBuffers();
        // The empty journal goes with the last writer that can take the lock
        // byte at once; one left behind is harmless.
        bool removable = false;
        if (!ReadOnly) {
            try {
                removable = LockFreeSpace();
            } catch (const EQVXException&) {
                removable = false;
            }
        }
        Unit.Detach(removable);
        if (removable) UnlockFreeSpace();
        File.CloseFile();
    }
    FreeSpace.reset();
    Unit.Detach(false);
    TQVXRawBytes().swap(CommitWriteBytes);
}

// ---------------------------------------------------------------- counters

uint32_t TQVXDiskPageManager::NextChangeCounter(uint32_t counter, uint8_t part) {
    return RaiseChangeCounterPart(counter, part);
}

int32_t TQVXDiskPageManager::GetPageCount() {
    ReadHeader(false);
    return PageCount;
}

int32_t TQVXDiskPageManager::IncrementChangeCounter(uint8_t part) {
    TakeFreeSpaceLock(10638);
    try {
        TQVXLockGuard access(FileAccess, true);
        ReadHeader(true);
        RaiseHeaderChangeCounter(part);
        WriteHeader(true);
    } catch (...) {
        UnlockFreeSpace();
        throw;
    }
    ReleaseFreeSpaceLock(10639);
    return static_cast<int32_t>(Header.ChangeCounter);
}

void TQVXDiskPageManager::RaiseHeaderChangeCounter(uint8_t part) {
    Header.ChangeCounter = NextChangeCounter(Header.ChangeCounter, part);
    PublishChangeCounter();
}

void TQVXDiskPageManager::PublishChangeCounter() {
    PublishedChangeCounter.store(Header.ChangeCounter, std::memory_order_release);
}

bool TQVXDiskPageManager::PeekChangeCounter(uint32_t& counter) {
    if (Exclusive) {
        // Only this process writes a file it holds alone: the header in
        // memory is the file's, and its counter is published as it is set.
        counter = PublishedChangeCounter.load(std::memory_order_acquire);
        return true;
    }
    uint8_t bytes[4];
    if (!File.PeekMapped(bytes, sizeof bytes, SignaturePosition + kHeaderChangeCounterOffset))
        return false;
    counter = le::GetU32(bytes);
    return true;
}

int32_t TQVXDiskPageManager::GetChangeCounter() {
    // Nobody else writes a file held alone: the counter in memory is current.
    if (!Exclusive) ReadHeader(false);
    return static_cast<int32_t>(Header.ChangeCounter);
}

bool TQVXDiskPageManager::IsCounterChanged(int32_t oldCounter, int32_t newCounter, uint8_t part) {
    return IsChangeCounterPartChanged(static_cast<uint32_t>(oldCounter),
                                      static_cast<uint32_t>(newCounter), part);
}

// ---------------------------------------------------------------- pages

int64_t TQVXDiskPageManager::GetPageOffset(int32_t pageNo) const {
    if (pageNo == -1) throw EQVXException::CreateFmt(10471, "Invalid PageNo = %d", pageNo);
    return int64_t{pageNo} * PageSize + FirstPageOffset;
}

void TQVXDiskPageManager::InitNewPage(TQVXPage& page) {
    if (!page.Buffer) page.AllocateBuffer();
    page.OwnsBuffer = true;
    if (IsEncrypted()) GenerateRandomBytes(page.Buffer, PageSize);
    std::memcpy(page.Buffer + kPageSignatureOffset, kPageSignature, sizeof kPageSignature);
    le::PutU32(page.Buffer + kPageReserved4Offset, 0);
    SetPageType(page.Buffer, ptNewPage);
    SetNextPageNo(page.Buffer, -1);
    SetPageOwner(page.Buffer, kPageOwnerNone);
}

void TQVXDiskPageManager::AllocatePage(TQVXPage& page) {
    page.PageNo = AllocateFreePageNo();
    InitNewPage(page);
}

void TQVXDiskPageManager::DeallocatePage(int32_t pageNo) {
    FreeSpace->FreePage(pageNo);
}

void TQVXDiskPageManager::DeallocatePages(std::span<const int32_t> pageNos) {
    FreeSpace->FreePages(pageNos);
}

int32_t TQVXDiskPageManager::AllocateFreePageNo() {
    const int32_t pageNo = FreeSpace->AllocatePage();
    if (pageNo == -1 || pageNo >= PageCount) {
        throw EQVXException::CreateFmt(10707, "Invalid PageNo = %d", pageNo);
    }
    return pageNo;
}

int32_t TQVXDiskPageManager::CountFreePages() {
    return FreeSpace->CountFreePages();
}

void TQVXDiskPageManager::ReadPage(TQVXPage& page) {
    TQVXCachedPagesOnly::RefuseStoreRead(*this);
    TQVXLockGuard access(FileAccess, true);
    PageReads.fetch_add(1, std::memory_order_relaxed);
    if (!page.Buffer) {
        // The read below writes every byte or raises.
        page.AllocateBufferForRead();
        page.OwnsBuffer = true;
    }
    const int64_t position = GetPageOffset(page.PageNo);
    if (IsEncrypted()) {
        File.ReadBuffer(page.Buffer, 10716, PageSize, position);
        DecryptBuffer(CryptoInfo, page.Buffer, PageSize);
    } else {
        File.ReadBuffer(page.Buffer, 10466, PageSize, position);
    }
}

void TQVXDiskPageManager::WritePage(TQVXPage& page) {
    TQVXLockGuard access(FileAccess, true);
    if (CollectCommitWrites) {
        // BeginCommit took the pages of the commit as they were; nothing
        // changes them until the commit writes them.
        if (!std::binary_search(CommitPageNos.begin(), CommitPageNos.end(), page.PageNo)) {
            CollectPage(page);
        }
        return;
    }
    const int64_t position = GetPageOffset(page.PageNo);
    if (IsEncrypted()) {
        uint8_t* copy = ThreadScratch(PageSize);
        std::memcpy(copy, page.Buffer, PageSize);
        EncryptBuffer(CryptoInfo, copy, PageSize);
        WriteFileRange(copy, 10715, PageSize, position);
    } else {
        WriteFileRange(page.Buffer, 10469, PageSize, position);
    }
}

void TQVXDiskPageManager::CollectPage(const TQVXPage& page, bool later) {
    // The journal keeps pointers into the bytes until its next batch: the
    // storage never moves; when it is full, the batch and the pages go first.
    if (CommitWriteBytes.size() + PageSize > CommitWriteBytes.capacity()) {
        if (!CommitWrites.empty()) {
            SealCollectedPages();
            Unit.BeforeWrites(CommitFlushes);
            WriteCollectedPages();
        }
        CommitWriteBytes.reserve(std::max<size_t>(CommitWriteBytes.capacity(), PageSize));
    }
    const size_t at = CommitWriteBytes.size();
    CommitWriteBytes.resize(at + PageSize);
    std::memcpy(CommitWriteBytes.data() + at, page.Buffer, PageSize);
    CommitWrites.push_back({page.PageNo, at, {0, PageSize}});
    if (!later || !IsEncrypted() || CommitWrites.size() - CommitWritesSealed >= kSealRun)
        SealCollectedPages();
}

void TQVXDiskPageManager::SealCollectedPages() {
    const size_t from = CommitWritesSealed;
    try {
        if (IsEncrypted() && from < CommitWrites.size()) {
            uint8_t* pages[kSealRun];
            for (size_t i = from; i < CommitWrites.size();) {
                size_t n = 0;
                for (; n < kSealRun && i < CommitWrites.size(); ++n, ++i)
                    pages[n] = CommitWriteBytes.data() + CommitWrites[i].At;
                EncryptBuffers(CryptoInfo, std::span<uint8_t* const>(pages, n), PageSize);
            }
        }
        // The journal may compare the bytes with the file as soon as it is
        // given them: only sealed bytes reach it.
        for (; CommitWritesSealed < CommitWrites.size();) {
            TCollectedPage& collected = CommitWrites[CommitWritesSealed++];
            if (!IsCommitFreshPage(collected.PageNo)) {
                Unit.ProtectChanged(GetPageOffset(collected.PageNo),
                                    CommitWriteBytes.data() + collected.At, PageSize,
                                    &collected.Changed);
            }
        }
    } catch (...) {
        // As if the pages after the last one noted had not been collected.
        if (CommitWritesSealed < CommitWrites.size()) {
            CommitWriteBytes.resize(CommitWrites[CommitWritesSealed].At);
            CommitWrites.resize(CommitWritesSealed);
        }
        throw;
    }
}

void TQVXDiskPageManager::WriteCollectedPages() {
    SealCollectedPages();
    // The journal compares the pages of the batch with the file now, before
    // the first of them is written.
    Unit.BeforeWrites(false);
    // In page order, a later write of a number after an earlier one.
    std::stable_sort(
        CommitWrites.begin(), CommitWrites.end(),
        [](const TCollectedPage& a, const TCollectedPage& b) { return a.PageNo < b.PageNo; });
    // A number collected twice was compared with the file before either write:
    // each of its writes is whole.
    for (size_t i = 1; i < CommitWrites.size(); ++i) {
        if (CommitWrites[i].PageNo != CommitWrites[i - 1].PageNo) continue;
        CommitWrites[i - 1].Changed = {0, PageSize};
        CommitWrites[i].Changed = {0, PageSize};
    }
    const int32_t errorCode = IsEncrypted() ? 10715 : 10469;
    for (size_t i = 0; i < CommitWrites.size();) {
        const TCollectedPage& first = CommitWrites[i];
        if (first.Changed.End <= first.Changed.First) {  // as in the file already
            ++i;
            continue;
        }
        // Neighbouring changed pages in one write, from the first changed byte
        // of the first to the last of the last: the bytes between that are
        // not changed are written with the value they have.
        size_t j = i + 1;
        while (j < CommitWrites.size() && CommitWrites[j].PageNo == CommitWrites[j - 1].PageNo + 1 &&
               CommitWrites[j].Changed.End > CommitWrites[j].Changed.First)
            ++j;
        const int64_t position = GetPageOffset(first.PageNo) + first.Changed.First;
        const int64_t count =
            static_cast<int64_t>(j - i - 1) * PageSize + CommitWrites[j - 1].Changed.End -
            first.Changed.First;
        const uint8_t* bytes = CommitWriteBytes.data() + first.At + first.Changed.First;
        // Pages collected one after the other are written from where they
        // lie; only a run collected out of order is copied together first.
        bool adjacent = true;
        for (size_t k = i + 1; k < j && adjacent; ++k)
            adjacent = CommitWrites[k].At == CommitWrites[k - 1].At + PageSize;
        if (!adjacent) {
            uint8_t* run = ThreadScratch(static_cast<int64_t>(j - i) * PageSize);
            for (size_t k = i; k < j; ++k) {
                std::memcpy(run + (k - i) * PageSize, CommitWriteBytes.data() + CommitWrites[k].At,
                            PageSize);
            }
            bytes = run + first.Changed.First;
        }
        WriteFileRange(bytes, errorCode, count, position, false);
        i = j;
    }
    CommitWrites.clear();
    CommitWritesSealed = 0;
    CommitWriteBytes.clear();
}

void TQVXDiskPageManager::ForgetCommitWrites() {
    CollectCommitWrites = false;
    CommitWrites.clear();
    CommitWritesSealed = 0;
    CommitWriteBytes.clear();
    // The storage (at most kMaxCollectedBytes) stays for the next commit of
    // the file: memory touched again costs no fresh pages. Closing the file
    // gives it back.
    if (CommitWriteBytes.capacity() > kMaxCollectedBytes) TQVXRawBytes().swap(CommitWriteBytes);
    CommitFreshPages.clear();
    CommitPageNos.clear();
}

void TQVXDiskPageManager::FlushBuffers() {
    if (ReadOnly || !File.IsOpened()) return;
    File.FlushFileBuffers();
}

void TQVXDiskPageManager::CheckPageRange(int32_t count, int32_t offset, int32_t errorCode) const {
    const int64_t end = int64_t{offset} + count + kPageHeaderSize;
    if (end > PageSize || offset < -kPageHeaderSize || count < 0) {
        throw EQVXException::CreateFmt(errorCode, "Error - invalid page offset = %d, page size = %d",
                                       end, int32_t{PageSize});
    }
}

void TQVXDiskPageManager::ReadPageBuffer(void* buffer, int32_t pageNo, int32_t count,
                                         int32_t offset) {
    TQVXCachedPagesOnly::RefuseStoreRead(*this);
    CheckPageRange(count, offset, 10476);
    const int64_t position = GetPageOffset(pageNo) + kPageHeaderSize + offset;
    if (IsEncrypted()) {
        File.ReadBuffer(buffer, 10724, count, position);
        DecryptBuffer(CryptoInfo, buffer, count);
    } else {
        File.ReadBuffer(buffer, 10474, count, position);
    }
}

void TQVXDiskPageManager::WritePageBuffer(const void* buffer, int32_t pageNo, int32_t count,
                                          int32_t offset) {
    CheckPageRange(count, offset, 10477);
    const int64_t position = GetPageOffset(pageNo) + kPageHeaderSize + offset;
    if (IsEncrypted()) {
        uint8_t* copy = ThreadScratch(count);
        std::memcpy(copy, buffer, static_cast<size_t>(count));
        EncryptBuffer(CryptoInfo, copy, count);
        WriteFileRange(copy, 10725, count, position);
    } else {
        WriteFileRange(buffer, 10475, count, position);
    }
}

void TQVXDiskPageManager::ProtectPageBuffer(int32_t pageNo, int32_t count, int32_t offset) {
    CheckPageRange(count, offset, 10477);
    Unit.Protect(GetPageOffset(pageNo) + kPageHeaderSize + offset, count);
}

void TQVXDiskPageManager::WriteFileRange(const void* buffer, int32_t errorCode, int64_t count,
                                         int64_t position, bool keepOriginal) {
    if (keepOriginal) Unit.Protect(position, count);
    Unit.BeforeWrites(false);
    File.WriteBuffer(buffer, errorCode, count, position);
}

void TQVXDiskPageManager::SetFileSize(int64_t size) {
    ResizeFile(size, File.GetSize());
}

void TQVXDiskPageManager::ResizeFile(int64_t size, int64_t current) {
    Unit.Protect(std::min(size, current), size > current ? size - current : current - size);
    Unit.BeforeWrites(false);
    File.SetSize(size);
}

void TQVXDiskPageManager::AddPages(int32_t count) {
    if (count < 1) return;
    PageCount += count;
    ExtendFileToPageCount();
    WriteHeader(true);
}

void TQVXDiskPageManager::ExtendFileToPageCount() {
    const int64_t wanted = FirstPageOffset + int64_t{PageCount} * PageSize;
    const int64_t current = File.GetSize();
    if (current < wanted) ResizeFile(wanted, current);
}

void TQVXDiskPageManager::ProtectHeader() {
    Unit.Protect(SignaturePosition, kDatabaseHeaderSize + 2);
}

void TQVXDiskPageManager::SetLastPageNo(int32_t pageNo) {
    PageCount = pageNo + 1;
    const int64_t wanted = FirstPageOffset + int64_t{PageCount} * PageSize;
    const int64_t current = File.GetSize();
    if (current != wanted) ResizeFile(wanted, current);
    WriteHeader(true);
}

// ---------------------------------------------------------------- commits

void TQVXDiskPageManager::BeginCommit(const TQVXPageList& dirtyPages,
                                      const TQVXIntegerArray& allocatedPages, bool durable) {
    CommitFlushes = durable;
    TakeFreeSpaceLock(10638);
    // The held allocations are a unit of their own before the commit's.
    try {
        if (FreeSpace) FreeSpace->FlushHeld();
    } catch (...) {
        UnlockFreeSpace();
        throw;
    }
    // A hold of the byte that starts here began with the hot-journal check
    // (LockFreeSpace): the unit takes what it found of the journal's name.
    const bool journalNameChecked = JournalNameHeld();
    FileAccess.BeginWrite();
    Unit.Begin(journalNameChecked);
    try {
        // Every original is in the journal before the first page is written.
        // A page the session allocated is referred to only by its own dirty
        // pages: when the commit rolls back, nothing reads what it held.
        CommitFreshPages.assign(allocatedPages.Count(), 0);
        for (int32_t i = 0; i < allocatedPages.Count(); ++i)
            CommitFreshPages[i] = allocatedPages[i];
        std::sort(CommitFreshPages.begin(), CommitFreshPages.end());
        ProtectHeader();
        // The pages as they will be written, with the originals of the bytes
        // that change.
        // Reserved by powers of two: the storage kept from an earlier commit
        // serves the next one unless it is far larger.
        CommitWriteBytes.reserve(std::min<size_t>(
            kMaxCollectedBytes,
            std::bit_ceil(static_cast<size_t>(std::max(dirtyPages.Count(), 1)) * PageSize)));
        for (int32_t i = 0; i < dirtyPages.Count(); ++i) {
            CollectPage(*dirtyPages[i], true);
            CommitPageNos.push_back(dirtyPages[i]->PageNo);
        }
        SealCollectedPages();
        std::sort(CommitPageNos.begin(), CommitPageNos.end());
        Unit.BeforeWrites(CommitFlushes);
        CollectCommitWrites = true;
    } catch (...) {
        ForgetCommitWrites();
        Unit.Rollback();
        FileAccess.EndAccess();
        UnlockFreeSpace();
        throw;
    }
}

bool TQVXDiskPageManager::IsCommitFreshPage(int32_t pageNo) const {
    return std::binary_search(CommitFreshPages.begin(), CommitFreshPages.end(), pageNo);
}

void TQVXDiskPageManager::EndCommit(bool completed) {
    bool rolledBack = !completed;
    if (completed) {
        try {
            WriteCollectedPages();
            ForgetCommitWrites();
            Unit.Commit(CommitFlushes);
            // The unit just cut the journal under the byte, with the header
            // as in memory: what a check of the journal would find now.
            if (!Exclusive && Unit.Attached() && !Unit.Active()) NoteJournalChecked();
        } catch (...) {
            ForgetCommitWrites();
            Unit.Rollback();
            rolledBack = true;
            FileAccess.EndAccess();
            UnlockFreeSpace();
            CacheStale = true;
            throw;
        }
    } else {
        ForgetCommitWrites();
        Unit.Rollback();
    }
    if (rolledBack) {
        // The file is as it was before the commit: so must be the header in
        // memory and the cache.
        CacheStale = true;
        try {
            ReadHeader(true);
        } catch (...) {
        }
    }
    FileAccess.EndAccess();
    if (!UnlockFreeSpace() && completed) {
        throw EQVXException::CreateFmt(10639, "Error unlocking FreeSpaceManager in database '%s'",
                                       File.FileName);
    }
}

}  // namespace qvx
