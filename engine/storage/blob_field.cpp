// The BLOB side of the field manager: streams over a field of a record buffer
// and the in-memory blocks that hold a field's value while its record is edited.
#include "engine/storage/blob_field.h"

#include <cstring>
#include <memory>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/temp_stream.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/field_manager.h"
#include "platform/os/checked_arith.h"
#include "platform/os/little_endian.h"
#include "platform/os/platform_errors.h"

namespace qvx {

namespace {

// Reads count bytes from the stream's position into dest in pieces a single
// Read can take; returns the bytes that arrived.
int64_t ReadWhole(TStream& stream, uint8_t* dest, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        // Read takes a 32-bit count, so a piece is at most 1 GiB: 2.5 GiB arrive as 1, 1 and 0.5
        // GiB.
        const int32_t piece = left > 0x40000000 ? 0x40000000 : static_cast<int32_t>(left);
        const int32_t got = stream.Read(dest + done, piece);
        // A Read that brings nothing ends the loop without an error; the caller finds the
        // shortfall by comparing the result with count.
        if (got <= 0) break;
        done += got;
    }
    return done;
}

// Copies the whole storage into a new block and makes it the field's edit
// block (marker 0x0F0F, null bit cleared). On any failure the new block is
// freed and the slot and null bit get back what they held.
void AttachStorageAsEditBlock(uint8_t* buffer, int32_t fieldNo, const TQVXFieldDef& field,
                              TStream& storage, const TQVXBLOBDescriptor& descriptor) {
    // The old state is read first because AttachNewBLOBBlock overwrites the slot's handle.
    const uint32_t oldHandle = ReadBLOBSlotHandle(buffer, field);
    const uint16_t oldMarker = ReadBLOBSlotMarker(buffer, field);
    const bool oldNull = IsFieldNull(buffer, fieldNo);
    TQVXBLOBBlockHead head;
    // The head has four bytes for the block count. Narrowing ahead of the allocation means a
    // failure here has nothing to undo.
    head.BlockCount = CheckedNarrow<int32_t>(descriptor.BlockCount);
    head.UncompressedSize = descriptor.UncompressedSize;
    const int64_t size = storage.Size();

    uint8_t* block = AttachNewBLOBBlock(buffer, field, size);
    // The new handle is kept apart from the slot, so restore can free the new block and then put
    // the old handle back.
    const uint32_t handle = ReadBLOBSlotHandle(buffer, field);
    auto restore = [&] {
        ReleaseBLOBBlock(handle);
        WriteBLOBSlotHandle(buffer, field, oldHandle);
        WriteBLOBSlotMarker(buffer, field, oldMarker);
        SetFieldNull(buffer, fieldNo, oldNull);
    };
    int64_t got = 0;
    try {
        WriteBLOBBlockHead(block, head);
        // The position is wherever the last read or write left it, and the copy has to start at
        // the first byte.
        storage.SetPosition(0);
        got = ReadWhole(storage, block + kBLOBBlockHeadSize, size);
    } catch (...) {
        restore();
        throw;
    }
    // A short read raises nothing by itself, yet the end of the block would hold bytes that were
    // never filled in.
    if (got < size) {
        restore();
        throw EQVXException::CreateFmt(10117, kBLOBReadMessage, 0, size, size, got);
    }
    // The field counts as an edited, non-null value only once the head and all data bytes are in
    // the block.
    SetBLOBInMemory(true, buffer, field);
    SetFieldNull(buffer, fieldNo, false);
}

// Fills in just the settings that come from the field definition. BlockCount and UncompressedSize
// belong to a single value, so readers of an existing block must set them from its head.
TQVXBLOBDescriptor FieldDescriptor(const TQVXFieldDef& field) {
    TQVXBLOBDescriptor descriptor;
    descriptor.CompressionAlgorithm =
        static_cast<TCompressionAlgorithm>(field.BlobCompressionAlgorithm);
    descriptor.CompressionMode = field.BlobCompressionMode;
    descriptor.BlockSize = field.BlobBlockSize;
    return descriptor;
}

}  // namespace

