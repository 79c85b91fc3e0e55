/*
 * Keeps a growable byte buffer in one block of the memory manager, with size, capacity and
 * position tracked apart. Writes make room through Reserve with spare capacity, while setting the
 * size allocates exactly and gives a large spare tail back. ReplaceBlock moves the content between
 * blocks for both. The position may lie outside the content: a read there returns nothing.
 */
#include "engine/foundation/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/constants.h"
#include "engine/foundation/memory_manager.h"
#include "platform/os/checked_arith.h"
#include "platform/os/secret.h"

namespace qvx {

namespace {
// size_ and capacity_ are 32-bit, so a larger block could not be recorded.
constexpr int64_t kMaxMemoryStreamSize = std::numeric_limits<int32_t>::max();

void WipeIfProtected(void* p, int64_t size) {
    if (p && size > 0 && ProtectTemporaryData.load()) SecureZero(p, static_cast<size_t>(size));
}
}  // namespace

TQVXMemoryStream::TQVXMemoryStream(void* memory, int32_t size) {
    if (memory) {
        const int64_t blockSize = MemoryManager().GetMemSize(memory);
        const int64_t used = size < 0 ? blockSize : size;
        // A throw here or in GetMemSize comes before memory_ is set, and no destructor runs, so
        // the block stays the caller's.
        if (used > blockSize || blockSize > kMaxMemoryStreamSize) throw ERangeError();
        memory_ = static_cast<uint8_t*>(memory);
        size_ = static_cast<int32_t>(used);
        capacity_ = static_cast<int32_t>(blockSize);
    }
}

TQVXMemoryStream::~TQVXMemoryStream() {
    // The manager throws on a damaged block, and an exception leaving a destructor would end the
    // program.
    try {
        ReleaseBlock();
    } catch (...) {
    }
}

void TQVXMemoryStream::ReleaseBlock() {
    if (!memory_) return;
    // The whole capacity is wiped, because the spare part may hold a tail cut off while protection
    // was off.
    WipeIfProtected(memory_, capacity_);
    MemoryManager().FreeAndNillMem(memory_);
    memory_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

// Moves the content into a new block by hand, so that the old block can be wiped
// before it is released.
void TQVXMemoryStream::ReplaceBlock(int64_t newCapacity) {
    // The new block is taken first: if that throws, the old one is still in place.
    auto* fresh = static_cast<uint8_t*>(MemoryManager().GetMem(newCapacity));
    if (memory_) {
        std::memcpy(fresh, memory_, static_cast<size_t>(std::min<int64_t>(size_, newCapacity)));
        WipeIfProtected(memory_, capacity_);
        MemoryManager().FreeAndNillMem(memory_);
    }
    memory_ = fresh;
    capacity_ = static_cast<int32_t>(newCapacity);
}

void TQVXMemoryStream::Reserve(int64_t newSize, bool grow) {
    if (newSize <= capacity_) return;
    int64_t target = newSize;
    // Example: with capacity 100, a write ending at 120 gives 200 and one ending at 500 gives 500.
    // The doubling is done in 64 bits, so it cannot overflow.
    if (grow) target = std::min(kMaxMemoryStreamSize, std::max(newSize, int64_t{capacity_} * 2));
    ReplaceBlock(target);
}

int64_t TQVXMemoryStream::InternalSetSize(int64_t newSize) {
    if (newSize > kMaxMemoryStreamSize) throw ERangeError();
    if (newSize <= 0) {
        ReleaseBlock();
    } else if (newSize > size_) {
        // The added bytes read as zeros: neither what the allocator left in a new
        // block nor a tail cut off earlier may show through.
        Reserve(newSize, false);
        std::memset(memory_ + size_, 0, static_cast<size_t>(newSize - size_));
        size_ = static_cast<int32_t>(newSize);
    } else {
        // Shrinking gives the spare memory back; the dropped tail is wiped.
        if (newSize < size_) {
            // A small surplus stays, which saves a copy: 10000 bytes cut to 9000 keep their block,
            // cut to 5000 they move.
            if (capacity_ - newSize > 4096) {
                WipeIfProtected(memory_ + newSize, capacity_ - newSize);
                size_ = static_cast<int32_t>(newSize);
                ReplaceBlock(newSize);
            } else {
                WipeIfProtected(memory_ + newSize, size_ - newSize);
            }
        }
        size_ = static_cast<int32_t>(newSize);
    }
    if (position_ > size_) position_ = size_;
    return size_;
}

int32_t TQVXMemoryStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    // The check above makes the difference positive, and count bounds it to 32 bits.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TQVXMemoryStream::Write(const void* buffer, int32_t count) {
    // A negative position has no bytes to write to.
    if (count <= 0 || position_ < 0) return 0;
    // Seek takes far positions, so the sum itself may overflow and is checked.
    const int64_t end = CheckedAdd<int64_t>(position_, count);
    if (end > kMaxMemoryStreamSize) throw ERangeError();
    if (end > size_) {
        Reserve(end, true);
        // A write past the end leaves zeros in the gap before it.
        if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
        size_ = static_cast<int32_t>(end);
    }
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

// Does not check the target against the content, so a position before the start or past the end is
// accepted; Read and Write deal with it.
int64_t TQVXMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case soBeginning:
            position_ = offset;
            break;
        case soCurrent:
            position_ = CheckedAdd(position_, offset);
            break;
        case soEnd:
            position_ = CheckedAdd<int64_t>(size_, offset);
            break;
    }
    return position_;
}

}  // namespace qvx
