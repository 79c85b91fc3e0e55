/*
 * Keeps a file of fixed size in a page chain and reads, writes and locks its bytes directly in the
 * database file, around the page cache. CreateFile builds the chain and returns its first page; an
 * open call then walks it, filling PageList and Size. The position-based methods first check their
 * range against these two, then map positions to pages through PageList. Byte 0 of the first page
 * serves as the guard, a lock for the file as a whole, while single data bytes are locked as
 * slots.
 */
#include "engine/disk/internal_locked_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/disk/internal_file_head.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/storage/page_header.h"
#include "platform/os/clock.h"

namespace qvx {

namespace {

// Both messages take the same four arguments in this order: position, count, pages in the chain,
// Size.
constexpr char kReadMessage[] =
    "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d";
constexpr char kByteMessage[] =
    "Cannot access byte in the file. Position = %d, Count = %d, PageCount = %d, FSize = %d";

}  // namespace

TQVXInternalLockedDBFile::TQVXInternalLockedDBFile(TQVXInternalFileStore& store, uint16_t pageType)
    : Store(store), PageType(pageType) {}

// Called before the range checks, so that a closed file is reported as such and not as a bad
// position in an empty page list.
void TQVXInternalLockedDBFile::RequireOpen(std::string_view operation) const {
    if (!IsOpen())
        throw EQVXException::CreateFmt(
            10642, "Cannot perform this operation (%s) on closed internal file", operation);
}

// ---------------------------------------------------------------- creation

int32_t TQVXInternalLockedDBFile::CreateFile(int64_t size, int32_t ownerTag) {
    // Only the cache's page sizes are used here; the pages themselves are written through the
    // store. The object is not opened on the new file: the caller passes the returned number to an
    // open call.
    TQVXPageManager& cache = Store.PageCache();
    const int32_t pageSize = cache.PageSize;
    const int32_t pageDataSize = cache.PageDataSize;
    const int64_t pages = InternalFilePageCount(size, pageDataSize);
    std::vector<uint8_t> buffer(static_cast<size_t>(pageSize));
    uint8_t* data = buffer.data() + kPageHeaderSize;
    const bool encrypted = Store.IsEncrypted();

    const int32_t first = Store.AllocateFreePageNo();
    int32_t current = first;
    for (int64_t i = 0; i < pages; ++i) {
        // The next page is allocated before the current one is written, because the current header
        // must already hold the link. For three pages the links are second, third and -1.
        const int32_t next = i + 1 < pages ? Store.AllocateFreePageNo() : -1;
        // Bytes that carry nothing are random in an encrypted database and
        // zero otherwise: no earlier contents of this process's memory.
        if (encrypted) {
            GenerateRandomBytes(buffer.data(), pageSize);
        } else {
            std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        }
        // The header is cleared even after the random fill, so that fields not set below read as
        // zero.
        std::memset(buffer.data(), 0, kPageHeaderSize);
        std::memcpy(buffer.data(), kPageSignature, 4);
        SetPageType(buffer.data(), PageType);
        SetNextPageNo(buffer.data(), next);
        SetPageOwner(buffer.data(), ownerTag);
        // Header and data are written separately because each is encrypted as a buffer of its own,
        // and ReadChain reads the header alone.
        Store.WritePageBuffer(buffer.data(), current, kPageHeaderSize, -kPageHeaderSize);
        if (i == 0) {
            WriteInternalFileHead(data, static_cast<int32_t>(size));
            Store.WritePageBuffer(data, current, pageDataSize, 0);
            // The head is written again as its own 12-byte buffer, the unit in which it is
            // decrypted when the file is opened. This must follow the write of the whole data
            // area, which would otherwise cover it.
            Store.WritePageBuffer(data, current, kInternalFileHeadSize, 0);
        } else {
            Store.WritePageBuffer(data, current, pageDataSize, 0);
        }
        current = next;
    }
    return first;
}

// ---------------------------------------------------------------- opening

bool TQVXInternalLockedDBFile::ReadFirstPageStart(int32_t pageNo, uint8_t* header, uint8_t* head) {
    // The page header and the file head stand side by side in the file, each
    // encrypted as a buffer of its own: one read, two decryptions. A read that
    // fails (a short file) leaves it to the separate reads, which report it.
    uint8_t bytes[kPageHeaderSize + kInternalFileHeadSize];
    try {
        Store.ReadPageBytes(bytes, pageNo, sizeof bytes, 0, 10474);
    } catch (const EQVXException&) {
        return false;
    }
    if (Store.IsEncrypted()) {
        Store.DecryptBuffer(bytes, kPageHeaderSize);
        Store.DecryptBuffer(bytes + kPageHeaderSize, kInternalFileHeadSize);
    }
    std::memcpy(header, bytes, kPageHeaderSize);
    std::memcpy(head, bytes + kPageHeaderSize, kInternalFileHeadSize);
    return true;
}

// Returns false, with the object closed, when the shared guard cannot be had in time. A bad page
// number or a broken chain raises instead. The guard is held only while the chain is read, not for
// as long as the file stays open.
bool TQVXInternalLockedDBFile::OpenFile(int32_t firstPage, uint32_t guardWaitMs) {
    if (firstPage <= 3) RaiseBadFirstPage(firstPage);
    FirstPage = firstPage;  // the guard lives on it
    if (!WaitLockShared(guardWaitMs, kLockedFileGuardSleepMs)) {
        FirstPage = -1;
        return false;
    }
    try {
        ReadChain(firstPage);
    } catch (...) {
        // The guard is released before Forget, since UnlockFile needs FirstPage to find the guard
        // byte.
        WaitUnlockShared(guardWaitMs, kLockedFileGuardSleepMs);
        Forget();
        throw;
    }
    WaitUnlockShared(guardWaitMs, kLockedFileGuardSleepMs);
    return true;
}

// The same walk as OpenFile but without touching the guard, so the caller must already keep the
// chain from changing.
void TQVXInternalLockedDBFile::OpenFileHeld(int32_t firstPage) {
    if (firstPage <= 3) RaiseBadFirstPage(firstPage);
    FirstPage = firstPage;
    try {
        ReadChain(firstPage);
    } catch (...) {
        Forget();
        throw;
    }
}

// Drops only what the object remembers; it releases no locks and frees no pages.
void TQVXInternalLockedDBFile::Forget() {
    FirstPage = -1;
    PageList.clear();
    Size = 0;
}

void TQVXInternalLockedDBFile::RaiseBadFirstPage(int32_t firstPage) const {
    throw EQVXException::CreateFmt(
        10697, "Error - cannot open internal file, type = %d, pageNo = %d", PageType, firstPage);
}

// Fills PageList with exactly the pages that Size calls for and raises on the first inconsistency.
// Size and PageList may be partly set when it raises, so both open methods call Forget on failure.
void TQVXInternalLockedDBFile::ReadChain(int32_t firstPage) {
    PageList.clear();
    Size = 0;
    const int32_t pageDataSize = Store.PageCache().PageDataSize;
    uint8_t header[kPageHeaderSize];
    uint8_t head[kInternalFileHeadSize];
    // One page is wanted until the head has been read; then the count follows from Size. With 100
    // data bytes per page, Size 250 gives (250 + 12 + 99) / 100 = 3. The link in the last wanted
    // page is not followed.
    int64_t wanted = 1;
    std::unordered_set<int32_t> visited;
    for (int32_t pageNo = firstPage; static_cast<int64_t>(PageList.size()) < wanted;) {
        // The chain ended before Size was covered, or it leads back to a page already listed.
        // Without the second test a looping chain would be accepted with the same page standing
        // for several parts of the file.
        if (pageNo == -1 || ChainRevisits(PageList, pageNo, visited))
            throw EQVXException::CreateFmt(10645, "Error - invalid file size = %d", Size);
        const bool first = PageList.empty();
        // Only the first page has a head, so later pages need just their header.
        const bool headRead = first && ReadFirstPageStart(pageNo, header, head);
        if (!headRead) Store.ReadPageBuffer(header, pageNo, kPageHeaderSize, -kPageHeaderSize);
        // The type is tested before the signature, so a page of another kind is reported by its
        // type.
        if (GetPageType(header) != PageType)
            throw EQVXException::CreateFmt(
                10643, "Error - invalid page type = %d instead of %d, pageNo = %d",
                GetPageType(header), PageType, pageNo);
        if (first) {
            if (!headRead) Store.ReadPageBuffer(head, pageNo, kInternalFileHeadSize, 0);
            if (!HasInternalFileSignature(head))
                throw EQVXException::CreateFmt(10644, "Invalid signature = %s. Should be %s",
                                               InternalFileSignatureText(head), "QVKF");
            Size = ReadInternalFileSize(head);
            // A file without data bytes cannot be opened.
            if (Size <= 0)
                throw EQVXException::CreateFmt(10645, "Error - invalid file size = %d", Size);
            wanted = InternalFilePageCount(Size, pageDataSize);
        }
        PageList.push_back(pageNo);
        pageNo = GetNextPageNo(header);
    }
}

void TQVXInternalLockedDBFile::DeleteFile() {
    RequireOpen("DeleteFile");
    // The pages freed are those listed when the file was opened, and they are freed under
    // kNoSessionID. Forget follows, so that the object no longer refers to pages that may be given
    // to another file.
    for (int32_t pageNo : PageList) Store.PageCache().FreePage(kNoSessionID, pageNo);
    Forget();
}

// ---------------------------------------------------------------- guard

bool TQVXInternalLockedDBFile::LockFile(bool exclusive) {
    RequireOpen("LockFile");
    // The guard byte lies in the page header, so it can never coincide with a slot: position 0 of
    // the data is at page offset 40 + 12 = 52.
    return Store.LockPageByte(FirstPage, 0, exclusive);
}

bool TQVXInternalLockedDBFile::UnlockFile(bool exclusive) {
    RequireOpen("UnlockFile");
    return Store.UnlockPageByte(FirstPage, 0, exclusive);
}

// Tries at least once, even with a timeout of 0, and tests the time only after a failed attempt.
// The wait can therefore overrun: with timeout 100 and sleep 30 the attempts fall at about 0, 30,
// 60, 90 and 120 ms, and the last one still counts.
bool TQVXInternalLockedDBFile::WaitLockShared(uint32_t timeoutMs, uint32_t sleepMs) {
    const uint32_t start = GetTickCount();
    for (;;) {
        if (LockFile(false)) return true;
        if (TickCountDiff(GetTickCount(), start) > timeoutMs) return false;
        Sleep(sleepMs);
    }
}

// Repeats the release in the same way as WaitLockShared repeats the lock, returning false if no
// attempt succeeded in time.
bool TQVXInternalLockedDBFile::WaitUnlockShared(uint32_t timeoutMs, uint32_t sleepMs) {
    const uint32_t start = GetTickCount();
    for (;;) {
        if (UnlockFile(false)) return true;
        if (TickCountDiff(GetTickCount(), start) > timeoutMs) return false;
        Sleep(sleepMs);
    }
}

// ---------------------------------------------------------------- slots

TQVXInternalLockedDBFile::SlotPlace TQVXInternalLockedDBFile::PlaceOf(int64_t position) const {
    // Checks nothing itself; callers run CheckByte or CheckRange first, or the index could pass
    // the end of PageList. With 100 data bytes per page, position 190 becomes 202, which is
    // PageList[2] at page offset 40 + 2 = 42.
    const int32_t pageDataSize = Store.PageCache().PageDataSize;
    const int64_t at = position + kInternalFileHeadSize;
    return {PageList[static_cast<size_t>(at / pageDataSize)],
            static_cast<uint16_t>(kPageHeaderSize + at % pageDataSize)};
}

// Accepts positions 0 to Size - 1 whose page is in the list. The code tells which operation asked.
void TQVXInternalLockedDBFile::CheckByte(int64_t position, int32_t code) const {
    const int32_t pageDataSize = Store.PageCache().PageDataSize;
    if (position < 0 || position >= Size ||
        (position + kInternalFileHeadSize) / pageDataSize >= static_cast<int64_t>(PageList.size()))
        throw EQVXException::CreateFmt(code, kByteMessage, position, 1,
                                       static_cast<int32_t>(PageList.size()), Size);
}

// The first failing test decides the code: start outside the chain, end outside the chain, or end
// beyond Size. With 100 data bytes per page, Size 180 and two pages, position 170 with count 20
// ends at byte 201, on a third page, and raises codes[1]; count 15 stays on the second page but
// reaches 185 and raises codes[2].
void TQVXInternalLockedDBFile::CheckRange(int64_t position, int64_t count,
                                          const int32_t (&codes)[3]) const {
    const int32_t pageDataSize = Store.PageCache().PageDataSize;
    const auto pages = static_cast<int64_t>(PageList.size());
    const auto fail = [&](int32_t code) {
        throw EQVXException::CreateFmt(code, kReadMessage, position, count,
                                       static_cast<int32_t>(PageList.size()), Size);
    };
    if (position < 0 || (position + kInternalFileHeadSize) / pageDataSize >= pages) fail(codes[0]);
    // The last byte of the range decides its last page: a range ending
    // exactly at a page boundary needs no page after it.
    if (count < 0 || (position + std::max<int64_t>(count, 1) - 1 + kInternalFileHeadSize) /
                             pageDataSize >= pages)
        fail(codes[1]);
    if (position + count > Size) fail(codes[2]);
}

// Splits a checked range at page boundaries and calls piece with the page, the offset from the
// page's start, the bytes already covered and the length; piece returns false to stop. With 100
// data bytes per page, position 80 and count 120 give lengths 8, 100 and 12, at page offsets 132,
// 40 and 40. A count of 0 calls nothing.
template <class Piece>
void TQVXInternalLockedDBFile::ForEachPiece(int64_t position, int64_t count, Piece piece) const {
    const int32_t pageDataSize = Store.PageCache().PageDataSize;
    int64_t done = 0;
    while (done < count) {
        const int64_t at = position + done + kInternalFileHeadSize;
        const int32_t inPage = static_cast<int32_t>(at % pageDataSize);
        const auto length = static_cast<int32_t>(std::min<int64_t>(pageDataSize - inPage, count - done));
        const int32_t pageNo = PageList[static_cast<size_t>(at / pageDataSize)];
        if (!piece(pageNo, static_cast<uint16_t>(kPageHeaderSize + inPage), done, length)) return;
        done += length;
    }
}

// Takes and tests no lock, and neither does DirectWriteBuffer; keeping others out is up to the
// caller, by the guard or by slot locks.
void TQVXInternalLockedDBFile::DirectReadBuffer(void* buffer, int32_t count, int64_t position) {
    RequireOpen("DirectReadBuffer");
    CheckRange(position, count, {10647, 10648, 10649});
    auto* bytes = static_cast<uint8_t*>(buffer);
    ForEachPiece(position, count, [&](int32_t pageNo, uint16_t offset, int64_t at, int32_t length) {
        Store.ReadPageBytes(bytes + at, pageNo, length, offset, 10650);
        return true;
    });
    // Decryption waits until all pieces are in place, because DirectWriteBuffer encrypts the whole
    // range as one buffer before splitting it over pages.
    if (Store.IsEncrypted() && count > 0) Store.DecryptBuffer(bytes, count);
}

void TQVXInternalLockedDBFile::DirectWriteBuffer(const void* buffer, int32_t count,
                                                 int64_t position) {
    RequireOpen("DirectWriteBuffer");
    CheckRange(position, count, {10651, 10652, 10653});
    // Encryption works in place, so it is done on a copy and the caller's buffer stays as it was.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer),
                              static_cast<const uint8_t*>(buffer) + count);
    if (Store.IsEncrypted() && count > 0) Store.EncryptBuffer(copy.data(), count);
    ForEachPiece(position, count, [&](int32_t pageNo, uint16_t offset, int64_t at, int32_t length) {
        Store.WritePageBytes(copy.data() + at, pageNo, length, offset, 10654);
        return true;
    });
}

