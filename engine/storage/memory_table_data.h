// One table of the in-memory database "MEMORY": records in a
// TQVXMemoryRecordManager, index B-trees in the table's own memory page
// store, BLOB values in engine-memory blocks owned by the records. Every
// session of the process shares the table object; every data operation runs
// inside AccessLock, and every change that touched index pages is committed
// to the page store before the lock is released (there are no transactions).
//
// Freeing: the owner calls PrepareFree (the database does) before deleting the
// object; it empties the records, indexes and page store and reports what
// fails. The destructor itself never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/memory_page_manager.h"
#include "engine/storage/memory_record_manager.h"
#include "engine/storage/memory_table_stream_header.h"
#include "engine/storage/table_data.h"

namespace qvx {

// What a saved BLOB entry starts with: the three int32 of the value's block
// head, then the size of the value's data.
struct TQVXMemoryStreamBLOBDescriptor {
    static constexpr int32_t kSize = 20;
    int32_t Head[3] = {0, 0, 0};
    int64_t DataSize = 0;
};

class TQVXMemoryTableData : public TQVXTableData {
  public:
    // The growth step of the record store when a cursor gives none.
    static constexpr int32_t kDefaultAllocBy = 1000;

    TQVXMemoryTableData(TQVXDatabaseData* databaseData, int32_t allocBy);
    // Never fails; owners call PrepareFree first.
    ~TQVXMemoryTableData() override;

    // Empties the table (records with their BLOB blocks, indexes, page store)
    // and frees the sequence manager. Safe to call more than once.
    void PrepareFree() override;

