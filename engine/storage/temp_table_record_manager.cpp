/*
 * Keeps fixed-size records in the order they were inserted, each identified by its position
 * counted from 0. The first MaxInMemory records fill one growing memory block; later ones pass
 * through a write buffer into a temporary file. Reading picks the block or the file by the
 * position alone and flushes the buffer first, since the file must hold every spilled record by
 * then. Navigation works out a position and reads through the same path. Saving writes the counts,
 * the block and the file to a stream, and loading checks them all before it replaces the current
 * content.
 */
#include "engine/storage/temp_table_record_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/stream.h"
#include "platform/os/secret.h"

namespace qvx {

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// Emptying a temporary table belongs to no session.
constexpr int32_t kNoSessionIDForRecords = -2;

void FreeBlock(uint8_t*& block) {
    if (block) MemoryManager().FreeAndNillMem(block);
}

[[noreturn]] void DamagedField(int32_t errorCode) {
    throw EQVXException(errorCode, "Invalid temporary record store in stream");
}

}  // namespace

// A tenth of the memory, counted in whole records: 1,000,000 bytes and records of 100 bytes give
// 1000. A result of 0 sends every record to the file.
int32_t TQVXTemporaryRecordManager::InMemoryLimit(int64_t availableMemory, int32_t recordSize) {
    if (recordSize <= 0 || availableMemory <= 0) return 0;
    const int64_t records = (availableMemory / 10) / recordSize;
    return static_cast<int32_t>(std::min<int64_t>(records, kInt32Max));
}

TQVXTemporaryRecordManager::TQVXTemporaryRecordManager(int32_t recordSize, int32_t growBy,
                                                       int32_t writeBufferCapacity,
                                                       int32_t maxInMemory) {
    if (recordSize <= 0)
        throw EQVXException::CreateFmt(10124, "Invalid record size = %d", recordSize);
    RecordSize = recordSize;
    // At least 1, because a step of 0 would leave an empty block at capacity 0 and InsertRecord
    // would copy into memory that was not allocated.
    GrowBy = std::max(growBy, 1);
    // The write buffer's byte size must fit its 32-bit field.
    WriteBufferCapacity = std::clamp(writeBufferCapacity, 1, kInt32Max / recordSize);
    WriteBufferSize = WriteBufferCapacity * recordSize;
    // A negative limit asks for one worked out from available memory; 0 is a real limit and keeps
    // no record in the block.
    MaxInMemory = maxInMemory >= 0
                      ? maxInMemory
                      : InMemoryLimit(MemoryManager().GetAvailableMemory(), recordSize);
    WriteBuffer = MemoryManager().AllocMemAs<uint8_t>(WriteBufferSize);
}

// EmptyRecords keeps the write buffer for further inserts, so it is freed here separately. An
// exception must not leave a destructor, hence the empty handler.
TQVXTemporaryRecordManager::~TQVXTemporaryRecordManager() {
    try {
        EmptyRecords(kNoSessionIDForRecords);
    } catch (...) {
    }
    FreeBlock(WriteBuffer);
}

// Clears the whole capacity, not just the records in use, so InMemoryCapacity and RecordSize must
// still describe the block when this runs.
void TQVXTemporaryRecordManager::FreeInMemoryRecords() {
    if (InMemoryRecords && ProtectTemporaryData.load())
        SecureZero(InMemoryRecords, static_cast<size_t>(InMemoryCapacity) * RecordSize);
    FreeBlock(InMemoryRecords);
    InMemoryCount = 0;
    InMemoryCapacity = 0;
}

// Keeps the write buffer and the limits, so the store can be filled again at once, starting with
// record ID 0.
void TQVXTemporaryRecordManager::EmptyRecords(int32_t) {
    RecordCount = 0;
    WriteBufferCount = 0;
    FreeInMemoryRecords();
    RecordFile.reset();
}

// Valid for n from MaxInMemory on. With a limit of 100 and records of 50 bytes, record 103 starts
// at byte 150.
int64_t TQVXTemporaryRecordManager::FileOffset(int64_t n) const {
    return (n - MaxInMemory) * static_cast<int64_t>(RecordSize);
}

