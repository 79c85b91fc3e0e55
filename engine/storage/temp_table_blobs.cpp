// BLOB values of a temporary table: appended to the table's BLOB stream as a
// 20-byte header and the value's compressed-block storage; the record holds
// the header's offset.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor.h"
#include "engine/storage/temp_table_data.h"
#include "engine/storage/temp_table_stream_copy.h"
#include "platform/os/checked_arith.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

// Turns a field number from a caller into its definition and lets through BLOB fields alone. With
// 3 fields the numbers 0 to 2 pass the range check. A field of another type raises the same
// ERangeError, because both callers go on to use the field's bytes in the record as an 8-byte
// stream offset.
const TQVXFieldDef& BLOBFieldOf(const TQVXFieldDefs* fields, int32_t fieldNo) {
    if (!fields || fieldNo < 0 || fieldNo >= fields->GetCount()) throw ERangeError();
    const TQVXFieldDef& field = *fields->GetFieldDef(fieldNo);
    if (!IsBLOBBaseFieldType(field.BaseFieldType)) throw ERangeError();
    return field;
}

}  // namespace

// Expects the caller to have checked that BLOBStream exists. It moves the position of that shared
// stream, and on success leaves storage rewound to 0 for the reader.
void TQVXTemporaryTableData::ReadStoredBLOB(int64_t offset, TStream& storage, int32_t& blockCount,
                                            int64_t& uncompressedSize) {
    TStream& blobs = *BLOBStream;
    const int64_t size = blobs.Size();
    // An offset equal to the size passes here and fails at the header read instead. In a stream of
    // 100 bytes, offset 101 raises 10141, while offset 100 reads 0 bytes and raises 10142.
    if (offset < 0 || offset > size)
        throw EQVXException::CreateFmt(10141,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       offset, blobs.Position(), size);
    SetStreamPosition(blobs, 10141, offset);

    uint8_t header[kTemporaryBLOBHeaderSize];
    const int32_t got = blobs.Read(header, kTemporaryBLOBHeaderSize);
    if (got != kTemporaryBLOBHeaderSize)
        throw EQVXException::CreateFmt(10142, kBLOBReadMessage, offset, size,
                                       kTemporaryBLOBHeaderSize, got);
    // The positions 0, 4 and 12 and the field widths must stay the same as those AppendBLOB
    // writes.
    blockCount = le::Get<int32_t>(header);
    uncompressedSize = le::Get<int64_t>(header + 4);
    const int64_t storedBytes = le::Get<int64_t>(header + 12);
    // A damaged header must not make us copy or allocate past the stream.
    CheckStreamHolds(blobs, storedBytes, 10142);
    if (blockCount < 0 || uncompressedSize < 0)
        throw EQVXException::CreateFmt(10142, kBLOBReadMessage, offset, size,
                                       kTemporaryBLOBHeaderSize, got);

    storage.SetSize(storedBytes);
    storage.SetPosition(0);
    CopyStreamBytes(blobs, storage, storedBytes, 10142, 10142);
    storage.SetPosition(0);
}

// Gives the caller a private copy of the value: the stored bytes go into a fresh temporary stream,
// so changes made through the result do not touch BLOBStream until CloseBLOB appends them as a new
// value.
std::unique_ptr<IQVXLocalBLOBStream> TQVXTemporaryTableData::OpenBLOB(TQVXCursor& cursor,
                                                                      bool reserved,
                                                                      uint8_t openMode,
                                                                      int32_t fieldNo) {
    if (!BLOBStream) throw EQVXException(10140, kNilPointerMessage);
    const TQVXFieldDef& field = BLOBFieldOf(GetFieldDefs(), fieldNo);
    TQVXBLOBDescriptor descriptor;
    descriptor.BlockSize = field.BlobBlockSize;
    descriptor.CompressionAlgorithm =
        static_cast<TCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    descriptor.CompressionMode = field.BlobCompressionMode;

    auto storage = std::make_unique<TQVXTemporaryStream>();
    const uint8_t* buffer = cursor.CurrentRecordBuffer;
    // The null flag decides, not the offset: 0 is also the valid offset of the first value
    // appended. When nothing is read, the descriptor keeps its block count and size unset and the
    // compressed stream is told to start anew.
    const bool existing =
        !reserved && openMode != bomWrite && buffer && !IsFieldNull(buffer, fieldNo);
    if (existing) {
        const int64_t offset = le::Get<int64_t>(buffer + field.MemoryOffset);
        int32_t blockCount = 0;
        int64_t uncompressedSize = 0;
        ReadStoredBLOB(offset, *storage, blockCount, uncompressedSize);
        descriptor.BlockCount = blockCount;
        descriptor.UncompressedSize = uncompressedSize;
    }
    // The compressed stream is built on the storage object before the pointer to it is moved.
    // Moving the unique_ptr leaves the object at its address, so both can be handed over together.
    auto compressed = std::make_unique<TQVXCompressedBLOBStream>(*storage, descriptor, !existing);
    return LocalBLOBStreamServices().CreateLocalBLOBStream(
        std::move(compressed), std::move(storage), fieldNo, openMode, cursor);
}