void ReleaseBLOBBlock(uint32_t handle) {
    // The handle leaves the table before the memory is freed, so it cannot resolve to a freed
    // block. A handle the table does not know ends here without an error.
    void* block = BLOBBlockHandles().Release(handle);
    if (!block) return;
    if (ProtectTemporaryData) {
        try {
            std::memset(block, 0, static_cast<size_t>(MemoryManager().GetMemSize(block)));
        } catch (...) {
            // Wiping is a courtesy; the block is freed all the same.
        }
    }
    MemoryManager().FreeAndNillMem(block);
}

// The count takes bytes 0 to 3 and the size bytes 4 to 11, little-endian. ReadBLOBBlockHead relies
// on the same offsets, so the two change together.
void WriteBLOBBlockHead(uint8_t* block, const TQVXBLOBBlockHead& head) {
    le::Put<int32_t>(block, head.BlockCount);
    le::Put<int64_t>(block + 4, head.UncompressedSize);
}

TQVXBLOBBlockHead ReadBLOBBlockHead(const uint8_t* block) {
    return {le::Get<int32_t>(block), le::Get<int64_t>(block + 4)};
}

// Looks at the marker alone. A null field can still carry an old edit marker, since FreeBLOB
// resets the handle and the null bit but not the marker, so callers test the null bit first.
bool IsBLOBInMemory(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef) {
    return ReadBLOBSlotMarker(recordBuffer, fieldDef) == kBLOBMarkerEdit;
}

void SetBLOBInMemory(bool value, uint8_t* recordBuffer, const TQVXFieldDef& fieldDef) {
    WriteBLOBSlotMarker(recordBuffer, fieldDef, value ? kBLOBMarkerEdit : kBLOBMarkerStored);
}

// Returns a block with room for the head and dataSize bytes, both for the caller to fill; a
// dataSize of 0 gives a block with a head only. The slot's previous handle is overwritten without
// being released, and the marker and null bit stay as they were.
uint8_t* AttachNewBLOBBlock(uint8_t* recordBuffer, const TQVXFieldDef& fieldDef, int64_t dataSize) {
    if (dataSize < 0) throw ERangeError();
    auto* block = static_cast<uint8_t*>(
        MemoryManager().GetMem(CheckedAdd<int64_t>(dataSize, kBLOBBlockHeadSize)));
    uint32_t handle;
    // Until it is registered, the block is known only to this pointer, so a failure has to free it
    // here.
    try {
        handle = BLOBBlockHandles().Register(block);
    } catch (...) {
        MemoryManager().FreeAndNillMem(block);
        throw;
    }
    WriteBLOBSlotHandle(recordBuffer, fieldDef, handle);
    return block;
}

// The pointer is borrowed: it is valid until the handle is released, and null if the handle
// resolves to nothing.
uint8_t* ResolveBLOBBlock(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef) {
    return static_cast<uint8_t*>(
        BLOBBlockHandles().Resolve(ReadBLOBSlotHandle(recordBuffer, fieldDef)));
}

// Returns the uncompressed value. The null bit is not consulted, so a null field whose slot handle
// is 0 ends in error 10112 when that handle resolves to nothing.
std::vector<uint8_t> ReadBLOBFieldBytes(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef) {
    const uint8_t* block = ResolveBLOBBlock(recordBuffer, fieldDef);
    if (!block) throw EQVXException(10112, kNilPointerMessage);
    // The length of the data is not stored anywhere; it is the block's size less the head. A block
    // made for 500 data bytes must therefore report exactly 500 more than the head.
    const int64_t dataSize = MemoryManager().GetMemSize(block) - kBLOBBlockHeadSize;
    if (dataSize < 0) throw EQVXException(10112, kNilPointerMessage);
    const TQVXBLOBBlockHead head = ReadBLOBBlockHead(block);
    TQVXMemoryStream storage;
    // The stored bytes go over in a single write, which limits this path to a 32-bit size;
    // OpenBLOB copies in pieces instead.
    WriteToStream(block + kBLOBBlockHeadSize, CheckedNarrow<int32_t>(dataSize), storage, 10117);
    storage.SetPosition(0);
    TQVXBLOBDescriptor descriptor = FieldDescriptor(fieldDef);
    // The stream needs the value's own counts to read existing data, so they are set before it is
    // built.
    descriptor.BlockCount = head.BlockCount;
    descriptor.UncompressedSize = head.UncompressedSize;
    TQVXCompressedBLOBStream value(storage, descriptor, false);
    std::vector<uint8_t> bytes(static_cast<size_t>(CheckedNarrow<int32_t>(value.GetSize())));
    // An empty vector may have a null data pointer, so nothing is read into it.
    if (!bytes.empty())
        ReadFromStream(bytes.data(), static_cast<int32_t>(bytes.size()), value, 10117);
    return bytes;
}

