#include "engine/disk/free_space_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/disk/disk_page_manager.h"
#include "engine/disk/raw_bytes.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/exception.h"
#include "engine/storage/page_change_counter.h"
#include "engine/storage/page_header.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {

uint16_t PageTypeOfKind(uint8_t kind) {
    switch (kind) {
        case mkPFS:
            return ptPFS;
        case mkExtentInUse:
            return ptExtentMapUsed;
        default:
            return ptExtentMapFull;
    }
}

// The lowest clear bit of bits 0..last of a map, -1 when all are set. Bits
// are numbered as GetBitInBuffer numbers them; whole words of set bits (full
// extents, the common case while a file grows) are skipped at once.
int64_t FirstClearBit(const uint8_t* map, int64_t last) {
    int64_t bit = 0;
    for (; bit + 64 <= last + 1; bit += 64) {
        const uint64_t word = le::GetU64(map + bit / 8);
        if (word != ~uint64_t{0}) return bit + std::countr_one(word);
    }
    for (; bit <= last; ++bit) {
        if (!GetBitInBuffer(bit, map)) return bit;
    }
    return -1;
}

}  // namespace

// One operation: the free-space lock byte, the file-access mutex and (for a
// change) a unit of work, given back in reverse order also on failure; a
// failed change is rolled back.
class TQVXDatabaseFreeSpaceManager::Operation {
  public:
    Operation(TQVXDiskPageManager& pm, int32_t lockCode, int32_t unlockCode, bool change)
        : pm_(pm), unlockCode_(unlockCode), change_(change) {
        pm_.TakeFreeSpaceLock(lockCode);
        pm_.BeginFileAccess();
        if (!change_) return;
        pm_.WriteUnit().Begin(pm_.JournalNameHeld());
        try {
            // Every change writes the header: its original and the map
            // pages' go to the journal in one batch.
            pm_.ProtectHeader();
        } catch (...) {
            pm_.WriteUnit().Rollback();
            pm_.EndFileAccess();
            pm_.UnlockFreeSpace();
            throw;
        }
    }
    ~Operation() {
        if (finished_) return;
        if (change_) pm_.WriteUnit().Rollback();
        pm_.EndFileAccess();
        pm_.UnlockFreeSpace();
    }
    void Finish() {
        finished_ = true;
        if (change_) {
            try {
                pm_.WriteUnit().Commit(false);
            } catch (...) {
                pm_.WriteUnit().Rollback();
                pm_.EndFileAccess();
                pm_.UnlockFreeSpace();
                throw;
            }
        }
        pm_.EndFileAccess();
        pm_.ReleaseFreeSpaceLock(unlockCode_);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

  private:
    TQVXDiskPageManager& pm_;
    int32_t unlockCode_;
    bool change_;
    bool finished_ = false;
};

TQVXDatabaseFreeSpaceManager::TQVXDatabaseFreeSpaceManager(TQVXDiskPageManager& pageManager,
                                                           const TQVXLockParams& lockParams)
    : PageManager(pageManager), LockParams(lockParams) {}

void TQVXDatabaseFreeSpaceManager::Prepare() {
    PD = PageManager.PageDataSize;
    B = int64_t{PD} * 8;
    E = PageManager.Header.ExtentPageCount;
    X = E * B;
    N = PageManager.PageCount;
    PFSCount = (N - 1) / B + 1;
    GroupCount = (N - 1) / X + 1;
    // Only sized here: every operation reads a map page into its buffer
    // before using it or makes its maps anew (ClearMaps, a new PFS buffer
    // filled with zeros), the page image is filled whole by each map page
    // write, and a read sizes the stored image it reads into.
    for (auto& map : Maps) map.resize(static_cast<size_t>(PD));
    PageImage.resize(static_cast<size_t>(PageManager.PageSize));
    // Another process may have changed any map page since the last operation.
    for (int32_t& pageNo : StoredPageNo) pageNo = -1;
    // A batch that failed part-way left nothing to write.
    Batch = false;
    for (int32_t& pageNo : PendingPageNo) pageNo = -1;
}

void TQVXDatabaseFreeSpaceManager::ClearMaps() {
    for (auto& map : Maps) std::fill(map.begin(), map.end(), 0);
    for (uint8_t kind : {mkPFS, mkExtentInUse, mkExtentFull}) MarkAllChanged(kind);
}

void TQVXDatabaseFreeSpaceManager::MarkAllChanged(uint8_t kind) {
    ChangedFirst[kind] = 0;
    ChangedEnd[kind] = PD;
}

void TQVXDatabaseFreeSpaceManager::CheckBit(int64_t bitNo, int32_t errorCode) const {
    if (bitNo < 0 || bitNo >= B) {
        throw EQVXException::CreateFmt(errorCode, "Error - invalid BitNo = %d, PageDataSize = %d",
                                       bitNo, PD);
    }
}

void TQVXDatabaseFreeSpaceManager::SetMapBit(uint8_t kind, int64_t bitNo, bool value,
                                             int32_t errorCode) {
    CheckBit(bitNo, errorCode);
    SetBitInBuffer(value, bitNo, Map(kind));
    const int64_t byte = bitNo >> 3;
    if (ChangedFirst[kind] >= ChangedEnd[kind]) {
        ChangedFirst[kind] = byte;
        ChangedEnd[kind] = byte + 1;
    } else {
        ChangedFirst[kind] = std::min(ChangedFirst[kind], byte);
        ChangedEnd[kind] = std::max(ChangedEnd[kind], byte + 1);
    }
}

bool TQVXDatabaseFreeSpaceManager::GetMapBit(uint8_t kind, int64_t bitNo,
                                             int32_t errorCode) const {
    CheckBit(bitNo, errorCode);
    return GetBitInBuffer(bitNo, Maps[kind].data());
}

// ---------------------------------------------------------------- map pages

void TQVXDatabaseFreeSpaceManager::ReadMapPage(int32_t pageNo, uint8_t kind) {
    const bool encrypted = PageManager.IsEncrypted();
    if (kind > mkExtentFull) {
        throw EQVXException::CreateFmt(encrypted ? 10729 : 50013,
                                       "Error - unknown FSM page type = %d", kind);
    }
    if (PD == 0) Prepare();
    if (StoredPageNo[kind] == pageNo) {
        // This operation read or wrote the page last: it holds these bytes.
        std::memcpy(Map(kind), StoredImages[kind].data() + kPageHeaderSize,
                    static_cast<size_t>(PD));
        ChangedFirst[kind] = ChangedEnd[kind] = 0;
        return;
    }
    // A batch's waiting write of another page of the kind goes out first.
    if (PendingPageNo[kind] >= 0) WritePendingMapPage(kind);
    // The whole page in one read, straight into the kind's stored image (not
    // trusted until the read and the type check have succeeded); encrypted
    // map pages are decrypted twice, as they were written.
    StoredPageNo[kind] = -1;
    std::vector<uint8_t>& stored = StoredImages[kind];
    stored.resize(static_cast<size_t>(PageManager.PageSize));
    PageManager.ReadPageBuffer(stored.data(), pageNo, PageManager.PageSize, -kPageHeaderSize);
    if (encrypted) DecryptBuffer(PageManager.CryptoInfo, stored.data(), PageManager.PageSize);
    const uint16_t type = GetPageType(stored.data());
    if (type != PageTypeOfKind(kind)) {
        static constexpr int32_t kEncryptedCodes[] = {10726, 10727, 10728};
        static constexpr int32_t kPlainCodes[] = {50015, 50016, 50017};
        throw EQVXException::CreateFmt(encrypted ? kEncryptedCodes[kind] : kPlainCodes[kind],
                                       "Error - invalid FSM page, pageNo = %d, page type = %d",
                                       pageNo, type);
    }
    std::memcpy(Map(kind), stored.data() + kPageHeaderSize, static_cast<size_t>(PD));
    ChangedFirst[kind] = ChangedEnd[kind] = 0;
    StoredPageNo[kind] = pageNo;
}

namespace {

// The header every map page of a kind carries.
void BuildMapPageHeader(uint8_t* header, uint8_t kind) {
    std::memset(header, 0, kPageHeaderSize);
    std::memcpy(header + kPageSignatureOffset, kPageSignature, sizeof kPageSignature);
    SetPageType(header, PageTypeOfKind(kind));
    SetNextPageNo(header, -1);
    SetPageOwner(header, kPageOwnerFreeSpaceMaps);
}

// Widens [first, end) to the bytes where a and b (count bytes each, standing
// at offset in the page) differ.
void WidenToDifferences(const uint8_t* a, const uint8_t* b, int64_t count, int64_t offset,
                        int64_t& first, int64_t& end) {
    const int64_t prefix = CommonPrefixLength(a, b, count);
    if (prefix == count) return;
    const int64_t last = count - CommonSuffixLength(a + prefix, b + prefix, count - prefix);
    first = std::min(first, offset + prefix);
    end = std::max(end, offset + last);
}

}  // namespace

void TQVXDatabaseFreeSpaceManager::WriteMapPage(int32_t pageNo, uint8_t kind) {
    if (kind > mkExtentFull) {
        throw EQVXException::CreateFmt(50014, "Error - unknown FSM page type = %d", kind);
    }
    if (PD == 0) Prepare();
    if (Batch) {
        uint8_t* image = PageImage.data();
        BuildMapPageHeader(image, kind);
        std::memcpy(image + kPageHeaderSize, Map(kind), static_cast<size_t>(PD));
        if (PendingPageNo[kind] >= 0 && PendingPageNo[kind] != pageNo) WritePendingMapPage(kind);
        if (PendingPageNo[kind] < 0) {
            // The bytes the file holds, when this operation knows them.
            FileImageKnown[kind] = StoredPageNo[kind] == pageNo;
            if (FileImageKnown[kind]) FileImages[kind] = StoredImages[kind];
        }
        StoredImages[kind] = PageImage;
        StoredPageNo[kind] = pageNo;
        PendingPageNo[kind] = pageNo;
        ChangedFirst[kind] = ChangedEnd[kind] = 0;
        return;
    }
    StageMapWrite(pageNo, kind);
    WriteStaged(kind);
}

void TQVXDatabaseFreeSpaceManager::WriteMapPages(int32_t inUsePageNo, int32_t fullPageNo,
                                                 int32_t pfsPageNo) {
    if (Batch) {
        WriteMapPage(inUsePageNo, mkExtentInUse);
        WriteMapPage(fullPageNo, mkExtentFull);
        WriteMapPage(pfsPageNo, mkPFS);
        return;
    }
    if (PD == 0) Prepare();
    // Every original is in the unit before the first page is written: the
    // journal takes them in one write.
    StageMapWrite(inUsePageNo, mkExtentInUse);
    StageMapWrite(fullPageNo, mkExtentFull);
    StageMapWrite(pfsPageNo, mkPFS);
    WriteStaged(mkExtentInUse);
    WriteStaged(mkExtentFull);
    WriteStaged(mkPFS);
}

void TQVXDatabaseFreeSpaceManager::StageMapWrite(int32_t pageNo, uint8_t kind) {
    const int64_t pageSize = PageManager.PageSize;
    uint8_t header[kPageHeaderSize];
    BuildMapPageHeader(header, kind);
    std::vector<uint8_t>& stored = StoredImages[kind];
    // The stored copy becomes the new image and is trusted again once the
    // write has succeeded.
    const bool known = StoredPageNo[kind] == pageNo;
    StoredPageNo[kind] = -1;
    int64_t first = 0;
    int64_t end = pageSize;
    if (known) {
        // The map equals the stored copy outside its changed range: only the
        // header and that range can differ from what the file holds.
        first = pageSize;
        end = 0;
        const int64_t from = kPageHeaderSize + ChangedFirst[kind];
        const int64_t to = kPageHeaderSize + ChangedEnd[kind];
        WidenToDifferences(header, stored.data(), kPageHeaderSize, 0, first, end);
        if (to > from) {
            WidenToDifferences(Map(kind) + ChangedFirst[kind], stored.data() + from, to - from,
                               from, first, end);
        }
        std::memcpy(stored.data(), header, kPageHeaderSize);
        if (to > from) {
            std::memcpy(stored.data() + from, Map(kind) + ChangedFirst[kind],
                        static_cast<size_t>(to - from));
        }
    } else {
        stored.resize(static_cast<size_t>(pageSize));
        std::memcpy(stored.data(), header, kPageHeaderSize);
        std::memcpy(stored.data() + kPageHeaderSize, Map(kind), static_cast<size_t>(PD));
    }
    ChangedFirst[kind] = ChangedEnd[kind] = 0;
    // One cipher buffer: an encrypted page is written whole.
    if (end > first && PageManager.IsEncrypted()) {
        first = 0;
        end = pageSize;
    }
    StagedPageNo[kind] = pageNo;
    StagedFirst[kind] = first;
    StagedEnd[kind] = end;
    if (end > first) {
        PageManager.ProtectPageBuffer(pageNo, static_cast<int32_t>(end - first),
                                      static_cast<int32_t>(first - kPageHeaderSize));
    }
}

void TQVXDatabaseFreeSpaceManager::WriteStaged(uint8_t kind) {
    const int32_t pageNo = StagedPageNo[kind];
    const int64_t first = StagedFirst[kind];
    const int64_t end = StagedEnd[kind];
    StagedPageNo[kind] = -1;
    const std::vector<uint8_t>& stored = StoredImages[kind];
    if (end > first) {
        if (PageManager.IsEncrypted()) {
            PageImage = stored;
            EncryptBuffer(PageManager.CryptoInfo, PageImage.data(), PageManager.PageSize);
            PageManager.WritePageBuffer(PageImage.data(), pageNo, PageManager.PageSize,
                                        -kPageHeaderSize);
        } else {
            PageManager.WritePageBuffer(stored.data() + first, pageNo,
                                        static_cast<int32_t>(end - first),
                                        static_cast<int32_t>(first - kPageHeaderSize));
        }
    }
    StoredPageNo[kind] = pageNo;
}

void TQVXDatabaseFreeSpaceManager::WritePendingMapPage(uint8_t kind) {
    // A held search that meets another page of a kind whose write waits
    // stops before it has changed anything that waits.
    if (InHeldSearch) throw HeldRunFull{};
    const int32_t pageNo = PendingPageNo[kind];
    std::vector<uint8_t>& image = StoredImages[kind];
    int32_t first = 0;
    int32_t end = PageManager.PageSize;
    if (FileImageKnown[kind]) {
        first =
            static_cast<int32_t>(CommonPrefixLength(image.data(), FileImages[kind].data(), end));
        end -= static_cast<int32_t>(
            CommonSuffixLength(image.data() + first, FileImages[kind].data() + first, end - first));
    }
    PendingPageNo[kind] = -1;
    if (end <= first) return;
    if (PageManager.IsEncrypted()) {
        // One cipher buffer: the whole page is written.
        PageImage = image;
        EncryptBuffer(PageManager.CryptoInfo, PageImage.data(), PageManager.PageSize);
        PageManager.WritePageBuffer(PageImage.data(), pageNo, PageManager.PageSize,
                                    -kPageHeaderSize);
    } else {
        PageManager.WritePageBuffer(image.data() + first, pageNo, end - first,
                                    first - kPageHeaderSize);
    }
}

void TQVXDatabaseFreeSpaceManager::BeginBatch() {
    Batch = true;
}

void TQVXDatabaseFreeSpaceManager::FlushBatch() {
    for (uint8_t kind : {mkExtentInUse, mkExtentFull, mkPFS})
        if (PendingPageNo[kind] >= 0) WritePendingMapPage(kind);
    Batch = false;
}

// ---------------------------------------------------------------- layout

void TQVXDatabaseFreeSpaceManager::InitMaps() {
    if (PageManager.Header.ExtentPageCount < 4) {
        throw EQVXException(50028, "Error - Too small ExtentPageCount: < 4");
    }
    FlushHeld();
    Operation op(PageManager, 11706, 11707, true);
    PageManager.ReadHeader(true);
    Prepare();
    ClearMaps();
    SetMapBit(mkPFS, 0, true, 50023);
    SetMapBit(mkPFS, 1, true, 50023);
    SetMapBit(mkPFS, 2, true, 50023);
    SetMapBit(mkExtentInUse, 0, true, 50025);
    PageManager.AddPages(3);
    WriteMapPages(1, 2, 0);
    ClearMaps();
    op.Finish();
}

void TQVXDatabaseFreeSpaceManager::BumpCounter() {
    PageManager.RaiseHeaderChangeCounter(kCounterPartFreeSpaceMaps);
    PageManager.WriteHeader(true);
}

// ---------------------------------------------------------------- allocation

int32_t TQVXDatabaseFreeSpaceManager::AllocatePage() {
    if (PageManager.Exclusive && !PageManager.ReadOnly) {
        const int32_t pageNo = AllocateHeld();
        if (pageNo >= 0) return pageNo;
    }
    FlushHeld();
    Operation op(PageManager, 11706, 11707, true);
    PageManager.ReadHeader(true);
    Prepare();
    const int64_t result = FindPageToAllocate();
    BumpCounter();
    op.Finish();
    return static_cast<int32_t>(result);
}

int32_t TQVXDatabaseFreeSpaceManager::AllocateHeld() {
    Operation op(PageManager, 11706, 11707, false);
    if (!HeldRun) {
        PageManager.ReadHeader(true);
        Prepare();
    } else {
        N = PageManager.PageCount;
        PFSCount = (N - 1) / B + 1;
        GroupCount = (N - 1) / X + 1;
    }
    // Past the first extent group the search reads map pages of several
    // groups, which one waiting page of each kind cannot serve.
    if (GroupCount != 1) {
        op.Finish();
        return -1;
    }
    BeginBatch();
    HeldRun = true;
    const int32_t countBefore = PageManager.PageCount;
    int64_t result = -1;
    InHeldSearch = true;
    try {
        result = FindPageToAllocate();
    } catch (const HeldRunFull&) {
        // Nothing waiting was changed: the waiting writes go out as they are
        // and the page is allocated in a unit of its own.
        InHeldSearch = false;
        PageManager.PageCount = countBefore;
        op.Finish();
        return -1;
    } catch (...) {
        InHeldSearch = false;
        PageManager.PageCount = countBefore;
        throw;
    }
    InHeldSearch = false;
    PageManager.RaiseHeaderChangeCounter(kCounterPartFreeSpaceMaps);
    op.Finish();
    return static_cast<int32_t>(result);
}

void TQVXDatabaseFreeSpaceManager::FlushHeld() {
    // Only a file held alone keeps runs; the flag is read under the lock,
    // as other threads of this process allocate under it too.
    if (!PageManager.Exclusive) return;
    Operation op(PageManager, 11706, 11707, false);
    if (!HeldRun) {
        op.Finish();
        return;
    }
    HeldRun = false;
    try {
        Operation unit(PageManager, 11706, 11707, true);
        FlushBatch();
        PageManager.ExtendFileToPageCount();
        PageManager.WriteHeader(true);
        unit.Finish();
        op.Finish();
    } catch (...) {
        // The unit was rolled back: the file is as before the run, and the
        // maps and the header in memory are read from it again.
        Batch = false;
        for (int32_t& pageNo : PendingPageNo) pageNo = -1;
        for (int32_t& pageNo : StoredPageNo) pageNo = -1;
        try {
            PageManager.ReadHeader(true);
        } catch (...) {
            // The next operation reads the header again.
        }
        throw;
    }
}

int64_t TQVXDatabaseFreeSpaceManager::FindPageToAllocate() {
    int64_t result = -1;
    for (int64_t i = 0; result < 0; ++i) {
        const bool lastGroup = i == GroupCount - 1;
        ReadMapPage(static_cast<int32_t>(i * X + 2), mkExtentFull);
        ReadMapPage(static_cast<int32_t>(i * X + 1), mkExtentInUse);
        if (N - (GroupCount - 1) * X == X) {
            result = GrowFile(static_cast<int32_t>(GroupCount - 1), 0, true, false);
            break;
        }
        const int64_t last = lastGroup ? std::min((N - i * X) / E, B - 1) : B - 1;
        // last < B: every bit searched lies inside the map.
        const int64_t j = FirstClearBit(Map(mkExtentFull), last);
        if (PFSCount * B == N) {
            result = GrowFile(static_cast<int32_t>(GroupCount - 1), 0, true, false);
            break;
        }
        if (j >= 0) {
            const int64_t k0 = i * X + j * E;
            const int64_t p0 = (k0 / B) * B;
            ReadMapPage(static_cast<int32_t>(p0), mkPFS);
            int64_t used = 0;
            int64_t c = -1;
            for (int64_t bit = k0 - p0; bit < k0 - p0 + E; ++bit) {
                if (GetMapBit(mkPFS, bit, 50023)) {
                    used += 1;
                } else if (c < 0) {
                    c = p0 + bit;
                }
            }
            if (c < 0 || c >= N) {
                if (!lastGroup) {
                    throw EQVXException::CreateFmt(
                        50026, "Error - invalid BitNo = %d, PageDataSize = %d", k0 - p0, PD);
                }
                const int64_t pfsOfN = (N / B) * B;
                ReadMapPage(static_cast<int32_t>(pfsOfN), mkPFS);
                result =
                    GrowFile(static_cast<int32_t>(i), static_cast<int32_t>(pfsOfN), false, false);
                break;
            }
            SetMapBit(mkPFS, c - p0, true, 50024);
            if (used == 0) SetMapBit(mkExtentInUse, j, true, 50025);
            if (used >= E - 1) SetMapBit(mkExtentFull, j, true, 50027);
            WriteMapPages(static_cast<int32_t>(i * X + 1), static_cast<int32_t>(i * X + 2),
                          static_cast<int32_t>(p0));
            result = c;
            break;
        }
        if (lastGroup) {
            result = GrowFile(static_cast<int32_t>(i), 0, false, true);
            break;
        }
    }
    return result;
}

bool TQVXDatabaseFreeSpaceManager::ExtentFullyUsed(int64_t firstPage, int32_t pfsPageNo) {
    const int64_t pageCount = PageManager.PageCount;
    for (int64_t p = firstPage; p < firstPage + E; ++p) {
        if (p >= pageCount) return false;
        const int64_t pfs = (p / B) * B;
        if (pfs == pfsPageNo) {
            if (!GetBitInBuffer(p - pfs, Map(mkPFS))) return false;
            continue;
        }
        // A page of an earlier PFS interval: read its map without disturbing
        // the PFS buffer.
        std::vector<uint8_t> saved = Maps[mkPFS];
        ReadMapPage(static_cast<int32_t>(pfs), mkPFS);
        const bool used = GetBitInBuffer(p - pfs, Map(mkPFS));
        Maps[mkPFS] = std::move(saved);
        MarkAllChanged(mkPFS);
        if (!used) return false;
    }
    return true;
}

int32_t TQVXDatabaseFreeSpaceManager::GrowFile(int32_t groupNo, int32_t pfsPageNo, bool newPFS,
                                               bool readPFS) {
    if (!newPFS) newPFS = PFSCount * B <= N;
    // A new PFS page (and a new group's maps) go out in a unit of their own.
    if (newPFS && InHeldSearch) throw HeldRunFull{};
    const bool groupFull = GroupCount * X <= N;
    const int64_t lastGroupStart = (GroupCount - 1) * X;
    if (newPFS && groupFull) {
        // A new extent group at N: its PFS page and both maps, and the result.
        ClearMaps();
        for (int bit = 0; bit < 4; ++bit) SetMapBit(mkPFS, bit, true, 50018);
        SetMapBit(mkExtentInUse, 0, true, 50019);
        if (E == 4) SetMapBit(mkExtentFull, 0, true, 50020);
        GroupCount += 1;
        PFSCount += 1;
        // The file grows after the map writes and BumpCounter writes the
        // header, so that the unit's originals go out in one batch.
        PageManager.PageCount += 4;
        WriteMapPages(static_cast<int32_t>(N + 1), static_cast<int32_t>(N + 2),
                      static_cast<int32_t>(N));
        PageManager.ExtendFileToPageCount();
        return static_cast<int32_t>(N + 3);
    }
    if (newPFS) {
        // A new PFS page at N inside the last group, and the page after it.
        ReadMapPage(static_cast<int32_t>(lastGroupStart + 1), mkExtentInUse);
        ReadMapPage(static_cast<int32_t>(lastGroupStart + 2), mkExtentFull);
        std::fill(Maps[mkPFS].begin(), Maps[mkPFS].end(), 0);
        MarkAllChanged(mkPFS);
        SetMapBit(mkPFS, 0, true, 50018);
        SetMapBit(mkPFS, 1, true, 50018);
        SetMapBit(mkExtentInUse, (N - lastGroupStart) / E, true, 50019);
        PFSCount += 1;
        PageManager.PageCount += 2;
        const int64_t s = (N + 2 - groupNo * X) / E;
        // The extent before the one that now holds the last page is marked
        // full only when all its pages are used: the file grows here also
        // when earlier extents still have free pages.
        if (s > 0 && ExtentFullyUsed(groupNo * X + (s - 1) * E, static_cast<int32_t>(N))) {
            SetMapBit(mkExtentFull, s - 1, true, 50020);
        }
        WriteMapPages(static_cast<int32_t>(lastGroupStart + 1),
                      static_cast<int32_t>(lastGroupStart + 2), static_cast<int32_t>(N));
        PageManager.ExtendFileToPageCount();
        return static_cast<int32_t>(N + 1);
    }
    // One page at N.
    SetMapBit(mkExtentInUse, (N - lastGroupStart) / E, true, 50019);
    if (readPFS) {
        pfsPageNo = static_cast<int32_t>((N / B) * B);
        ReadMapPage(pfsPageNo, mkPFS);
    }
    SetMapBit(mkPFS, N - pfsPageNo, true, 50021);
    PageManager.PageCount += 1;
    const int64_t s = (N + 1 - groupNo * X) / E;
    if (s > 0 && ExtentFullyUsed(groupNo * X + (s - 1) * E, pfsPageNo)) {
        SetMapBit(mkExtentFull, s - 1, true, 50022);
    }
    WriteMapPages(static_cast<int32_t>(lastGroupStart + 1),
                  static_cast<int32_t>(lastGroupStart + 2), pfsPageNo);
    // A held run extends the file when it is written.
    if (!HeldRun) PageManager.ExtendFileToPageCount();
    return static_cast<int32_t>(N);
}

// ---------------------------------------------------------------- release

void TQVXDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
    FreePages(std::span<const int32_t>(&pageNo, 1));
}

