#include "engine/foundation/memory_manager.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "platform/os/little_endian.h"
#include "platform/os/memory_status.h"

namespace qvx {
namespace {

// The block header starts this many bytes before the data; the data itself is
// placed on a 16-byte boundary, so the allocation begins 16 bytes before it.
constexpr int64_t kHeaderSize = 9;
constexpr int64_t kDataOffset = 16;
constexpr int64_t kAlignPadding = kDataOffset - kHeaderSize;

// The OS figure of available physical memory is read again at most this
// often: reading it parses a system file, and every temporary table asks
// for it when it is made (a statement's result table, on every run).
constexpr int64_t kAvailableMemoryRefreshMs = 100;
// The last reading and its steady_clock milliseconds (-1 before the first).
std::atomic<int64_t> gPhysicalAvailable{0};
std::atomic<int64_t> gPhysicalReadAtMs{-1};

uint8_t* HeaderOf(const void* data) {
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) - kHeaderSize;
}
uint32_t StoredSize(const void* data) { return le::GetU32(HeaderOf(data)); }
bool HeadGuardIntact(const void* data) {
    return le::GetU32(HeaderOf(data) + 5) == TQVXMemoryManager::kHeadGuard;
}

struct InnerFailure : std::exception {
    explicit InnerFailure(const char* m) : msg(m) {}
    const char* what() const noexcept override { return msg; }
    const char* msg;
};

}  // namespace

uint8_t TQVXMemoryManager::ChooseGetMemMethod(int64_t totalSize) {
    if (totalSize <= 726) return kMethodHeap;
    if (totalSize <= 64500) return kMethodGlobal;
    if (totalSize <= 1048576) return kMethodHeap;
    return kMethodGlobal;
}

void* TQVXMemoryManager::GetMemInner(int64_t size) {
    if (size == 0) throw EQVXException(30286, "Cannot alocate 0 bytes");
    // The limit is checked and the bytes reserved in one step under the lock, so
    // that concurrent allocations cannot pass the limit together.
    const int64_t reserve = size > 0 ? size : 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        int64_t limit = memoryLimit_.load();
        if (limit != 0 && memoryUsed_ + size > limit)
            throw EQVXException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", limit);
        memoryUsed_ += reserve;
        if (memoryUsed_ > maxMemoryUsed_) maxMemoryUsed_ = memoryUsed_;
    }
    try {
        if (size < 0 || size > std::numeric_limits<uint32_t>::max())
            throw InnerFailure("Invalid block size");
        const int64_t total = size + kBlockOverhead;
        const uint8_t method = ChooseGetMemMethod(total);
        auto* raw = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total + kAlignPadding)));
        if (!raw) throw InnerFailure("Out of memory");
        uint8_t* head = raw + kAlignPadding;
        le::PutU32(head, static_cast<uint32_t>(size));
        le::PutU8(head + 4, method);
        le::PutU32(head + 5, kHeadGuard);
        le::PutU32(head + kHeaderSize + size, kTailGuard);
        return head + kHeaderSize;
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> g(lock_);
        memoryUsed_ -= reserve;
        throw EQVXException::CreateFmt(30015, "GetMem error: %s", e.what());
    }
}

void* TQVXMemoryManager::GetMem(int64_t size) {
    ++getMemCount_;
    return GetMemInner(size);
}

