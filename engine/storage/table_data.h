// The engine's object for one open table, shared by every cursor and session
// that has the table open. It owns the managers that hold the table's schema
// and data, the list of open cursors and three locks, and declares the storage
// contract: 58 virtual operations in a fixed slot order that every storage
// engine (disk, memory, temporary) implements or inherits. The local cursor
// reaches storage only through these slots.
//
// Locks are always nested CursorSection, then LockSection, then AccessLock;
// never the reverse.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/rw_lock.h"
#include "engine/foundation/scan_condition.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/variant.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/navigation_info.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/record_bitmap.h"
#include "engine/storage/record_manager.h"
#include "engine/storage/sequence_manager.h"
#include "engine/storage/table_data_locks.h"

namespace qvx {

class TQVXDatabaseData;
class TQVXBaseSession;
class TQVXBaseIndexManager;
class TQVXCachedRead;
class TQVXCursor;
class TStream;
struct TQVXCursorPosition;

// A slot an engine must implement was called on an engine that does not.
class EQVXAbstractSlot : public std::logic_error {
  public:
    explicit EQVXAbstractSlot(std::string_view slot);
};

// The SessionID of the cursor's session; kNoSessionID without a cursor or session.
int32_t SessionIDOfCursor(const TQVXCursor* cursor);
inline int32_t SessionIDOfCursor(const TQVXCursor& cursor) {
    return SessionIDOfCursor(&cursor);
}

class TQVXTableData : public TQVXRecordBitmapTable, public IQVXConstraintOwner {
  public:
    // The three locks and the empty cursor list; the database is not owned and
    // the table is not yet in its list (the database's CreateTableData adds it).
    explicit TQVXTableData(TQVXDatabaseData* databaseData);
    // Frees the index, field, constraint and record managers, the cursor list
    // and the locks, leaves the database's open-table list (directly when the
    // database frees it, else through RemoveTableData) and frees the scratch
    // buffer. Engines free the sequence manager in their own destructors.
    // Never fails.
    ~TQVXTableData() override;
    TQVXTableData(const TQVXTableData&) = delete;
    TQVXTableData& operator=(const TQVXTableData&) = delete;

    // The work that may fail when a table is freed (flushing, releasing
    // storage). The database calls it right before it frees the table. Base: nothing.
    virtual void PrepareFree() {}

    // ---- Virtual operations, in slot order ----

