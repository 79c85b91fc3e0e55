// TQVXDataSet: the engine's dataset component. It turns every record-level
// request of the dataset framework (open, fetch, scroll, bookmarks, field
// data, edit, post, delete, filters, find, Locate, Lookup, BLOB streams) into
// calls on one local cursor, and holds no records of its own.
//
// Record buffer (allocated by the cursor; D = the cursor's RecordIDOffset, the
// end of the field data):
//   0 .. D-1    the cursor's record image (null bitmap and field data)
//   D .. D+5    record ID: page number i32, item number i16
//   D+6         bookmark flag (bfCurrent, bfBOF, bfEOF, bfInserted)
//   D+7 ..      calculated and lookup fields, CalcFieldsSize bytes
// GetRecordSize is D+7; a bookmark is 7 bytes, the record ID in the first six.
//
// Key buffer (D+6 bytes): a record image with the key values, then at D the
// modified flag, at D+1 the exclusive flag (always 0), at D+2 .. D+5 the
// number of key fields given (i32, 0 = every field of the active index).
//
// Two error routes: the component's own preconditions (missing cursor or
// buffer, wrong state, read-only) raise EQVXException with the code of the
// raise site; what the engine refuses during a record operation, blocked
// database events and property misuse raise the framework's dataset error.
//
// The base class never makes a cursor: CreateHandle is overridden by the
// table and query components. A descendant's destructor closes through
// CloseBeforeDestroy before its own members go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/database_events.h"
#include "engine/access/dataset_link.h"
#include "engine/access/definition_lists.h"
#include "engine/access/shown_blob_values.h"
#include "engine/foundation/record_id.h"
#include "engine/foundation/schema_constraint_defs.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/schema_index_defs.h"
#include "engine/foundation/variant.h"
#include "platform/data/dataset.h"
#include "platform/data/index_defs.h"
#include "platform/data/set.h"

namespace qvx {

class TQVXDatabase;
class TQVXLocalCursor;
class TQVXBlobStream;
class IQVXExpression;
class IQVXLocalBLOBStream;

// Why a dataset keeps its database component linked.
enum TQVXDBLinkReason {
    lrCursorOpen = 0,
    lrPrepared = 1,
    lrExecuting = 2,
    lrTableOperation = 3,
    lrIndexDefs = 5,
    lrProviderTransaction = 10,
};
using TQVXDBLinkReasons = TSet<TQVXDBLinkReason>;

// The six key buffers.
enum TQVXKeyIndex {
    kiLookup = 0,
    kiRangeStart = 1,
    kiRangeEnd = 2,
    kiCurRangeStart = 3,
    kiCurRangeEnd = 4,
    kiSave = 5,
};
constexpr int kKeyBufferCount = 6;

using TUpdateRecordEvent =
    std::function<void(TDataSet& dataSet, TUpdateKind updateKind, TUpdateAction& action)>;

class TQVXDataSet : public TDataSet, public TQVXDataSetLink {
  public:
    explicit TQVXDataSet(TComponent* owner);
    ~TQVXDataSet() override;
    std::string ClassName() const override { return "TQVXDataSet"; }

