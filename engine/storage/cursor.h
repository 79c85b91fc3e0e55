// The abstract cursor through which everything above the storage engines works
// on one table: the dataset components, the SQL processor and the engine's own
// internal scans. It declares 65 virtual operations and holds the state the
// table engines read and write while they serve the cursor: the record
// buffers, the current record ID, BOF and EOF, the selected index, filters and
// range keys, the record bitmap and the error code of the last edit. The local
// cursor of the table-access layer implements the slots.
//
// Edit slots (post, delete) report failures through ErrorCode and
// ErrorMessage instead of raising.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/compression.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/variant.h"
#include "engine/storage/cursor_record_buffer.h"
#include "engine/storage/record_bitmap.h"

namespace qvx {

class TQVXBaseSession;
class TQVXDataSet;
class TStream;

// ErrorCode values of the last insert, post or delete.
constexpr int32_t kCursorNoError = 0;
constexpr int32_t kCursorInsertFailed = -1;
constexpr int32_t kCursorUpdateFailed = -2;
constexpr int32_t kCursorDeleteFailed = -3;
constexpr int32_t kCursorConstraintCheckFailed = -8;
constexpr int32_t kCursorEditNotSupported = -9;
constexpr int32_t kCursorDeleteNotSupported = -10;
constexpr int32_t kCursorCancelNotSupported = -11;

// ErrorMessage of a failed insert: table name, InMemory and Temporary as text.
constexpr std::string_view kCursorInsertFailedMessage =
    "Error adding record, table name = %s, InMemory = %s, Temporary = %s";
// ErrorMessage of a failed update: this prefix, then the exception's text.
constexpr std::string_view kCursorUpdateFailedPrefix = "Error updating record: ";

// GetRecord modes and answers.
constexpr uint8_t kCursorGetCurrent = 0;
constexpr uint8_t kCursorGetNext = 1;
constexpr uint8_t kCursorGetPrior = 2;
constexpr uint8_t kCursorRecordFound = 0;
constexpr uint8_t kCursorAtBOF = 1;
constexpr uint8_t kCursorAtEOF = 2;
constexpr uint8_t kCursorRecordNotFound = 3;

// OpenBLOB modes: 0 writes new data, 1 reads, 2 reads and writes (bomWrite,
// bomRead, bomReadWrite of the BLOB stream services).

// A saved cursor position: BOF, EOF and the current record ID.
struct TQVXCursorPosition {
    bool BOF = false;
    bool EOF_ = false;
    TQVXRecordID CurrentRecordID;
};

// The owning dataset's record filter: asked whether the record in the given
// buffer passes. Owner is the dataset the callback is bound to; nullptr when
// the callback is bound to nothing.
struct TQVXRecordFilterEvent {
    std::function<bool(TQVXCursor& cursor, const uint8_t* recordBuffer)> Accept;
    TQVXDataSet* Owner = nullptr;

    explicit operator bool() const { return static_cast<bool>(Accept); }
};

class TQVXCursor {
  public:
    TQVXCursor();
    // Frees what the base owns: the record bitmap, the filter expression, the
    // work record buffer and the key buffers. The implementing cursor closes
    // itself in its own destructor first.
    virtual ~TQVXCursor();
    TQVXCursor(const TQVXCursor&) = delete;
    TQVXCursor& operator=(const TQVXCursor&) = delete;

    // ---- Virtual operations, in slot order ----

    // Table definition.
    virtual void CreateTable(TQVXFieldDefs* fieldDefs, TQVXIndexDefs* indexDefs,
                             TQVXConstraintDefs* constraintDefs) = 0;
    virtual void DeleteTable(bool dropForeignKeys) = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(std::string_view newName) = 0;
    // Base: renames the field in TableFieldDefs; 30345 when the old name is
    // absent, 30346 when the new one exists.
    virtual void RenameField(std::string_view oldName, std::string_view newName);
    virtual bool RepairTable(int32_t option, TQVXBaseSession* session) = 0;
    virtual void AddForeignKey(const TQVXConstraintDef& constraintDef) = 0;
    virtual void DropConstraint(std::string_view name, bool force, int32_t option) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                              uint8_t compressionMode, int32_t headerOption,
                              bool ignoreOpenCursors) = 0;
    virtual void GetSQLScript(int32_t options, std::string& text) = 0;
    // Loads the field and constraint definitions and computes the buffer sizes
    // (see SetRecordLayout).
    virtual void LoadFieldDefs() = 0;

