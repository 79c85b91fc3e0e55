/*
 * Passes size, read, write and seek calls on to a compressed stream that it owns together with the
 * storage stream beneath it. The open mode is checked only before calls that change the value. The
 * services object moves both streams into each new instance.
 */
#include "engine/access/local_blob_stream.h"

#include "engine/foundation/exception.h"

namespace qvx {

namespace {

constexpr const char* kStreamReadOnly = "Cannot write to read only stream";

}  // namespace

// The cursor is held by reference, so it must outlive this stream.
TQVXLocalBLOBStream::TQVXLocalBLOBStream(std::unique_ptr<TQVXCompressedBLOBStream> compressedStream,
                                         std::unique_ptr<TStream> storageStream, int32_t fieldNo,
                                         uint8_t mode, TQVXCursor& cursor)
    : storageStream_(std::move(storageStream)),
      compressedStream_(std::move(compressedStream)),
      fieldNo_(fieldNo),
      mode_(mode),
      cursor_(cursor) {}

TQVXLocalBLOBStream::~TQVXLocalBLOBStream() {
    // Reverse declaration order would destroy them the same way; the explicit resets keep that
    // order even if the fields are rearranged.
    compressedStream_.reset();
    storageStream_.reset();
}

int64_t TQVXLocalBLOBStream::GetSize() {
    return compressedStream_->GetSize();
}

void TQVXLocalBLOBStream::SetSize(int64_t newSize) {
    // Raised before the compressed stream is touched. Write raises the same text, so only the code
    // tells the two apart.
    if (mode_ == bomRead) throw EQVXException(10116, kStreamReadOnly);
    compressedStream_->SetSize(newSize);
}

int32_t TQVXLocalBLOBStream::Read(void* buffer, int32_t count) {
    return compressedStream_->Read(buffer, count);
}

int32_t TQVXLocalBLOBStream::Write(const void* buffer, int32_t count) {
    if (mode_ == bomRead) throw EQVXException(10115, kStreamReadOnly);
    return compressedStream_->Write(buffer, count);
}

int64_t TQVXLocalBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
    return compressedStream_->Seek(offset, origin);
}

std::unique_ptr<IQVXLocalBLOBStream> TQVXLocalBLOBStreamServices::CreateLocalBLOBStream(
    std::unique_ptr<TQVXCompressedBLOBStream> compressedStream,
    std::unique_ptr<TStream> storageStream, int32_t fieldNo, uint8_t openMode, TQVXCursor& cursor) {
    return std::make_unique<TQVXLocalBLOBStream>(
        std::move(compressedStream), std::move(storageStream), fieldNo, openMode, cursor);
}

TQVXLocalBLOBStreamServices& LocalBLOBStreamServicesInstance() {
    // Built on the first call, once even when threads race, and shared by every caller.
    static TQVXLocalBLOBStreamServices instance;
    return instance;
}

}  // namespace qvx
