/*
 * Presents a BLOB value inside a storage stream as a stream of its own, either as plain bytes or
 * as a chain of separately compressed, checksummed blocks. Every block but the last holds exactly
 * BlockSize plain bytes, so division maps a position to its block. The constructor loads the block
 * headers; Read decompresses the blocks it needs, and Write to a compressed value only appends,
 * rewriting a partly filled last block. Resizing a compressed value writes zeros through GrowTo or
 * recompresses the block at the cut in ShrinkTo. In both forms position_ counts from the value's
 * start.
 */
#include "engine/foundation/blob_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/os/checked_arith.h"

namespace qvx {

namespace {

constexpr const char* kPositionMessage =
    "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* kTooSmallMessage = "Stream size = %d too small. Should be at least = %d";
constexpr const char* kSizeMismatchMessage =
    "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d";

// An engine-memory buffer freed on every path.
class TEngineBlock {
  public:
    // Only GrowTo asks for zeroed memory, because it stores the buffer as it is; the other users
    // fill the part they need before reading it.
    TEngineBlock(int64_t size, bool zeroed)
        : data_(static_cast<uint8_t*>(zeroed ? MemoryManager().AllocMem(size)
                                             : MemoryManager().GetMem(size))) {}
    ~TEngineBlock() {
        try {
            MemoryManager().FreeAndNillMem(data_);
        } catch (...) {
        }
    }
    TEngineBlock(const TEngineBlock&) = delete;
    TEngineBlock& operator=(const TEngineBlock&) = delete;
    uint8_t* get() const { return data_; }