// ---- TQVXBaseFieldManager: BLOB operations ----

const TQVXFieldDef& TQVXBaseFieldManager::BLOBField(int32_t fieldNo) const {
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount()) throw ERangeError();
    const TQVXFieldDef& field = *FieldDefs.GetFieldDef(fieldNo);
    // The slot functions would take another type's bytes for a handle and a marker.
    if (!IsBLOBBaseFieldType(field.BaseFieldType)) throw ERangeError();
    return field;
}

// The returned stream works on a temporary copy of the stored bytes, so what is written to it
// reaches the record buffer only through CloseBLOB.
std::unique_ptr<IQVXLocalBLOBStream> TQVXBaseFieldManager::OpenBLOB(TQVXCursor& cursor,
                                                                    bool /*reserved*/,
                                                                    uint8_t openMode,
                                                                    int32_t fieldNo) {
    const TQVXFieldDef& field = BLOBField(fieldNo);
    if (field.BlobBlockSize == 0)
        throw EQVXException(10420, "Stream block size = 0 is not allowed");
    TQVXBLOBDescriptor descriptor = FieldDescriptor(field);

    auto storage = std::make_unique<TQVXTemporaryStream>();
    const uint8_t* buffer = cursor.CurrentRecordBuffer;
    // A stream opened with bomWrite starts empty even if the field has a value. The buffer is
    // tested before the null bit because IsFieldNull reads from it.
    const bool isNew = openMode == bomWrite || !buffer || IsFieldNull(buffer, fieldNo);
    if (!isNew) {
        const uint8_t* block = ResolveBLOBBlock(buffer, field);
        if (!block) throw EQVXException(10112, kNilPointerMessage);
        const int64_t dataSize = MemoryManager().GetMemSize(block) - kBLOBBlockHeadSize;
        if (dataSize < 0) throw EQVXException(10112, kNilPointerMessage);
        const TQVXBLOBBlockHead head = ReadBLOBBlockHead(block);
        int64_t done = 0;
        while (done < dataSize) {
            const int64_t left = dataSize - done;
            const int32_t piece = left > 0x40000000 ? 0x40000000 : static_cast<int32_t>(left);
            WriteToStream(block + kBLOBBlockHeadSize + done, piece, *storage, 10117);
            done += piece;
        }
        storage->SetPosition(0);
        descriptor.BlockCount = head.BlockCount;
        descriptor.UncompressedSize = head.UncompressedSize;
    }
    // The compressed stream refers to the temporary stream. Moving the two pointers hands over
    // ownership but leaves both objects at their addresses, so the reference stays good.
    auto compressed = std::make_unique<TQVXCompressedBLOBStream>(*storage, descriptor, isNew);
    return LocalBLOBStreamServices().CreateLocalBLOBStream(
        std::move(compressed), std::move(storage), fieldNo, openMode, cursor);
}

void TQVXBaseFieldManager::CloseBLOB(TQVXCursor& cursor, int32_t fieldNo,
                                     IQVXLocalBLOBStream& stream) {
    // Without changes the slot, marker and null bit are left untouched. The stream itself is not
    // destroyed here in either case.
    if (!stream.Modified) return;
    const TQVXFieldDef& field = BLOBField(fieldNo);
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    if (!buffer) throw EQVXException(10112, kNilPointerMessage);

    // Whatever happens next, a block written earlier in this edit goes first.
    if (!IsFieldNull(buffer, fieldNo) && IsBLOBInMemory(buffer, field)) FreeBLOB(buffer, fieldNo);
    // An empty value is stored as null, so the record does not tell the two apart.
    if (stream.GetSize() == 0) {
        WriteBLOBSlotHandle(buffer, field, 0);
        SetFieldNull(buffer, fieldNo, true);
        return;
    }

    // The descriptor is taken from the stream at this point because its counts have to describe
    // what has been written. If attaching fails after an earlier edit block was freed, the
    // restored state is a null field with handle 0.
    AttachStorageAsEditBlock(buffer, fieldNo, field, stream.StorageStream(),
                             stream.CompressedStream().Descriptor());
}

