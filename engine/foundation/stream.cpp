/*
 * Copies data between streams in pieces and turns a short read or write into an engine error that
 * tells position, size and byte counts. TQVXStream saves and loads whole streams or a range
 * through a buffer of BlockSize bytes, reporting progress and stopping when Abort is set; both
 * streams get their earlier positions back. The copies do not call LockStream, so a caller that
 * shares a stream brackets them with LockStream and UnlockStream. The free functions below do
 * checked transfers under the caller's error code.
 */
#include "engine/foundation/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/rw_lock.h"
#include "platform/os/checked_arith.h"

namespace qvx {

namespace {
constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* kBlockSizeZeroMessage = "Stream block size = 0 is not allowed";

// An engine-memory buffer freed on every path.
class TEngineBuffer {
  public:
    explicit TEngineBuffer(int64_t size)
        : data_(static_cast<uint8_t*>(MemoryManager().GetMem(size))) {}
    // An exception leaving a destructor would end the program, above all while another error is
    // unwinding, so a failed release is swallowed.
    ~TEngineBuffer() {
        try {
            MemoryManager().FreeAndNillMem(data_);
        } catch (...) {
        }
    }
    // A copy would free the same memory a second time.
    TEngineBuffer(const TEngineBuffer&) = delete;
    TEngineBuffer& operator=(const TEngineBuffer&) = delete;
    uint8_t* get() const { return data_; }

  private:
    uint8_t* data_;
};

// Restores a stream's position when a copy ends, also when it fails.
class TPositionKeeper {
  public:
    // Must be made before the stream is first moved, since it notes the position here. It holds a
    // reference, so the stream has to outlive it.
    explicit TPositionKeeper(TStream& s) : stream_(s), position_(s.Position()) {}
    ~TPositionKeeper() {
        try {
            stream_.SetPosition(position_);
        } catch (...) {
        }
    }

  private:
    TStream& stream_;
    int64_t position_;
};
}  // namespace

EOSError::EOSError(int errorCode)
    : EPlatformError("System Error.  Code: " + std::to_string(errorCode) + ".\n" +
                     std::strerror(errorCode)),
      ErrorCode(errorCode) {}

TQVXStream::TQVXStream() : lock_(std::make_unique<TQVXReadWriteThreadSyncByCriticalSections>()) {
    lock_->SetOwner(this, "TQVXStream");
}

TQVXStream::~TQVXStream() = default;

void TQVXStream::LockStream(bool forWrite) {
    if (forWrite)
        lock_->BeginWrite();
    else
        lock_->BeginRead();
}

void TQVXStream::UnlockStream() {
    // Ends either kind of access, so the caller need not say which one it began.
    lock_->EndAccess();
}

void TQVXStream::DoProgress(double progress) {
    // Abort is passed to the handler, and the copy loops test it before the next piece.
    if (OnProgress) OnProgress(this, progress, Abort);
}

void TQVXStream::SaveToStream(TStream& dest) {
    // A block size of 0 would give empty pieces, and the loop would not get any further.
    if (BlockSize <= 0) throw EQVXException(10418, kBlockSizeZeroMessage);
    TPositionKeeper keepSelf(*this);
    // The copy goes to the place where dest stands, and afterwards dest is back at the start of
    // the copied data. A caller that writes on behind it has to move there first.
    TPositionKeeper keepDest(dest);
    SetPosition(0);
    int64_t done = 0;
    // Cleared before the first progress call, so that a request to stop made during that call
    // still counts.
    Abort = false;
    DoProgress(0);
    const int64_t size = Size();
    TEngineBuffer buffer(BlockSize);
    while (!Abort && done < size) {
        // With BlockSize 1000 and size 2500 the pieces are 1000, 1000 and 500, and the progress is
        // 40, 80 and 100.
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(BlockSize, size - done));
        // Taken before the read, so that the error names the start of the failed piece.
        const int64_t readPosition = Position();
        const int32_t got = Read(buffer.get(), piece);
        if (got != piece)
            throw EQVXException::CreateFmt(10146, kReadMessage, readPosition, size, piece, got);
        const int64_t writePosition = dest.Position();
        const int32_t put = dest.Write(buffer.get(), piece);
        if (put != piece)
            throw EQVXException::CreateFmt(10147, kWriteMessage, writePosition, dest.Size(), piece,
                                           put);
        done += piece;
        DoProgress(static_cast<double>(done) / static_cast<double>(size) * 100.0);
    }
    // An empty stream skips the loop and gets its 100 here; otherwise the value is reported a
    // second time. A stopped copy does not report it.
    if (!Abort) DoProgress(100);
}

void TQVXStream::LoadFromStream(TStream& source) {
    LoadFromStreamRange(source, 0, source.Size());
}