// One exclusive attempt without waiting; false means the lock was not obtained. UnlockByte must
// name the same position and passes the same exclusive flag.
bool TQVXInternalLockedDBFile::LockByte(int64_t position) {
    RequireOpen("LockByte");
    CheckByte(position, 10655);
    const SlotPlace place = PlaceOf(position);
    return Store.LockPageByte(place.PageNo, place.Offset, true);
}

bool TQVXInternalLockedDBFile::UnlockByte(int64_t position) {
    RequireOpen("UnlockByte");
    CheckByte(position, 10656);
    const SlotPlace place = PlaceOf(position);
    return Store.UnlockPageByte(place.PageNo, place.Offset, true);
}

bool TQVXInternalLockedDBFile::IsByteLocked(int64_t position) {
    RequireOpen("IsByteLocked");
    CheckByte(position, 10657);
    const SlotPlace place = PlaceOf(position);
    return Store.IsPageByteLocked(place.PageNo, place.Offset);
}

// Common body of the three region tests, which differ only in the store call they pass as test. An
// empty range is refused, since it would otherwise answer false without having looked at any byte.
template <class Test>
bool TQVXInternalLockedDBFile::AnyPiece(std::string_view operation, int64_t position, int64_t count,
                                        Test test) {
    RequireOpen(operation);
    if (count <= 0)
        throw EQVXException::CreateFmt(10729, "Invalid item count - ItemCount = %d", count);
    CheckRange(position, count, {10658, 10659, 10660});
    bool locked = false;
    ForEachPiece(position, count, [&](int32_t pageNo, uint16_t offset, int64_t, int32_t length) {
        locked = test(pageNo, offset, length);
        // Stops at the first locked piece; later pages cannot change the answer.
        return !locked;
    });
    return locked;
}

