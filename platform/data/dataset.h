// TDataSet: the framework's dataset. It keeps a ring of record buffers over a
// descendant's cursor, the dataset state, the edit cycle with its events, the
// fields and their definitions, calculated and lookup fields, filters, find,
// Locate and Lookup entry points, bookmarks, and the data events that reach
// every data source and data link.
//
// A descendant supplies the cursor through the virtual operations below (the
// record-buffer, bookmark, navigation, editing, field-data, filter and locate
// operations); each has a base behaviour that a dataset without that ability
// can keep.
//
// The buffer ring: Buffers 0 .. RecordCount-1 hold consecutive records in the
// cursor's order; Buffers(BufferCount) is the scratch buffer (TempBuffer).
// ActiveRecord is the index of the record the dataset stands on;
// CurrentRecord the index of the record the cursor stands on, or -1 when that
// is not known (the next SetCurrentRecord repositions the cursor from the
// buffer's bookmark). BufferCount is the largest BufferCount of the data links
// (at least 1). A buffer is GetRecordSize() bytes of record followed by
// CalcFieldsSize() bytes of calculated fields, unless the descendant lays it out
// otherwise (then it overrides the calculated-field operations too).
//
// A descendant whose cursor may still be open when it is destroyed must close
// the dataset in its own destructor (CloseBeforeDestroy): the base destructor
// can no longer reach the descendant's operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/db_error.h"
#include "platform/data/db_types.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"
#include "platform/data/stream.h"
#include "platform/data/variant.h"

namespace qvx {

class TDataSet;
class TDataSource;
class TDataLink;
class TParams;

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, EDatabaseError& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

class TDataSet : public TComponent {
  public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;
    std::string ClassName() const override { return "TDataSet"; }

    // ---- State --------------------------------------------------------------
    bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
    // While csReading, only remembered (Loaded opens it).
    virtual void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }
    // The states in which field data may be written (edit, insert, key
    // buffers, calculated fields, filters, new values).
    bool StateAcceptsFieldData() const;
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool Modified() const { return modified_; }
    bool IsEmpty() const { return bof_ && eof_ && state_ != dsInsert; }
    bool CanModify() { return GetCanModify(); }
    bool ControlsDisabled() const { return disableCount_ != 0; }
    bool DefaultFields() const { return defaultFields_; }
    bool Found() const { return found_; }
    int32_t RecordCount() {
        CheckActive();
        return GetRecordCount();
    }
    int32_t RecNo() { return GetRecNo(); }
    int32_t BookmarkSize() const { return bookmarkSize_; }
    void Loaded() override;

    // ---- Navigation -----------------------------------------------------------
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to distance records; the number moved (negative backwards).
    int MoveBy(int distance);
    void Refresh();
    // Refetches the ring around the cursor's record: rmExact raises "Record not
    // found" when it is gone (else the next or prior one becomes current),
    // rmCenter places it in the middle of the ring.
    void Resync(TResyncMode mode);

    // ---- Bookmarks ------------------------------------------------------------
    bool BookmarkAvailable();
    // Empty when no record is current.
    TBookmark GetBookmark();
    // An empty bookmark does nothing; one of another size than BookmarkSize
    // raises "Invalid bookmark"; a row that is gone raises "Record not found".
    void GotoBookmark(const TBookmark& bookmark);

