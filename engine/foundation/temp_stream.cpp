/*
 * Implements scratch streams: one pages a nameless temporary file through a single block buffer,
 * the other starts in memory and switches to the first when its size is set too high. Reads and
 * writes bring a block into the buffer, and a partly filled last block stays there as dirty until
 * the next operation stores it. With encryption on, each block is one cipher unit of its stored
 * length, so changing the size means storing the last block again.
 */
#include "engine/foundation/temp_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/file_stream.h"
#include "engine/foundation/memory_manager.h"
#include "platform/os/secret.h"

namespace qvx {

namespace {
constexpr int64_t B = TQVXTempFileStream::kBlockBytes;

constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

// Opens a new temporary file and removes its name at once: the open stream is
// the file's only reference, so it disappears with the stream or the process.
std::unique_ptr<TQVXFileStream> CreateUnlinkedTempFile() {
    const std::u16string name = MakeTempFileName();
    const std::string path = WideFileNameToNative(name);
    std::unique_ptr<TQVXFileStream> file;
    try {
        file = std::make_unique<TQVXFileStream>(name, fmCreate);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    // If the name cannot be removed, the stream is closed and refused, so no caller gets a file
    // that is still visible in the directory.
    if (::unlink(path.c_str()) != 0) throw EOSError(errno);
    return file;
}
}  // namespace

TQVXTempFileStream::TQVXTempFileStream() {
    BlockSize = kBlockBytes;
    file_ = CreateUnlinkedTempFile();
    buffer_ = MemoryManager().GetMemAs<uint8_t>(kBlockBytes);
    std::memset(buffer_, 0, kBlockBytes);
    // The setting is read once; changing it later does not affect this stream.
    if (ProtectTemporaryData.load()) {
        try {
            cipherBuffer_ = MemoryManager().GetMemAs<uint8_t>(kBlockBytes);
            crypto_.Key.resize(kCryptoKeyBytes);
            GenerateRandomBytes(crypto_.Key.data(), kCryptoKeyBytes);
            crypto_.KeySize = kCryptoKeyBytes;
            crypto_.CryptoAlgorithm = craBlowfish;
            crypto_.CryptoMode = acmCTS;
            crypto_.UseInitVector = false;
        } catch (...) {
            // A constructor that throws gets no destructor call, so the raw buffers must be freed
            // here; file_ cleans up after itself.
            if (cipherBuffer_) MemoryManager().FreeAndNillMem(cipherBuffer_);
            MemoryManager().FreeAndNillMem(buffer_);
            throw;
        }
        encrypts_ = true;
    }
}

TQVXTempFileStream::~TQVXTempFileStream() {
    // A dirty block is dropped unwritten, because the nameless file vanishes with this handle.
    file_.reset();
    try {
        if (encrypts_) {
            SecureZero(cipherBuffer_, kBlockBytes);
            MemoryManager().FreeAndNillMem(cipherBuffer_);
            SecureZero(buffer_, kBlockBytes);
        }
        MemoryManager().FreeAndNillMem(buffer_);
    } catch (...) {
    }
}

void TQVXTempFileStream::LoadBuffer(int64_t n) {
    // The dirty block exists only in the buffer, so it must be stored before the buffer is reused.
    FlushDirtyBuffer();
    // From here on the buffer no longer holds the old block, also on failure.
    currentBlock_ = -1;
    const int64_t offset = n * B;
    if (offset < size_) {
        // The last block is shorter: with a size of 70000, block 2 starts at 65536 and holds 4464
        // bytes. Decryption must use the length the block was encrypted with, which is why size_
        // and the stored unit have to agree.
        const int64_t count = std::min(B, size_ - offset);
        int32_t got = 0;
        if (file_->Seek(offset, soBeginning) == offset)
            got = file_->Read(buffer_, static_cast<int32_t>(count));
        if (got < count) {
            SecureZero(buffer_, kBlockBytes);
            bufferCount_ = 0;
            throw EQVXException::CreateFmt(11697, kReadMessage, position_, size_,
                                           int32_t{kBlockBytes}, got);
        }
        bufferCount_ = count;
        if (encrypts_) DecryptBuffer(crypto_, buffer_, static_cast<int32_t>(count));
        if (count < B) std::memset(buffer_ + count, 0, static_cast<size_t>(B - count));
    } else {
        // A block at or past the end loads as empty zeros without touching the file; GrowTo needs
        // this when the old size is an exact multiple of the block size.
        std::memset(buffer_, 0, kBlockBytes);
        bufferCount_ = 0;
    }
    currentBlock_ = n;
}

void TQVXTempFileStream::FlushBuffer(int64_t n) {
    const int64_t offset = n * B;
    if (bufferCount_ <= 0) return;
    const auto count = static_cast<int32_t>(bufferCount_);
    int32_t put = 0;
    // A failed seek leaves put at 0 and so raises the same error as a short write.
    if (file_->Seek(offset, soBeginning) == offset) {
        if (encrypts_) {
            // Encrypts a copy, so buffer_ stays readable as the current block after the flush.
            std::memcpy(cipherBuffer_, buffer_, static_cast<size_t>(count));
            EncryptBuffer(crypto_, cipherBuffer_, count);
            put = file_->Write(cipherBuffer_, count);
        } else {
            put = file_->Write(buffer_, count);
        }
    }
    if (put < count)
        throw EQVXException::CreateFmt(11698, kWriteMessage, position_, size_, int32_t{kBlockBytes},
                                       put);
}

void TQVXTempFileStream::FlushDirtyBuffer() {
    if (dirtyBlock_ < 0) return;
    FlushBuffer(dirtyBlock_);
    // Cleared only after a successful write, so a block that failed to store stays pending and the
    // next call tries it again.
    dirtyBlock_ = -1;
}

// Leaves dirtyBlock_ alone, so a pending block must be flushed before this call or its bytes are
// lost.
void TQVXTempFileStream::ClearBuffer() {
    currentBlock_ = -1;
    bufferCount_ = 0;
    std::memset(buffer_, 0, kBlockBytes);
}

void TQVXTempFileStream::MakeCurrent(int64_t n) {
    if (currentBlock_ != n) LoadBuffer(n);
}

void TQVXTempFileStream::InternalSetSize(int64_t newSize) {
    if (newSize < 0) throw EOSError(EINVAL);
    FlushDirtyBuffer();
    if (newSize == size_) return;
    if (encrypts_) {
        if (newSize > size_)
            GrowTo(newSize);
        else
            ShrinkTo(newSize);
        return;
    }
    file_->InternalSetSize(newSize);
    size_ = file_->GetSize();
    // The buffered block may hold bytes the file has just lost or gained.
    ClearBuffer();
}

// Stores the old last block and every new block in full, then leaves the
// block of the new end current and dirty with its shorter length. The bytes
// of the extension are zeros.
void TQVXTempFileStream::GrowTo(int64_t newSize) {
    // Growing from 10 to 70000 gives oldLast 0, blocks 3 and endBlock 2: blocks 0 to 2 are written
    // in full, then block 2 stays dirty with 4464 bytes. The file is then longer than size_, and
    // the later flush stores block 2 again at its real length.
    const int64_t oldLast = size_ / B;
    const int64_t blocks = newSize / B + (newSize % B != 0 ? 1 : 0);
    const int64_t endBlock = newSize / B;
    MakeCurrent(oldLast);
    std::memset(buffer_ + bufferCount_, 0, static_cast<size_t>(B - bufferCount_));
    for (int64_t b = oldLast; b < blocks; ++b) {
        bufferCount_ = B;
        currentBlock_ = b;
        FlushBuffer(b);
        // Blocks past the old last one hold zeros, the new end block included.
        if (b == oldLast && endBlock != oldLast) std::memset(buffer_, 0, kBlockBytes);
    }
    currentBlock_ = endBlock;
    dirtyBlock_ = endBlock;
    bufferCount_ = newSize % B;
    size_ = newSize;
}

// Stores the new last block as one unit of its remaining bytes, then cuts the file.
void TQVXTempFileStream::ShrinkTo(int64_t newSize) {
    const int64_t last = newSize / B;
    const int64_t rest = newSize % B;
    if (rest > 0) {
        // Loads with the old size_, the length the block was encrypted with, so size_ may change
        // only at the end. Shrinking 70000 to 40000 reloads block 1 whole and stores its first
        // 7232 bytes as a new unit.
        MakeCurrent(last);
        bufferCount_ = rest;
        std::memset(buffer_ + rest, 0, static_cast<size_t>(B - rest));
        FlushBuffer(last);
    } else if (currentBlock_ >= last) {
        ClearBuffer();
    }
    file_->InternalSetSize(newSize);
    size_ = newSize;
}

int32_t TQVXTempFileStream::Read(void* buffer, int32_t count) {
    // Outside the try below, so a failed write-back raises, while a failed load only shortens the
    // count returned.
    FlushDirtyBuffer();
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count && position_ < size_) {
        const int64_t b = position_ / B;
        const int64_t offset = position_ - b * B;
        const int64_t piece = std::min({B - offset, int64_t{count - done}, size_ - position_});
        try {
            MakeCurrent(b);
        } catch (...) {
            return done;
        }
        std::memcpy(out + done, buffer_ + offset, static_cast<size_t>(piece));
        done += static_cast<int32_t>(piece);
        position_ += piece;
    }
    return done;
}

// Writing 40000 bytes at position 32760 ends at 72760 and splits into 8, 32768 and 7224 bytes.
// Blocks 0 and 1 are stored at once; block 2 stays in the buffer as dirty.
int32_t TQVXTempFileStream::Write(const void* buffer, int32_t count) {
    FlushDirtyBuffer();
    int64_t end;
    if (count <= 0 || position_ < 0 || __builtin_add_overflow(position_, int64_t{count}, &end))
        return 0;
    // Grows first, so a gap between the old end and the position reads as zeros and the loads
    // below see the final size.
    if (size_ < end) InternalSetSize(end);
    const auto* in = static_cast<const uint8_t*>(buffer);
    const int64_t first = position_ / B;
    const int64_t endBlock = end / B;
    int32_t done = 0;
    for (int64_t b = first; done < count; ++b) {
        const int64_t offset = b == first ? position_ - b * B : 0;
        const int64_t piece = std::min(B - offset, end - position_);
        // The first and end blocks may be covered only in part, so their other bytes must be
        // loaded before the copy.
        if (b == first || b == endBlock) {
            try {
                MakeCurrent(b);
            } catch (...) {
                return done;
            }
        } else if (currentBlock_ != b) {
            // Covered whole by this write: never read first.
            currentBlock_ = b;
            bufferCount_ = 0;
        }
        std::memcpy(buffer_ + offset, in + done, static_cast<size_t>(piece));
        // Keeps the larger count, so overwriting the start of a block does not cut off the bytes
        // behind it.
        bufferCount_ = std::max(bufferCount_, offset + piece);
        if (b < endBlock) {
            try {
                FlushBuffer(b);
            } catch (...) {
                return done;
            }
        }
        done += static_cast<int32_t>(piece);
        position_ += piece;
    }
    if (size_ < end) size_ = end;
    // When the end falls on a block boundary, the loop has already stored every block and nothing
    // is left pending.
    if (end % B != 0) dirtyBlock_ = endBlock;
    return done;
}

int64_t TQVXTempFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent) base = position_;
    if (origin == soEnd) base = size_;
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) return -1;
    // Negative positions and positions past the end are accepted here; Read moves nothing at
    // either, and Write moves nothing at a negative one.
    position_ = target;
    return position_;
}

