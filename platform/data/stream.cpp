/*
 * Builds the stream's convenience calls on the virtual Seek, Read and Write, turning short
 * transfers and oversized positions into exceptions.
 */
#include "platform/data/stream.h"

#include <limits>

namespace qvx {

int64_t TStream::GetSize() {
    // Remembered because finding the end moves the position, which must be unchanged for the
    // caller.
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

int32_t TStream::Seek32(int32_t offset, TSeekOrigin origin) {
    int64_t pos = Seek(offset, origin);
    // The stream has already moved when the range error is thrown.
    if (pos < std::numeric_limits<int32_t>::min() || pos > std::numeric_limits<int32_t>::max())
        throw ERangeError();
    return static_cast<int32_t>(pos);
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    // A count of zero never reaches Read, so it cannot fail.
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

}  // namespace qvx