  private:
    uint8_t* data_;
};

using TCodecBytes = std::unique_ptr<uint8_t, void (*)(void*)>;
// Ties a buffer made by CompressBuffer to FreeCodecBuffer, since it is codec memory and not engine
// memory. A null pointer is fine: unique_ptr does not call its deleter for null.
TCodecBytes OwnCodecBytes(void* p) {
    return TCodecBytes(static_cast<uint8_t*>(p), FreeCodecBuffer);
}

// Sum that saturates instead of overflowing; only used to report lying headers.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    // Addition can overflow only when both operands have the same sign, so the sign of b tells
    // which limit to return. INT64_MAX plus 10 gives INT64_MAX, which still compares as larger
    // than a storage size instead of wrapping to a negative number.
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

}  // namespace

// Supplies the block size when the descriptor gives none. Higher modes get larger blocks: mode 3
// gives 524288 bytes, mode 4 gives 1048576, and everything above 6 gives 1572864.
int32_t GetBlockSizeForMode(uint8_t mode) {
    if (mode == 0) return 102400;
    if (mode <= 3) return 524288;
    if (mode <= 6) return 1048576;
    return 1572864;
}

TQVXCompressedBLOBStream::TQVXCompressedBLOBStream(TStream& storage,
                                                   const TQVXBLOBDescriptor& descriptor, bool isNew)
    : storage_(storage),
      descriptor_(descriptor),
      startPosition_(descriptor.StartPosition),
      mode_(descriptor.CompressionMode),
      algorithm_(descriptor.CompressionAlgorithm) {
    // LoadBlockHeaders and the size check below both start from the storage's current position, so
    // it must stand at the value's start before either runs.
    if (storage_.Seek(startPosition_, soBeginning) != startPosition_)
        throw EQVXException::CreateFmt(10103, kPositionMessage, startPosition_, storage_.Position(),
                                       storage_.Size());
    BlockSize = descriptor_.BlockSize;
    if (Compressed()) {
        InitBlocks(isNew);
    } else {
        if (BlockSize <= 0) BlockSize = GetBlockSizeForMode(mode_);
        uncompressedSize_ = isNew ? 0 : descriptor_.UncompressedSize;
        const int64_t storageSize = storage_.Size();
        const int64_t needed = SaturatingAdd(storage_.Position(), uncompressedSize_);
        // A plain value has no headers to check, so its recorded size is tested against the
        // storage: a value of 500 bytes starting at 100 needs a storage of at least 600.
        if (uncompressedSize_ < 0 || storageSize < needed)
            throw EQVXException::CreateFmt(10081, kTooSmallMessage, storageSize, needed);
        descriptor_.UncompressedSize = uncompressedSize_;
        UpdateCompressedSize();
    }
}

TQVXCompressedBLOBStream::~TQVXCompressedBLOBStream() = default;

// For a new value the block count is set to 0, so LoadBlockHeaders reads nothing and just resets
// the totals. An existing value must bring its own block size, because a default could differ from
// the one its blocks were cut with.
void TQVXCompressedBLOBStream::InitBlocks(bool isNew) {
    if (isNew) {
        if (BlockSize == 0) BlockSize = GetBlockSizeForMode(mode_);
        descriptor_.BlockSize = BlockSize;
        descriptor_.BlockCount = 0;
    }
    // The limit is tested before any block buffer is allocated, as Read, WriteCompressed, GrowTo
    // and ShrinkTo all allocate BlockSize bytes at a time.
    if (BlockSize <= 0 || BlockSize > kMaxBLOBBlockSize)
        throw EQVXException::CreateFmt(10088, kSizeMismatchMessage, kMaxBLOBBlockSize, BlockSize);
    LoadBlockHeaders();
    position_ = 0;
    currentBlock_ = 0;
}

// Reads and checks every header: each must fit in the storage, point exactly
// past its own data, and hold a full block (or, for the last one, 1 to a full
// block) of plain bytes, so that reads can find bytes by division alone.
void TQVXCompressedBLOBStream::LoadBlockHeaders() {
    uncompressedSize_ = 0;
    compressedSize_ = 0;
    headers_.SetSize(0);
    const int64_t count = descriptor_.BlockCount;
    const int64_t storageSize = storage_.Size();
    for (int64_t i = 0; i < count; ++i) {
        const int64_t p = storage_.Position();
        if (storageSize - p < kBlockHeaderSize)
            throw EQVXException::CreateFmt(10082, kTooSmallMessage, storageSize,
                                           SaturatingAdd(p, kBlockHeaderSize));
        uint8_t bytes[kBlockHeaderSize];
        storage_.ReadBuffer(bytes, kBlockHeaderSize);
        const TQVXCompressedStreamBlockHeader h = DecodeBlockHeader(bytes);
        const int64_t next = SaturatingAdd(p, h.StoredSize);
        // StoredSize covers the header and the compressed data, so it must equal their sum. The
        // sum is taken in 64 bits because a CompSize near the 32-bit maximum would overflow once
        // the header size is added.
        if (h.CompSize < 0 || h.StoredSize != int64_t{h.CompSize} + kBlockHeaderSize)
            throw EQVXException::CreateFmt(10083, kPositionMessage, next, storage_.Position(),
                                           storageSize);
        if (next > storageSize)
            throw EQVXException::CreateFmt(10082, kTooSmallMessage, storageSize, next);
        const bool last = i == count - 1;
        // With a BlockSize of 102400, a value of 250000 bytes must show 102400, 102400 and 45200.
        // A short block in the middle would shift all later positions, and an empty last block is
        // refused too.
        if (last ? (h.UncompSize <= 0 || h.UncompSize > BlockSize) : h.UncompSize != BlockSize)
            throw EQVXException::CreateFmt(10088, kSizeMismatchMessage, BlockSize, h.UncompSize);
        uncompressedSize_ += h.UncompSize;
        compressedSize_ += h.CompSize;
        headers_.AppendHeader(h, p);
        // Skips the compressed data, leaving the storage at the next header for the next round.
        if (storage_.Seek(next, soBeginning) != next)
            throw EQVXException::CreateFmt(10083, kPositionMessage, next, storage_.Position(),
                                           storageSize);
    }
    descriptor_.UncompressedSize = uncompressedSize_;
    UpdateCompressedSize();
}

// Decompresses block n into dest, which must have room for the block's UncompSize bytes, at most
// BlockSize. The block is accepted only if the stored bytes were all read, the codec produced
// exactly the size in the header, and the checksum of the plain bytes matches. On failure dest may
// already hold part of the output.
void TQVXCompressedBLOBStream::ReadBlock(int64_t n, uint8_t* dest) {
    constexpr const char* kFailedMessage =
        "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d";
    if (n < 0 || n >= headers_.Count())
        throw EQVXException::CreateFmt(10087, kFailedMessage, int32_t{algorithm_}, int32_t{0},
                                       int32_t{0});
    const TQVXCompressedStreamBlockHeader h = headers_.Header(n);
    const int64_t dataPosition = headers_.Position(n) + kBlockHeaderSize;
    // At least one byte is requested, so a CompSize of 0 does not turn into a zero-size
    // allocation.
    TEngineBlock compressed(std::max(h.CompSize, 1), false);
    int32_t got = 0;
    if (storage_.Seek(dataPosition, soBeginning) == dataPosition)
        got = storage_.Read(compressed.get(), h.CompSize);
    if (got != h.CompSize)
        throw EQVXException::CreateFmt(10086, kReadMessage, dataPosition, storage_.Size(),
                                       h.CompSize, got);
    // The header's plain size bounds the output, whatever the compressed bytes say.
    int32_t produced = 0;
    if (!DecompressBufferInto(algorithm_, compressed.get(), h.CompSize, dest, h.UncompSize,
                              produced))
        throw EQVXException::CreateFmt(10087, kFailedMessage, int32_t{algorithm_}, h.CompSize,
                                       produced);
    if (produced != h.UncompSize)
        throw EQVXException::CreateFmt(10088, kSizeMismatchMessage, produced, h.UncompSize);
    const uint32_t crc = CalcCRC32(0, dest, produced);
    if (crc != h.Crc32)
        throw EQVXException::CreateFmt(
            10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", crc, h.Crc32);
}

// Fills in the plain size, the compressed size and the checksum, which is taken over the plain
// bytes so that ReadBlock can check the result of decompression. StoredSize is left to the caller,
// who also takes over the codec buffer returned in compressed.
void TQVXCompressedBLOBStream::CompressBlock(const uint8_t* data, int32_t size,
                                             TQVXCompressedStreamBlockHeader& header,
                                             void*& compressed) {
    header.UncompSize = size;
    header.Crc32 = CalcCRC32(0, data, size);
    int32_t outSize = 0;
    if (!CompressBuffer(algorithm_, mode_, data, size, compressed, outSize))
        throw EQVXException::CreateFmt(
            10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
            int32_t{algorithm_}, int32_t{mode_}, size, outSize);
    header.CompSize = outSize;
}

// Compresses the block into the header of CurrentBlock and stores both at the
// block's recorded position. The array takes the new header only once it is stored.
void TQVXCompressedBLOBStream::WriteBlock(const uint8_t* data, int32_t size) {
    TQVXCompressedStreamBlockHeader h = headers_.Header(currentBlock_);
    void* out = nullptr;
    CompressBlock(data, size, h, out);
    TCodecBytes compressed = OwnCodecBytes(out);
    h.StoredSize = int64_t{h.CompSize} + kBlockHeaderSize;
    const int64_t position = headers_.Position(currentBlock_);
    if (storage_.Seek(position, soBeginning) != position)
        throw EQVXException::CreateFmt(10099, kPositionMessage, position, storage_.Position(),
                                       storage_.Size());
    uint8_t bytes[kBlockHeaderSize];
    EncodeBlockHeader(h, bytes);
    int32_t put = storage_.Write(bytes, kBlockHeaderSize);
    if (put != kBlockHeaderSize)
        throw EQVXException::CreateFmt(10100, kWriteMessage, storage_.Position(), storage_.Size(),
                                       kBlockHeaderSize, put);
    // The data follows its header directly, which leaves the storage at the end of the block.
    // WriteCompressed relies on this when it takes the storage position as the place of the next
    // block.
    put = storage_.Write(compressed.get(), h.CompSize);
    if (put != h.CompSize)
        throw EQVXException::CreateFmt(10101, kWriteMessage, storage_.Position(), storage_.Size(),
                                       h.CompSize, put);
    headers_.Header(currentBlock_) = h;
}

int32_t TQVXCompressedBLOBStream::Read(void* buffer, int32_t count) {
    if (!Compressed()) {
        if (count <= 0 || position_ < 0 || position_ >= uncompressedSize_) return 0;
        // Limits the read to the value's own bytes, so that whatever follows it in the storage is
        // not returned.
        const int32_t wanted =
            static_cast<int32_t>(std::min<int64_t>(count, uncompressedSize_ - position_));
        storage_.Seek(startPosition_ + position_, soBeginning);
        const int32_t got = storage_.Read(buffer, wanted);
        position_ = storage_.Position() - startPosition_;
        return got;
    }
    if (count <= 0 || position_ < 0 || position_ >= uncompressedSize_) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // With a BlockSize of 102400, position 204900 lies in block 2 at offset 100. Only the first
    // block can start at an offset; after it, position_ stands on a block boundary until the end
    // of the request.
    int64_t block = position_ / BlockSize;
    int32_t done = 0;
    std::unique_ptr<TEngineBlock> scratch;  // for blocks wanted only in part
    while (position_ < uncompressedSize_ && done < count && block < headers_.Count()) {
        currentBlock_ = static_cast<int32_t>(block);
        const int32_t blockSize = headers_.Header(block).UncompSize;
        const int32_t offset = static_cast<int32_t>(position_ % BlockSize);
        int64_t piece = std::min<int64_t>(BlockSize - offset, count - done);
        piece = std::min(piece, uncompressedSize_ - position_);
        // The last block may be shorter than BlockSize, so the piece is also limited by what this
        // block really holds.
        piece = std::min<int64_t>(piece, blockSize - offset);
        if (piece <= 0) break;
        if (offset == 0 && piece == blockSize) {
            // This saves a copy, and it fits because piece equals the block's full plain size and
            // is no larger than the room left in the caller's buffer.
            ReadBlock(block, out + done);  // a whole block goes straight to the caller
        } else {
            if (!scratch) scratch = std::make_unique<TEngineBlock>(BlockSize, false);
            ReadBlock(block, scratch->get());
            std::memcpy(out + done, scratch->get() + offset, static_cast<size_t>(piece));
        }
        done += static_cast<int32_t>(piece);
        position_ += piece;
        ++block;
    }
    return done;
}

int32_t TQVXCompressedBLOBStream::Write(const void* buffer, int32_t count) {
    if (!Compressed()) {
        if (count <= 0) return 0;
        storage_.Seek(startPosition_ + position_, soBeginning);
        const int32_t put = storage_.Write(buffer, count);
        // A plain value is taken to run to the end of the storage, so its size is derived from the
        // storage size after the write.
        uncompressedSize_ = storage_.Size() - startPosition_;
        position_ = storage_.Position() - startPosition_;
        descriptor_.UncompressedSize = uncompressedSize_;
        UpdateCompressedSize();
        return put;
    }
    // Bytes already in a compressed value cannot be overwritten: a write before the end stores
    // nothing and returns 0. A position past the end is allowed, and the gap is first filled with
    // zeros.
    if (count <= 0 || position_ < uncompressedSize_) return 0;
    if (position_ > uncompressedSize_) ExtendToPosition();
    return WriteCompressed(static_cast<const uint8_t*>(buffer), count);
}

// Appends count bytes at the end, where position_ must already stand, and either stores them all
// or throws with the sizes and position unchanged. With a BlockSize of 102400 and 150000 bytes
// present, adding 200000 first puts 54800 into the last block, then makes two new blocks of 102400
// and 42800.
int32_t TQVXCompressedBLOBStream::WriteCompressed(const uint8_t* data, int32_t count) {
    const int64_t oldCount = headers_.Count();
    const int64_t last = oldCount - 1;
    const TQVXCompressedStreamBlockHeader lastHeader =
        oldCount > 0 ? headers_.Header(last) : TQVXCompressedStreamBlockHeader{};
    const int64_t lastPosition = oldCount > 0 ? headers_.Position(last) : 0;
    const int32_t oldCurrentBlock = currentBlock_;
    const int32_t offset = static_cast<int32_t>(position_ % BlockSize);
    // Old plain bytes of a partly filled last block, kept to restore it on failure.
    std::unique_ptr<TEngineBlock> tail;
    bool lastRewritten = false;
    int32_t done = 0;
    try {
        currentBlock_ = static_cast<int32_t>(oldCount > 0 ? last : 0);
        // Since position_ equals the value's size, an offset above 0 means the last block is
        // partly filled and must be merged with the first new bytes.
        if (offset > 0 && oldCount > 0) {
            tail = std::make_unique<TEngineBlock>(BlockSize, false);
            ReadBlock(last, tail->get());
            const int32_t n = std::min(count, BlockSize - offset);
            TEngineBlock block(BlockSize, false);
            std::memcpy(block.get(), tail->get(), static_cast<size_t>(offset));
            std::memcpy(block.get() + offset, data, static_cast<size_t>(n));
            lastRewritten = true;  // from here the stored last block may be changed
            WriteBlock(block.get(), offset + n);
            done = n;
        }
        if (done < count) {
            // Read from the last header after its possible rewrite, as its compressed length may
            // have changed. With no blocks left, the value begins again at startPosition_.
            const int64_t appendPoint =
                oldCount > 0 ? headers_.Position(last) + headers_.Header(last).StoredSize
                             : startPosition_;
            const int64_t firstNew = headers_.Count();
            // Rounds up: 145200 remaining bytes at 102400 per block need 2 blocks.
            const int64_t newBlocks = (int64_t{count} - done + BlockSize - 1) / BlockSize;
            headers_.SetSize(firstNew + newBlocks);
            for (int64_t i = firstNew; i < headers_.Count(); ++i) {
                headers_.Header(i) = {};
                // A provisional place; the loop below records the real one just before each block
                // is written, once the compressed lengths of the blocks before it are known.
                headers_.Position(i) = appendPoint;
            }
            currentBlock_ = static_cast<int32_t>(firstNew);
            if (storage_.Seek(appendPoint, soBeginning) != appendPoint)
                throw EQVXException::CreateFmt(10102, kPositionMessage, appendPoint,
                                               storage_.Position(), storage_.Size());
            while (done < count) {
                const int32_t piece = std::min(count - done, BlockSize);
                headers_.Position(currentBlock_) = storage_.Position();
                WriteBlock(data + done, piece);  // compressed straight from the caller's bytes
                done += piece;
                ++currentBlock_;
            }
        }
    } catch (...) {
        // Forget the blocks of this write, so that the next one appends where
        // this one started and never overwrites an earlier block.
        headers_.SetSize(oldCount);
        if (oldCount > 0) {
            headers_.Position(last) = lastPosition;
            headers_.Header(last) = lastHeader;
            if (lastRewritten) {
                // The last block was (partly) replaced in the storage: put its old
                // bytes back in place (compression is deterministic, so this restores
                // it, and it needs no storage beyond what the old block used).
                currentBlock_ = static_cast<int32_t>(last);
                // A second failure is swallowed here so that the caller gets the exception that
                // stopped the write.
                try {
                    WriteBlock(tail->get(), lastHeader.UncompSize);
                } catch (...) {
                    headers_.Header(last) = lastHeader;
                }
            }
        }
        currentBlock_ = oldCurrentBlock;
        throw;
    }
    currentBlock_ = static_cast<int32_t>(std::max<int64_t>(headers_.Count() - 1, 0));
    // The totals, the position and the descriptor change only here, after all blocks are stored,
    // so the handler above has none of them to undo.
    uncompressedSize_ += done;
    position_ += done;
    descriptor_.BlockCount = headers_.Count();
    descriptor_.UncompressedSize = uncompressedSize_;
    UpdateCompressedSize();
    return done;
}

// Fills the gap between the end and a position beyond it by growing the value, then verifies that
// both size and position arrived there, since WriteCompressed appends on that assumption.
void TQVXCompressedBLOBStream::ExtendToPosition() {
    const int64_t p = position_;
    Seek(0, soBeginning);
    SetSize(p);
    Seek(p, soBeginning);
    if (position_ != p)
        throw EQVXException::CreateFmt(10091, kPositionMessage, p, position_, uncompressedSize_);
    if (uncompressedSize_ != p)
        throw EQVXException::CreateFmt(10092, "Invalid stream size = %d. Should be = %d",
                                       uncompressedSize_, p);
}

// Appends zeros through Write, which first completes a partly filled last block. Moving position_
// to the end beforehand keeps Write from refusing the data or calling ExtendToPosition again. Each
// round raises uncompressedSize_, which ends the loop, and position_ is left at the new end.
void TQVXCompressedBLOBStream::GrowTo(int64_t newSize) {
    position_ = uncompressedSize_;
    TEngineBlock zeros(BlockSize, true);
    while (uncompressedSize_ < newSize) {
        const int32_t piece =
            static_cast<int32_t>(std::min<int64_t>(BlockSize, newSize - uncompressedSize_));
        const int64_t before = position_;
        const int32_t put = Write(zeros.get(), piece);
        if (put != piece)
            throw EQVXException::CreateFmt(10097, kWriteMessage, before, uncompressedSize_, piece,
                                           put);
    }
}

// Keeps q whole blocks and, if the cut falls inside a block, its first r bytes. With a BlockSize
// of 102400, shrinking 250000 to 150000 gives q = 1 and r = 47600, so block 1 is recompressed and
// 2 blocks remain; shrinking to 204800 gives r = 0 and only drops a header.
void TQVXCompressedBLOBStream::ShrinkTo(int64_t newSize) {
    const int64_t q = newSize / BlockSize;
    const int32_t r = static_cast<int32_t>(newSize % BlockSize);
    TQVXCompressedStreamBlockHeader h{};
    TCodecBytes compressed = OwnCodecBytes(nullptr);
    // The kept part is read and recompressed before any header or storage byte changes, so a
    // damaged block or a codec failure here leaves the value as it was.
    if (r > 0) {
        h = headers_.Header(q);
        TEngineBlock plain(BlockSize, false);
        ReadBlock(q, plain.get());
        void* out = nullptr;
        CompressBlock(plain.get(), r, h, out);
        compressed = OwnCodecBytes(out);
    }
    const int64_t newCount = r > 0 ? q + 1 : q;
    headers_.SetSize(newCount);
    descriptor_.BlockCount = newCount;
    if (r == 0) return;  // dropped blocks stay behind the value, outside it
    const int64_t blockPosition = headers_.Position(q);
    // Cuts the storage at the start of block q, removing the old block and everything behind it,
    // so that the shorter one can be appended there.
    storage_.SetSize(blockPosition);
    if (storage_.Size() != blockPosition)
        throw EQVXException::CreateFmt(10093, "Invalid stream size = %d. Should be = %d",
                                       storage_.Size(), blockPosition);
    const int64_t end = storage_.Size();
    if (storage_.Seek(0, soEnd) != end)
        throw EQVXException::CreateFmt(10094, kPositionMessage, end, storage_.Position(), end);
    h.StoredSize = int64_t{h.CompSize} + kBlockHeaderSize;
    headers_.Header(q) = h;
    headers_.Position(q) = storage_.Position();
    uint8_t bytes[kBlockHeaderSize];
    EncodeBlockHeader(h, bytes);
    if (storage_.Write(bytes, kBlockHeaderSize) != kBlockHeaderSize)
        throw EQVXException(10095, "Error writing to stream");
    if (storage_.Write(compressed.get(), h.CompSize) != h.CompSize)
        throw EQVXException(10096, "Error writing to stream");
}

void TQVXCompressedBLOBStream::InternalSetSize(int64_t newSize) {
    if (newSize < 0) throw ERangeError();
    if (Compressed()) {
        if (newSize > uncompressedSize_)
            GrowTo(newSize);
        else if (newSize < uncompressedSize_)
            ShrinkTo(newSize);
    } else {
        // The storage size includes the bytes before the value, hence the added start position.
        storage_.SetSize(CheckedAdd(startPosition_, newSize));
    }
    uncompressedSize_ = newSize;
    descriptor_.UncompressedSize = newSize;
    UpdateCompressedSize();
    // After a shrink the position may lie past the end; left there, the next compressed write
    // would fill the removed range with zeros.
    if (position_ > uncompressedSize_) InternalSetPosition(uncompressedSize_);
}

// For a compressed value only position_ moves, and it may go past the end, since each block access
// seeks the storage itself. For a plain value the storage is moved, and position_ takes the place
// it actually reached.
int64_t TQVXCompressedBLOBStream::InternalSetPosition(int64_t position) {
    if (Compressed()) {
        position_ = std::max<int64_t>(position, 0);
    } else {
        storage_.Seek(SaturatingAdd(startPosition_, position), soBeginning);
        position_ = storage_.Position() - startPosition_;
    }
    return position_;
}

int64_t TQVXCompressedBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent) base = position_;
    if (origin == soEnd) base = uncompressedSize_;
    // Offsets are signed, so soEnd with -10 on a value of 100 bytes gives position 90.
    return InternalSetPosition(CheckedAdd(base, offset));
}

// Sums the compressed data of all blocks without their headers. The rate is the percentage saved:
// 1000 bytes stored as 250 give 75, and data that grew in compression gives a negative rate. An
// empty value gives 0, which avoids a division by zero.
void TQVXCompressedBLOBStream::UpdateCompressedSize() {
    if (Compressed()) {
        compressedSize_ = 0;
        for (int64_t i = 0; i < headers_.Count(); ++i)
            compressedSize_ += headers_.Header(i).CompSize;
    } else {
        compressedSize_ = uncompressedSize_;
    }
    compressionRate_ = Compressed() && uncompressedSize_ > 0
                           ? (1.0 - static_cast<double>(compressedSize_) /
                                        static_cast<double>(uncompressedSize_)) *
                                 100.0
                           : 0.0;
}

}  // namespace qvx
