// A stream over the plain bytes of one BLOB value whose stored form lies in a
// storage stream. Compressed values are cut into blocks of a fixed plain size,
// each compressed alone behind a 20-byte header with its sizes and the CRC-32
// of its plain bytes; uncompressed values lie in the storage as they are.
// Reading works anywhere; compressed data is only appended, never overwritten.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/blob_stream_headers.h"
#include "engine/foundation/compression.h"
#include "engine/foundation/stream.h"

namespace qvx {

struct TQVXBLOBDescriptor {
    int32_t BlockSize = 0;  // 0 for a new value: the default for the mode
    int64_t BlockCount = 0;
    int64_t UncompressedSize = 0;
    int64_t StartPosition = 0;
    TCompressionAlgorithm CompressionAlgorithm = caNone;
    uint8_t CompressionMode = 0;
};

// 102400 for mode 0, 524288 for 1-3, 1048576 for 4-6, 1572864 from 7.
int32_t GetBlockSizeForMode(uint8_t mode);

// The largest block size a stored value may claim; larger ones are refused
// before anything is allocated for them.
constexpr int32_t kMaxBLOBBlockSize = 64 * 1024 * 1024;

class TQVXCompressedBLOBStream : public TQVXStream {
  public:
    // The storage stream stays the caller's. An existing value's block headers
    // are read and checked here; headers that contradict each other or the
    // storage raise 10082, 10083 or 10088.
    TQVXCompressedBLOBStream(TStream& storage, const TQVXBLOBDescriptor& descriptor, bool isNew);
    ~TQVXCompressedBLOBStream() override;

    int64_t GetSize() override { return uncompressedSize_; }
    void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
    int32_t Read(void* buffer, int32_t count) override;
    // Compressed values: appends only; a write that starts before the end returns 0.
    // A failed write leaves the value, its headers and its last block as they were.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    void InternalSetSize(int64_t newSize);
    int64_t InternalSetPosition(int64_t position);
    int64_t GetStorageStreamSize() { return storage_.Size(); }
    void UpdateCompressedSize();

    const TQVXBLOBDescriptor& Descriptor() const { return descriptor_; }
    int64_t CompressedSize() const { return compressedSize_; }
    double CompressionRate() const { return compressionRate_; }
    int32_t CurrentBlock() const { return currentBlock_; }
    const TQVXCompressedStreamBlockHeadersArray& BlockHeaders() const { return headers_; }

  private:
    bool Compressed() const { return algorithm_ != caNone; }
    void InitBlocks(bool isNew);
    void LoadBlockHeaders();
    // Decodes block n into dest (room for its UncompSize bytes) and checks it.
    void ReadBlock(int64_t n, uint8_t* dest);
    void CompressBlock(const uint8_t* data, int32_t size, TQVXCompressedStreamBlockHeader& header,
                       void*& compressed);
    void WriteBlock(const uint8_t* data, int32_t size);
    int32_t WriteCompressed(const uint8_t* data, int32_t count);
    void ExtendToPosition();
    void GrowTo(int64_t newSize);
    void ShrinkTo(int64_t newSize);

    TStream& storage_;
    TQVXBLOBDescriptor descriptor_;
    TQVXCompressedStreamBlockHeadersArray headers_;
    int64_t uncompressedSize_ = 0;
    int64_t compressedSize_ = 0;
    int64_t startPosition_ = 0;
    int32_t currentBlock_ = 0;
    int64_t position_ = 0;
    uint8_t mode_ = 0;
    TCompressionAlgorithm algorithm_ = caNone;
    double compressionRate_ = 0;
};

}  // namespace qvx
