// The engine's cursor: the one way in to a table for the dataset components,
// the SQL processor and the engine's own scans. A cursor belongs to one
// session, addresses one table by name, keeps copies of that table's field,
// index and constraint definitions, and carries the record buffers, the
// position, the filter, range and search-key state and its open BLOB
// streams. Every storage operation is handed to the table object
// (TQVXTableData), which reads the cursor's state back; the cursor knows no
// storage engine.
//
// Where a table lives: an in-memory table in the engine-wide "MEMORY"
// database, a temporary table in "TEMP", any other table in the session's
// database. MEMORY and TEMP tables exist only as open table objects; a disk
// table object may be made for one operation and freed after it.
//
// Buffers (layouts of cursor_record_buffer.h): with D the end of the field
// data, RecordIDOffset = D, KeyBufferSize = D + 6 and RecordBufferSize =
// D + 7 once the field definitions are loaded; only the dataset enlarges
// RecordBufferSize. CurrentRecordBuffer belongs to the caller, who points it
// at the right buffer before every call.
//
// Edit operations (BeginEdit, CancelEdit, PostRecord, DeleteRecord) report
// through ErrorCode and ErrorMessage and raise only for what the table itself
// raises outside the codes below; every other operation raises EQVXException.
//
// A cursor is opened once: Open on a cursor that was opened before, closed
// or not, does nothing. One thread at a time uses a cursor; it takes no lock
// of its own.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/cursor.h"

namespace qvx {

class TQVXDatabaseData;
class TQVXLocalSession;
class TQVXTableData;

// How an operation obtains its table object.
enum class TQVXTableDataAccess : uint8_t {
    Find,    // the open object of that name, or none
    Get,     // the open object, else a new one for the named table
    Create,  // always a new object (disk tables), freed after the operation
};

class TQVXLocalCursor : public TQVXCursor {
  public:
    // The allocation step of in-memory tables a new cursor starts with.
    static constexpr int32_t kDefaultMemoryTableAllocBy = 1000;

    // Nothing open, IndexID -1, MemoryTableAllocBy 1000.
    TQVXLocalCursor();
    // Closes the cursor (never raises) and frees its work buffer.
    ~TQVXLocalCursor() override;

    // ---- Table definition (local_cursor_definition.cpp) ----
    void CreateTable(TQVXFieldDefs* fieldDefs, TQVXIndexDefs* indexDefs,
                     TQVXConstraintDefs* constraintDefs) override;
    void DeleteTable(bool dropForeignKeys) override;
    void EmptyTable() override;
    void RenameTable(std::string_view newName) override;
    // This table, a copy created with ReplacesTable set to replacedName,
    // takes that table's place in one step where its table can
    // (TQVXTableData::ReplaceTable), else the replaced table is deleted and
    // this one renamed; TableName becomes replacedName. Refused inside a
    // transaction (10838).
    void ReplaceTable(std::string_view replacedName);
    void RenameField(std::string_view oldName, std::string_view newName) override;
    // The slot's form; the repair log is dropped.
    bool RepairTable(int32_t option, TQVXBaseSession* session) override;
    // Copies what can be read into a new table; appends one entry per failure to log.
    bool RepairTable(std::string& log, TQVXBaseSession* session);
    void AddForeignKey(const TQVXConstraintDef& constraintDef) override;
    void DropConstraint(std::string_view name, bool force, int32_t option) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                      uint8_t compressionMode, int32_t headerOption,
                      bool ignoreOpenCursors) override;
    void AddIndex(const TQVXIndexDef& indexDef) override;
    void DeleteIndex(std::string_view name) override;
    void DeleteAllIndexes() override;

    // ---- SQL script of the table (local_cursor_script.cpp) ----
    void GetSQLScript(int32_t options, std::string& text) override;

    // ---- Definitions, open and close (local_cursor.cpp) ----

    // TableFieldDefs, VisibleFieldDefs (unless KeepVisibleFieldDefs) and
    // ConstraintDefs from the table, then the buffer sizes. 10003 without a
    // table object.
    void LoadFieldDefs() override;
    // Opens TableName in its database and registers the cursor with the
    // table. A missing in-memory table is created from the definitions given
    // (nullptr: none); any other missing table raises 10028 and the cursor
    // stays closed. Definitions are not loaded: the caller calls
    // LoadFieldDefs, RefreshDefs or GetIndexDefs next.
    void Open(TQVXFieldDefs* fieldDefs, TQVXIndexDefs* indexDefs,
              TQVXConstraintDefs* constraintDefs) override;
    // Opens directly on a table object the engine already holds, without
    // registering with it, with copies of its definitions; returns *this.
    TQVXLocalCursor& OpenOnTableData(TQVXTableData& tableData);
    // Index, constraint and field definitions again from the table (open cursors only).
    void RefreshDefs() override;
    // Releases what Open took: the table's registration (a temporary table
    // whose last cursor leaves is dropped unless LoadingFromStream is set),
    // the bitmap, the filters, the definitions and every BLOB stream (closed
    // first, without storing anything).
    void Close() override;
    // Every field null; withDefaults (not on temporary tables) also writes the
    // default and next auto-increment values.
    void InitRecord(uint8_t* recordBuffer, bool withDefaults) override;
    // IndexDefs, refreshed from the table first.
    TQVXIndexDefs& GetIndexDefs() override;
    bool IsTemporaryTable() override;
    bool IsInMemoryTable() override;