// No lock is taken, so a false answer says nothing about the time after the test. A range over
// several pages is tested page by page, not at one moment.
bool TQVXInternalLockedDBFile::IsRegionLocked(int64_t position, int64_t count) {
    return AnyPiece("IsRegionLocked", position, count,
                    [this](int32_t pageNo, uint16_t offset, int32_t length) {
                        return Store.IsPageRegionLocked(pageNo, offset, length);
                    });
}

bool TQVXInternalLockedDBFile::IsRegionHeld(int64_t position, int64_t count) {
    return AnyPiece("IsRegionHeld", position, count,
                    [this](int32_t pageNo, uint16_t offset, int32_t length) {
                        return Store.IsPageRegionHeld(pageNo, offset, length);
                    });
}

bool TQVXInternalLockedDBFile::IsRegionLockedElsewhere(int64_t position, int64_t count) {
    return AnyPiece("IsRegionLockedElsewhere", position, count,
                    [this](int32_t pageNo, uint16_t offset, int32_t length) {
                        return Store.IsPageRegionLockedElsewhere(pageNo, offset, length);
                    });
}

// Tests the same byte that LockFile locks, but only for a lock held through this store.
bool TQVXInternalLockedDBFile::IsGuardHeld() {
    RequireOpen("IsGuardHeld");
    return Store.IsPageRegionHeld(FirstPage, 0, 1);
}

