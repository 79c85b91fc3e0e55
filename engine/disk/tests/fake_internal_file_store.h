// A database file kept in memory for tests of the internal files and table
// locks: page images, the used page numbers, the change counter and the
// byte-range locks are shared by every "process" (one FakeInternalFileStore
// each, with its own page cache) that opens the same FakeDiskFile. Locks follow
// the rules of the real lock layer: never waiting, an exclusive lock overlaps
// nothing (not even a lock of its own holder), shared locks stack, a test
// takes nothing and sees the holder's own locks. "Encryption" is a reversible
// scramble that depends on the position within the buffer, so that a range
// read back with another offset or count than it was written with comes out
// garbled, as with the real cipher.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/disk/internal_file_store.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page_change_counter.h"
#include "engine/storage/page_header.h"

namespace qvx::testing {

struct FakeDiskFile {
    explicit FakeDiskFile(uint16_t pageSize = 256, bool encrypted = false)
        : PageSize(pageSize), Encrypted(encrypted) {
        for (int32_t p = 0; p < 3; ++p) Used.insert(p);  // the free-space maps
    }

    std::vector<uint8_t>& Page(int32_t pageNo) {
        auto& image = Pages[pageNo];
        image.resize(PageSize, 0xCD);  // never-written bytes are visible as 0xCD
        return image;
    }

    struct Holder {
        int Owner;
        bool Exclusive;
    };
    uint16_t PageSize;
    bool Encrypted;
    std::map<int32_t, std::vector<uint8_t>> Pages;
    std::set<int32_t> Used;
    uint32_t Counter = 0;
    std::map<std::pair<int32_t, int>, std::vector<Holder>> Locks;  // (page, offset) -> holders
};

class FakeDiskPages : public TQVXPageManager {
  public:
    explicit FakeDiskPages(FakeDiskFile& file) : File(file) {
        PageSize = file.PageSize;
        HeaderSize = kPageHeaderSize;
        PageDataSize = static_cast<uint16_t>(file.PageSize - kPageHeaderSize);
        CheckOwnerCounters = true;
    }
    int32_t IncrementChangeCounter(uint8_t part) override {
        File.Counter = RaiseChangeCounterPart(File.Counter, part);
        return static_cast<int32_t>(File.Counter);
    }
    int32_t GetChangeCounter() override { return static_cast<int32_t>(File.Counter); }
    bool IsCounterChanged(int32_t a, int32_t b, uint8_t part) override {
        return IsChangeCounterPartChanged(static_cast<uint32_t>(a), static_cast<uint32_t>(b), part);
    }
    void InitNewPage(TQVXPage& page) override {
        if (!page.Buffer) page.AllocateBuffer();
        page.InitHeader();
        SetPageType(page.Buffer, ptNewPage);
    }
    void AllocatePage(TQVXPage& page) override {
        page.PageNo = AllocateNumber();
        InitNewPage(page);
    }
    void DeallocatePage(int32_t pageNo) override {
        if (File.Used.erase(pageNo) == 0) ADD_FAILURE() << "page " << pageNo << " freed twice";
        Deallocated.push_back(pageNo);
    }
    void ReadPage(TQVXPage& page) override {
        if (!page.Buffer) page.Buffer = MemoryManager().AllocMemAs<uint8_t>(PageSize);
        std::memcpy(page.Buffer, File.Page(page.PageNo).data(), PageSize);
    }
    void WritePage(TQVXPage& page) override {
        std::memcpy(File.Page(page.PageNo).data(), page.Buffer, PageSize);
    }
    int32_t AllocateNumber() {
        int32_t n = 0;
        while (File.Used.contains(n)) ++n;
        File.Used.insert(n);
        PageCount = std::max<int32_t>(PageCount, n + 1);
        return n;
    }

    FakeDiskFile& File;
    std::vector<int32_t> Deallocated;
};

class FakeInternalFileStore : public TQVXInternalFileStore {
  public:
    FakeInternalFileStore(FakeDiskFile& file, int owner) : File(file), Pages(file), Owner(owner) {}
    // Drops every lock this "process" holds, as the system does when it dies.
    ~FakeInternalFileStore() override { DropLocks(); }

    void DropLocks() {
        for (auto& [at, holders] : File.Locks)
            std::erase_if(holders, [&](const FakeDiskFile::Holder& h) { return h.Owner == Owner; });
    }

    TQVXPageManager& PageCache() override { return Pages; }
    bool IsEncrypted() override { return File.Encrypted; }
    void EncryptBuffer(void* buffer, int32_t size) override { Scramble(buffer, size); }
    void DecryptBuffer(void* buffer, int32_t size) override { Scramble(buffer, size); }
    int32_t AllocateFreePageNo() override { return Pages.AllocateNumber(); }

    void ReadPageBuffer(void* buffer, int32_t pageNo, int32_t count, int32_t dataOffset) override {
        ReadPageBytes(buffer, pageNo, count, dataOffset + kPageHeaderSize, 10474);
        if (File.Encrypted) Scramble(buffer, count);
    }
    void WritePageBuffer(const void* buffer, int32_t pageNo, int32_t count,
                         int32_t dataOffset) override {
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer),
                                  static_cast<const uint8_t*>(buffer) + count);
        if (File.Encrypted) Scramble(copy.data(), count);
        WritePageBytes(copy.data(), pageNo, count, dataOffset + kPageHeaderSize, 10475);
    }
    void ReadPageBytes(void* buffer, int32_t pageNo, int32_t count, int32_t offset,
                       int32_t errorCode) override {
        if (offset < 0 || offset + count > File.PageSize) throw EQVXException(errorCode, "range");
        std::memcpy(buffer, File.Page(pageNo).data() + offset, static_cast<size_t>(count));
    }
    void WritePageBytes(const void* buffer, int32_t pageNo, int32_t count, int32_t offset,
                        int32_t errorCode) override {
        if (offset < 0 || offset + count > File.PageSize) throw EQVXException(errorCode, "range");
        std::memcpy(File.Page(pageNo).data() + offset, buffer, static_cast<size_t>(count));
    }

    bool LockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) override {
        auto& holders = File.Locks[{pageNo, offset}];
        for (const auto& h : holders)
            if (exclusive || h.Exclusive) return false;
        holders.push_back({Owner, exclusive});
        return true;
    }
    bool UnlockPageByte(int32_t pageNo, uint16_t offset, bool exclusive) override {
        auto& holders = File.Locks[{pageNo, offset}];
        for (auto it = holders.rbegin(); it != holders.rend(); ++it) {
            if (it->Owner == Owner && it->Exclusive == exclusive) {
                holders.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }
    bool IsPageByteLocked(int32_t pageNo, uint16_t offset) override {
        const auto it = File.Locks.find({pageNo, offset});
        return it != File.Locks.end() && !it->second.empty();
    }
    bool IsPageRegionLocked(int32_t pageNo, uint16_t offset, int32_t count) override {
        for (int32_t i = 0; i < count; ++i)
            if (IsPageByteLocked(pageNo, static_cast<uint16_t>(offset + i))) return true;
        return false;
    }

    static void Scramble(void* buffer, int32_t size) {
        auto* b = static_cast<uint8_t*>(buffer);
        for (int32_t i = 0; i < size; ++i) b[i] ^= static_cast<uint8_t>(0x5A + i * 7);
    }

    FakeDiskFile& File;
    FakeDiskPages Pages;
    int Owner;
};

}  // namespace qvx::testing