    // Keep and bring back the position and current record across a
    // transaction: the transaction saves every cursor of its session when it
    // starts and restores them on rollback. A dataset's cursor
    // (OnRecordFilter.Owner) points at one of the dataset's buffers, which may
    // hold another record by then: the kept values go back only into a buffer
    // that holds the same record (the same record ID), never over another
    // record's image, and the dataset is told that its cursor was put back,
    // so that it places the cursor on the record it shows before using it.
    void SaveState();
    void RestoreState();
    void ClearSavedState();

    // ---- Navigation (local_cursor_navigation.cpp) ----
    bool RecordExists() override;
    // The bitmap's count when the cursor is restricted, else the table's.
    int64_t GetRecordCount() override;
    // Mode kCursorGet*; answers kCursorRecordFound (record in
    // CurrentRecordBuffer), kCursorAtBOF, kCursorAtEOF or kCursorRecordNotFound.
    uint8_t GetRecord(uint8_t mode) override;
    // Records read one after another as GetRecord(mode) reads them, record i
    // into buffers[i] (TQVXTableData::GetRecords): the records read; answer
    // keeps the answer that ended the reads, failure a read's failure.
    int32_t GetRecords(uint8_t mode, std::span<uint8_t* const> buffers, uint8_t& answer,
                       std::exception_ptr& failure);
    // Whether GetRecords may read more than one record a call.
    bool ReadsRecordBatches() const;
    void SetRecNo(int64_t recNo) override;
    // -1 at BOF, at EOF and in an empty set.
    int64_t GetRecNo() override;
    void ResetRecordBitmap() override;
    // 11393 "Error - operation is not supported".
    void UnsupportedOperation2(int32_t value1, int32_t value2) override;

    // ---- Editing (local_cursor_editing.cpp) ----
    void BeginInsert() override;
    // -9 on a temporary table. Otherwise the table locks the record (a disk
    // table until the post or cancel) and the record is read again into
    // CurrentRecordBuffer: the caller's image may date from before another
    // session's change, and a post from it would write the old value of
    // every field the caller left alone over that change. A record that can
    // no longer be read raises (10525 when it is gone) with the lock released
    // and the caller's buffer unchanged.
    void BeginEdit() override;
    // -11 on a temporary table.
    void CancelEdit(bool isInsert) override;
    // 0, -1 (insert refused), -2 (update refused or failed), -8 (constraint).
    void PostRecord(bool isInsert) override;
    // 0, -3 (refused or failed), -10 on a temporary table.
    void DeleteRecord() override;
    // Deletes the current set in one table call; a failure raises after the
    // table is as it was before the call (outside a transaction).
    bool DeleteRecords() override;
    // Sets the named fields in every record of the current set; a failure
    // raises after the table is as it was before the call (outside a transaction).
    void UpdateRecords(const std::vector<std::string>& fieldNames,
                       std::span<TQVXVariant* const> values) override;
    // The same, the flag handed to the constraint check of every record.
    void UpdateRecords(const std::vector<std::string>& fieldNames,
                       std::span<TQVXVariant* const> values, bool skipForeignKeys);
    bool DeferIndexKeys() override;
    void BuildDeferredIndexKeys() override;
    bool BeginInsertRun() override;
    void EndInsertRun() override;
    // Record locks handed on from one edited record to the next (see
    // TQVXTableData::KeepRecordLockBetweenEdits).
    void KeepRecordLockBetweenEdits(bool keep);

    // ---- Projection, filters and search (local_cursor_filters.cpp) ----
    void SetProjection(const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& aliases) override;
    void SetFilter(std::string_view text, bool caseInsensitive, bool partialCompare) override;
    void ClearFilter() override;
    bool Locate(const std::vector<std::string>& fieldNames, std::span<TQVXVariant* const> values,
                bool caseInsensitive, bool partial) override;
    bool GotoKey(uint8_t mode) override;
    // GotoKey that also reads the record it found into foundRecord, in the
    // same read step as the search; the cursor's own buffer stays as it was.
    bool GotoKey(uint8_t mode, uint8_t* foundRecord);
    void CancelRange() override;
    void SetRange(uint8_t* startKey, uint8_t* endKey, int32_t startFieldCount,
                  int32_t endFieldCount, bool startExclusive, bool endExclusive) override;
    void SetFilterExpression(IQVXExpression* expression) override;
    bool FindIndexByColumns(const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& descendingFields,
                            const std::vector<std::string>& caseInsensitiveFields,
                            std::string& indexName) override;
    // 11394 "Error - operation is not supported".
    void UnsupportedOperation1(int32_t value1, int32_t value2) override;

