// A stream over one block of engine memory. The block may keep spare capacity
// beyond the visible size, so that piecewise writes grow it geometrically; the
// size the stream reports is always exactly the bytes written or set. While
// ProtectTemporaryData is on, every block the stream gives up is wiped first.
#pragma once

#include <cstdint>

#include "engine/foundation/stream.h"

namespace qvx {

class TQVXMemoryStream : public TQVXStream {
  public:
    // Adopts memory (an engine block, or nullptr) as the content; the stream frees
    // it from then on. A negative size takes the block's data size; a size larger
    // than the block is a range error.
    explicit TQVXMemoryStream(void* memory = nullptr, int32_t size = -1);
    ~TQVXMemoryStream() override;

    int64_t GetSize() override { return size_; }
    void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Resizes to exactly newSize (ERangeError past 2^31-1); newSize <= 0 frees the
    // block. Bytes added by growth, and the gap a write past the end leaves, read as
    // zeros. A position past the new size moves back to it.
    int64_t InternalSetSize(int64_t newSize);
    int64_t InternalSetPosition(int64_t position) { return position_ = position; }

    // The bytes of the content (size bytes); nullptr when empty.
    uint8_t* Memory() const { return memory_; }
    int64_t Capacity() const { return capacity_; }

  private:
    // Makes room for at least newSize bytes, with spare capacity when grow is set.
    void Reserve(int64_t newSize, bool grow);
    void ReplaceBlock(int64_t newCapacity);
    void ReleaseBlock();

    uint8_t* memory_ = nullptr;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    int64_t position_ = 0;
};

}  // namespace qvx