    // ---- Slots of the table ----
    TQVXPageManager& GetPageManager() override { return *PageManager; }
    TQVXBaseRecordManager* CreateRecordManager(int32_t sessionID) override;
    void CreateIndexManager(const TQVXIndexDefs& indexDefs) override;
    void CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                     const TQVXIndexDefs& indexDefs,
                     const TQVXConstraintDefs& constraintDefs) override;
    void DeleteTable(TQVXBaseSession* session, bool dropForeignKeys, bool force) override;
    void EmptyTable(TQVXCursor* cursor) override;
    void RenameTable(TQVXCursor* cursor, std::string_view newName) override;
    void AddForeignKey(TQVXCursor& cursor, const TQVXConstraintDefForeignKey& foreignKey) override;
    void DropConstraint(TQVXCursor* cursor, std::string_view name, bool force,
                        bool partnerDropped) override;
    void LoadFromStream(TQVXCursor& cursor, TStream& stream) override;
    void SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                      uint8_t compressionMode, int32_t headerOption,
                      bool ignoreOpenCursors) override;
    void OpenCursor(TQVXCursor& cursor) override;
    void CloseCursor(TQVXCursor& cursor) override;
    void AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor) override;
    void DeleteIndex(int32_t indexID, TQVXCursor* cursor) override;
    void EmptyIndex(int32_t indexID, int32_t sessionID) override;
    void DeleteAllIndexes(TQVXCursor* cursor) override;
    void EmptyAllIndexes(int32_t sessionID) override;
    int64_t EncodeRecordID(const TQVXRecordID& recordID) override;
    void DecodeRecordID(TQVXRecordID& recordID, int64_t value) override;
    bool SearchRecords(TQVXCursor& cursor, IQVXExpression* expression,
                       TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                       TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap, bool alreadyLocked,
                       bool stopAtFirstMatch) override;
    bool RecordExists(TQVXCursor& cursor) override;
    int32_t CompareRecordIDs(const TQVXRecordID& recordID1, const TQVXRecordID& recordID2) override;
    uint8_t GetRecord(TQVXCursor& cursor, uint8_t mode) override;
    uint8_t ReadCurrentRecord(TQVXCursor& cursor) override;
    void CheckConstraints(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                          const uint8_t* oldBuffer, bool isInsert, const TQVXRecordID& recordID,
                          bool skipForeignKeys) override;
    void SetDefaultValues(TQVXCursor& cursor, uint8_t* recordBuffer, bool withAutoInc) override;
    // The unique and primary indexes refuse an insert's duplicate key inside
    // InsertRecord, under the lock of the record change (which another
    // session's insert cannot overtake) and in the descent that places the
    // key; the constraint check leaves inserts to them.
    bool IsDuplicateKey(int32_t sessionID, int32_t indexID, const uint8_t* newBuffer,
                        const uint8_t* oldBuffer, bool isInsert,
                        const TQVXRecordID& recordID) override;
    bool InsertRecord(TQVXCursor*& cursor) override;
    bool DeleteRecord(TQVXCursor& cursor) override;
    bool UpdateRecord(TQVXCursor& cursor) override;
    void DeleteRecords(TQVXCursor& cursor) override;
    void UpdateRecords(TQVXCursor& cursor, const std::vector<std::string>& fieldNames,
                       std::span<TQVXVariant* const> values, bool skipForeignKeys) override;
    void InternalSetRecNo(TQVXCursor& cursor, int64_t recNo) override;
    int64_t InternalGetRecNo(TQVXCursor& cursor) override;
    int64_t GetTableRecordCount() override;
    int64_t GetLastAutoIncValue(int32_t fieldNo, TQVXBaseSession* session) override;
    void SetLastAutoIncValue(int32_t fieldNo, TQVXCursor& cursor, int64_t value) override;
    void LockTable(int32_t sessionID) override;
    void UnlockTable(int32_t sessionID) override;

    // The base operations, run inside AccessLock.
    int64_t GetRecordCount(TQVXCursor& cursor, bool flag) override;
    void SetRecNo(TQVXCursor& cursor, int64_t recNo) override;
    int64_t GetRecNo(TQVXCursor& cursor) override;

    // Frees the BLOB blocks of every stored record, empties the record store
    // and commits the page store for the engine's own session.
    void ClearAllRecords();

    TQVXMemoryRecordManager* MemoryRecords() const {
        return static_cast<TQVXMemoryRecordManager*>(RecordManager.get());
    }

    // ---- Stream form ----
    // Writes the header block (43 bytes, the name, the object-ID sequence's value).
    void WriteStreamHeader(TStream& stream, const TQVXMemoryTableStreamHeader& header);
    // Reads and checks the header block; sets the table's name and
    // LoadRecordCount, raises the object-ID sequence; bodyStart is the
    // position after the block.
    void ReadStreamHeader(TStream& stream, TQVXMemoryTableStreamHeader& header, int64_t& bodyStart);
    void SaveRecords(TStream& target);
    void LoadRecords(TStream& source);
    void WriteStreamRecord(uint8_t* recordBuffer, TStream& target);
    // Replaces the BLOB handles of the buffer by the positions their entries
    // will have, listing each value's descriptor and block.
    void PrepareStreamBLOBs(uint8_t* recordBuffer,
                            std::vector<TQVXMemoryStreamBLOBDescriptor>& descriptors,
                            std::vector<const uint8_t*>& blocks, int64_t& nextPosition);
    void ReadStreamRecord(uint8_t* recordBuffer, TStream& source);
    void ReadStreamBLOB(uint8_t* recordBuffer, int32_t fieldNo, TStream& source);

    // ---- State ----
    int32_t LoadRecordCount = 0;
    int32_t AllocBy = kDefaultAllocBy;
    std::unique_ptr<TQVXMemoryPageManager> PageManager;

  private:
    // The MEMORY database's foreign-key lock, taken when the table takes part
    // in a foreign key (either side) or always is set; empty otherwise.
    std::unique_lock<std::recursive_mutex> LockForeignKeys(bool always = false);
    int32_t SessionIDOf(const TQVXCursor* cursor) const;
    // The BLOB fields whose blocks were written for the record being edited.
    std::vector<int32_t> EditBLOBFields(const uint8_t* recordBuffer) const;
    // Commits the page store for the cursor's session.
    void CommitCursorPages(const TQVXCursor* cursor);
    bool FreedPrepared = false;
};

}  // namespace qvx
