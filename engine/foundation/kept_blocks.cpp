#include "engine/foundation/kept_blocks.h"

#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QVX_POISON_KEPT(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define QVX_UNPOISON_KEPT(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define QVX_POISON_KEPT(block, size) ((void)(block), (void)(size))
#define QVX_UNPOISON_KEPT(block, size) ((void)(block), (void)(size))
#endif

namespace qvx {

namespace {

// Block sizes are rounded up to a grain; each size up to the largest kept
// has its own list of freed blocks, the next pointer in the block itself (a
// kept block is poisoned for the address checker until it is handed out).
constexpr std::size_t kKeptGrain = 16;
constexpr std::size_t kKeptSizeClasses = 32;  // blocks up to 512 bytes
constexpr uint32_t kKeptPerSizeClass = 256;

struct TKeptBlock {
    TKeptBlock* Next;
};

// Trivially destructible, so it stays usable while the thread's other
// objects are destroyed; the keeper below gives the blocks back.
struct TKeptBlockLists {
    TKeptBlock* Heads[kKeptSizeClasses];
    uint32_t Counts[kKeptSizeClasses];
    bool Closed;
};
thread_local TKeptBlockLists keptBlocks{};

struct TKeptBlocksKeeper {
    bool Armed = false;
    ~TKeptBlocksKeeper() {
        keptBlocks.Closed = true;
        for (std::size_t c = 0; c < kKeptSizeClasses; ++c) {
            const std::size_t size = (c + 1) * kKeptGrain;
            while (TKeptBlock* block = keptBlocks.Heads[c]) {
                QVX_UNPOISON_KEPT(block, size);
                keptBlocks.Heads[c] = block->Next;
                ::operator delete(block);
            }
            keptBlocks.Counts[c] = 0;
        }
    }
};
thread_local TKeptBlocksKeeper keptBlocksKeeper;

std::size_t KeptSizeClass(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kKeptGrain;
}

}  // namespace

void* NewKeptBlock(std::size_t size) {
    const std::size_t c = KeptSizeClass(size);
    if (c >= kKeptSizeClasses) return ::operator new(size);
    const std::size_t blockSize = (c + 1) * kKeptGrain;
    if (TKeptBlock* block = keptBlocks.Heads[c]) {
        QVX_UNPOISON_KEPT(block, blockSize);
        keptBlocks.Heads[c] = block->Next;
        --keptBlocks.Counts[c];
        return block;
    }
    // The keeper is touched on the thread's first new block, so that it gives
    // the kept blocks back when the thread ends.
    if (!keptBlocks.Closed) keptBlocksKeeper.Armed = true;
    return ::operator new(blockSize);
}

void DeleteKeptBlock(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    const std::size_t c = KeptSizeClass(size);
    if (c >= kKeptSizeClasses || keptBlocks.Closed || keptBlocks.Counts[c] >= kKeptPerSizeClass) {
        ::operator delete(block);
        return;
    }
    // A thread may free blocks another thread made: its keeper must give
    // them back at its end too.
    keptBlocksKeeper.Armed = true;
    auto* kept = static_cast<TKeptBlock*>(block);
    kept->Next = keptBlocks.Heads[c];
    keptBlocks.Heads[c] = kept;
    ++keptBlocks.Counts[c];
    QVX_POISON_KEPT(block, (c + 1) * kKeptGrain);
}

}  // namespace qvx