    // ---- Reading aside ----------------------------------------------------------
    // For views that page through the records (grids, report look-ahead): a
    // record is read into a buffer of the reader's own, so the dataset does not
    // move: the active record, the ring, the state and what the data links show
    // stay as they were, and no event fires. While a callback runs the dataset
    // is in dsFilter with the fields reading the record aside. Afterwards the
    // cursor is put back on the record the ring says it stands on (or left
    // unknown when the ring did not know), so later moves, edits and posts work
    // as before. The callbacks must not move or edit the dataset.
    //
    // Reads the record a bookmark names; false (read not called) when it is gone.
    bool ReadAside(const TBookmark& bookmark, const std::function<void()>& read);
    // Visits, in the cursor's order (filters and ranges apply), the records after
    // the one `from` names, or from the first when `from` is empty, until visit
    // returns false or the last record was visited; visit gets each bookmark.
    void ScanAside(const TBookmark& from, const std::function<bool(const TBookmark& bookmark)>& visit);
    // While a record is being inserted: the bookmark of the record it stands
    // before; empty when it was appended after the last record or the dataset
    // holds no other record, and outside dsInsert.
    TBookmark InsertPositionBookmark();
    // Finds the record Locate would find (the same fields, values, options
    // and order; filters and ranges apply) without moving the dataset: the
    // bookmark of the record found, empty when none matches. Unlike Locate it
    // neither posts nor cancels a record being edited or inserted, which
    // stays as typed (a search aside sees the stored records only).
    TBookmark LocateAside(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);

    // ---- Edit cycle -----------------------------------------------------------
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void InsertRecord(const std::vector<Variant>& values);
    void AppendRecord(const std::vector<Variant>& values);
    // Values in field order; Empty leaves a field as it is, Null clears it.
    void SetFields(const std::vector<Variant>& values);
    void ClearFields();
    void CheckBrowseMode();
    void UpdateRecord();

    // ---- Fields ---------------------------------------------------------------
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    // The first field that refuses a post for holding no value (a required,
    // writable data field that is null), in the order the post checks them;
    // nullptr when there is none.
    TField* RequiredFieldWithoutValue() const;
    int FieldCount() const { return fields_.Count(); }
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    TField* FindField(std::string_view name) const { return fields_.FindField(name); }
    TField& FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
    TField* FieldByNumber(int32_t fieldNo) const { return fields_.FieldByNumber(fieldNo); }
    // The fields named in a ';'-separated list, in its order.
    void GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const;
    void GetFieldNames(std::vector<std::string>& names);
    // One field's value, or a variant array for several names.
    Variant GetFieldValues(std::string_view fieldNames) const;
    void SetFieldValues(std::string_view fieldNames, const Variant& values);
    // Raises "Field '%s' not found" for a name in the list that is no field.
    void CheckFieldNames(std::string_view fieldNames) const;
    int32_t CalcFieldsSize() const { return calcFieldsSize_; }
    bool AutoCalcFields = true;
    bool IsIndexField(TField* field) { return GetIsIndexField(field); }
    // Makes FieldDefs describe the table when they do not (InitFieldDefs).
    void UpdateFieldDefs();