    // ---- Published properties ----
    // "4.90 " whatever the locale; writing has no effect.
    std::string CurrentVersion() const;
    void SetCurrentVersion(const std::string&) {}
    const std::string& DatabaseName() const { return databaseName_; }
    // Closed datasets only; "Cannot perform this operation on an open
    // database" while linked (taken as it comes while loading). "MEMORY" in
    // any case sets InMemory, any other name clears it.
    void SetDatabaseName(const std::string& value);
    const std::string& SessionName() const override { return sessionName_; }
    void SetSessionName(const std::string& value) override;
    void AssignSessionNameDirectly(const std::string& value) override { sessionName_ = value; }
    bool InMemory() const { return inMemory_; }
    // True also sets DatabaseName "MEMORY"; False leaves it.
    void SetInMemory(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool StoreDefs = false;
    // Set by the SQL processor on the tables it opens for itself (the tables
    // a statement reads, its result tables), which it reads through the
    // cursor: such a dataset opens without its default field objects, their
    // definitions and its value arrays, which are made the first time
    // something asks for them (MakeDeferredFields), and without the copies of
    // its definitions a later open or a restructure starts from.
    bool InternalUse = false;
    // Makes the default field objects an InternalUse open left out; nothing
    // when they exist.
    void MakeDeferredFields();
    TUpdateRecordEvent OnUpdateRecord;

    // ---- Framework operations ----
    void SetActive(bool value) override;
    void SetRecNo(int32_t value) override;
    void SetFiltered(bool value) override;
    void SetFilterText(const std::string& value) override;
    void SetFilterOptions(TFilterOptions value) override;
    void SetOnFilterRecord(TFilterRecordEvent value) override;
    bool Locate(const std::string& keyFields, const Variant& keyValues,
                TLocateOptions options) override;
    Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                   const std::string& resultFields) override;
    bool GetFieldData(TField* field, void* buffer) override;
    TTextView ViewFieldText(const TField* field, std::string_view& text) override;
    // A stored field's value in a record buffer of this dataset's cursor, in
    // GetFieldData's form (false for null).
    bool ReadFieldData(TField* field, void* buffer, const uint8_t* record);
    void SetFieldData(TField* field, const void* buffer) override;
    void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    void CloseBlob(TField* field) override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    // Whether nothing of the dataset's own reads or watches the records it
    // moves over: no scroll events, linked data sources or calculated fields.
    bool MovesUnwatched();
    // GotoBookmark without reading the record where nothing reads it on the
    // move (no scroll events, calculated fields or linked data sources, a
    // ring of one buffer; anywhere else the same as GotoBookmark): the
    // active buffer then carries the record's bookmark but not its values,
    // which Edit's read of the record brings. For a caller that edits the
    // record at once and reads it only after Edit.
    void GotoBookmarkUnread(const TBookmark& bookmark);
    bool BookmarkValid(const uint8_t* bookmark) override;
    int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;
    TRecordBuffer GetActiveRecordBuffer() override {
        switch (State()) {
            case dsBrowse:
                return IsEmpty() ? nullptr : ActiveBuffer();
            case dsEdit:
            case dsInsert:
                return ActiveBuffer();
            case dsSetKey:
                return KeyBuffer;
            case dsCalcFields:
            case dsInternalCalc:
                return CalcBuffer();
            case dsFilter:
                return FilterBuffer;
            default:
                return nullptr;
        }
    }

    // ---- Provider support ----
    void PSEndTransaction(bool commit) override;
    // Runs the statements through a new query component of this dataset's
    // database, session and InMemory; the rows affected. With resultSet the
    // query is opened instead and handed over (its rows are the result set).
    int32_t PSExecuteStatement(const std::string& sql, TParams* params,
                               std::unique_ptr<TDataSet>* resultSet = nullptr) override;
    std::string PSGetQuoteChar() override { return " @ "; }
    bool PSInTransaction() override;
    bool PSIsSQLBased() override { return true; }
    bool PSIsSQLSupported() override { return true; }
    void PSStartTransaction() override;
    bool PSUpdateRecord(TUpdateKind updateKind, TDataSet& delta) override;
    // The provider's SQL in the engine's dialect: names between " @ " marks
    // become [name], parameters :name, each command ends with ";" and a line break.
    static std::string ConvertProviderSQL(const std::string& sql);

    // ---- Operations the component adds ----
    // Closes the dataset (the query also unprepares).
    void Disconnect() override;
    // Adds or removes a reason for the database link; the first reason links
    // the database component, the last one gives it back.
    virtual void SetDBFlag(TQVXDBLinkReason reason, bool value);
    // The new cursor; base: none (the table and the query make theirs).
    virtual TQVXLocalCursor* CreateHandle() { return nullptr; }
    // Frees the cursor unless it is borrowed; Cursor becomes nullptr.
    virtual void DestroyHandle();
    // After the cursor is open; base: nothing.
    virtual void PrepareCursor() {}

    // ---- Interfaces for the SQL processor and the expression engine ----
    // FieldIndex counts AdvFieldDefs (the dataset's Fields).
    void GetFieldValue(TQVXVariant& value, int32_t fieldIndex, bool copyData, bool byTableFieldNo);
    void SetFieldValue(const TQVXVariant& value, int32_t fieldIndex, bool byTableFieldNo);
    void GetCurrentRecordID(TQVXRecordID& recordID);
    void SetFilterExpression(IQVXExpression* expression);
    void SetProjection(const std::vector<std::string>& names,
                       const std::vector<std::string>& aliases);
    bool FindIndexByColumns(const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& descendingFields,
                            const std::vector<std::string>& caseInsensitiveFields,
                            std::string& indexName);
    void LockTableShared();
    void UnlockTableShared();
    // Every record of the current set deleted / updated in one cursor call;
    // no database record events.
    void BatchDelete();
    void BatchUpdate(const std::vector<std::string>& fieldNames,
                     const std::vector<TQVXVariant*>& values);
    bool HasIndex();