// ---- TQVXTemporaryStream

TQVXTemporaryStream::TQVXTemporaryStream() : memoryStream_(std::make_unique<TQVXMemoryStream>()) {
    BlockSize = TQVXTempFileStream::kBlockBytes;
}

TQVXTemporaryStream::~TQVXTemporaryStream() = default;

void TQVXTemporaryStream::InternalSetSize(int64_t newSize) {
    // A size of 1048576 still stays in memory; 1048577 moves the content. There is no way back:
    // after the move, smaller sizes go to the file as well.
    if (inMemory_ && newSize <= memoryLimit_) {
        memoryStream_->SetSize(newSize);
    } else if (inMemory_) {
        // The file is filled, positioned and resized before any member changes, so an exception up
        // to that point leaves the memory stream in use.
        auto file = std::make_unique<TQVXTempFileStream>();
        memoryStream_->SaveToStream(*file);
        file->Seek(memoryStream_->Position(), soBeginning);
        file->SetSize(newSize);
        fileStream_ = std::move(file);
        memoryStream_.reset();
        inMemory_ = false;
    } else {
        fileStream_->SetSize(newSize);
    }
    TStream& active = Active();
    // Shrinking may leave the position past the new end; it is pulled back to the end on either
    // side.
    if (active.Position() > active.GetSize()) active.Seek(active.GetSize(), soBeginning);
}

}  // namespace qvx