void* TQVXMemoryManager::AllocMem(int64_t size) {
    ++allocMemCount_;
    void* p = GetMemInner(size);
    std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

void TQVXMemoryManager::FreeInner(void*& p) {
    if (!HeadGuardIntact(p)) throw EQVXException(30001, "Invalid pointer");
    const uint32_t size = StoredSize(p);
    const bool overrun = le::GetU32(static_cast<uint8_t*>(p) + size) != kTailGuard;
    {
        std::lock_guard<std::mutex> g(lock_);
        memoryUsed_ -= size;
    }
    // Wipe the guards so that a second free of the same pointer is caught.
    uint8_t* head = HeaderOf(p);
    le::PutU32(head + 5, 0);
    std::free(head - kAlignPadding);
    p = nullptr;
    if (overrun) throw EQVXException(30137, "Memory overrun detected");
}

void TQVXMemoryManager::FreeAndNillMem(void*& p) {
    ++freeAndNillMemCount_;
    try {
        FreeInner(p);
    } catch (const EQVXException&) {
        throw;
    } catch (const std::exception& e) {
        throw EQVXException::CreateFmt(30138, "FreeAndNillMem error: %s", e.what());
    }
}

void TQVXMemoryManager::ReallocMem(void*& p, bool zeroTail, int64_t newSize) {
    ++reallocMemCount_;
    void* fresh = nullptr;
    try {
        if (!HeadGuardIntact(p)) throw EQVXException(30002, "Invalid pointer");
        const int64_t oldSize = StoredSize(p);
        fresh = GetMemInner(newSize);
        std::memcpy(fresh, p, static_cast<size_t>(std::min(oldSize, newSize)));
        if (zeroTail && oldSize < newSize)
            std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0, static_cast<size_t>(newSize - oldSize));
        void* old = p;
        // The data now lives in the new block, also when freeing the old one reports an overrun.
        p = fresh;
        FreeInner(old);
    } catch (const std::exception& e) {
        throw EQVXException::CreateFmt(30014, "ReallocMem error: %s", e.what());
    }
}

int64_t TQVXMemoryManager::GetMemSize(const void* p) const {
    if (!p) return 0;
    if (!HeadGuardIntact(p)) throw EQVXException(30005, "Invalid pointer");
    return StoredSize(p);
}

int64_t TQVXMemoryManager::GetAvailableMemory() {
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const int64_t readAt = gPhysicalReadAtMs.load();
    int64_t avail = gPhysicalAvailable.load();
    if (readAt < 0 || nowMs - readAt >= kAvailableMemoryRefreshMs) {
        avail = AvailablePhysicalMemory();
        gPhysicalAvailable = avail;
        gPhysicalReadAtMs = nowMs;
    }
    freePhysicalMemory_ = avail;
    int64_t limit = memoryLimit_.load();
    return limit != 0 && limit < avail ? limit : avail;
}

void TQVXMemoryManager::MoveOverlapped(const void* source, void* dest, int64_t count) {
    if (count <= 0 || source == dest) return;
    auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    const std::ptrdiff_t delta = d - s;
    if (delta >= 1 && delta <= 3) {
        for (int64_t i = count - 1; i >= 0; --i) d[i] = s[i];
    } else if (delta >= -3 && delta <= -1) {
        for (int64_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        std::memmove(d, s, static_cast<size_t>(count));
    }
}

void TQVXMemoryManager::SetMemoryLimit(int64_t limit) {
    std::lock_guard<std::mutex> g(lock_);
    memoryLimit_ = limit;
}

int64_t TQVXMemoryManager::MemoryUsed() const {
    std::lock_guard<std::mutex> g(lock_);
    return memoryUsed_;
}

int64_t TQVXMemoryManager::MaxMemoryUsed() const {
    std::lock_guard<std::mutex> g(lock_);
    return maxMemoryUsed_;
}

void TQVXMemoryManager::ResetStatistics() {
    std::lock_guard<std::mutex> g(lock_);
    memoryLimit_ = 0;
    maxMemoryUsed_ = memoryUsed_;
    allocMemCount_ = 0;
    getMemCount_ = 0;
    freeAndNillMemCount_ = 0;
    reallocMemCount_ = 0;
}

namespace {

TQVXMemoryManager* CreateMemoryManager() {
    auto* mm = new TQVXMemoryManager();
    // A tenth of the free physical memory, in 4096-byte pages, holds temporary pages.
    int64_t pages = (mm->GetAvailableMemory() / 10) / 4096;
    if (pages > std::numeric_limits<int32_t>::max()) pages = std::numeric_limits<int32_t>::max();
    TemporaryPageLimit = static_cast<int32_t>(pages);
    return mm;
}

}  // namespace

TQVXMemoryManager& MemoryManager() {
    static TQVXMemoryManager* instance = CreateMemoryManager();
    return *instance;
}

void FreeAndNillMemQuietly(uint8_t*& buffer) noexcept {
    if (!buffer) return;
    try {
        MemoryManager().FreeAndNillMem(buffer);
    } catch (...) {
        buffer = nullptr;  // a damaged block cannot be given back; never throw here
    }
}

namespace {
// Start-up: the manager exists (and the temporary page limit is set) before main.
[[maybe_unused]] TQVXMemoryManager& startupInstance = MemoryManager();
}  // namespace

}  // namespace qvx