// The buffered records are the last ones counted in RecordCount. With 104 records, one of them
// buffered, the write goes to the place of record 103. The caller must therefore flush before it
// counts a new record, and RecordFile must exist once anything is buffered.
void TQVXTemporaryRecordManager::FlushWriteBuffer() {
    if (WriteBufferCount == 0) return;
    if (WriteBufferCount > WriteBufferCapacity)
        throw EQVXException::CreateFmt(10126, "Invalid record count = %d. Limit is %d",
                                       WriteBufferCount, WriteBufferCapacity);
    SetStreamPosition(*RecordFile, 10128, FileOffset(RecordCount - WriteBufferCount));
    WriteToStream(WriteBuffer, WriteBufferCount * RecordSize, *RecordFile, 10125);
    // Reset only after the write has succeeded, so a failed flush keeps the records and can be
    // repeated at the same offset.
    WriteBufferCount = 0;
}

// Turns every failure, such as exhausted memory or a failed file write, into false. The caller's
// recordID is then left unchanged.
bool TQVXTemporaryRecordManager::InsertRecord(const uint8_t* recordBuffer, TQVXRecordID& recordID,
                                              int32_t) {
    try {
        // The file is used only when the block is full and may grow no further. With a limit of 0
        // both tests hold from the first record on.
        if (InMemoryCount >= InMemoryCapacity && InMemoryCapacity >= MaxInMemory) {
            if (!RecordFile) RecordFile = std::make_unique<TQVXTempFileStream>();
            FlushWriteBuffer();
            std::memcpy(WriteBuffer + static_cast<int64_t>(WriteBufferCount) * RecordSize,
                        recordBuffer, static_cast<size_t>(RecordSize));
            ++WriteBufferCount;
        } else {
            if (InMemoryCount >= InMemoryCapacity) {
                // Below the step the block starts at a few records and
                // doubles up to the step: a result of a handful of rows
                // (a sub-query's value, a short answer) neither clears nor
                // frees a thousand records' worth of memory. From the step on
                // it grows by the step or by half of what it holds, whichever
                // is larger, so that filling a large table copies each record
                // a bounded number of times rather than once per step.
                constexpr int64_t kFirstRecords = 16;
                const int64_t held = InMemoryCapacity;
                // With a GrowBy of 1000 the capacity runs 16, 32, 64, 128, 256, 512, 1000, 2000,
                // 3000, 4500, unless MaxInMemory cuts it short.
                const int64_t step =
                    held < GrowBy ? std::min<int64_t>(GrowBy - held, std::max(kFirstRecords, held))
                                  : std::max<int64_t>(GrowBy, held / 2);
                const auto capacity = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{InMemoryCapacity} + step, MaxInMemory));
                const int64_t bytes = int64_t{capacity} * RecordSize;
                if (InMemoryRecords)
                    MemoryManager().ReallocMem(InMemoryRecords, false, bytes);
                else
                    InMemoryRecords = MemoryManager().AllocMemAs<uint8_t>(bytes);
                // Set after the allocation, so that a failed one leaves the capacity matching the
                // block still held.
                InMemoryCapacity = capacity;
            }
            std::memcpy(InMemoryRecords + int64_t{InMemoryCount} * RecordSize, recordBuffer,
                        static_cast<size_t>(RecordSize));
            ++InMemoryCount;
        }
        // The ID is the count before this record. Raising the count last means a failed insert
        // uses up no number.
        recordID = RecordIDFromUInt48(static_cast<uint64_t>(RecordCount));
        ++RecordCount;
        return true;
    } catch (...) {
        return false;
    }
}

// Chooses by MaxInMemory, not by how many records the block holds. The flush is needed because the
// record asked for may still be in the write buffer.
void TQVXTemporaryRecordManager::ReadRecord(uint8_t* buffer, int64_t n) {
    if (n >= MaxInMemory) {
        if (!RecordFile || n >= RecordCount) throw EQVXException(10127, "Error retreiving record");
        FlushWriteBuffer();
        SetStreamPosition(*RecordFile, 10129, FileOffset(n));
        ReadFromStream(buffer, RecordSize, *RecordFile, 10130);
        return;
    }
    if (n < 0 || n >= InMemoryCount) throw EQVXException(10127, "Error retreiving record");
    std::memcpy(buffer, InMemoryRecords + n * RecordSize, static_cast<size_t>(RecordSize));
}

