// Saving an in-memory table to a stream and loading it back.
//
// The image is the header block (memory_table_stream_header.h) and one body:
// the sequences, the field, constraint and index definitions, the index
// pages, and, when there are records, the record store form and every record
// in slot order. A BLOB value follows its record as a 20-byte descriptor and
// its bytes; the record's field holds the entry's position in the body stream
// (absolute without compression, from the plain body's start with it). The
// body may be compressed as one buffer.
//
// A load is read and checked whole, index pages included
// (btree_image_check.h), before the table takes anything from it:
// any failure leaves the table object as it was, and the object's owner
// decides what becomes of it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/memory_stream.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/btree_image_check.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/database_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory_table_data.h"
#include "platform/os/checked_arith.h"
#include "platform/os/little_endian.h"

namespace qvx {

namespace {

// A record buffer from the engine's memory manager, freed when it leaves scope.
class TStreamRecordBuffer {
  public:
    explicit TStreamRecordBuffer(int32_t size) : Data(MemoryManager().AllocMemAs<uint8_t>(size)) {}
    ~TStreamRecordBuffer() {
        try {
            MemoryManager().FreeAndNillMem(Data);
        } catch (...) {
        }
    }
    TStreamRecordBuffer(const TStreamRecordBuffer&) = delete;
    TStreamRecordBuffer& operator=(const TStreamRecordBuffer&) = delete;

    uint8_t* Data;
};

void EncodeDescriptor(const TQVXMemoryStreamBLOBDescriptor& descriptor, uint8_t* bytes) {
    for (int i = 0; i < 3; ++i) le::PutI32(bytes + 4 * i, descriptor.Head[i]);
    le::PutI64(bytes + 12, descriptor.DataSize);
}

TQVXMemoryStreamBLOBDescriptor DecodeDescriptor(const uint8_t* bytes) {
    TQVXMemoryStreamBLOBDescriptor descriptor;
    for (int i = 0; i < 3; ++i) descriptor.Head[i] = le::GetI32(bytes + 4 * i);
    descriptor.DataSize = le::GetI64(bytes + 12);
    return descriptor;
}

// A null field's bytes carry no value: they go out as zeros.
void ClearNullFieldBytes(uint8_t* record, const TQVXFieldDefs& fields) {
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQVXFieldDef& field = *fields.GetFieldDef(i);
        if (IsFieldNull(record, i) && field.MemoryDataSize > 0)
            std::memset(record + field.MemoryOffset, 0, static_cast<size_t>(field.MemoryDataSize));
    }
}

bool IsStreamedBLOB(const TQVXFieldDef& field) {
    return IsBLOBBaseFieldType(field.BaseFieldType);
}

// Whether the engine's memory limit leaves room for size more bytes.
bool EngineMemoryCanTake(int64_t size) {
    const int64_t limit = MemoryManager().MemoryLimit();
    return limit == 0 || size <= limit - MemoryManager().MemoryUsed();
}

// The compressed body after the header block, decompressed into a memory
// stream at position 0. A body the stream does not hold, a plain size the
// body cannot hold or the engine's memory cannot take (both refused before
// anything is allocated), or a body the codec cannot turn back into exactly
// the announced plain size, is a read error. The decoder's output grows with
// what the body really gives, so a lying plain size costs nothing.
std::unique_ptr<TQVXMemoryStream> ReadPlainBody(TStream& stream,
                                                const TQVXMemoryTableStreamHeader& header) {
    const int32_t compressedSize = header.CompressedBodySize;
    const int64_t plainSize = header.PlainBodySize;
    const auto algorithm = static_cast<TCompressionAlgorithm>(header.CompressionAlgorithm);
    const int64_t available = std::max<int64_t>(stream.Size() - stream.Position(), 0);
    if (compressedSize <= 0 || compressedSize > available || plainSize <= 0 ||
        plainSize > INT32_MAX || plainSize > MaxPlainSizeOf(algorithm, compressedSize) ||
        !EngineMemoryCanTake(plainSize))
        throw EReadError();
    std::vector<uint8_t> compressed(static_cast<size_t>(compressedSize));
    stream.ReadBuffer(compressed.data(), compressedSize);
    int32_t outSize = static_cast<int32_t>(plainSize);
    void* out = nullptr;
    if (!DecompressBuffer(algorithm, compressed.data(), compressedSize, outSize, out,
                          static_cast<int32_t>(plainSize)))
        throw EReadError();
    try {
        if (outSize != plainSize) throw EReadError();
        // The stream adopts the decoder's block: the body is not copied.
        auto plain = std::make_unique<TQVXMemoryStream>(out, outSize);
        out = nullptr;
        plain->SetPosition(0);
        return plain;
    } catch (...) {
        FreeCodecBuffer(out);
        throw;
    }
}

// Object IDs given out after a load must not repeat those of the loaded
// definitions: the database's sequence is raised to the saved value, never lowered.
void RaiseObjectIDSequence(TQVXDatabaseData* database, int64_t savedValue) {
    if (!database || !database->ObjectIDSequence) return;
    database->BeginAccess(true);
    if (database->ObjectIDSequence->LastValue < savedValue)
        database->ObjectIDSequence->LastValue = savedValue;
    database->EndAccess();
}

}  // namespace

