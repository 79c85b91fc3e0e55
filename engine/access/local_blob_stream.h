// The stream a local cursor opens on a BLOB field of its current record: a
// thin stream over the engine's compressed BLOB stream, which holds the value
// over a temporary storage stream. The table object builds it (OpenBLOB);
// the cursor keeps it in its list until CloseBLOB, CloseAllBLOBs or Close,
// and closing a writable stream whose Modified flag is set stores its value
// back into the record buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/table_access_services.h"

namespace qvx {

// The dataset's stream that wraps a local BLOB stream. When the cursor closes
// the stream under it, it tells the wrapper first, so that the wrapper lets go
// of the stream it no longer may use.
class IQVXBLOBStreamWrapper {
  public:
    virtual ~IQVXBLOBStreamWrapper() = default;
    virtual void LocalStreamClosed(IQVXLocalBLOBStream& stream) noexcept = 0;
};

class TQVXLocalBLOBStream : public IQVXLocalBLOBStream {
  public:
    // Takes over the compressed stream and the storage stream beneath it.
    TQVXLocalBLOBStream(std::unique_ptr<TQVXCompressedBLOBStream> compressedStream,
                        std::unique_ptr<TStream> storageStream, int32_t fieldNo, uint8_t mode,
                        TQVXCursor& cursor);
    // The compressed stream goes before the storage it reads.
    ~TQVXLocalBLOBStream() override;

    int64_t GetSize() override;
    // 10116 on a read stream.
    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    // 10115 on a read stream; else the bytes the compressed stream took.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    TQVXCompressedBLOBStream& CompressedStream() override { return *compressedStream_; }
    TStream& StorageStream() override { return *storageStream_; }
    // The table field's number.
    int32_t FieldNo() const override { return fieldNo_; }
    uint8_t OpenMode() const override { return mode_; }
    TQVXCursor& Cursor() const override { return cursor_; }
    bool IsWritable() const { return mode_ != bomRead; }

    // Set and cleared by the dataset's stream that wraps this one.
    IQVXBLOBStreamWrapper* Wrapper = nullptr;

  private:
    std::unique_ptr<TStream> storageStream_;
    std::unique_ptr<TQVXCompressedBLOBStream> compressedStream_;
    int32_t fieldNo_;
    uint8_t mode_;
    TQVXCursor& cursor_;
};

// What the storage core calls to make the stream.
class TQVXLocalBLOBStreamServices : public IQVXLocalBLOBStreamServices {
  public:
    std::unique_ptr<IQVXLocalBLOBStream> CreateLocalBLOBStream(
        std::unique_ptr<TQVXCompressedBLOBStream> compressedStream,
        std::unique_ptr<TStream> storageStream, int32_t fieldNo, uint8_t openMode,
        TQVXCursor& cursor) override;
};

// The one instance the layer registers (RegisterTableAccessServices).
TQVXLocalBLOBStreamServices& LocalBLOBStreamServicesInstance();

}  // namespace qvx
