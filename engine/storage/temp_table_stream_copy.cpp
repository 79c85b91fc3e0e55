/*
 * Moves a run of bytes between streams through one buffer of at most 65536 bytes, so memory use
 * does not grow with the run.
 */
#include "engine/storage/temp_table_stream_copy.h"

#include <algorithm>
#include <vector>

namespace qvx {

namespace {

constexpr int64_t kPieceBytes = 65536;

}  // namespace

void CopyStreamBytes(TStream& source, TStream& dest, int64_t count, int32_t readErrorCode,
                     int32_t writeErrorCode) {
    if (count <= 0) return;
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(count, kPieceBytes)));
    for (int64_t done = 0; done < count;) {
        // A count of 150000 moves as pieces of 65536, 65536 and 18928.
        const auto part = static_cast<int32_t>(std::min(count - done, kPieceBytes));
        ReadFromStream(piece.data(), part, source, readErrorCode);
        WriteToStream(piece.data(), part, dest, writeErrorCode);
        done += part;
    }
}

}  // namespace qvx