// ---------------------------------------------------------------- header block

void TQVXMemoryTableData::WriteStreamHeader(TStream& stream,
                                            const TQVXMemoryTableStreamHeader& header) {
    const int64_t objectIDs = DatabaseData() && DatabaseData()->ObjectIDSequence
                                  ? DatabaseData()->ObjectIDSequence->LastValue
                                  : 0;
    WriteMemoryTableStreamHeader(stream, header, TableName(), objectIDs);
}

void TQVXMemoryTableData::ReadStreamHeader(TStream& stream, TQVXMemoryTableStreamHeader& header,
                                           int64_t& bodyStart) {
    const TQVXMemoryTableStreamPrefix prefix = ReadMemoryTableStreamPrefix(stream);
    SetTableName(prefix.TableName);
    RaiseObjectIDSequence(DatabaseData(), prefix.ObjectIDLastValue);
    LoadRecordCount = static_cast<int32_t>(prefix.Header.RecordCount);
    header = prefix.Header;
    bodyStart = prefix.BodyPosition;
}

// ---------------------------------------------------------------- save

void TQVXMemoryTableData::SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                                       uint8_t compressionMode, int32_t headerOption,
                                       bool ignoreOpenCursors) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::SaveToStream(stream, compressionAlgorithm, compressionMode, headerOption,
                                ignoreOpenCursors);
    if (!FieldManager || !IndexManager || !SequenceManager)
        throw EQVXException::CreateFmt(10154, "Table not found, table name = %s", TableName());

    const int64_t headerPos = stream.Position();
    TQVXMemoryTableStreamHeader header;
    header.CompressionAlgorithm = compressionAlgorithm;
    header.CompressionMode = compressionMode == 0 ? 1 : compressionMode;
    header.CompressedBodySize = headerOption;
    header.RecordCount = RecordManager ? RecordManager->GetRecordCount() : 0;

    // Back to the header block for its final sizes, then to where the writing stopped.
    auto rewriteHeader = [&] {
        const int64_t endPos = stream.Position();
        SetStreamPosition(stream, 10155, headerPos);
        WriteStreamHeader(stream, header);
        SetStreamPosition(stream, 10155, endPos);
    };

    std::unique_ptr<TQVXMemoryStream> plain;
    try {
        if (compressionAlgorithm != caNone) plain = std::make_unique<TQVXMemoryStream>();
        TStream& target = plain ? static_cast<TStream&>(*plain) : stream;
        WriteStreamHeader(stream, header);
        SaveSequences(target);
        FieldManager->SaveToStream(target);
        if (ConstraintManager) {
            ConstraintManager->SaveToStream(target);
        } else {
            TQVXBaseConstraintManager(*this).SaveToStream(target);
        }
        IndexManager->SaveToStream(target);
        SaveRecords(target);
        if (plain) {
            const int64_t plainSize = plain->Size();
            void* out = nullptr;
            int32_t outSize = 0;
            if (!CompressBuffer(compressionAlgorithm, header.CompressionMode, plain->Memory(),
                                CheckedNarrow<int32_t>(plainSize), out, outSize))
                throw EWriteError();
            struct TCodecBufferGuard {
                void* p;
                ~TCodecBufferGuard() { FreeCodecBuffer(p); }
            } guard{out};
            plain.reset();
            header.CompressedBodySize = outSize;
            header.PlainBodySize = plainSize;
            stream.WriteBuffer(out, outSize);
        }
    } catch (...) {
        plain.reset();
        try {
            rewriteHeader();
        } catch (...) {
            // The first failure is the one the caller hears of.
        }
        throw;
    }
    rewriteHeader();
}

