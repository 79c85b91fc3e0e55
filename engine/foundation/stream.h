// The engine's byte streams: `TQVXStream`, the engine's descendant of the
// platform's abstract byte stream `TStream` (platform/data/stream.h), with a
// re-entrant reader/writer lock per stream and copies in pieces with a progress
// event that can abort; and the routines every engine layer uses to read and
// write stored structures: `ReadFromStream`, `WriteToStream` and
// `SetStreamPosition` raise the engine exception with the caller's own native
// code when a transfer comes up short.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "platform/data/stream.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {

class TQVXReadWriteThreadSyncByCriticalSections;

// A failed operating-system call inside a stream.
class EOSError : public EPlatformError {
  public:
    explicit EOSError(int errorCode);
    int ErrorCode;
};

class TQVXStream;
// Progress is a percentage; the handler sets abort to stop the copy.
using TQVXProgressEvent = std::function<void(TQVXStream* sender, double progress, bool& abort)>;

class TQVXStream : public TStream {
  public:
    static constexpr int32_t kDefaultBlockSize = 102400;

    TQVXStream();
    ~TQVXStream() override;
    TQVXStream(const TQVXStream&) = delete;
    TQVXStream& operator=(const TQVXStream&) = delete;

    // Write access (forWrite) or read access on the stream's lock; re-entrant
    // for the holding thread. Every LockStream is paired with one UnlockStream.
    virtual void LockStream(bool forWrite);
    virtual void UnlockStream();

    void DoProgress(double progress);
    // Copies this stream's whole content, from offset 0, into dest at dest's
    // position; both positions are restored afterwards (also on failure).
    void SaveToStream(TStream& dest);
    void LoadFromStream(TStream& source);
    // Replaces this stream's content with count bytes of source from startPosition.
    void LoadFromStreamRange(TStream& source, int64_t startPosition, int64_t count);

    int32_t BlockSize = kDefaultBlockSize;
    TQVXProgressEvent OnProgress;
    bool Abort = false;

    TQVXReadWriteThreadSyncByCriticalSections& Lock() { return *lock_; }

  private:
    std::unique_ptr<TQVXReadWriteThreadSyncByCriticalSections> lock_;
};

// Reads count bytes at the stream's position; fewer raise EQVXException with
// errorCode. The position stays where the transfer left it. A count of 0 never raises.
void ReadFromStream(void* buffer, int32_t count, TStream& stream, int32_t errorCode);
// Raises, as a short read of count bytes would, when the stream holds fewer than
// count bytes after its position (or count is negative): lets a loader refuse a
// damaged stored size before it allocates for it.
void CheckStreamHolds(TStream& stream, int64_t count, int32_t errorCode);
// Writes count bytes at the stream's position; fewer raise with errorCode.
void WriteToStream(const void* buffer, int32_t count, TStream& stream, int32_t errorCode);
// ReadFromStream and WriteToStream of any count, in transfers of at most
// 1 GiB (one Read or Write takes an int32_t count).
void ReadLargeFromStream(void* buffer, int64_t count, TStream& stream, int32_t errorCode);
void WriteLargeToStream(const void* buffer, int64_t count, TStream& stream, int32_t errorCode);
// Sets the position; raises with errorCode when the stream then reports another one.
void SetStreamPosition(TStream& stream, int32_t errorCode, int64_t position);

// One little-endian field of a stored structure, read or written through
// ReadFromStream / WriteToStream with the caller's code.
template <class T>
requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) T
    ReadFieldFromStream(TStream& stream, int32_t errorCode) {
    uint8_t bytes[sizeof(T)];
    ReadFromStream(bytes, sizeof(T), stream, errorCode);
    return le::Get<T>(bytes);
}

template <class T>
requires(std::is_arithmetic_v<T> ||
         std::is_enum_v<T>) void WriteFieldToStream(TStream& stream, T value, int32_t errorCode) {
    uint8_t bytes[sizeof(T)];
    le::Put<T>(bytes, value);
    WriteToStream(bytes, sizeof(T), stream, errorCode);
}

// The stored boolean: one byte, 0 false, any other value true.
inline bool ReadBoolFromStream(TStream& stream, int32_t errorCode) {
    return ReadFieldFromStream<uint8_t>(stream, errorCode) != 0;
}
inline void WriteBoolToStream(TStream& stream, bool value, int32_t errorCode) {
    WriteFieldToStream<uint8_t>(stream, value ? 1 : 0, errorCode);
}

}  // namespace qvx