    // ---- Definitions ----
    TIndexDefs& IndexDefs() { return indexDefs_; }
    TQVXFieldDefs& EngineFieldDefs() { return engineFieldDefs_; }
    TQVXIndexDefs& EngineIndexDefs() { return engineIndexDefs_; }
    TQVXAdvFieldDefs& AdvFieldDefs() { return advFieldDefs_; }
    TQVXForeignKeyDefs& ForeignKeyDefs() { return foreignKeyDefs_; }
    TIndexDefs& RestructureIndexDefs() { return restructureIndexDefs_; }
    TQVXAdvFieldDefs& RestructureFieldDefs() { return restructureFieldDefs_; }
    TQVXForeignKeyDefs& RestructureForeignKeyDefs() { return restructureForeignKeyDefs_; }
    TQVXConstraintDefs& ConstraintDefs() { return constraintDefs_; }
    // Copies the cursor's index definitions and rebuilds the index lists (the
    // cursor calls it when an index of the table is added or deleted).
    void LoadIndexDefs();
    static void CopyIndexDefs(const TIndexDefs& source, TIndexDefs& dest);

    // ---- State ----
    TQVXLocalCursor* Cursor() const { return cursor_; }
    TQVXDatabase* Database() const { return database_; }
    TQVXDBLinkReasons DBLinkReasons() const { return dbLinkReasons_; }
    int32_t IndexFieldCount() const { return indexFieldCount_; }
    const std::vector<uint16_t>& IndexFieldMap() const { return indexFieldMap_; }
    // Named as Sender in the database record events.
    TQVXDataSet* EventSender = this;
    bool RepairMode = false;
    // An edit reads its record again from the table (another session may
    // have changed it since it was read), and a record no longer stored is
    // refused with ERecordDeletedError. With RefusesChangedRecord, so is an
    // edit or delete of a record whose stored values (stored_values.h; the
    // key among them) are no longer those the dataset shows: another session
    // deleted the record shown, and its place may hold another record now,
    // or changed it since this dataset read it; a BLOB value read through a
    // read stream is compared by its bytes (shown_blob_values.h). Without
    // it (as the SQL processor's updates and the engine's own scans need)
    // the record is edited as it now stands.
    bool RefusesChangedRecord = false;
    // Whether the record the dataset shows (browsing) is still stored as
    // shown: read again under its lock, as an edit begins, its stored values
    // are those shown (whatever RefusesChangedRecord says). ERecordBusyError
    // while another session holds it; false when it is no longer stored, or
    // stored with other values, or the dataset (closed, editing or empty)
    // shows none. State and record stay as they are.
    bool ShownRecordStored();
    // The record a filter or Locate is deciding on.
    using TDataSet::FilterBuffer;

    // ---- Records written past the dataset's buffers (bulk copies) ----
    // An image is a record buffer of the cursor's layout, made as Insert
    // makes a new record (the table's defaults filled in); values go into it
    // in the fields' native form (GetFieldData's form; nullptr for null), and
    // InsertRecordImage inserts it with Post's checks (required fields,
    // constraints) and Post's error messages. No dataset or record events
    // fire and the dataset's buffers and position stay as they were (Refresh
    // shows the new records), so callers use it only where HasInsertHandler()
    // is false and the component has no handlers of its own.
    void InitRecordImage(std::vector<uint8_t>& image);
    // The same for many rows: where every new image is alike (no
    // auto-increment value drawn, no BLOB default stored per record) the
    // first one is kept in blank and copied from then on; blank starts
    // default-made, and InsertRecordImage keeps in it the fields that must
    // have a value, listed at its first image.
    struct TNewRecordImage {
        bool Checked = false;
        bool Alike = false;
        std::vector<uint8_t> Image;
        bool RequiredListed = false;
        std::vector<TField*> Required;
    };
    void InitRecordImage(std::vector<uint8_t>& image, TNewRecordImage& blank);
    void WriteImageField(TField* field, const void* value, uint8_t* image);
    // An engine value, as SetFieldValue writes it (not for BLOB fields).
    void WriteImageValue(const TQVXVariant& value, int32_t fieldIndex, uint8_t* image);
    void InsertRecordImage(uint8_t* image);
    void InsertRecordImage(uint8_t* image, TNewRecordImage& blank);
    bool HasInsertHandler() const;

