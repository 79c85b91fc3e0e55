// The abstract record store of one table. Every engine derives its own; the
// table data reaches records only through these slots, each run by the
// engine inside BeginAccess / EndAccess.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/foundation/record_id.h"
#include "engine/foundation/rw_lock.h"
#include "engine/storage/navigation_info.h"

namespace qvx {

class TStream;

class TQVXBaseRecordManager {
  public:
    TQVXBaseRecordManager();
    virtual ~TQVXBaseRecordManager() = default;
    TQVXBaseRecordManager(const TQVXBaseRecordManager&) = delete;
    TQVXBaseRecordManager& operator=(const TQVXBaseRecordManager&) = delete;

    virtual int64_t GetRecordCount() { return RecordCount; }
    // Removes every record for the session.
    virtual void EmptyRecords(int32_t sessionID) = 0;
    // Stores a record image and returns its new ID.
    virtual bool InsertRecord(const uint8_t* recordBuffer, TQVXRecordID& recordID,
                              int32_t sessionID) = 0;
    virtual bool UpdateRecord(const uint8_t* recordBuffer, const TQVXRecordID& recordID,
                              int32_t sessionID) {
        return false;
    }
    // UpdateRecord, where storedBuffer is the record as it is stored, read
    // whole under the write lock this update holds (nullptr: not known). A
    // store may keep what the new buffer does not change.
    virtual bool UpdateStoredRecord(const uint8_t* recordBuffer, const uint8_t* storedBuffer,
                                    const TQVXRecordID& recordID, int32_t sessionID) {
        return UpdateRecord(recordBuffer, recordID, sessionID);
    }
    virtual bool DeleteRecord(const TQVXRecordID& recordID, int32_t sessionID) { return false; }
    virtual bool RecordExists(const TQVXRecordID& recordID, int32_t sessionID) = 0;
    // Fetch in storage order (the index ID is not used): fills RecordID,
    // RecordBuffer, AtFirst, AtLast and Result.
    virtual void GetRecord(TQVXNavigationInfo& info) = 0;
    // A hint that the record is about to be read: a store that holds its
    // records in memory starts loading it into the processor's cache.
    // Changes nothing and never fails, whatever the ID.
    virtual void PrefetchRecord(const TQVXRecordID& recordID) const {}
    // The stored value of one fixed-size field of each of the records, read
    // where the records lie without loading them: for record i, `size` bytes
    // at bytes + i * size (the record buffer's form) and told[i] = 1, or
    // told[i] = 2 for a null; told[i] = 0 where the store cannot give it so
    // (a field stored in another form, a record it cannot read now, anything
    // unusual): the caller then reads that record.
    virtual void PeekFieldBytes(int32_t sessionID, std::span<const TQVXRecordID> records,
                                int32_t fieldNo, int32_t size, uint8_t* bytes, uint8_t* told) {
        std::fill(told, told + records.size(), uint8_t{0});
    }
    // 1-based position of the record in storage order.
    virtual int64_t GetRecNoOfRecord(const TQVXRecordID& recordID, int32_t sessionID) = 0;
    virtual void LoadFromStream(TStream& stream) {}
    virtual void SaveToStream(TStream& stream) {}
    // Copies a loaded record into the next place (the in-memory engine).
    virtual void AppendRecordData(const uint8_t* data, int64_t& position) {}

    void BeginAccess(bool forWrite);
    void EndAccess();

    TQVXReadWriteThreadSyncByCriticalSections Lock;
    // Size of one record image in bytes.
    int32_t RecordSize = 0;
    int64_t RecordCount = 0;
    // While set, the disk engine turns an unreadable BLOB into a null field
    // and checks page numbers before reading.
    uint8_t RepairMode = 0;
};

}  // namespace qvx
