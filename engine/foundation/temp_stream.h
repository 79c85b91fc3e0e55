// Scratch streams of the engine. TQVXTemporaryStream keeps its bytes in memory
// and moves them into a TQVXTempFileStream once its size is set above 1 MB.
// The file stream holds one block of 32768 bytes in memory and, while
// ProtectTemporaryData was on at its creation, stores every block encrypted
// with Blowfish under a random key of its own. Its file is created with mode
// 0600 in TempDirectory() and unlinked at once, so it never outlives the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/encryption.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/stream.h"

namespace qvx {

class TQVXFileStream;

class TQVXTempFileStream : public TQVXStream {
  public:
    static constexpr int32_t kBlockBytes = 32768;

    // 10104 when the file cannot be created; ERangeError for an empty TempDirectory.
    TQVXTempFileStream();
    ~TQVXTempFileStream() override;

    int64_t GetSize() override { return size_; }
    void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
    // Read and Write report the bytes moved: a block that cannot be loaded or
    // stored ends the transfer there. A dirty block that cannot be written back
    // first raises 11698.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // The position is stored as computed; -1 (position unchanged) on overflow.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Block n into the buffer; 11697 "Cannot read from stream. ..." when the
    // file holds fewer of its bytes than the stream's size says.
    void LoadBuffer(int64_t n);
    // The buffer as block n; 11698 "Cannot write to stream. ..." on a short write.
    void FlushBuffer(int64_t n);
    void FlushDirtyBuffer();
    void ClearBuffer();

    bool Encrypts() const { return encrypts_; }
    const TQVXCryptoInfo& CryptoInfo() const { return crypto_; }
    // The underlying file, for inspection; its name no longer exists.
    TQVXFileStream& File() { return *file_; }

  private:
    void InternalSetSize(int64_t newSize);
    void GrowTo(int64_t newSize);
    void ShrinkTo(int64_t newSize);
    void MakeCurrent(int64_t n);

    std::unique_ptr<TQVXFileStream> file_;
    uint8_t* buffer_ = nullptr;
    int64_t currentBlock_ = -1;
    int64_t bufferCount_ = 0;
    int64_t position_ = 0;
    int64_t size_ = 0;
    int64_t dirtyBlock_ = -1;
    bool encrypts_ = false;
    TQVXCryptoInfo crypto_;
    uint8_t* cipherBuffer_ = nullptr;
};

class TQVXTemporaryStream : public TQVXStream {
  public:
    static constexpr int32_t kMemoryLimit = 1048576;

    TQVXTemporaryStream();
    ~TQVXTemporaryStream() override;

    int64_t GetSize() override { return Active().GetSize(); }
    // Above the memory limit the content moves to a temporary file, once.
    void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
    int32_t Read(void* buffer, int32_t count) override { return Active().Read(buffer, count); }
    // A write never moves the content: only setting the size does.
    int32_t Write(const void* buffer, int32_t count) override {
        return Active().Write(buffer, count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return Active().Seek(offset, origin);
    }

    bool InMemory() const { return inMemory_; }
    // The file side after the move, else nullptr.
    TQVXTempFileStream* FileStream() const { return fileStream_.get(); }

  private:
    void InternalSetSize(int64_t newSize);
    TStream& Active() { return inMemory_ ? static_cast<TStream&>(*memoryStream_) : *fileStream_; }

    int32_t memoryLimit_ = kMemoryLimit;
    std::unique_ptr<TQVXMemoryStream> memoryStream_;
    std::unique_ptr<TQVXTempFileStream> fileStream_;
    bool inMemory_ = true;
};

}  // namespace qvx