bool TQVXInternalLockedDBFile::IsGuardLockedElsewhere() {
    RequireOpen("IsGuardLockedElsewhere");
    return Store.IsPageRegionLockedElsewhere(FirstPage, 0, 1);
}

// Tests guard and slots with a single call. True means that no other open file locks any byte from
// the guard to the end of the range. False is not proof of a lock on either: the range may end on
// a later page, or the lock may be on a slot in between, so the caller then has to test the guard
// and the region separately.
bool TQVXInternalLockedDBFile::IsGuardToRegionClearElsewhere(int64_t position, int64_t count) {
    RequireOpen("IsGuardToRegionClearElsewhere");
    if (count <= 0)
        throw EQVXException::CreateFmt(10729, "Invalid item count - ItemCount = %d", count);
    CheckRange(position, count, {10658, 10659, 10660});
    const SlotPlace last = PlaceOf(position + count - 1);
    // The guard is byte 0 of the first page: one range from it reaches the
    // slots only while they lie on that page too.
    if (last.PageNo != FirstPage) return false;
    // The offset counts from 0, hence the + 1. For position 5 and count 3 the last byte is at page
    // offset 40 + 12 + 7 = 59, so 60 bytes are tested.
    return !Store.IsPageRegionLockedElsewhere(FirstPage, 0, last.Offset + 1);
}

}  // namespace qvx