  protected:
    // ---- Record buffers and bookmarks ----
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    int32_t GetRecordSize() override;
    void InitRecord(TRecordBuffer buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;

    // ---- Cursor ----
    bool IsCursorOpen() override { return cursor_ != nullptr; }
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalRefresh() override;
    void InternalHandleException() override;

    // ---- Editing ----
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalAddRecord(TRecordBuffer buffer, bool append) override;
    bool GetCanModify() override { return !readOnly_; }

    int32_t GetRecordCount() override;
    int32_t GetRecNo() override;
    bool GetIsIndexField(TField* field) override;
    bool FindRecord(bool restart, bool goForward) override;

    // ---- For the table and query components ----
    void SetCursor(TQVXLocalCursor* cursor) { cursor_ = cursor; }
    // The cursor, or EQVXException "Nil pointer occured" with the code.
    TQVXLocalCursor& CheckCursor(int32_t code) const {
        if (cursor_ == nullptr) RaiseNoCursor(code);
        return *cursor_;
    }
    [[noreturn]] static void RaiseNoCursor(int32_t code);
    void ReadIndexFieldMap();
    void SwitchToIndex(const std::string& indexName);
    // False (nothing done) while an engine filter expression is set.
    bool ResetCursorRange();
    void AllocKeyBuffers();
    void FreeKeyBuffers() noexcept;
    void InitKeyBuffer(uint8_t* buffer);
    uint8_t* KeyBuffers(int index) const { return keyBuffers_[index]; }
    uint8_t* KeyBuffer = nullptr;  // the one being edited in dsSetKey
    // Byte offsets behind the record image of a key buffer.
    bool KeyModified(const uint8_t* keyBuffer) const;
    void SetKeyModified(uint8_t* keyBuffer, bool value) const;
    int32_t KeyFieldCount(const uint8_t* keyBuffer) const;
    void SetKeyFieldCount(uint8_t* keyBuffer, int32_t count) const;
    void ApplyFilter();
    void ClearFilter();
    // The record-filter callback the cursor asks (installed with OnFilterRecord).
    bool FilterRecord(const uint8_t* recordBuffer);
    bool LocateRecord(const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options);
    // The cursor's Locate from the first record, the record under test read
    // into buffer (the fields read it there, in dsFilter); the cursor then
    // stands on the record found.
    bool CursorLocate(TQVXLocalCursor& cursor, const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options, TRecordBuffer buffer);
    // LocateAside's search (TDataSet): the cursor's Locate into buffer.
    bool InternalLocateAside(const std::string& keyFields, const Variant& keyValues,
                             TLocateOptions options, TRecordBuffer buffer) override;
    // The resync after a search that read the record it found into found:
    // the fetch of the current record copies it instead of reading it again.
    void ResyncToFoundRecord(const uint8_t* found);
    // Opening the engine stream of a BLOB field for the component stream.
    IQVXLocalBLOBStream* OpenFieldBLOB(TField& field, TBlobStreamMode mode);
    // A read stream of a stored record's BLOB field is about to open: its
    // value is noted as shown (RefusesChangedRecord).
    void NoteShownBLOB(const TField& field);
    // "Unknown table" without a cursor.
    std::string EventTableName() const;
    // Every link reason dropped; the database component leaves the dataset's
    // list and goes back to its session.
    void ReleaseDatabase();
    // Whether the dataset's owner is a form still being created.
    bool OwnerBeingCreated() const;

    TQVXLocalCursor* BorrowedCursor = nullptr;
    bool JustPosted = false;
    bool SkipPositionSync = false;
    // While ResyncToFoundRecord runs: the buffer holding the record the
    // search found (and read), which the resync's fetch of the current
    // record copies instead of reading it again. Null otherwise.
    const uint8_t* FoundRecord = nullptr;
    // While GotoBookmarkUnread resyncs: the fetch of the current record
    // takes the cursor's record ID and reads nothing.
    bool UnreadMove = false;
    bool ValuesModified = false;
    TQVXArrayOfTQVXVariant OldValues, NewValues;

    // D: where the record ID stands in a record buffer.
    int32_t BookmarkOffset() const;
    // Every definition list from the cursor's definitions.
    void LoadDefsFromCursor();
    void AllocValueArrays();
    void FreeValueArrays() noexcept;
    // Reads every field of the active record into values (one per field).
    void CaptureFieldValues(TQVXArrayOfTQVXVariant& values);
    static void ClearFieldValues(TQVXArrayOfTQVXVariant& values) noexcept;
    void FreeOldRecord() noexcept;
    void ReleaseOldRecordBlock() noexcept;

  private:
    friend class TQVXBlobStream;

    bool HasUpdateHandler() const;
    bool HasDeleteHandler() const;
    // The cursor's edit of the record the active buffer shows begins: its
    // lock is taken and the record read again into the buffer. A record
    // another session holds raises ERecordBusyError; one no longer stored,
    // or (compared) stored with other values than shown, ERecordDeletedError,
    // the edit ended and the buffer as it was; any other failure the dataset
    // error; each message begins with prefix. A cursor's refusal is left in
    // its ErrorCode.
    void BeginEditOfShownRecord(TQVXLocalCursor& cursor, TRecordBuffer active, const char* prefix,
                                bool compared);
    // The same with the values compared, and the edit ended again at once.
    void CheckShownRecord(TQVXLocalCursor& cursor, const char* prefix);
    void FireAfterInsert();
    void FireBeforeInsert();
    TField* FieldOfIndex(int32_t fieldIndex);
    bool GetDataFieldData(TField* field, void* buffer, const uint8_t* record);
    // Fills directFields_ from the cursor's definitions and the fields.
    void MapDirectFields();
    void SetDataFieldData(TField* field, const void* buffer, uint8_t* record);
    // Writes a non-null value of a field directFields_ maps into record;
    // false (nothing written) for any other field.
    bool WriteDirectField(const TField* field, const void* buffer, uint8_t* record) const;
    std::vector<std::unique_ptr<TQVXVariant>> LocateValues(const std::vector<std::string>& names,
                                                           const Variant& keyValues) const;

    std::string databaseName_;
    std::string sessionName_;
    bool inMemory_ = false;
    bool readOnly_ = false;
    // An InternalUse open left the default field objects to be made later.
    bool fieldsDeferred_ = false;
    TQVXLocalCursor* cursor_ = nullptr;
    TQVXDatabase* database_ = nullptr;
    TQVXDBLinkReasons dbLinkReasons_;
    int32_t indexFieldCount_ = 0;
    std::vector<uint16_t> indexFieldMap_;
    // The record as it was when the edit began, or null; points into
    // oldRecordBlock_, which is kept from edit to edit (an UPDATE edits row
    // after row) and freed on open, close and destruction.
    uint8_t* oldRecord_ = nullptr;
    uint8_t* oldRecordBlock_ = nullptr;
    int32_t oldRecordBlockSize_ = 0;
    // The record data shown as an edit or delete begins (RefusesChangedRecord),
    // kept from edit to edit.
    std::vector<uint8_t> shownRecord_;
    // The BLOB values read of the records shown (RefusesChangedRecord).
    TQVXShownBLOBValues shownBLOBs_;
    uint8_t* keyBuffers_[kKeyBufferCount] = {};
    // A data field read and written by copying its stored bytes (Field, see
    // CopiesStoredBytes), or written as an 8-bit text straight into its
    // stored place (Text), by field number - 1; an entry for another field
    // (or none) sends a read or write the general way. Both leave the bytes
    // the cursor's own field write would. Mapped when the dataset opens: the
    // cursor's definitions, like the fields made from them, stay as they are
    // while it is open.
    struct TDirectField {
        const TField* Field = nullptr;
        const TField* Text = nullptr;
        int32_t TableFieldNo = 0;
        int32_t Offset = 0;
        int32_t Size = 0;
    };
    std::vector<TDirectField> directFields_;

    TIndexDefs indexDefs_;
    TQVXFieldDefs engineFieldDefs_;
    TQVXIndexDefs engineIndexDefs_;
    TQVXAdvFieldDefs advFieldDefs_;
    TQVXForeignKeyDefs foreignKeyDefs_;
    TIndexDefs restructureIndexDefs_;
    TQVXAdvFieldDefs restructureFieldDefs_;
    TQVXForeignKeyDefs restructureForeignKeyDefs_;
    TQVXConstraintDefs constraintDefs_;
};

// An integer in the framework's native form, as a field buffer holds it:
// 2 bytes (smallint signed, word and boolean unsigned), 4 bytes signed,
// 8 bytes signed.
int64_t LoadNativeInteger(TFieldType type, int32_t size, const void* p);

}  // namespace qvx