    // ---- Filters, find, Locate, Lookup -----------------------------------------
    const std::string& Filter() const { return filterText_; }
    bool Filtered() const { return filtered_; }
    TFilterOptions FilterOptions() const { return filterOptions_; }
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetFilterText(const std::string& value) { filterText_ = value; }
    virtual void SetFiltered(bool value) { filtered_ = value; }
    virtual void SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
    virtual void SetOnFilterRecord(TFilterRecordEvent value) { onFilterRecord_ = std::move(value); }
    bool FindFirst() { return DoFind(true, true); }
    bool FindLast() { return DoFind(true, false); }
    bool FindNext() { return DoFind(false, true); }
    bool FindPrior() { return DoFind(false, false); }
    // Base: nothing found (false) / Null; a dataset that can search overrides them.
    virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
    virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                           const std::string& resultFields);

    // ---- Controls and data sources ---------------------------------------------
    // Nested; while disabled no data event reaches the data sources, and the
    // matching EnableControls sends one deDataSetChange (deLayoutChange after
    // a layout change).
    void DisableControls();
    void EnableControls();
    // Whether dataSource leads back to this dataset through master sources.
    bool IsLinkedTo(TDataSource* dataSource);
    // The data source this dataset follows as a detail; base: none.
    virtual TDataSource* GetMasterSource() { return nullptr; }
    virtual void GetDetailDataSets(std::vector<TDataSet*>& list);
    // The master fields and the matching detail fields of a detail link; base: none.
    virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);
    int DataSourceCount() const { return static_cast<int>(dataSources_.size()); }
    TDataSource* DataSources(int index) const { return dataSources_.at(index); }

    // ---- Events -----------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

    // ---- Field data (the fields call these) -------------------------------------
    // The dataset's own (native) form of a field in the active record buffer;
    // buffer nullptr only asks whether the field has a value. The base serves
    // calculated and lookup fields from the calculated-field area and answers
    // false for data fields.
    virtual bool GetFieldData(TField* field, void* buffer);
    // Writes the native form (nullptr: null). The base refuses outside the edit
    // states ("Dataset not in edit or insert mode"), writes calculated and
    // lookup fields into the calculated-field area and sends deFieldChange
    // (not in dsCalcFields, dsFilter and dsNewValue).
    virtual void SetFieldData(TField* field, const void* buffer);
    // A data field's 8-bit text where it lies in the active record, for a
    // reader that copies it at once (the view lasts until the record
    // changes): tvServed with text set, tvNull, or tvNotServed, when the
    // caller reads through GetFieldData, which gives the same text (or
    // raises). The base serves no field.
    virtual TTextView ViewFieldText(const TField* field, std::string_view& text);
    // Through DataConvert when the caller's form is not the native one.
    bool ReadFieldData(TField* field, void* buffer, bool nativeFormat);
    void WriteFieldData(TField* field, const void* buffer, bool nativeFormat);
    // Native form <-> the fields' form for dates, times, date-times (TDateTime)
    // and time stamps (TSQLTimeStamp, copied); any other type is copied.
    virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
    // The field's BLOB as a stream (owned by the caller); base: none.
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    virtual void CloseBlob(TField* field) {}
    // Refetches the active record into buffer; base: false.
    virtual bool GetCurrentRecord(TRecordBuffer buffer) { return false; }
    // A bookmark is BookmarkSize bytes; nullptr stands for none.
    virtual bool BookmarkValid(const uint8_t* bookmark) { return false; }
    // nullptr sorts first (both nullptr: 0); the base calls two bookmarks equal.
    virtual int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2);
    // The buffer field access uses in the current state (active buffer, the
    // record being calculated or filtered), or nullptr.
    virtual TRecordBuffer GetActiveRecordBuffer();
    TRecordBuffer ActiveBuffer() const { return buffers_.empty() ? nullptr : buffers_[activeRecord_]; }
    virtual void DataEvent(TDataEvent event, intptr_t info);
    // The cursor's position is no longer known to match CurrentRecord.
    void CursorPosChanged() { currentRecord_ = -1; }
    // Puts the cursor on the active record.
    void UpdateCursorPos();

    // Definitions changed (TFieldDefs / TIndexDefs call this); base: nothing.
    virtual void DefChanged(void* sender) {}
    // Fills index definitions that are not up to date; base: nothing.
    virtual void UpdateIndexDefs() {}

    // ---- Provider support -------------------------------------------------------
    virtual void PSEndTransaction(bool commit) {}
    // Base: DatabaseError "SQL not supported".
    virtual int32_t PSExecuteStatement(const std::string& sql, TParams* params,
                                       std::unique_ptr<TDataSet>* resultSet = nullptr);
    virtual void PSGetAttributes(std::vector<std::pair<std::string, Variant>>& list) {}
    virtual std::string PSGetQuoteChar() { return "\""; }
    // The update error a failure becomes (the error itself when it is one).
    virtual EUpdateError PSGetUpdateException(const std::exception& error, const EUpdateError* previous);
    virtual bool PSInTransaction() { return false; }
    virtual bool PSIsSQLBased() { return false; }
    virtual bool PSIsSQLSupported() { return false; }
    virtual void PSReset() {}
    virtual void PSStartTransaction() {}
    virtual bool PSUpdateRecord(TUpdateKind updateKind, TDataSet& delta) { return false; }
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
    virtual std::string PSGetKeyFields() { return ""; }
    virtual std::string PSGetTableName() { return ""; }
    virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions indexTypes) { return nullptr; }
    virtual void PSSetParams(TParams& params) {}
    virtual void PSSetCommandText(const std::string& commandText) {}
    // Base: DatabaseError "Execute not supported".
    virtual void PSExecute();
    virtual TParams* PSGetParams() { return nullptr; }

  protected:
    // ---- Record buffers -----------------------------------------------------------
    // Base: GetRecordSize() + CalcFieldsSize() zeroed bytes.
    virtual TRecordBuffer AllocRecordBuffer();
    virtual void FreeRecordBuffer(TRecordBuffer& buffer);
    // Bytes of a record before the calculated-field area; base 0.
    virtual int32_t GetRecordSize() { return 0; }
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void InternalInitRecord(TRecordBuffer buffer) {}
    virtual void ClearCalcFields(TRecordBuffer buffer);
    virtual void CalculateFields(TRecordBuffer buffer);
    // Fetches the record at the cursor (gmCurrent) or moves the cursor first;
    // doCheck raises on grError. Base: grError.
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) { return grError; }

    // ---- Bookmarks in a record buffer ------------------------------------------------
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) { return bfCurrent; }
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {}
    virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {}
    // data nullptr changes nothing.
    virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {}
    virtual void InternalGotoBookmark(const uint8_t* bookmark) {}
    virtual void InternalSetToRecord(TRecordBuffer buffer) {}

    // ---- Cursor ----------------------------------------------------------------------
    virtual bool IsCursorOpen() { return false; }
    // infoQuery: only the field definitions are wanted.
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void InternalOpen() {}
    virtual void InternalClose() {}
    virtual void InternalInitFieldDefs() {}
    virtual void InitFieldDefs();
    virtual void InternalFirst() {}
    virtual void InternalLast() {}
    virtual void InternalRefresh() {}
    virtual void InternalHandleException() { HandleException(this); }

    // ---- Editing ---------------------------------------------------------------------
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    // Base: CheckRequiredFields (descendants call it first).
    virtual void InternalPost();
    virtual void InternalDelete() {}
    // InsertRecord / AppendRecord: the record is in buffer, the state dsInsert.
    // Base: InternalPost.
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) { InternalPost(); }
    virtual bool GetCanModify() { return true; }

    // ---- Records and positions ---------------------------------------------------------
    virtual int32_t GetRecordCount() { return -1; }
    virtual int32_t GetRecNo() { return -1; }
  public:
    virtual void SetRecNo(int32_t value) {}
  protected:
    virtual bool GetIsIndexField(TField* field) { return false; }
    // FindFirst, FindLast, FindNext, FindPrior; base: false.
    virtual bool FindRecord(bool restart, bool goForward) { return false; }
    // LocateAside's search: reads the first matching record into buffer,
    // leaving the dataset's state, ring and record being edited alone (the
    // caller puts the cursor back); false when none matches. Base: false.
    virtual bool InternalLocateAside(const std::string& keyFields, const Variant& keyValues,
                                     TLocateOptions options, TRecordBuffer buffer) {
        return false;
    }

    // ---- Events --------------------------------------------------------------------------
    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen();
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }
    virtual void DoBeforeInsert() { Fire(BeforeInsert); }
    virtual void DoAfterInsert() { Fire(AfterInsert); }
    virtual void DoBeforeEdit() { Fire(BeforeEdit); }
    virtual void DoAfterEdit() { Fire(AfterEdit); }
    virtual void DoBeforePost() { Fire(BeforePost); }
    virtual void DoAfterPost() { Fire(AfterPost); }
    virtual void DoBeforeCancel() { Fire(BeforeCancel); }
    virtual void DoAfterCancel() { Fire(AfterCancel); }
    virtual void DoBeforeDelete() { Fire(BeforeDelete); }
    virtual void DoAfterDelete() { Fire(AfterDelete); }
    virtual void DoBeforeScroll() { Fire(BeforeScroll); }
    virtual void DoAfterScroll() { Fire(AfterScroll); }
    virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
    virtual void DoAfterRefresh() { Fire(AfterRefresh); }
    virtual void DoOnNewRecord() { Fire(OnNewRecord); }
    virtual void DoOnCalcFields() { Fire(OnCalcFields); }

    // ---- Helpers for descendants -------------------------------------------------------
    void SetState(TDataSetState value);
    // Enters a state without data events (dsCalcFields, dsFilter, dsSetKey ...);
    // returns the state to give back to RestoreState.
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void SetModified(bool value) { modified_ = value; }
    void SetBookmarkSize(int32_t size) { bookmarkSize_ = size; }
    void CheckActive() const {
        if (state_ == dsInactive) RaiseClosed();
    }
    void CheckInactive() const;
    void CheckCanModify();
    // "Field '%s' must have a value" for a required data field that is null.
    void CheckRequiredFields();
    void CreateFields();
    void DestroyFields();
    void BindFields(bool binding);
    void GetCalcFields(TRecordBuffer buffer);
    // Runs operation; an EDatabaseError goes to errorEvent, whose action fails
    // (re-raise), aborts (EAbort) or retries.
    void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
    // Closes without raising; for a descendant's destructor.
    void CloseBeforeDestroy() noexcept;

    int BufferCount() const { return bufferCount_; }
    int RecordCountInRing() const { return recordCount_; }
    int ActiveRecord() const { return activeRecord_; }
    int CurrentRecord() const { return currentRecord_; }
    TRecordBuffer Buffers(int index) const { return buffers_.at(index); }
    TRecordBuffer TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[bufferCount_]; }
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    // The record a filter is deciding on (dsFilter); set by the descendant.
    TRecordBuffer FilterBuffer = nullptr;
    void SetFound(bool value) { found_ = value; }
    bool InternalCalcFields() const { return internalCalcFields_; }

  private:
    friend class TDataSource;
    friend class TDataLink;
    friend class TField;

    class TAsideCursorGuard;
    void ReadFieldsOf(TRecordBuffer buffer, const std::function<void()>& read);
    TRecordBuffer AsideBuffer();
    void FreeAsideBuffer();
    // Closes for a field that goes away while the dataset is open, so that no
    // link keeps referring to it; errors go to HandleException.
    void CloseQuietly() noexcept;
    void Fire(const TDataSetNotifyEvent& e) {
        if (e) e(*this);
    }
    // DataEvent's share for the data sources (there is at least one).
    void NotifyDataSources(TDataEvent event, intptr_t info);
    [[noreturn]] void RaiseClosed() const;
    void DoInternalOpen();
    void OpenCursorComplete();
    void SetBufListSize(int size);
    void SetBufferCount(int value);
    void UpdateBufferCount();
    void AdjustFirstRecord(int delta);
    void SetCurrentRecord(int index);
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void MoveBuffer(int curIndex, int newIndex);
    void ActivateBuffers();
    void ClearBuffers();
    void BeginInsertAppend();
    void EndInsertAppend();
    void FinishPost(const std::function<void()>& operation);
    void AddRecord(const std::vector<Variant>& values, bool append);
    void UpdateCalcFields();
    bool DoFind(bool restart, bool goForward);
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    std::vector<TDataLink*> AllDataLinks() const;

    TDataSetState state_ = dsInactive;
    TDataSetState disableState_ = dsInactive;
    TDataEvent enableEvent_ = deDataSetChange;
    int disableCount_ = 0;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool found_ = false;
    bool streamedActive_ = false;
    bool internalOpenComplete_ = false;
    bool defaultFields_ = false;
    bool internalCalcFields_ = false;
    int32_t bookmarkSize_ = 0;
    int32_t calcFieldsSize_ = 0;

    std::vector<TRecordBuffer> buffers_;
    int bufferCount_ = 0;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    TRecordBuffer calcBuffer_ = nullptr;
    // The buffer records are read aside into. It lives while the cursor is
    // open, like the ring's buffers: a descendant's cursor may keep pointing
    // at the buffer it last fetched into.
    TRecordBuffer asideBuffer_ = nullptr;

    std::string filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_;
    TFilterRecordEvent onFilterRecord_;

    TFields fields_;
    TFieldDefs fieldDefs_;
    std::vector<TDataSource*> dataSources_;
};

}  // namespace qvx