bool TQVXTemporaryRecordManager::RecordExists(const TQVXRecordID& recordID, int32_t) {
    const auto n = static_cast<int64_t>(RecordIDAsUInt48(recordID));
    return n >= 0 && n < RecordCount;
}

// Answers a number counted from 1, or -1 for an ID past the end.
int64_t TQVXTemporaryRecordManager::GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t) {
    const auto n = static_cast<int64_t>(RecordIDAsUInt48(recordID));
    return n < RecordCount ? n + 1 : -1;
}

// Each branch either picks a position in selected or leaves it at -1 and sets the result. With 5
// records, next from ID 4 gives EOF, next from ID 1 selects 2, and prior from ID 0 gives BOF. An
// empty store answers EOF whatever the mode.
void TQVXTemporaryRecordManager::GetRecord(TQVXNavigationInfo& info) {
    const auto n = static_cast<int64_t>(RecordIDAsUInt48(info.RecordID));
    int64_t selected = -1;
    if (RecordCount == 0) {
        info.Result = kNavigationEOF;
    } else if (info.AtFirst) {
        // AtFirst stands for the place before the first record, so only a step forward finds one,
        // and that step ends the state. AtLast mirrors this behind the last record.
        if (info.GetMode == kGetNext) {
            selected = 0;
            info.AtFirst = 0;
        } else {
            info.Result = info.GetMode == kGetPrior ? kNavigationBOF : kNavigationNotFound;
        }
    } else if (info.AtLast) {
        if (info.GetMode == kGetPrior) {
            selected = RecordCount - 1;
            info.AtLast = 0;
        } else {
            info.Result = info.GetMode == kGetNext ? kNavigationEOF : kNavigationNotFound;
        }
    } else if (info.GetMode == kGetCurrent) {
        if (n >= RecordCount)
            info.Result = kNavigationNotFound;
        else
            selected = n;
    } else if (info.GetMode == kGetNext) {
        if (n >= RecordCount - 1)
            info.Result = kNavigationEOF;
        else
            selected = n + 1;
    } else {
        if (n <= 0)
            info.Result = kNavigationBOF;
        else
            selected = n - 1;
    }
    // Without a selected record, the caller's buffer and RecordID stay as they were.
    if (selected < 0) return;
    if (info.RecordBuffer) ReadRecord(info.RecordBuffer, selected);
    info.RecordID = RecordIDFromUInt48(static_cast<uint64_t>(selected));
    info.Result = kNavigationOK;
}

// Flushes first because the write buffer's content is not part of the stream form. The fields must
// keep the order in which LoadFromStream reads them.
void TQVXTemporaryRecordManager::SaveToStream(TStream& stream) {
    FlushWriteBuffer();
    WriteFieldToStream<int32_t>(stream, RecordSize, 11215);
    WriteFieldToStream<int64_t>(stream, RecordCount, 11216);
    WriteFieldToStream<int32_t>(stream, WriteBufferCapacity, 11208);
    WriteFieldToStream<int32_t>(stream, WriteBufferSize, 11209);
    WriteFieldToStream<int32_t>(stream, InMemoryCount, 11210);
    WriteFieldToStream<int32_t>(stream, InMemoryCapacity, 11211);
    WriteFieldToStream<int32_t>(stream, MaxInMemory, 11212);
    WriteFieldToStream<int32_t>(stream, GrowBy, 11213);
    if (InMemoryCapacity > 0)
        WriteLargeToStream(InMemoryRecords, int64_t{InMemoryCount} * RecordSize, stream, 11214);
    const int64_t fileSize = RecordCount > MaxInMemory && RecordFile ? RecordFile->Size() : 0;
    WriteFieldToStream<int64_t>(stream, fileSize, 11226);
    if (fileSize > 0) {
        RecordFile->SaveToStream(stream);
        stream.Seek(fileSize, soCurrent);
    }
}