    // ---- BLOBs, auto-increment values, table locks (local_cursor_blobs.cpp) ----
    IQVXLocalBLOBStream* OpenBLOB(bool isNewRecord, int32_t fieldNo, uint8_t openMode) override;
    void CloseBLOB(int32_t fieldNo) override;
    void CloseAllBLOBs(bool onlyWritable) override;
    int64_t GetLastAutoIncValue(int32_t fieldNo) override;
    void SetLastAutoIncValue(int32_t fieldNo, int64_t value) override;
    bool LockTable() override;
    bool UnlockTable() override;
    void LockTableInSMode(int32_t errorCode) override;
    void UnlockTableInSMode(int32_t errorCode) override;
    void LockTableInIRWMode(int32_t errorCode) override;
    void UnlockTableInIRWMode(int32_t errorCode) override;
    void LockTableInRWMode(int32_t errorCode) override;
    void UnlockTableInRWMode(int32_t errorCode) override;
    bool TryLockTableInSMode() override;
    bool TryUnlockTableInSMode() override;
    bool TryLockTableInIRWMode() override;
    bool TryUnlockTableInIRWMode() override;
    bool TryLockTableInRWMode() override;
    bool TryUnlockTableInRWMode() override;

    // ---- Helpers shared by the cursor's files (local_cursor.cpp) ----

    // The session as the local session; nullptr when it is none or not set.
    TQVXLocalSession* LocalSession() const;
    // The session's SessionID; kNoSessionID without a session.
    int32_t SessionID() const;
    // Whether the cursor's session has a transaction open.
    bool SessionInTransaction() const;
    // DatabaseData := the database the table lives in (MEMORY, TEMP, or the
    // session's); 10003 when there is none.
    TQVXDatabaseData& TakeDatabaseData();
    // The table object obtained the given way (nullptr when Find or Get has
    // none). TableData is not changed.
    TQVXTableData* ObtainTableData(TQVXTableDataAccess access);
    // After an operation on an object from ObtainTableData: an object made by
    // Create is freed; one found or got is only forgotten. TableData is cleared
    // when it is that object. Never raises.
    void ReleaseTableData(TQVXTableData*& tableData, TQVXTableDataAccess access) noexcept;
    // TableData of an open cursor; 10003 "Nil pointer occured" (with the code
    // given) when the cursor has none.
    TQVXTableData& OpenTableData(int32_t code = 10003);

    // ---- State of the local cursor (the rest is TQVXCursor's) ----
    //
    // Names of the base that stand for this cursor's own: Opened (set by Open
    // and OpenOnTableData, never cleared), WorkRecordBuffer, LoadingFromStream
    // (set while the cursor creates or loads a table: closing then does not
    // drop a temporary table without cursors), DesignMode, ErrorCode and
    // ErrorMessage (the result of the last edit), VisibleFieldDefs.

    // The table object of the open table.
    TQVXTableData* TableData = nullptr;
    // The database taken before the last table-level operation.
    TQVXDatabaseData* DatabaseData = nullptr;
    // Opened by OpenOnTableData: Close leaves the table's registration alone.
    bool OnTableData = false;
    // Handed to the table whenever a record is fetched, so that damaged
    // records are skipped (repair, restructure copy).
    bool RepairMode = false;
    // Kept by SaveState.
    std::optional<TQVXCursorPosition> SavedPosition;
    uint8_t* SavedRecordBuffer = nullptr;  // owned; RecordBufferSize bytes

  private:
    // Whether the cursor stands past the end a move in mode goes towards.
    bool PastEndFor(uint8_t mode) const {
        return (mode == kCursorGetNext && EOF_ && !BOF) ||
               (mode == kCursorGetPrior && BOF && !EOF_);
    }
    // After a read that answered it: at BOF or EOF the cursor stands there.
    void StandAtEndOf(uint8_t answer);
    // Close's work; raises what the table raises.
    void CloseTable();
    // New record bitmap, BLOB list and flags of a cursor that just opened.
    void StartOpen();
    // A table object made by this cursor that failed to become usable.
    void DiscardNewTableData(TQVXTableData* tableData) noexcept;
    // BeginEdit's read of the record it locked (see BeginEdit).
    void ReadEditedRecord(TQVXTableData& table);
    // Ends an edit that could not start, releasing its record lock quietly.
    void AbandonEdit(TQVXTableData& table) noexcept;
    // PostRecord's constraint check and write.
    void PostChecked(TQVXTableData& table, bool isInsert);
    // ReadEditedRecord's scratch image, kept from edit to edit and cleared
    // before each read.
    std::vector<uint8_t> EditScratch;
};

}  // namespace qvx