void TQVXDatabaseFreeSpaceManager::FreePages(std::span<const int32_t> pageNos) {
    if (pageNos.empty()) return;
    FlushHeld();
    Operation op(PageManager, 11708, 11709, true);
    PageManager.ReadHeader(true);
    Prepare();
    if (pageNos.size() > 1) BeginBatch();
    for (int32_t pageNo : pageNos) FreeOne(pageNo);
    FlushBatch();
    TrimFreeTail();
    BumpCounter();
    op.Finish();
}

void TQVXDatabaseFreeSpaceManager::FreeOne(int32_t pageNo) {
    const int64_t p = pageNo;
    const int64_t p0 = (p / B) * B;
    if (p == p0 || p0 >= N || p < 0) {
        throw EQVXException::CreateFmt(50001, "Error - cannot free PFS page, pageNo = %d", pageNo);
    }
    ReadMapPage(static_cast<int32_t>(p0), mkPFS);
    SetMapBit(mkPFS, p - p0, false, 50005);
    WriteMapPage(static_cast<int32_t>(p0), mkPFS);
    const int64_t first = (p / E) * E - p0;
    int64_t used = 0;
    for (int64_t bit = first; bit < first + E; ++bit) {
        if (GetMapBit(mkPFS, bit, 50006)) used += 1;
    }
    const int64_t g = p / X;
    const int64_t extent = p / E - g * B;
    if (used == 0) {
        ReadMapPage(static_cast<int32_t>(g * X + 1), mkExtentInUse);
        SetMapBit(mkExtentInUse, extent, false, 50007);
        WriteMapPage(static_cast<int32_t>(g * X + 1), mkExtentInUse);
    }
    if (used < E) {
        ReadMapPage(static_cast<int32_t>(g * X + 2), mkExtentFull);
        SetMapBit(mkExtentFull, extent, false, 50008);
        WriteMapPage(static_cast<int32_t>(g * X + 2), mkExtentFull);
    }
}