void TQVXMemoryTableData::SaveRecords(TStream& target) {
    TQVXMemoryRecordManager* records = MemoryRecords();
    if (!records || records->GetRecordCount() == 0) return;
    records->SaveToStream(target);
    TStreamRecordBuffer buffer(records->RecordSize);
    TQVXNavigationInfo info;
    info.SessionID = kNoSessionID;
    info.GetMode = kGetNext;
    info.AtFirst = 1;
    info.RecordBuffer = buffer.Data;
    int64_t written = 0;
    records->GetRecord(info);
    while (info.Result == kNavigationOK) {
        info.AtFirst = 0;
        WriteStreamRecord(buffer.Data, target);
        ++written;
        records->GetRecord(info);
    }
    // The header announced RecordCount entries; a store that delivers another
    // number would make an image no load accepts.
    if (written != records->GetRecordCount())
        throw EQVXException::CreateFmt(10200, "Invalid record count = %d. Limit is %d", written,
                                       records->GetRecordCount());
}

void TQVXMemoryTableData::WriteStreamRecord(uint8_t* recordBuffer, TStream& target) {
    const int32_t recordSize = RecordManager->RecordSize;
    ClearNullFieldBytes(recordBuffer, *GetFieldDefs());
    if (!HasBLOBFields) {
        WriteToStream(recordBuffer, recordSize, target, 10200);
        return;
    }
    int64_t nextPosition = CheckedAdd<int64_t>(target.Position(), recordSize);
    std::vector<TQVXMemoryStreamBLOBDescriptor> descriptors;
    std::vector<const uint8_t*> blocks;
    PrepareStreamBLOBs(recordBuffer, descriptors, blocks, nextPosition);
    WriteToStream(recordBuffer, recordSize, target, 10197);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        uint8_t bytes[TQVXMemoryStreamBLOBDescriptor::kSize];
        EncodeDescriptor(descriptors[i], bytes);
        WriteToStream(bytes, TQVXMemoryStreamBLOBDescriptor::kSize, target, 10198);
        WriteLargeToStream(blocks[i] + kBLOBBlockHeadSize, descriptors[i].DataSize, target, 10199);
    }
}

void TQVXMemoryTableData::PrepareStreamBLOBs(
    uint8_t* recordBuffer, std::vector<TQVXMemoryStreamBLOBDescriptor>& descriptors,
    std::vector<const uint8_t*>& blocks, int64_t& nextPosition) {
    const TQVXFieldDefs& fields = *GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQVXFieldDef& field = *fields.GetFieldDef(i);
        if (!IsStreamedBLOB(field) || IsFieldNull(recordBuffer, i)) continue;
        const uint8_t* block = ResolveBLOBBlock(recordBuffer, field);
        if (!block) throw EQVXException(10196, kNilPointerMessage);
        TQVXMemoryStreamBLOBDescriptor descriptor;
        for (int h = 0; h < 3; ++h) descriptor.Head[h] = le::GetI32(block + 4 * h);
        descriptor.DataSize = MemoryManager().GetMemSize(block) - kBLOBBlockHeadSize;
        if (descriptor.DataSize < 0) throw EQVXException(10196, kNilPointerMessage);
        le::PutI64(recordBuffer + field.MemoryOffset, nextPosition);
        nextPosition = CheckedAdd<int64_t>(
            nextPosition,
            CheckedAdd<int64_t>(TQVXMemoryStreamBLOBDescriptor::kSize, descriptor.DataSize));
        descriptors.push_back(descriptor);
        blocks.push_back(block);
    }
}

// ---------------------------------------------------------------- load