    virtual TQVXPageManager& GetPageManager();  // abstract
    virtual int32_t GetTableID() { return -1; }
    // Replaces RecordManager with a new engine record manager. Abstract.
    virtual TQVXBaseRecordManager* CreateRecordManager(int32_t sessionID);
    // New index manager with copies of the definitions, each given a new object ID.
    virtual void CreateIndexManager(const TQVXIndexDefs& indexDefs);
    // The record data size and the offset of the first field, into the cursor.
    virtual void GetRecordLayout(TQVXCursor& cursor);
    virtual void BeginAccess(bool forWrite);
    virtual void EndAccess();
    // Abstract: engines validate, build the managers and create the storage.
    virtual void CreateTable(TQVXCursor* cursor, const TQVXFieldDefs& fieldDefs,
                             const TQVXIndexDefs& indexDefs,
                             const TQVXConstraintDefs& constraintDefs);
    virtual void DeleteTable(TQVXBaseSession* session, bool dropForeignKeys, bool force);
    virtual void EmptyTable(TQVXCursor* cursor);
    virtual void RenameTable(TQVXCursor* cursor, std::string_view newName);
    // This closed table, a copy made to take the place of the closed table
    // replacedName, takes its name, and that table is deleted with its
    // foreign keys (the cursor names this table and its session), in one
    // step that fails whole or not at all; true when done. This base does
    // nothing and answers false: the caller then deletes the replaced table
    // and renames this one.
    virtual bool ReplaceTable(TQVXCursor* cursor, std::string_view replacedName);
    virtual void AddForeignKey(TQVXCursor& cursor, const TQVXConstraintDefForeignKey& foreignKey);
    virtual void DropConstraint(TQVXCursor* cursor, std::string_view name, bool force,
                                bool partnerDropped);
    virtual void RenameReferencedTable(TQVXCursor* cursor, std::string_view oldName,
                                       std::string_view newName);
    // 10152 while cursors are open.
    virtual void LoadFromStream(TQVXCursor& cursor, TStream& stream);
    // 10153 while cursors are open, unless ignoreOpenCursors. The options are
    // the engines'.
    virtual void SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                              uint8_t compressionMode, int32_t headerOption,
                              bool ignoreOpenCursors);
    virtual void OpenCursor(TQVXCursor& cursor);
    virtual void CloseCursor(TQVXCursor& cursor);
    virtual void RenameField(TQVXCursor* cursor, std::string_view oldName,
                             std::string_view newName);
    virtual void AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor);
    virtual void DeleteIndex(int32_t indexID, TQVXCursor* cursor);
    virtual void EmptyIndex(int32_t indexID, int32_t sessionID);
    virtual void DeleteAllIndexes(TQVXCursor* cursor);
    virtual void EmptyAllIndexes(int32_t sessionID);
    virtual void SaveMetadata(int32_t sessionID) {}
    virtual int64_t EncodeRecordID(const TQVXRecordID& recordID);        // abstract
    virtual void DecodeRecordID(TQVXRecordID& recordID, int64_t value);  // abstract
    // Finds the cursor's records that satisfy an expression, a ready scan
    // condition and the cursor's own restrictions, into a bitmap or as one ID.
    virtual bool SearchRecords(TQVXCursor& cursor, IQVXExpression* expression,
                               TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                               TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap,
                               bool alreadyLocked, bool stopAtFirstMatch);
    virtual bool RecordExists(TQVXCursor& cursor);
    // -1, 0 or 1 in storage order. Abstract.
    virtual int32_t CompareRecordIDs(const TQVXRecordID& recordID1, const TQVXRecordID& recordID2);
    // Mode kGetCurrent / kGetNext / kGetPrior; kNavigation* answer.
    virtual uint8_t GetRecord(TQVXCursor& cursor, uint8_t mode);
    // Records read one after another as GetRecord(mode) reads them, record i
    // into buffers[i] (the cursor's current buffer for its read), up to one
    // a buffer. buffers[0] holds the cursor's current record, and each later
    // buffer is given the record before it ahead of its read, as a step from
    // one buffer finds it (an index step looks for the record's key there);
    // each record read has its ID written at RecordIDOffset, as a dataset's
    // record buffer holds it.
    // Stops at the first answer that finds no record, kept in answer, or at
    // a read that fails, kept in failure; answers the records read. Base:
    // one record a call (nothing is spared by reading more at once).
    virtual int32_t GetRecords(TQVXCursor& cursor, uint8_t mode,
                               std::span<uint8_t* const> buffers, uint8_t& answer,
                               std::exception_ptr& failure);
    // Whether GetRecords may read more than one record a call.
    virtual bool ReadsRecordBatches() const { return false; }
    // The stored record CurrentRecordID names, read into CurrentRecordBuffer
    // whatever the cursor's index, filter and range: kNavigationOK, or
    // kNavigationNotFound when the record is not there (an empty table
    // included). The cursor's position is left as it was.
    virtual uint8_t ReadCurrentRecord(TQVXCursor& cursor);
    // fieldNo counts the table's field definitions; the caller owns the stream.
    virtual std::unique_ptr<IQVXLocalBLOBStream> OpenBLOB(TQVXCursor& cursor, bool reserved,
                                                          uint8_t openMode, int32_t fieldNo);
    virtual void CloseBLOB(TQVXCursor& cursor, int32_t fieldNo, IQVXLocalBLOBStream& blobStream);
    virtual void FreeBLOB(uint8_t*& recordBuffer, int32_t fieldNo);
    virtual void CheckConstraints(TQVXCursor& cursor, int32_t sessionID, const uint8_t* newBuffer,
                                  const uint8_t* oldBuffer, bool isInsert,
                                  const TQVXRecordID& recordID, bool skipForeignKeys);
    virtual void SetDefaultValues(TQVXCursor& cursor, uint8_t* recordBuffer, bool withAutoInc);
    virtual bool InsertRecord(TQVXCursor*& cursor);  // abstract
    virtual bool DeleteRecord(TQVXCursor& cursor);   // abstract
    virtual bool UpdateRecord(TQVXCursor& cursor);   // abstract
    virtual void BeginEdit(TQVXCursor& cursor) {}
    virtual void CancelEdit(TQVXCursor& cursor, bool flag);
    virtual void DeleteRecords(TQVXCursor& cursor);
    virtual void UpdateRecords(TQVXCursor& cursor, const std::vector<std::string>& fieldNames,
                               std::span<TQVXVariant* const> values, bool skipForeignKeys);
    // For a bulk fill of an empty table inside the cursor's transaction: the
    // keys of the indexes that refuse no key are kept from each insert and
    // inserted sorted by BuildDeferredIndexKeys, which must come before the
    // transaction's end (TQVXBaseIndexManager::DeferIndexesWithoutRefusals).
    // Answers whether any index is deferred. Base: none.
    virtual bool DeferIndexKeys(TQVXCursor& cursor) { return false; }
    virtual void BuildDeferredIndexKeys(TQVXCursor& cursor) {}
    // A run of record inserts through one cursor, made by one thread with
    // nothing of the table's between them (a bulk fill's batch): the table
    // may take once for the whole run what each insert takes again (its
    // locks, scopes and the transaction's view), where nobody can tell the
    // difference. Answers whether a run began; EndInsertRun must then follow
    // on the same thread. Base: no run.
    virtual bool BeginInsertRun(TQVXCursor& cursor) { return false; }
    virtual void EndInsertRun(TQVXCursor& cursor) {}
    virtual int64_t GetRecordCount(TQVXCursor& cursor, bool flag);
    virtual void SetRecNo(TQVXCursor& cursor, int64_t recNo);
    virtual int64_t GetRecNo(TQVXCursor& cursor);
    virtual void InternalSetRecNo(TQVXCursor& cursor, int64_t recNo);  // abstract
    virtual int64_t InternalGetRecNo(TQVXCursor& cursor);              // abstract
    int64_t GetTableRecordCount() override;                            // abstract
    virtual int64_t GetLastAutoIncValue(int32_t fieldNo, TQVXBaseSession* session) { return 0; }
    virtual void SetLastAutoIncValue(int32_t fieldNo, TQVXCursor& cursor, int64_t value) {}
    virtual void LockTable(int32_t sessionID);
    virtual void UnlockTable(int32_t sessionID);
    virtual void StartTransaction(int32_t sessionID) {}
    virtual void CommitTransaction(int32_t sessionID) {}
    virtual void RollbackTransaction(int32_t sessionID) {}
    // Called after the pages of a committed transaction reached the store,
    // with the change counter that commit wrote.
    virtual void TransactionCommitted(int32_t sessionID, int32_t changeCounter) {}
    virtual void SetActiveTransaction(int32_t sessionID) {}
    // Whether a page read with this change counter may be stale. Base: never.
    virtual bool IsChangedSince(int32_t changeCounter) { return false; }
    // A cursor step that makes several reads of the table (a search, then a
    // fetch) asks first: a table whose every read would take and drop its
    // read lock takes it once here and answers true; UnlockTable ends the
    // step. Base: false (nothing to hold).
    virtual bool BeginReadStep(int32_t sessionID) { return false; }
    // A read of the table that needs no lock while what this process holds
    // in memory is known to be current (see TQVXCachedRead): a table that
    // can offer one holds read's access, decides, and answers true once it
    // has started it. Base: false (never offered).
    virtual bool BeginCachedRead(int32_t sessionID, TQVXCachedRead& read) { return false; }
    // Whether nothing but this process's own writes (which its index objects
    // see) can change the table's pages until the session's current write of
    // it ends: the table is held alone, or the session's transaction holds
    // its write lock. Base: false.
    virtual bool KeepsOtherWritersOut(int32_t sessionID) { return false; }
    // A statement that edits the table's records one after another, running
    // nothing of its own between them, asks with keep = true that the
    // session's record lock be handed from one record to the next rather than
    // given back and taken again for each; keep = false ends that and gives
    // back what is left. Base: record locks cost nothing to take.
    virtual void KeepRecordLockBetweenEdits(TQVXCursor& cursor, bool keep) {}

    // ---- Record-bitmap table ----
    bool IsInMemoryTable() const override { return IsInMemory; }
    bool IsTemporaryTable() const override { return IsTemporary; }

    // ---- Operations of the base ----

    // Stores the name and its hash (GetNameHash: CRC-32 of the upper-cased name).
    void SetTableName(std::string_view name);
    const std::string& TableName() const { return tableName_; }
    uint32_t TableNameHash() const { return tableNameHash_; }
    // Equal hashes and equal names compared case-insensitively.
    bool HasName(std::string_view name, uint32_t nameHash) const;
    TQVXDatabaseData* DatabaseData() const { return databaseData_; }

    // Gives every definition a new object ID from the database.
    void AssignObjectIDs(TQVXMetaObjectDefs& defs);
    // End of the last field in a record buffer; 10131 without fields.
    int32_t GetRecordBufferSize() const;

    // The field and constraint definitions the managers hold (nullptr before
    // the table was created or opened).
    TQVXFieldDefs* GetFieldDefs() const;
    TQVXConstraintDefs* GetConstraintDefs() const;
    bool HasIndexes() const;

    // New managers from definitions; each definition gets a new object ID.
    void CreateFieldManager(const TQVXFieldDefs& fieldDefs);
    void CreateConstraintManager(const TQVXConstraintDefs& constraintDefs);
    void CreateSequenceManager();
    void CreateAutoIncSequences();
    void LoadSequences(TStream& stream);
    void SaveSequences(TStream& stream);

    // ---- What the constraint manager uses of its table ----
    const std::string& ConstraintTableName() const override { return tableName_; }
    const TQVXFieldDefs& ConstraintFieldDefs() const override;
    const TQVXIndexDefs& ConstraintIndexDefs() const override;
    int32_t NewConstraintObjectID() override;
    // False when the table has no records; else the index's unique test of
    // the new key (insert) or of the old against the new key (update).
    bool IsDuplicateKey(int32_t sessionID, int32_t indexID, const uint8_t* newBuffer,
                        const uint8_t* oldBuffer, bool isInsert,
                        const TQVXRecordID& recordID) override;
    bool ForeignKeyViolated(TQVXCursor& cursor,
                            const TQVXConstraintDefForeignKey& foreignKey) override;

    void EnterCursorSection() { CursorSection.BeginWrite(); }
    void LeaveCursorSection() { CursorSection.EndAccess(); }
    void EnterLockSection() { LockSection.BeginWrite(); }
    void LeaveLockSection() { LockSection.EndAccess(); }

    // Definition checks of a new table, in their fixed order.
    void ValidateFieldDefs(const TQVXFieldDefs& fieldDefs) const;
    void ValidateIndexDefs(const TQVXIndexDefs& indexDefs) const;
    void ValidateConstraintDefs(const TQVXConstraintDefs& constraintDefs) const;
    // Name of the first index whose leading columns are the given fields, or "".
    void FindIndexByFields(TQVXCursor* cursor, const std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& directions,
                           const std::vector<std::string>& caseFlags, std::string& indexName);

    // Fetch by navigation info: in index order when it names an index and a
    // move, else in storage order through the record manager.
    void FetchRecordByNav(int32_t sessionID, TQVXNavigationInfo& info);
    void FillRecordBitmap(TQVXCursor& cursor);
    // Whether the record in the cursor's current buffer passes its range,
    // filters and record-filter callback.
    bool MatchesRestrictions(TQVXCursor& cursor);
    void SyncCursorAfterInsert(TQVXCursor& cursor, const TQVXCursorPosition& savedPosition);
    void SyncCursorAfterUpdate(TQVXCursor& cursor);

    // Whether a BLOB field's block was written for the record being edited;
    // setting marks it so (true) or as the stored record's (false).
    bool IsBLOBInMemory(const uint8_t* recordBuffer, const TQVXFieldDef& fieldDef) const;
    void SetBLOBInMemory(bool value, uint8_t* recordBuffer, const TQVXFieldDef& fieldDef);

    // Foreign keys and index searches.
    void CreateForeignKeyActions(TQVXCursor& cursor);
    bool Locate(TQVXCursor& cursor, IQVXExpression& expression);
    // Given foundRecord, the record found is read into it in the same step.
    bool GotoKey(TQVXCursor& cursor, uint8_t conditionKind, uint8_t* foundRecord = nullptr);

    // Work of the field, constraint and foreign-key code that the record and
    // batch operations call.
    void FreeRecordBLOBs(uint8_t*& recordBuffer);
    void ClearBLOBMarkers(bool value, TQVXCursor& cursor);
    void ApplyForeignKeyActions(TQVXCursor& cursor, bool isUpdate);
    void DropPartnerConstraints(TQVXBaseSession& session);
    void RenameReferences(TQVXCursor* cursor, std::string_view oldName, std::string_view newName);
    // The PRIMARY KEY or UNIQUE constraint a new index implies; removing the
    // one bound to a dropped index.
    void AddIndexConstraint(const TQVXIndexDef& indexDef);
    void RemoveIndexConstraint(int32_t indexID);

    // 11392 "Error - operation is not supported".
    [[noreturn]] void UnsupportedOperation();

    // ---- State ----

    TQVXTableLock AccessLock{this, TQVXTableLockRank::AccessLock};
    // Whether this thread is inside a call of its own on the table, beyond
    // the `ownHolds` levels of AccessLock the asking code took itself: an
    // action of the table's own delete or update (a cascade or SET NULL
    // through the table itself) reaching the table while the outer call
    // holds it.
    bool InsideOwnCall(int32_t ownHolds = 0) const {
        return AccessLock.HeldByThisThread() > ownHolds;
    }
    bool FreedByDatabase = false;
    bool RepairRead = false;
    std::unique_ptr<TQVXBaseFieldManager> FieldManager;
    std::unique_ptr<TQVXBaseConstraintManager> ConstraintManager;
    std::unique_ptr<TQVXBaseIndexManager> IndexManager;
    std::unique_ptr<TQVXBaseRecordManager> RecordManager;
    std::unique_ptr<TQVXBaseSequenceManager> SequenceManager;
    std::vector<TQVXCursor*> Cursors;  // not owned
    TQVXTableLock CursorSection{this, TQVXTableLockRank::CursorSection};
    TQVXTableLock LockSection{this, TQVXTableLockRank::LockSection};
    bool HasBLOBFields = false;
    bool IsInMemory = false;
    bool IsTemporary = false;
    uint32_t TransactionChangeCounter = 0;
    uint32_t LockChangeCounter = 0;
    int32_t ReadLockCount = 0;
    int64_t FrozenRecordCount = 0;
    uint8_t* ScratchRecordBuffer = nullptr;  // owned; exists while Cursors is not empty

  protected:
    // GetRecords' reads, each by read(): read counts the records read so far
    // (a read that fails leaves the count of those before it).
    template <class Cursor, class Read>
    static void ReadRecordsInto(Cursor& cursor, std::span<uint8_t* const> buffers,
                                uint8_t& answer, int32_t& read, Read readOne) {
        for (size_t i = 0; i < buffers.size(); ++i) {
            if (i > 0)
                std::memcpy(buffers[i], buffers[i - 1],
                            static_cast<size_t>(cursor.RecordBufferSize));
            cursor.CurrentRecordBuffer = buffers[i];
            answer = readOne();
            if (answer != kNavigationOK) return;
            WriteRecordID(buffers[i] + cursor.RecordIDOffset, cursor.CurrentRecordID);
            ++read;
        }
    }

    // The record slots' common steps, for the engines to call inside their
    // own locks. Insert: store the cursor's current record (its new ID goes
    // into the cursor), enter its keys, commit outside a transaction, bring a
    // valid record bitmap up to date. Delete: run the delete actions, free
    // the record's BLOB blocks, find the neighbour to move to, delete the
    // keys and the record, drop it from a valid bitmap, move, commit. Update:
    // run the update actions, update the keys, rewrite the record, commit,
    // bring a valid bitmap up to date. Each runs inside AccessLock and answers
    // what the record manager answered.
    bool InsertCursorRecord(TQVXCursor& cursor);
    bool DeleteCursorRecord(TQVXCursor& cursor);
    bool UpdateCursorRecord(TQVXCursor& cursor);
    // Commits the session's pages unless the session is in a transaction.
    void CommitOutsideTransaction(TQVXCursor& cursor);
    // The record a delete moves the cursor to: the next one, else the prior
    // one, fetched into a scratch buffer; the cursor's buffer and position are
    // given back. Answers the fetch's result, the record's ID in neighbour.
    uint8_t FindDeleteNeighbour(TQVXCursor& cursor, TQVXRecordID& neighbour);
    // For engines whose tables free themselves when deleted: the fallible
    // clean-up (PrepareFree) runs first, the object is freed whatever it
    // answers, and its failure is raised afterwards. Nothing of the table may
    // be used once this returns.
    void FreeSelf();

    void PositionInOrderedBitmap(TQVXCursor& cursor);
    // Clears the cursor's flags and walks what it sees, calling visit for each
    // record read into its current buffer (the error code for an unreadable one).
    // recordsMayVanish: a visit's delete actions may remove records the walk
    // has still ahead (they are passed over; else a missing record is a fault).
    // fieldsRead as TQVXNavigationInfo::FieldsRead (nullptr: every field).
    template <class Visit>
    void WalkCursorRecords(TQVXCursor& cursor, int32_t loadErrorCode, bool recordsMayVanish,
                           Visit visit, const uint8_t* fieldsRead = nullptr);
    // The key fields of every index, as a FieldsRead mask; empty when an index
    // names a field the table does not have (then every field is read).
    std::vector<uint8_t> IndexFieldsRead() const;
    // Gives every open cursor a copy of the index definitions and tells it.
    void RefreshCursorIndexDefs();

  private:
    TQVXDatabaseData* databaseData_;
    std::string tableName_;
    uint32_t tableNameHash_ = 0;
};

}  // namespace qvx
