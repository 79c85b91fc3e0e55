#include "engine/foundation/schema_def.h"

#include <cstdint>
#include <new>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QVX_POISON_KEPT(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define QVX_UNPOISON_KEPT(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define QVX_POISON_KEPT(block, size) ((void)(block), (void)(size))
#define QVX_UNPOISON_KEPT(block, size) ((void)(block), (void)(size))
#endif

#include "engine/foundation/schema_stream.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

// Block sizes are rounded up to a grain; each size up to the largest kept
// has its own list of freed blocks, the next pointer in the block itself.
constexpr std::size_t kDefGrain = 16;
constexpr std::size_t kDefSizeClasses = 32;  // blocks up to 512 bytes
constexpr uint32_t kKeptPerSizeClass = 256;

struct TKeptDefBlock {
    TKeptDefBlock* Next;
};

// Trivially destructible, so it stays usable while the thread's other
// objects are destroyed; the keeper below gives the blocks back.
struct TKeptDefBlocks {
    TKeptDefBlock* Heads[kDefSizeClasses];
    uint32_t Counts[kDefSizeClasses];
    bool Closed;
};
thread_local TKeptDefBlocks keptDefBlocks{};

struct TKeptDefBlocksKeeper {
    bool Armed = false;
    ~TKeptDefBlocksKeeper() {
        keptDefBlocks.Closed = true;
        for (std::size_t c = 0; c < kDefSizeClasses; ++c) {
            const std::size_t size = (c + 1) * kDefGrain;
            while (TKeptDefBlock* block = keptDefBlocks.Heads[c]) {
                QVX_UNPOISON_KEPT(block, size);
                keptDefBlocks.Heads[c] = block->Next;
                ::operator delete(block);
            }
            keptDefBlocks.Counts[c] = 0;
        }
    }
};
thread_local TKeptDefBlocksKeeper keptDefBlocksKeeper;

std::size_t DefSizeClass(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kDefGrain;
}

}  // namespace

void* TQVXMetaObjectDef::operator new(std::size_t size) {
    const std::size_t c = DefSizeClass(size);
    if (c >= kDefSizeClasses) return ::operator new(size);
    const std::size_t blockSize = (c + 1) * kDefGrain;
    if (TKeptDefBlock* block = keptDefBlocks.Heads[c]) {
        QVX_UNPOISON_KEPT(block, blockSize);
        keptDefBlocks.Heads[c] = block->Next;
        --keptDefBlocks.Counts[c];
        return block;
    }
    // The keeper is touched once per thread, so that it gives the blocks back
    // when the thread ends.
    keptDefBlocksKeeper.Armed = true;
    return ::operator new(blockSize);
}

void TQVXMetaObjectDef::operator delete(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    const std::size_t c = DefSizeClass(size);
    if (c >= kDefSizeClasses || keptDefBlocks.Closed || keptDefBlocks.Counts[c] >= kKeptPerSizeClass) {
        ::operator delete(block);
        return;
    }
    auto* kept = static_cast<TKeptDefBlock*>(block);
    kept->Next = keptDefBlocks.Heads[c];
    keptDefBlocks.Heads[c] = kept;
    ++keptDefBlocks.Counts[c];
    QVX_POISON_KEPT(block, (c + 1) * kDefGrain);
}

void TQVXMetaObjectDef::Assign(const TQVXMetaObjectDef& source) {
    if (typeid(source) != typeid(*this)) throw EInvalidCast();
    Name = source.Name;
    ObjectID = source.ObjectID;
}

void TQVXMetaObjectDef::CheckStoredNames() const {
    schema_stream::CheckNameLength(Name, schema_stream::kMaxNameLength);
}

void TQVXMetaObjectDef::WriteStoredForm(TStream& stream) const {
    schema_stream::WriteShortText(stream, Name, 10164, 10165);
    WriteFieldToStream<int32_t>(stream, ObjectID, 10168);
}

void TQVXMetaObjectDef::LoadFromStream(TStream& stream) {
    Name = schema_stream::ReadShortText(stream, 10166, 10167);
    ObjectID = ReadFieldFromStream<int32_t>(stream, 10169);
}

}  // namespace qvx
