// The engine's allocator of record, page, value and stream buffers. Every block
// carries its size, the allocation method and guard words around the data, so
// that foreign pointers and writes past the end are caught when the block is
// freed or resized. It keeps the bytes in use, their peak, an optional limit
// and call statistics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace qvx {

class TQVXMemoryManager {
public:
    static constexpr uint32_t kHeadGuard = 0xACCACCAC;
    static constexpr uint32_t kTailGuard = 0xACCEACCE;
    // Size (4), method (1) and head guard (4) before the data, tail guard (4) after it.
    static constexpr int64_t kBlockOverhead = 13;
    static constexpr uint8_t kMethodHeap = 0;
    static constexpr uint8_t kMethodGlobal = 2;

    void* GetMem(int64_t size);
    void* AllocMem(int64_t size);
    void FreeAndNillMem(void*& p);
    void ReallocMem(void*& p, bool zeroTail, int64_t newSize);
    template <class T>
    void ReallocMemZeroed(T*& p, int64_t newSize) { ReallocMem(p, true, newSize); }
    int64_t GetMemSize(const void* p) const;
    int64_t GetAvailableMemory();

    template <class T>
    T* GetMemAs(int64_t size) { return static_cast<T*>(GetMem(size)); }
    template <class T>
    T* AllocMemAs(int64_t size) { return static_cast<T*>(AllocMem(size)); }
    template <class T>
        requires(!std::is_void_v<T>)
    void FreeAndNillMem(T*& p) {
        void* v = const_cast<void*>(static_cast<const void*>(p));
        try {
            FreeAndNillMem(v);
        } catch (...) {
            p = static_cast<T*>(v);
            throw;
        }
        p = static_cast<T*>(v);
    }
    template <class T>
        requires(!std::is_void_v<T>)
    void ReallocMem(T*& p, bool zeroTail, int64_t newSize) {
        void* v = p;
        try {
            ReallocMem(v, zeroTail, newSize);
        } catch (...) {
            p = static_cast<T*>(v);
            throw;
        }
        p = static_cast<T*>(v);
    }

    static uint8_t ChooseGetMemMethod(int64_t totalSize);
    static void MoveOverlapped(const void* source, void* dest, int64_t count);

    int64_t MemoryLimit() const { return memoryLimit_.load(); }
    void SetMemoryLimit(int64_t limit);
    int64_t MemoryUsed() const;
    int64_t MaxMemoryUsed() const;
    int64_t FreePhysicalMemory() const { return freePhysicalMemory_.load(); }
    int64_t AllocMemCount() const { return allocMemCount_.load(); }
    int64_t GetMemCount() const { return getMemCount_.load(); }
    int64_t FreeAndNillMemCount() const { return freeAndNillMemCount_.load(); }
    int64_t ReallocMemCount() const { return reallocMemCount_.load(); }

    // Clears the limit, the peak (down to the current use) and the call counters,
    // so that a test starts from a fresh engine. Live blocks stay counted.
    void ResetStatistics();

private:
    void* GetMemInner(int64_t size);
    void FreeInner(void*& p);

    mutable std::mutex lock_;
    int64_t memoryUsed_ = 0;
    int64_t maxMemoryUsed_ = 0;
    std::atomic<int64_t> memoryLimit_{0};
    std::atomic<int64_t> freePhysicalMemory_{0};
    std::atomic<int64_t> allocMemCount_{0};
    std::atomic<int64_t> getMemCount_{0};
    std::atomic<int64_t> freeAndNillMemCount_{0};
    std::atomic<int64_t> reallocMemCount_{0};
};

// The one process-wide instance, created at engine start-up.
TQVXMemoryManager& MemoryManager();

// Frees a buffer of the engine-wide manager and sets it to nullptr, for
// destructors and clean-up paths: a block the manager refuses (damaged) is
// dropped instead of raising.
void FreeAndNillMemQuietly(uint8_t*& buffer) noexcept;

}  // namespace qvx
