/*
 * Packs block headers into 20 bytes and back, and keeps each header and its storage position in
 * two parallel vectors under one growth rule. The vectors are sized to the rule's capacity, which
 * can exceed the count, so code here that appends or searches goes by Count(). The search bisects
 * the positions and so relies on their being appended in ascending order.
 */
#include "engine/foundation/blob_stream_headers.h"

#include <algorithm>

#include "platform/os/little_endian.h"

namespace qvx {

// Fields go out one by one because a compiler that aligns 64-bit integers to 8 bytes pads
// StoredSize to offset 16, so a plain copy of the struct would not match the packed form.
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

void TQVXCompressedStreamBlockHeadersArray::SetSize(int64_t n) {
    rule_.SetSize(n, [this](int64_t capacity) {
        // Both storages change together; a failure leaves neither changed.
        std::vector<TQVXCompressedStreamBlockHeader> headers(
            headers_.begin(),
            headers_.begin() + std::min<int64_t>(capacity, static_cast<int64_t>(headers_.size())));
        std::vector<int64_t> positions(
            positions_.begin(),
            positions_.begin() +
                std::min<int64_t>(capacity, static_cast<int64_t>(positions_.size())));
        // Copying and resizing can throw and touch only the local vectors; the swaps cannot throw
        // and come last.
        headers.resize(static_cast<size_t>(capacity));
        positions.resize(static_cast<size_t>(capacity));
        headers_.swap(headers);
        positions_.swap(positions);
    });
}

void TQVXCompressedStreamBlockHeadersArray::AppendHeader(
    const TQVXCompressedStreamBlockHeader& header, int64_t position) {
    const int64_t i = Count();
    SetSize(i + 1);
    Header(i) = header;
    Position(i) = position;
}

int64_t TQVXCompressedStreamBlockHeadersArray::FindBlock(int64_t position) const {
    if (Count() == 0) return 0;
    auto end = positions_.begin() + Count();
    // With positions 0, 100, 200, both 100 and 150 give upper_bound index 2, hence block 1.
    auto it = std::upper_bound(positions_.begin(), end, position);
    return it == positions_.begin() ? 0 : (it - positions_.begin()) - 1;
}

}  // namespace qvx