void TQVXMemoryTableData::LoadFromStream(TQVXCursor& cursor, TStream& stream) {
    TQVXLockGuard access(AccessLock, true);
    TQVXTableData::LoadFromStream(cursor, stream);

    const TQVXMemoryTableStreamPrefix prefix = ReadMemoryTableStreamPrefix(stream);
    std::unique_ptr<TQVXMemoryStream> plain;
    if (prefix.Header.CompressionAlgorithm != caNone) plain = ReadPlainBody(stream, prefix.Header);
    TStream& source = plain ? static_cast<TStream&>(*plain) : stream;

    // What the table holds is set aside while the image is loaded into fresh
    // managers, and put back when anything fails.
    const std::string oldName = TableName();
    const int32_t oldLoadRecordCount = LoadRecordCount;
    const bool oldHasBLOBFields = HasBLOBFields;
    auto oldSequences = std::move(SequenceManager);
    auto oldFields = std::move(FieldManager);
    auto oldConstraints = std::move(ConstraintManager);
    auto oldIndexes = std::move(IndexManager);
    auto oldRecords = std::move(RecordManager);
    auto oldPages = std::exchange(PageManager, std::make_unique<TQVXMemoryPageManager>());
    try {
        SetTableName(prefix.TableName);
        LoadRecordCount = static_cast<int32_t>(prefix.Header.RecordCount);
        CreateSequenceManager();
        FieldManager = std::make_unique<TQVXBaseFieldManager>(this, SequenceManager.get());
        ConstraintManager = std::make_unique<TQVXBaseConstraintManager>(*this);
        IndexManager = std::make_unique<TQVXBaseIndexManager>(this);
        LoadSequences(source);
        FieldManager->LoadFromStream(source);
        ConstraintManager->LoadFromStream(source);
        IndexManager->LoadFromStream(source);
        HasBLOBFields = FieldManager->HasBLOBFields();
        CreateRecordManager(kNoSessionID);
        LoadRecords(source);
        // The index pages are taken as they were stored: nothing may reach
        // the index code that the B-tree could not have written.
        try {
            CheckLoadedIndexPages(IndexManager->IndexDefs, *GetFieldDefs(), *PageManager,
                                  MemoryRecords());
        } catch (...) {
            try {
                ClearAllRecords();  // the loaded records own their BLOB blocks
            } catch (...) {
                // The first failure is the one the caller hears of.
            }
            throw;
        }
    } catch (...) {
        // LoadRecords has freed the BLOB blocks it made. The index objects
        // point into the page store, so they go first.
        IndexManager.reset();
        RecordManager.reset();
        ConstraintManager.reset();
        FieldManager.reset();
        SequenceManager.reset();
        PageManager = std::move(oldPages);
        SequenceManager = std::move(oldSequences);
        FieldManager = std::move(oldFields);
        ConstraintManager = std::move(oldConstraints);
        IndexManager = std::move(oldIndexes);
        RecordManager = std::move(oldRecords);
        HasBLOBFields = oldHasBLOBFields;
        LoadRecordCount = oldLoadRecordCount;
        SetTableName(oldName);
        throw;
    }
    RaiseObjectIDSequence(DatabaseData(), prefix.ObjectIDLastValue);

    // Whatever the table held before is released the way the table releases
    // its own content: it is swapped back in for the moment that takes.
    if (oldRecords || oldIndexes) {
        std::swap(oldPages, PageManager);
        std::swap(oldIndexes, IndexManager);
        std::swap(oldRecords, RecordManager);
        std::swap(oldFields, FieldManager);
        std::swap(oldSequences, SequenceManager);
        const bool loadedHasBLOBFields = std::exchange(HasBLOBFields, oldHasBLOBFields);
        try {
            ClearAllRecords();
            if (IndexManager) IndexManager->DeleteAllIndexes(kNoSessionID);
        } catch (...) {
            // The old content is dropped all the same.
        }
        IndexManager.reset();
        std::swap(oldPages, PageManager);
        std::swap(oldIndexes, IndexManager);
        std::swap(oldRecords, RecordManager);
        std::swap(oldFields, FieldManager);
        std::swap(oldSequences, SequenceManager);
        HasBLOBFields = loadedHasBLOBFields;
    }
}

