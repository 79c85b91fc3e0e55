// A page store for tests: committed images in a map, counters of every store
// call, a change counter the test can move as another process would, and
// switches that make a read fail or the store change pages in place.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/storage/page_change_counter.h"
#include "engine/storage/page_manager.h"

namespace qvx::testing {

// Keeps page images in memory and performs no locking or file access. The public fields are both
// the switches a test sets beforehand and the records it reads afterwards.
class FakePageStore : public TQVXPageManager {
  public:
    explicit FakePageStore(uint16_t pageSize = 128, uint16_t headerSize = 40) {
        PageSize = pageSize;
        HeaderSize = headerSize;
        // With the defaults, 128 - 40 leaves 88 data bytes per page.
        PageDataSize = static_cast<uint16_t>(pageSize - headerSize);
    }

    // Only counts nesting, so balanced calls bring AccessDepth back to 0.
    void BeginAccess(bool) override { ++AccessDepth; }
    void EndAccess() override { --AccessDepth; }

    int32_t IncrementChangeCounter(uint8_t part) override {
        ++Increments;
        // Without PerPartCounter the part is ignored and each call adds 1. IsCounterChanged
        // follows the same switch, so changing it midway would compare counters made by different
        // rules.
        Counter = PerPartCounter ? RaiseChangeCounterPart(Counter, part) : Counter + 1;
        return static_cast<int32_t>(Counter);
    }
    int32_t GetChangeCounter() override { return static_cast<int32_t>(Counter); }
    bool IsCounterChanged(int32_t oldCounter, int32_t newCounter, uint8_t part) override {
        if (!PerPartCounter) return TQVXPageManager::IsCounterChanged(oldCounter, newCounter, part);
        return IsChangeCounterPartChanged(static_cast<uint32_t>(oldCounter),
                                          static_cast<uint32_t>(newCounter), part);
    }

    void InitNewPage(TQVXPage& page) override {
        if (!page.Buffer) page.AllocateBuffer();
    }
    void AllocatePage(TQVXPage& page) override {
        // The refused page gets neither a buffer nor a place in PageCount.
        if (GiveInvalidNumber) {
            page.PageNo = -1;
            return;
        }
        // Takes the lowest free number, so freed ones are reused: with 0, 1 and 3 allocated the
        // next page is 2.
        int32_t n = 0;
        while (Allocated.count(n)) ++n;
        Allocated.insert(n);
        ++PageCount;
        page.PageNo = n;
        page.AllocateBuffer();
    }
    void DeallocatePage(int32_t pageNo) override {
        DeallocationLog.push_back(pageNo);
        // The stored image stays, so a reused number still reads its old bytes until it is written
        // again.
        Allocated.erase(pageNo);
        --PageCount;
    }
    void ReadPage(TQVXPage& page) override {
        // Counted before the failure check, so failed reads are included.
        ++Reads;
        if (!page.Buffer) page.Buffer = MemoryManager().AllocMemAs<uint8_t>(PageSize);
        if (page.PageNo == FailingRead) {
            std::memset(page.Buffer, 0xEE, PageSize);  // half-read garbage
            throw EQVXException(99001, "read failed");
        }
        const auto it = Stored.find(page.PageNo);
        if (it == Stored.end()) {
            // A page never written reads as zeros, not as an error.
            std::memset(page.Buffer, 0, PageSize);
        } else {
            std::memcpy(page.Buffer, it->second.data(), PageSize);
        }
    }
    void WritePage(TQVXPage& page) override {
        WriteLog.push_back(page.PageNo);
        Stored[page.PageNo].assign(page.Buffer, page.Buffer + PageSize);
    }
    bool ChangesPagesInPlace() const override { return InPlace; }
    std::string_view ClassName() const override { return "TFakePageStore"; }

    // A committed image as another process would leave it.
    void StoreByte(int32_t pageNo, int offset, uint8_t value) {
        // A missing image is created zero-filled. Neither WriteLog nor Counter moves, so a test
        // that wants the change noticed must move Counter itself.
        auto& image = Stored[pageNo];
        image.resize(PageSize);
        image[static_cast<size_t>(offset)] = value;
    }
    uint8_t StoredByte(int32_t pageNo, int offset) {
        // The page must already have a stored image; a missing one would be created empty, with no
        // byte to return.
        return Stored[pageNo][static_cast<size_t>(offset)];
    }

    std::map<int32_t, std::vector<uint8_t>> Stored;
    std::set<int32_t> Allocated;
    std::vector<int32_t> WriteLog;
    std::vector<int32_t> DeallocationLog;
    uint32_t Counter = 0;
    bool PerPartCounter = false;
    bool GiveInvalidNumber = false;
    bool InPlace = false;
    // Page numbers are allocated from 0 up, so -1 makes no allocated page fail.
    int32_t FailingRead = -1;
    int Reads = 0;
    int Increments = 0;
    int AccessDepth = 0;
};

}  // namespace qvx::testing