void TQVXTemporaryRecordManager::LoadFromStream(TStream& stream) {
    // Everything is read and checked into locals first: a damaged stream
    // leaves the store as it was.
    const auto recordSize = ReadFieldFromStream<int32_t>(stream, 11217);
    if (recordSize <= 0) DamagedField(11217);
    const auto recordCount = ReadFieldFromStream<int64_t>(stream, 11218);
    // Record IDs have 48 bits, so a larger count would contain records that no ID can name.
    if (recordCount < 0 || recordCount >= (int64_t{1} << 48)) DamagedField(11218);
    const auto writeCapacity = ReadFieldFromStream<int32_t>(stream, 11219);
    // The same bound as in the constructor; it also keeps the product in the next check within 32
    // bits.
    if (writeCapacity < 1 || writeCapacity > kInt32Max / recordSize) DamagedField(11219);
    const auto writeSize = ReadFieldFromStream<int32_t>(stream, 11220);
    if (writeSize != writeCapacity * recordSize) DamagedField(11220);
    const auto inMemoryCount = ReadFieldFromStream<int32_t>(stream, 11221);
    const auto inMemoryCapacity = ReadFieldFromStream<int32_t>(stream, 11222);
    const auto maxInMemory = ReadFieldFromStream<int32_t>(stream, 11223);
    if (maxInMemory < 0) DamagedField(11223);
    if (inMemoryCapacity < 0 || inMemoryCapacity > maxInMemory) DamagedField(11222);
    // The block must be full before anything spills, as ReadRecord relies on it. With a limit of
    // 100, a count of 120 needs 100 records in memory and a count of 40 needs 40.
    if (inMemoryCount != std::min<int64_t>(recordCount, maxInMemory) ||
        inMemoryCount > inMemoryCapacity)
        DamagedField(11221);
    const auto growBy = ReadFieldFromStream<int32_t>(stream, 11224);
    if (growBy < 1) DamagedField(11224);

    uint8_t* records = nullptr;
    uint8_t* writeBuffer = nullptr;
    std::unique_ptr<TQVXTempFileStream> file;
    try {
        if (inMemoryCapacity > 0) {
            const int64_t bytes = int64_t{inMemoryCount} * recordSize;
            CheckStreamHolds(stream, bytes, 11225);
            // Allocates the full capacity but reads only the records in use, which is all that
            // SaveToStream writes.
            records = MemoryManager().AllocMemAs<uint8_t>(int64_t{inMemoryCapacity} * recordSize);
            ReadLargeFromStream(records, bytes, stream, 11225);
        }
        const auto fileSize = ReadFieldFromStream<int64_t>(stream, 11227);
        const int64_t spilled = recordCount > maxInMemory ? recordCount - maxInMemory : 0;
        if (fileSize != spilled * recordSize) DamagedField(11227);
        if (fileSize > 0) {
            CheckStreamHolds(stream, fileSize, 11227);
            file = std::make_unique<TQVXTempFileStream>();
            const int64_t start = stream.Position();
            file->LoadFromStreamRange(stream, start, fileSize);
            // Puts the stream right behind the file bytes, wherever the range copy left it.
            stream.Seek(start + fileSize, soBeginning);
        }
        writeBuffer = MemoryManager().AllocMemAs<uint8_t>(writeSize);
    } catch (...) {
        FreeBlock(records);
        FreeBlock(writeBuffer);
        throw;
    }

    // Must run before the fields are overwritten: clearing the old block depends on the old
    // capacity and record size. It also sets WriteBufferCount to 0, which fits the new, empty
    // write buffer.
    EmptyRecords(kNoSessionIDForRecords);
    FreeBlock(WriteBuffer);
    RecordSize = recordSize;
    RecordCount = recordCount;
    WriteBufferCapacity = writeCapacity;
    WriteBufferSize = writeSize;
    InMemoryCount = inMemoryCount;
    InMemoryCapacity = inMemoryCapacity;
    MaxInMemory = maxInMemory;
    GrowBy = growBy;
    InMemoryRecords = records;
    WriteBuffer = writeBuffer;
    RecordFile = std::move(file);
}

}  // namespace qvx