    // Open and close. nullptr definitions: the table's own.
    virtual void Open(TQVXFieldDefs* fieldDefs, TQVXIndexDefs* indexDefs,
                      TQVXConstraintDefs* constraintDefs) = 0;
    // Base: nothing.
    virtual void RefreshDefs() {}
    virtual void Close() = 0;

    // Sets every null bit; withDefaults also applies the table's defaults.
    virtual void InitRecord(uint8_t* recordBuffer, bool withDefaults) = 0;

    // Indexes. Base GetIndexDefs returns IndexDefs.
    virtual TQVXIndexDefs& GetIndexDefs() { return IndexDefs; }
    virtual void AddIndex(const TQVXIndexDef& indexDef) = 0;
    virtual void DeleteIndex(std::string_view name) = 0;
    virtual void DeleteAllIndexes() = 0;
    virtual bool FindIndexByColumns(const std::vector<std::string>& fieldNames,
                                    const std::vector<std::string>& descendingFields,
                                    const std::vector<std::string>& caseInsensitiveFields,
                                    std::string& indexName) = 0;
    // Raises "Error - operation is not supported".
    virtual void UnsupportedOperation1(int32_t value1, int32_t value2) = 0;

    virtual bool IsTemporaryTable() = 0;
    virtual bool IsInMemoryTable() = 0;

    // Navigation.
    virtual bool RecordExists() = 0;
    virtual int64_t GetRecordCount() = 0;
    // Mode kCursorGet*; answer kCursorRecordFound, kCursorAtBOF, kCursorAtEOF
    // or kCursorRecordNotFound. Fills CurrentRecordBuffer and CurrentRecordID.
    virtual uint8_t GetRecord(uint8_t mode) = 0;
    virtual void SetRecNo(int64_t recNo) = 0;
    // -1 at BOF or EOF.
    virtual int64_t GetRecNo() = 0;

    // Editing; PostRecord and DeleteRecord report through ErrorCode.
    virtual void BeginInsert() = 0;
    virtual void BeginEdit() = 0;
    virtual void CancelEdit(bool flag) = 0;
    virtual void PostRecord(bool isInsert) = 0;
    virtual void DeleteRecord() = 0;
    virtual bool DeleteRecords() = 0;
    virtual void UpdateRecords(const std::vector<std::string>& fieldNames,
                               std::span<TQVXVariant* const> values) = 0;
    virtual void ResetRecordBitmap() = 0;
    // A bulk fill of an empty table in the session's transaction: the keys
    // of the indexes that refuse no key are inserted sorted once every record
    // is in (TQVXTableData::DeferIndexKeys). Base: nothing is deferred.
    virtual bool DeferIndexKeys() { return false; }
    virtual void BuildDeferredIndexKeys() {}
    // Record inserts made between the two as one run
    // (TQVXTableData::BeginInsertRun). Base: no run.
    virtual bool BeginInsertRun() { return false; }
    virtual void EndInsertRun() {}
    // Raises "Error - operation is not supported".
    virtual void UnsupportedOperation2(int32_t value1, int32_t value2) = 0;

    // Projection, filters and search.
    virtual void SetProjection(const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& aliases) = 0;
    virtual void SetFilter(std::string_view text, bool caseInsensitive, bool partialCompare) = 0;
    virtual void ClearFilter() = 0;
    virtual bool Locate(const std::vector<std::string>& fieldNames,
                        std::span<TQVXVariant* const> values, bool caseInsensitive,
                        bool partial) = 0;
    // Mode 1 exact, 3 or 5 nearest.
    virtual bool GotoKey(uint8_t mode) = 0;
    virtual void CancelRange() = 0;
    virtual void SetRange(uint8_t* startKey, uint8_t* endKey, int32_t startFieldCount,
                          int32_t endFieldCount, bool startExclusive, bool endExclusive) = 0;
    virtual void SetFilterExpression(IQVXExpression* expression) = 0;

    // BLOBs. fieldNo counts VisibleFieldDefs. The stream stays the cursor's
    // (in BLOBStreams) until CloseBLOB.
    virtual IQVXLocalBLOBStream* OpenBLOB(bool flag, int32_t fieldNo, uint8_t openMode) = 0;
    virtual void CloseBLOB(int32_t fieldNo) = 0;
    virtual void CloseAllBLOBs(bool flag) = 0;