// Frees the field's block whatever its marker says. A null field is skipped, so a second call for
// the same field does nothing.
void TQVXBaseFieldManager::FreeBLOB(uint8_t* recordBuffer, int32_t fieldNo) {
    if (!hasBLOBFields_ || !recordBuffer) return;
    const TQVXFieldDef& field = BLOBField(fieldNo);
    if (IsFieldNull(recordBuffer, fieldNo)) return;
    const uint32_t handle = ReadBLOBSlotHandle(recordBuffer, field);
    // A field that is not null must have a live block. ReleaseBLOBBlock would pass over an unknown
    // handle silently, so it is checked here first.
    if (!BLOBBlockHandles().Resolve(handle)) throw EQVXException(10118, kNilPointerMessage);
    ReleaseBLOBBlock(handle);
    WriteBLOBSlotHandle(recordBuffer, field, 0);
    SetFieldNull(recordBuffer, fieldNo, true);
}

// Takes edit blocks and stored blocks alike. An error on one field ends the walk, and the fields
// after it keep their blocks.
void TQVXBaseFieldManager::FreeRecordBLOBs(uint8_t* recordBuffer) {
    if (!hasBLOBFields_ || !recordBuffer) return;
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i)
        if (IsBLOBBaseFieldType(FieldDefs.GetFieldDef(i)->BaseFieldType)) FreeBLOB(recordBuffer, i);
}

// Frees the blocks written during the edit and leaves those marked as stored, along with their
// handles.
void TQVXBaseFieldManager::FreeEditBLOBs(TQVXCursor& cursor) {
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    if (!hasBLOBFields_ || !buffer) return;
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *FieldDefs.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.BaseFieldType) && !IsFieldNull(buffer, i) &&
            IsBLOBInMemory(buffer, field))
            FreeBLOB(buffer, i);
    }
}

// With true it marks every non-null BLOB field as edited, with false as stored; no block is freed
// or copied. After false, FreeEditBLOBs passes over these fields.
void TQVXBaseFieldManager::ClearBLOBMarkers(bool value, TQVXCursor& cursor) {
    uint8_t* buffer = cursor.CurrentRecordBuffer;
    if (!hasBLOBFields_ || !buffer) return;
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        const TQVXFieldDef& field = *FieldDefs.GetFieldDef(i);
        if (IsBLOBBaseFieldType(field.BaseFieldType) && !IsFieldNull(buffer, i))
            SetBLOBInMemory(value, buffer, field);
    }
}

void TQVXBaseFieldManager::StoreBLOBBytes(uint8_t* recordBuffer, int32_t fieldNo, const void* data,
                                          int64_t size) {
    const TQVXFieldDef& field = BLOBField(fieldNo);
    if (field.BlobBlockSize == 0)
        throw EQVXException(10420, "Stream block size = 0 is not allowed");
    // Here data is not touched, so it may be null when size is 0.
    if (size <= 0) {
        WriteBLOBSlotHandle(recordBuffer, field, 0);
        SetFieldNull(recordBuffer, fieldNo, true);
        return;
    }
    TQVXBLOBDescriptor descriptor = FieldDescriptor(field);
    // Declared before the compressed stream that writes into it, so it is destroyed after it.
    TQVXTemporaryStream storage;
    TQVXCompressedBLOBStream compressed(storage, descriptor, true);
    const auto* bytes = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    while (done < size) {
        const int64_t left = size - done;
        const int32_t piece = left > 0x40000000 ? 0x40000000 : static_cast<int32_t>(left);
        WriteToStream(bytes + done, piece, compressed, 10117);
        done += piece;
    }
    AttachStorageAsEditBlock(recordBuffer, fieldNo, field, storage, compressed.Descriptor());
}

}  // namespace qvx
