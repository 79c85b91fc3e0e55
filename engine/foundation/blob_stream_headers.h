// The 20-byte block header of a compressed BLOB value and the growable array in
// which the BLOB stream keeps every block's header and storage position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/growable_array.h"

namespace qvx {

// Stored little-endian in front of every block's compressed bytes:
// CompSize @0 (i32), UncompSize @4 (i32), Crc32 @8 (u32), StoredSize @12 (i64,
// unaligned) = CompSize + 20, the distance to the next header.
struct TQVXCompressedStreamBlockHeader {
    int32_t CompSize = 0;
    int32_t UncompSize = 0;
    uint32_t Crc32 = 0;
    int64_t StoredSize = 0;
};

constexpr int32_t kBlockHeaderSize = 20;

void EncodeBlockHeader(const TQVXCompressedStreamBlockHeader& header, uint8_t* out);
TQVXCompressedStreamBlockHeader DecodeBlockHeader(const uint8_t* in);

// Headers and their recorded positions, by block number. Storage grows and
// shrinks by the engine's shared growth rule (steps 10 doubling up to 10000).
class TQVXCompressedStreamBlockHeadersArray {
  public:
    // n = 0 releases the storage; elements past an old count are not cleared.
    void SetSize(int64_t n);
    void AppendHeader(const TQVXCompressedStreamBlockHeader& header, int64_t position);
    // Index of the last block whose position is not greater than position
    // (0 when it lies before the first block or the array is empty).
    int64_t FindBlock(int64_t position) const;

    TQVXCompressedStreamBlockHeader& Header(int64_t i) { return headers_[static_cast<size_t>(i)]; }
    const TQVXCompressedStreamBlockHeader& Header(int64_t i) const {
        return headers_[static_cast<size_t>(i)];
    }
    int64_t& Position(int64_t i) { return positions_[static_cast<size_t>(i)]; }
    int64_t Position(int64_t i) const { return positions_[static_cast<size_t>(i)]; }

    int64_t Count() const { return rule_.Count(); }
    int64_t Capacity() const { return rule_.Capacity(); }
    int64_t GrowStep() const { return rule_.GrowStep(); }
    int64_t ShrinkStep() const { return rule_.ShrinkStep(); }

  private:
    std::vector<TQVXCompressedStreamBlockHeader> headers_;
    std::vector<int64_t> positions_;
    TQVXGrowthRule<int64_t, int64_t> rule_{10, 10000};
};

}  // namespace qvx