void TQVXMemoryTableData::LoadRecords(TStream& source) {
    if (LoadRecordCount <= 0) return;
    TQVXMemoryRecordManager* records = MemoryRecords();
    if (!records) throw EQVXException(10201, kNilPointerMessage);
    records->LoadFromStream(source);
    TStreamRecordBuffer buffer(records->RecordSize);
    int64_t slot = -1;
    std::vector<int32_t> placed;
    try {
        for (int32_t n = 0; n < LoadRecordCount; ++n) {
            ReadStreamRecord(buffer.Data, source);
            try {
                records->AppendRecordData(buffer.Data, slot);
            } catch (...) {
                FieldManager->FreeRecordBLOBs(buffer.Data);
                throw;
            }
            if (HasBLOBFields) placed.push_back(static_cast<int32_t>(slot));
        }
    } catch (...) {
        // The placed records own the blocks made for them.
        for (int32_t s : placed) {
            try {
                FieldManager->FreeRecordBLOBs(records->SlotData(s));
            } catch (...) {
            }
        }
        records->EmptyRecords(kNoSessionID);
        throw;
    }
}

void TQVXMemoryTableData::ReadStreamRecord(uint8_t* recordBuffer, TStream& source) {
    const int32_t recordSize = RecordManager->RecordSize;
    ReadFromStream(recordBuffer, recordSize, source, 10201);
    if (!HasBLOBFields) return;
    const TQVXFieldDefs& fields = *GetFieldDefs();
    std::vector<int32_t> read;
    try {
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
            const TQVXFieldDef& field = *fields.GetFieldDef(i);
            if (!IsStreamedBLOB(field)) continue;
            if (field.MemoryDataSize < kBLOBSlotSize ||
                field.MemoryOffset > recordSize - kBLOBSlotSize)
                throw EQVXException::CreateFmt(10201, "Invalid %s in memory table stream = %d",
                                               "BLOB field size", field.MemoryDataSize);
            if (IsFieldNull(recordBuffer, i)) {
                // A null value refers to no block, whatever its bytes said.
                std::memset(recordBuffer + field.MemoryOffset, 0, kBLOBSlotSize);
                continue;
            }
            ReadStreamBLOB(recordBuffer, i, source);
            read.push_back(i);
        }
    } catch (...) {
        for (int32_t i : read) FieldManager->FreeBLOB(recordBuffer, i);
        // The remaining values hold stream positions, not blocks.
        for (int32_t i = 0; i < fields.GetCount(); ++i)
            if (IsStreamedBLOB(*fields.GetFieldDef(i))) SetFieldNull(recordBuffer, i, true);
        throw;
    }
}

void TQVXMemoryTableData::ReadStreamBLOB(uint8_t* recordBuffer, int32_t fieldNo, TStream& source) {
    const TQVXFieldDef& field = *GetFieldDefs()->GetFieldDef(fieldNo);
    const int64_t position = le::GetI64(recordBuffer + field.MemoryOffset);
    // Each entry lies right where the previous part of the image ended; any
    // other position is a damaged image, never a place to read from.
    if (position != source.Position())
        throw EQVXException::CreateFmt(10202,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       position, source.Position(), source.Size());
    uint8_t bytes[TQVXMemoryStreamBLOBDescriptor::kSize];
    ReadFromStream(bytes, TQVXMemoryStreamBLOBDescriptor::kSize, source, 10203);
    const TQVXMemoryStreamBLOBDescriptor descriptor = DecodeDescriptor(bytes);
    const TQVXBLOBBlockHead head = ReadBLOBBlockHead(bytes);
    if (descriptor.DataSize < 0 || head.BlockCount < 0 || head.UncompressedSize < 0)
        throw EQVXException::CreateFmt(10203, "Invalid %s in memory table stream = %d",
                                       "BLOB descriptor", descriptor.DataSize);
    CheckStreamHolds(source, descriptor.DataSize, 10204);
    uint8_t* block = AttachNewBLOBBlock(recordBuffer, field, descriptor.DataSize);
    SetBLOBInMemory(false, recordBuffer, field);
    try {
        std::memcpy(block, bytes, kBLOBBlockHeadSize);
        ReadLargeFromStream(block + kBLOBBlockHeadSize, descriptor.DataSize, source, 10204);
    } catch (...) {
        FieldManager->FreeBLOB(recordBuffer, fieldNo);
        throw;
    }
}

}  // namespace qvx
