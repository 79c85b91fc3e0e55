#include "engine/foundation/blob_stream_headers.h"

#include <algorithm>

#include "platform/os/little_endian.h"

namespace qvx {

void EncodeBlockHeader(const TQVXCompressedStreamBlockHeader& header, uint8_t* out) {
    le::PutI32(out + 0, header.CompSize);
    le::PutI32(out + 4, header.UncompSize);
    le::PutU32(out + 8, header.Crc32);
    le::PutI64(out + 12, header.StoredSize);
}

TQVXCompressedStreamBlockHeader DecodeBlockHeader(const uint8_t* in) {
    TQVXCompressedStreamBlockHeader h;
    h.CompSize = le::GetI32(in + 0);
    h.UncompSize = le::GetI32(in + 4);
    h.Crc32 = le::GetU32(in + 8);
    h.StoredSize = le::GetI64(in + 12);
    return h;
}

void TQVXCompressedStreamBlockHeadersArray::ResizeStorage(int64_t n) {
    headers_.resize(static_cast<size_t>(n));
    positions_.resize(static_cast<size_t>(n));
    headers_.shrink_to_fit();
    positions_.shrink_to_fit();
    capacity_ = n;
}

void TQVXCompressedStreamBlockHeadersArray::SetSize(int64_t n) {
    if (n <= 0) {
        headers_ = {};
        positions_ = {};
        count_ = 0;
        capacity_ = 0;
        return;
    }
    if (n > capacity_) {
        growStep_ = std::min(growStep_ * 2, maxStep_);
        ResizeStorage(n < capacity_ + growStep_ ? capacity_ + growStep_ : n);
    } else if (n < count_ && capacity_ - n > shrinkStep_) {
        shrinkStep_ = std::min(shrinkStep_ * 2, maxStep_);
        ResizeStorage(n);
    }
    count_ = n;
}

void TQVXCompressedStreamBlockHeadersArray::AppendHeader(
    const TQVXCompressedStreamBlockHeader& header, int64_t position) {
    SetSize(count_ + 1);
    Header(count_ - 1) = header;
    Position(count_ - 1) = position;
}

int64_t TQVXCompressedStreamBlockHeadersArray::FindBlock(int64_t position) const {
    if (count_ == 0) return 0;
    auto end = positions_.begin() + count_;
    auto it = std::upper_bound(positions_.begin(), end, position);
    return it == positions_.begin() ? 0 : (it - positions_.begin()) - 1;
}

}  // namespace qvx