    virtual int64_t GetLastAutoIncValue(int32_t fieldNo) = 0;
    virtual void SetLastAutoIncValue(int32_t fieldNo, int64_t value) = 0;

    // Table locks.
    virtual bool LockTable() = 0;
    virtual bool UnlockTable() = 0;
    virtual void LockTableInSMode(int32_t value) = 0;
    virtual void UnlockTableInSMode(int32_t value) = 0;
    virtual void LockTableInIRWMode(int32_t value) = 0;
    virtual void UnlockTableInIRWMode(int32_t value) = 0;
    virtual void LockTableInRWMode(int32_t value) = 0;
    virtual void UnlockTableInRWMode(int32_t value) = 0;
    virtual bool TryLockTableInSMode() = 0;
    virtual bool TryUnlockTableInSMode() = 0;
    virtual bool TryLockTableInIRWMode() = 0;
    virtual bool TryUnlockTableInIRWMode() = 0;
    virtual bool TryLockTableInRWMode() = 0;
    virtual bool TryUnlockTableInRWMode() = 0;

    // ---- Operations of the base ----

    // IndexID := the object ID of the index of that name in IndexDefs, or -1.
    void SetIndexName(std::string_view name);

    // FieldNo counts VisibleFieldDefs (10005 / 10006 outside them); the table
    // field it shows is read or written with Get/SetRecordFieldData.
    bool GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer) const;
    void SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer) const;

    // A field of CurrentRecordBuffer as a value. byTableFieldNo: fieldNo counts
    // TableFieldDefs (10317), else VisibleFieldDefs (10737). Null for a set null
    // bit; a BLOB field is read whole; any other value points into the record
    // buffer, or is a copy with copyData.
    void GetFieldValue(TQVXVariant& value, int32_t fieldNo, bool copyData, bool byTableFieldNo);
    // Writes a value into a field of recordBuffer (CurrentRecordBuffer when
    // nullptr); numbering as above (10318, 10738). A BLOB field fails with 11589
    // (table numbering) or 11591 (visible numbering).
    void SetFieldValue(const TQVXVariant& value, int32_t fieldNo, uint8_t* recordBuffer,
                       bool byTableFieldNo);
    // Reads a whole BLOB field of the current record through OpenBLOB (mode 1)
    // and CloseBLOB, which runs also when reading fails. DataSize is the
    // BLOB's size; the value's block holds a zero terminator behind the bytes
    // (two for a wide CLOB), so that the text of a memo ends where its bytes do.
    void ReadBLOBValue(TQVXVariant& value, int32_t fieldNo);

    // Record buffers of RecordBufferSize bytes (not cleared) from the engine
    // memory manager; the first one also allocates WorkRecordBuffer.
    uint8_t* AllocRecordBuffer();
    void FreeRecordBuffer(uint8_t*& buffer);
    uint8_t* AllocKeyBuffer();
    // Zero-fills KeyBufferSize bytes, then InitRecord without defaults.
    void InitKeyBuffer(uint8_t* buffer);

    // Sets RecordDataSize and FirstFieldOffset and the sizes derived from them
    // (RecordBufferSize, KeyBufferSize, RecordIDOffset, the dataset offsets).
    // LoadFieldDefs calls it; a negative size or one whose buffers would pass
    // 2^31 - 1 bytes is a range error.
    void SetRecordLayout(int32_t recordDataSize, int32_t firstFieldOffset);

    void SetToBegin();
    void SetToEnd();
    TQVXCursorPosition SavePosition() const;
    void RestorePosition(const TQVXCursorPosition& position);

    bool HasIndex() const { return IndexID != -1; }
    bool HasSearchKey() const { return SearchKeyFieldCount > 0; }
    bool HasFilter() const {
        return FilterExpression != nullptr || static_cast<bool>(OnRecordFilter) ||
               EngineFilter != nullptr;
    }
    bool HasRange() const { return RangeStartKey != nullptr || RangeEndKey != nullptr; }
    // A cursor with restrictions gets its records through RecordBitmap.
    bool HasRestrictions() const { return HasFilter() || HasRange() || HasSearchKey(); }

    // Tells the owning dataset that the table's indexes changed.
    void NotifyIndexDefsChanged();

    // Sets ErrorCode and ErrorMessage.
    void SetError(int32_t code, std::string message);
    void ClearError() { SetError(kCursorNoError, std::string()); }

    // ---- State ----

    int32_t MemoryTableAllocBy = 0;
    bool KeepVisibleFieldDefs = false;
    bool HasProjection = false;
    std::string TableName;
    std::string IndexName;
    int32_t IndexID = -1;
    bool ReadOnly = false;
    bool Exclusive = false;
    bool InMemory = false;
    bool Temporary = false;
    TQVXBaseSession* Session = nullptr;
    bool Opened = false;
    uint8_t* WorkRecordBuffer = nullptr;     // owned
    uint8_t* CurrentRecordBuffer = nullptr;  // owned by whoever set it
    uint8_t* SearchKeyBuffer = nullptr;      // the table engine's, during a move
    uint8_t* OldRecordBuffer = nullptr;      // set by the dataset
    // Set by the dataset for the length of a move: CurrentRecordID's record
    // as the dataset last read it (CurrentRecordBuffer is then the buffer the
    // move fills), or nullptr. A step through an index from a record gone
    // from the store goes on from this image's key.
    const uint8_t* PositionRecordBuffer = nullptr;
    // Set by a caller that keeps every other writer away from the edited
    // record from BeginEdit to the post (UPDATE's record path without record
    // handlers, under its IRW lock): OldRecordBuffer is then the record as
    // stored, and a disk table keeps the stored item of every text the post
    // leaves unchanged instead of writing it again.
    bool OldRecordIsStored = false;
    // Set by a caller that holds the record to be edited as stored (its
    // first RecordIDOffset bytes), read under a lock that has kept every
    // other writer of the table away since (UPDATE's record path, under the
    // table's IRW lock): BeginEdit takes the record lock and copies this
    // image instead of reading the record. BeginEdit clears it.
    const uint8_t* StoredEditImage = nullptr;
    // Set on a cursor that creates a table as a copy to take the named
    // table's place (a restructure or repair): a disk table keeps the copy
    // marked as such until ReplaceTable, so that a copy left by a process
    // that died is known and removed.
    std::string ReplacesTable;
    TQVXConstraintDefs ConstraintDefs;
    TQVXFieldDefs TableFieldDefs;
    // Each element's TableFieldNo names the table field it shows.
    TQVXFieldDefs VisibleFieldDefs;
    TQVXIndexDefs IndexDefs;
    std::vector<std::unique_ptr<IQVXLocalBLOBStream>> BLOBStreams;
    std::unique_ptr<TQVXRecordBitmap> RecordBitmap;
    // Flags of the implementing cursor; the second is set while a table is
    // loaded from a stream, the third is passed to the table engine's search.
    bool CursorFlag1 = false;
    bool LoadingFromStream = false;
    bool SearchOption = false;
    bool CursorFlag4 = false;
    int32_t ErrorCode = kCursorNoError;
    std::string ErrorMessage;
    bool DesignMode = false;  // DesignTimeMode when the cursor was created
    int32_t RecordBufferSize = 0;
    // Offsets behind the record in the dataset layer's buffers.
    int32_t DataSetOffset1 = 0;
    int32_t DataSetOffset2 = 0;
    int32_t KeyBufferSize = 0;
    int32_t RecordDataSize = 0;
    int32_t GotoKeyFieldCount = 0;
    int32_t FirstFieldOffset = 0;
    int32_t DataSetOffset3 = 0;
    int32_t RecordIDOffset = 0;
    std::unique_ptr<IQVXExpression> FilterExpression;
    IQVXExpression* EngineFilter = nullptr;  // owned by whoever set it
    uint8_t* GotoKeyBuffer = nullptr;        // owned
    uint8_t* RangeStartKey = nullptr;        // owned; nullptr for an open start
    uint8_t* RangeEndKey = nullptr;          // owned; nullptr for an open end
    bool RangeStartExclusive = false;
    bool RangeEndExclusive = false;
    int32_t RangeStartFieldCount = 0;
    int32_t RangeEndFieldCount = 0;
    int32_t SearchKeyFieldCount = 0;
    bool FetchOption = false;
    TQVXRecordID CurrentRecordID;
    bool BOF = false;
    bool EOF_ = false;
    TQVXRecordFilterEvent OnRecordFilter;

  private:
    const TQVXFieldDef& VisibleField(int32_t fieldNo, int32_t code) const;
    int32_t TableFieldOf(int32_t fieldNo, bool byTableFieldNo, int32_t tableCode,
                         int32_t visibleCode) const;
};

}  // namespace qvx
