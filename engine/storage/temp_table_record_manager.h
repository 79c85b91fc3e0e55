// The record store of a temporary table: append-only, the first records in
// one growing memory block, the rest in a temporary file behind a write
// buffer. Record n (from 0, in insertion order) has the record ID that holds
// n as a 48-bit number; its record number is n + 1.
//
// The spill file is a temporary file stream: unlinked at once and, while the
// protect-temporary-data switch is on, encrypted like every other temporary
// stream of the engine. Sizes and offsets are 64-bit, and the in-memory limit
// is capped to what a 32-bit count and a 64-bit byte size can hold.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/temp_stream.h"
#include "engine/storage/record_manager.h"

namespace qvx {

class TQVXTemporaryRecordManager : public TQVXBaseRecordManager {
  public:
    // Records held in memory at most: a tenth of the available memory.
    static constexpr int32_t kFromAvailableMemory = -1;

    // 10124 for a record size of 0 (or below). A write buffer capacity of 0
    // becomes 1. maxInMemory overrides the limit taken from the available
    // memory (tests use it to make records spill early).
    TQVXTemporaryRecordManager(int32_t recordSize, int32_t growBy, int32_t writeBufferCapacity,
                               int32_t maxInMemory = kFromAvailableMemory);
    ~TQVXTemporaryRecordManager() override;

    // The record limit for a record size and the available memory: a tenth of
    // the memory in records, within 0 .. 2^31 - 1.
    static int32_t InMemoryLimit(int64_t availableMemory, int32_t recordSize);

    void EmptyRecords(int32_t sessionID) override;
    bool InsertRecord(const uint8_t* recordBuffer, TQVXRecordID& recordID,
                      int32_t sessionID) override;
    bool RecordExists(const TQVXRecordID& recordID, int32_t sessionID) override;
    void GetRecord(TQVXNavigationInfo& info) override;
    int64_t GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t sessionID) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    // Copies record n into the buffer.
    void ReadRecord(uint8_t* buffer, int64_t n);

    int32_t WriteBufferCapacity = 1;
    int32_t WriteBufferSize = 0;
    int32_t InMemoryCount = 0;
    uint8_t* InMemoryRecords = nullptr;
    int32_t InMemoryCapacity = 0;
    uint8_t* WriteBuffer = nullptr;
    int32_t WriteBufferCount = 0;
    std::unique_ptr<TQVXTempFileStream> RecordFile;
    int32_t MaxInMemory = 0;
    int32_t GrowBy = 1000;

  private:
    void FlushWriteBuffer();
    int64_t FileOffset(int64_t n) const;
    void FreeInMemoryRecords();
};

}  // namespace qvx
