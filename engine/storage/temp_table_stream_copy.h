// Copying a run of bytes between two streams in bounded pieces, for the
// temporary table's BLOB values and its stream form.
#pragma once

#include <cstdint>

#include "engine/foundation/stream.h"

namespace qvx {

// Copies count bytes from source's position to dest's position; a short read
// raises readErrorCode, a short write writeErrorCode (with the engine's read
// and write messages). Both positions end after the bytes moved.
void CopyStreamBytes(TStream& source, TStream& dest, int64_t count, int32_t readErrorCode,
                     int32_t writeErrorCode);

}  // namespace qvx