// Replaces the whole content of this stream with count bytes of source. The old content is dropped
// before the first read, so after an error or a stop the stream holds just the pieces copied so
// far.
void TQVXStream::LoadFromStreamRange(TStream& source, int64_t startPosition, int64_t count) {
    if (BlockSize <= 0) throw EQVXException(10419, kBlockSizeZeroMessage);
    TPositionKeeper keepSelf(*this);
    TPositionKeeper keepSource(source);
    source.SetPosition(startPosition);
    SetSize(0);
    SetPosition(0);
    Abort = false;
    DoProgress(0);
    TEngineBuffer buffer(BlockSize);
    const int64_t end = CheckedAdd(startPosition, count);
    const int64_t sourceSize = source.Size();
    // A count of 0 or less leaves this stream empty. A range that goes past the end of source
    // fails with a short read.
    while (!Abort && source.Position() < end) {
        const int64_t readPosition = source.Position();
        const int32_t piece =
            static_cast<int32_t>(std::min<int64_t>(BlockSize, end - readPosition));
        const int32_t got = source.Read(buffer.get(), piece);
        if (got != piece)
            throw EQVXException::CreateFmt(10148, kReadMessage, readPosition, sourceSize, piece,
                                           got);
        const int64_t writePosition = Position();
        const int32_t put = Write(buffer.get(), piece);
        if (put != piece)
            throw EQVXException::CreateFmt(10149, kWriteMessage, writePosition, Size(), piece, put);
        // Measured against the whole source, not the range: bytes 0 to 50 of 200 go up to 25, and
        // the call after the loop then reports 100.
        DoProgress(sourceSize > 0 ? static_cast<double>(source.Position()) /
                                        static_cast<double>(sourceSize) * 100.0
                                  : 100.0);
    }
    if (!Abort) DoProgress(100);
}

void ReadFromStream(void* buffer, int32_t count, TStream& stream, int32_t errorCode) {
    // With nothing to read the stream is not touched, so buffer may be null.
    if (count == 0) return;
    const int64_t position = stream.Position();
    const int32_t got = stream.Read(buffer, count);
    if (got != count)
        throw EQVXException::CreateFmt(errorCode, kReadMessage, position, stream.Size(), count,
                                       got);
}

// Lets a caller test a stored length before taking memory for it; the position does not move.
void CheckStreamHolds(TStream& stream, int64_t count, int32_t errorCode) {
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    const int64_t available = size > position ? size - position : 0;
    if (count >= 0 && count <= available) return;
    // Nothing has been read here, so this is what a read could have got: at position 90 of 100 a
    // count of 20 reports 10, and a negative count reports 0.
    const int64_t got = count < 0 ? 0 : available;
    throw EQVXException::CreateFmt(errorCode, kReadMessage, position, size, count, got);
}

void WriteToStream(const void* buffer, int32_t count, TStream& stream, int32_t errorCode) {
    if (count == 0) return;
    const int64_t position = stream.Position();
    const int32_t put = stream.Write(buffer, count);
    if (put != count)
        throw EQVXException::CreateFmt(errorCode, kWriteMessage, position, stream.Size(), count,
                                       put);
}

namespace {
// 1 GiB, which fits the 32-bit count that a single read or write takes.
constexpr int64_t kLargeTransferChunk = int64_t{1} << 30;
}  // namespace

void ReadLargeFromStream(void* buffer, int64_t count, TStream& stream, int32_t errorCode) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int64_t done = 0; done < count;) {
        // 2.5 GiB go as 1, 1 and 0.5 GiB. An error reports the position and size of the part that
        // failed, not of the whole block.
        const auto part = static_cast<int32_t>(std::min(count - done, kLargeTransferChunk));
        ReadFromStream(bytes + done, part, stream, errorCode);
        done += part;
    }
}

void WriteLargeToStream(const void* buffer, int64_t count, TStream& stream, int32_t errorCode) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // A count of 0 or less writes nothing.
    for (int64_t done = 0; done < count;) {
        const auto part = static_cast<int32_t>(std::min(count - done, kLargeTransferChunk));
        WriteToStream(bytes + done, part, stream, errorCode);
        done += part;
    }
}

void SetStreamPosition(TStream& stream, int32_t errorCode, int64_t position) {
    // Noted first, because a failed Seek may already have moved the stream.
    const int64_t before = stream.Position();
    // Both the result of Seek and the position read back must match, so a stream that stops short
    // of the target or reports another place is an error.
    if (stream.Seek(position, soBeginning) != position || stream.Position() != position)
        throw EQVXException::CreateFmt(errorCode,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       position, before, stream.Size());
}

}  // namespace qvx
