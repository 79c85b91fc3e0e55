// A table of the "TEMP" database: append-only records in memory that spill to
// an encrypted temporary file (TQVXTemporaryRecordManager), B-tree indexes in
// the table's own temporary page store, and BLOB values appended to one
// temporary stream. Records can be inserted, read, navigated and emptied, but
// not updated or deleted one by one, and the table takes no locks: it belongs
// to the session that created it. It frees itself when its last cursor
// closes (unless that cursor is loading a table from a stream) or when it is
// deleted, so nobody may use the table object after either call; it must be
// one its database owns (made by CreateTableData).
//
// BLOB values in BLOBStream: a 20-byte header (int32 block count, int64 plain
// size, int64 count of stored bytes) followed by the value's compressed-block
// storage. The record holds the int64 offset of the header in the field's 8
// bytes; an empty value is null. Values are never rewritten or reclaimed.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/temp_stream.h"
#include "engine/storage/table_data.h"
#include "engine/storage/temp_page_manager.h"
#include "engine/storage/temp_table_record_manager.h"

namespace qvx {

// Bytes in front of every BLOB value in a temporary table's BLOB stream.
constexpr int32_t kTemporaryBLOBHeaderSize = 20;

class TQVXTemporaryTableData : public TQVXTableData {
  public:
    static constexpr int32_t kDefaultRecordBufferCapacity = 10;
    static constexpr int32_t kDefaultRecordGrowBy = 1000;

    // Temporary, not in memory; an empty page store of its own.
    explicit TQVXTemporaryTableData(TQVXDatabaseData* databaseData,
                                    int32_t recordBufferCapacity = kDefaultRecordBufferCapacity,
                                    int32_t recordGrowBy = kDefaultRecordGrowBy);
    // Releases whatever is left without failing; PrepareFree reports problems.
    ~TQVXTemporaryTableData() override;

    // Drops the indexes, empties the records and the BLOB values, and closes
    // the page store, which reports index pages still allocated (20036) or
    // uncommitted (20097).
    void PrepareFree() override;

    TQVXPageManager& GetPageManager() override { return *PageManager; }
    TQVXBaseRecordManager* CreateRecordManager(int32_t sessionID) override;
    void BeginAccess(bool) override {}
    void EndAccess() override {}
    // 10132 without fields, 11426 for a foreign key; else the managers, the
    // record store, the cursor's record layout and an empty BLOB stream when
    // the table has BLOB fields.
    void CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                     const TQVXIndexDefs& indexDefs,
                     const TQVXConstraintDefs& constraintDefs) override;
    // The base checks, then the indexes are dropped and, unless forced while
    // cursors are still open, the table frees itself.
    void DeleteTable(TQVXBaseSession* session, bool dropForeignKeys, bool force) override;
    // Refused (10072) while a cursor other than the calling one is open,
    // before anything changes; then indexes, records and BLOB values go.
    void EmptyTable(TQVXCursor* cursor) override;
    // The table stream form: field definitions, index definitions with the
    // page store, the record store, then the BLOB stream behind its int64
    // size. Loading (10152 while cursors are open) draws a new table name;
    // a damaged stream is refused and leaves the table without content under
    // its old name. Saving never refuses open cursors and ends at the
    // stream's end.
    void LoadFromStream(TQVXCursor& cursor, TStream& stream) override;
    void SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                      uint8_t compressionMode, int32_t headerOption,
                      bool ignoreOpenCursors) override;
    void OpenCursor(TQVXCursor& cursor) override;
    // Deletes the table when the last cursor leaves, unless it is loading.
    void CloseCursor(TQVXCursor& cursor) override;
    void AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor) override;
    int64_t EncodeRecordID(const TQVXRecordID& recordID) override;
    void DecodeRecordID(TQVXRecordID& recordID, int64_t value) override;
    int32_t CompareRecordIDs(const TQVXRecordID& recordID1, const TQVXRecordID& recordID2) override;
    std::unique_ptr<IQVXLocalBLOBStream> OpenBLOB(TQVXCursor& cursor, bool reserved,
                                                  uint8_t openMode, int32_t fieldNo) override;
    void CloseBLOB(TQVXCursor& cursor, int32_t fieldNo, IQVXLocalBLOBStream& blobStream) override;
    void FreeBLOB(uint8_t*& recordBuffer, int32_t fieldNo) override {}
    // An insert's duplicate key is refused by InsertRecord, before the record
    // is stored (a stored record cannot be taken back); the constraint check
    // leaves inserts to it, so that one descent serves check and insert.
    bool IsDuplicateKey(int32_t sessionID, int32_t indexID, const uint8_t* newBuffer,
                        const uint8_t* oldBuffer, bool isInsert,
                        const TQVXRecordID& recordID) override;
    bool InsertRecord(TQVXCursor*& cursor) override;
    bool DeleteRecord(TQVXCursor& cursor) override { return false; }
    bool UpdateRecord(TQVXCursor& cursor) override { return false; }
    void DeleteRecords(TQVXCursor& cursor) override;
    // Refused like DeleteRecords: temporary records are never changed in place.
    void UpdateRecords(TQVXCursor& cursor, const std::vector<std::string>& fieldNames,
                       std::span<TQVXVariant* const> values, bool skipForeignKeys) override;
    void InternalSetRecNo(TQVXCursor& cursor, int64_t recNo) override;
    int64_t InternalGetRecNo(TQVXCursor& cursor) override;
    int64_t GetTableRecordCount() override;

    TQVXTemporaryRecordManager* TemporaryRecords() const {
        return static_cast<TQVXTemporaryRecordManager*>(RecordManager.get());
    }

    // Exists only while the table has BLOB fields.
    std::unique_ptr<TQVXTemporaryStream> BLOBStream;
    int32_t RecordBufferCapacity;
    int32_t RecordGrowBy;
    std::unique_ptr<TQVXTemporaryPageManager> PageManager;
    // Records a new record store keeps in memory; by default a tenth of the
    // available memory (tests set a small limit to make records spill).
    int32_t MaxInMemoryRecords = TQVXTemporaryRecordManager::kFromAvailableMemory;

  private:
    void CheckRecordStore(int32_t errorCode) const;
    // Drops every index for the session and commits its pages.
    void DropAllIndexes(int32_t sessionID);
    void LoadTable(TStream& stream);
    // Back to a table without managers, records, BLOBs or index pages.
    void ResetContent();
    // Copies a stored BLOB value (the bytes behind the header at offset)
    // into storage; answers the header's block count and plain size.
    void ReadStoredBLOB(int64_t offset, TStream& storage, int32_t& blockCount,
                        int64_t& uncompressedSize);
    void AppendBLOB(IQVXLocalBLOBStream& blobStream, int64_t& offset);
};

}  // namespace qvx