void TQVXDatabaseFreeSpaceManager::TrimFreeTail() {
    const int64_t n = PageManager.PageCount;
    const int64_t l = n - 1;
    const int64_t p0 = (l / B) * B;
    if (l == p0) return;
    ReadMapPage(static_cast<int32_t>(p0), mkPFS);
    int64_t bit = l - p0;
    while (bit >= 0 && !GetMapBit(mkPFS, bit, 50033)) --bit;
    if (bit <= 0 && !GetBitInBuffer(0, Map(mkPFS))) {
        throw EQVXException::CreateFmt(50032, "Error - cannot free PFS page, pageNo = %d",
                                       static_cast<int32_t>(p0));
    }
    if (p0 + bit < l) PageManager.SetLastPageNo(static_cast<int32_t>(p0 + bit));
}

int32_t TQVXDatabaseFreeSpaceManager::CountFreePages() {
    FlushHeld();
    Operation op(PageManager, 11710, 11711, false);
    PageManager.ReadHeader(true);
    Prepare();
    int64_t count = 0;
    for (int64_t k = 0; k < PFSCount; ++k) {
        ReadMapPage(static_cast<int32_t>(k * B), mkPFS);
        const int64_t bits = std::min(B, N - k * B);
        for (int64_t bit = 0; bit < bits; ++bit) {
            if (!GetBitInBuffer(bit, Map(mkPFS))) count += 1;
        }
    }
    op.Finish();
    return static_cast<int32_t>(count);
}

}  // namespace qvx