// Puts the value at the current end of BLOBStream and answers where its header starts. With 100
// bytes in the stream and 50 to store, offset becomes 100, the header takes bytes 100 to 119, the
// data 120 to 169, and the new size is 170.
void TQVXTemporaryTableData::AppendBLOB(IQVXLocalBLOBStream& blobStream, int64_t& offset) {
    TStream& blobs = *BLOBStream;
    TStream& storage = blobStream.StorageStream();
    const TQVXBLOBDescriptor& descriptor = blobStream.CompressedStream().Descriptor();
    const int64_t storedBytes = storage.Size();

    offset = blobs.Size();
    SetStreamPosition(blobs, 10422, offset);
    uint8_t header[kTemporaryBLOBHeaderSize];
    // The header is filled before the try block: the stream still has its old size here, so a
    // failure needs no cleanup.
    le::Put<int32_t>(header, CheckedNarrow<int32_t>(descriptor.BlockCount));
    le::Put<int64_t>(header + 4, descriptor.UncompressedSize);
    le::Put<int64_t>(header + 12, storedBytes);
    try {
        // Sizing first lets a large stream move to its file once, not grow in memory.
        blobs.SetSize(CheckedAdd<int64_t>(CheckedAdd<int64_t>(offset, kTemporaryBLOBHeaderSize),
                                          storedBytes));
        // Positioned again because the resize comes between, and the header must land exactly at
        // offset.
        SetStreamPosition(blobs, 10422, offset);
        const int32_t put = blobs.Write(header, kTemporaryBLOBHeaderSize);
        if (put != kTemporaryBLOBHeaderSize)
            throw EQVXException::CreateFmt(10145, kWriteMessage, offset, blobs.Size(),
                                           kTemporaryBLOBHeaderSize, put);
        storage.SetPosition(0);
        CopyStreamBytes(storage, blobs, storedBytes, 10145, 10145);
    } catch (...) {
        // Nothing refers to the partial value: give its bytes back.
        try {
            // A failure to shrink is swallowed so that the rethrow below still reports the error
            // that stopped the write.
            blobs.SetSize(offset);
        } catch (...) {
        }
        throw;
    }
}

// Changes only the cursor's record buffer and BLOBStream; storing the record is left to
// InsertRecord. An unmodified stream returns early, so the buffer keeps its offset and null flag.
void TQVXTemporaryTableData::CloseBLOB(TQVXCursor& cursor, int32_t fieldNo,
                                       IQVXLocalBLOBStream& blobStream) {
    if (!BLOBStream) throw EQVXException(10144, kNilPointerMessage);
    if (!blobStream.Modified) return;
    const TQVXFieldDef& field = BLOBFieldOf(GetFieldDefs(), fieldNo);
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    if (!buffer) throw EQVXException(10144, kNilPointerMessage);
    if (blobStream.GetSize() == 0) {
        le::Put<int64_t>(buffer + field.MemoryOffset, 0);
        SetFieldNull(buffer, fieldNo, true);
        return;
    }
    int64_t offset = 0;
    // The append comes before the buffer is touched: if it throws, the record still holds its
    // former offset and null flag.
    AppendBLOB(blobStream, offset);
    le::Put<int64_t>(buffer + field.MemoryOffset, offset);
    SetFieldNull(buffer, fieldNo, false);
}

}  // namespace qvx
