// TQVXTable: life, properties, making the cursor from the stored definitions,
// index selection, Exists, auto-increment access and provider support.
#include "engine/access/table_component.h"

#include <memory>

#include "engine/access/database_component.h"
#include "engine/access/definition_converters.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/session_component.h"
#include "engine/access/session_list.h"
#include "engine/access/table_component_scoped_flag.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "platform/data/params.h"

namespace qvx {

namespace {

constexpr const char* kTemporaryDatabaseName = "TEMP";

}  // namespace

// The link's handlers capture this, so they call back into this very object and must not fire once
// it is gone.
TQVXTable::TQVXTable(TComponent* owner) : TQVXDataSet(owner), masterLink_(this) {
    masterLink_.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
    masterLink_.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
}

TQVXTable::~TQVXTable() {
    // Closing comes first, while this class's members still exist; the link is then detached from
    // its source before it is destroyed.
    CloseBeforeDestroy();
    masterLink_.SetDataSource(nullptr);
}

// ---------------------------------------------------------------- properties

void TQVXTable::SetTableName(const std::string& value) {
    // While the component is being read, loaded or designed, the name is stored without the
    // inactive check and without a property change event.
    if (InState(csReading) || InState(csLoading) || InState(csDesigning)) {
        tableName_ = value;
        return;
    }
    if (value == tableName_) return;
    CheckInactive();
    tableName_ = value;
    DataEvent(dePropertyChange, 0);
}

void TQVXTable::SetTemporary(bool value) {
    CheckInactive();
    temporary_ = value;
    // Only switching on touches the database name; switching off leaves "TEMP" in place until the
    // caller sets another.
    if (value) SetDatabaseName(kTemporaryDatabaseName);
}

void TQVXTable::SetMasterSource(TDataSource* value) {
    if (IsLinkedTo(value)) DatabaseError("Circular datalinks are not allowed", this);
    masterLink_.SetDataSource(value);
}

void TQVXTable::DataEvent(TDataEvent event, intptr_t info) {
    // Marks the index definitions stale before the event is passed on, so that whoever reacts to
    // it and updates them gets a fresh load. SetTableName relies on this after a change of name.
    if (event == dePropertyChange) IndexDefs().Updated = false;
    TQVXDataSet::DataEvent(event, info);
}

void TQVXTable::CheckTableName() {
    if (tableName_.empty() && !temporary_) DatabaseError("Missing TableName property", this);
}

// ---------------------------------------------------------------- the cursor

TQVXLocalCursor* TQVXTable::CreateLocalCursor() {
    if (Database() == nullptr) {
        // While the owner is still being created, a missing database is not an error: nullptr
        // travels up through CreateCursor and CreateHandle. At any other time it raises 10915.
        if (OwnerBeingCreated()) return nullptr;
        throw EQVXException(10915, "Nil pointer occured");
    }
    auto* cursor = new TQVXLocalCursor();
    cursor->RepairMode = RepairMode;
    cursor->DesignMode = DesignTimeMode;
    return cursor;
}

void TQVXTable::AddPersistentFieldsToFieldDefs() {
    TFieldDefs& defs = FieldDefs();
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields()[i];
        // Calculated, lookup and other non-data fields have no stored column. Names already
        // defined are skipped, so an explicit definition wins over the persistent field.
        if (field->FieldKind() != fkData || defs.IndexOf(field->FieldName()) >= 0) continue;
        defs.Add(field->FieldName(), field->DataType(), field->Size(), field->Required);
    }
}

TQVXLocalCursor* TQVXTable::CreateCursor() {
    // The smart pointer owns the cursor until the end, so an exception from the conversions or
    // from Open frees it.
    std::unique_ptr<TQVXLocalCursor> cursor(CreateLocalCursor());
    if (!cursor) {
        if (OwnerBeingCreated()) return nullptr;
        throw EQVXException(10916, "Error - cannot create cursor");
    }
    // These settings have to be in place before Open, which uses the cursor as configured here
    // together with the definitions prepared below.
    cursor->Session = Database()->LocalSession();
    cursor->TableName = tableName_;
    cursor->Exclusive = exclusive_;
    cursor->ReadOnly = ReadOnly();
    cursor->InMemory = InMemory();
    cursor->MemoryTableAllocBy = MemoryTableAllocBy;
    cursor->Temporary = temporary_;
    AddPersistentFieldsToFieldDefs();
    // With no field definitions in the component, the engine's own set is left untouched and goes
    // to Open as it stands. The index definitions below follow the same rule.
    if (FieldDefs().Count() > 0) DataSetFieldDefsToFieldDefs(FieldDefs(), EngineFieldDefs());
    if (IndexDefs().Count() > 0) {
        IndexDefsToEngineIndexDefs(IndexDefs(), EngineIndexDefs(), FieldDefs(), AdvFieldDefs());
        if (!InternalUse) CopyIndexDefs(IndexDefs(), RestructureIndexDefs());
    }
    cursor->Open(&EngineFieldDefs(), &EngineIndexDefs(), &ConstraintDefs());
    // The cursor's definitions are the table's as they are now: its open
    // ends in the table data taking it on, which loads the index, constraint
    // and field definitions into it (loading them again here copied every
    // definition a second time).
    if (cursor->ReadOnly) SetReadOnly(true);
    // Ownership passes to the caller, which has to free the cursor or hand it on.
    return cursor.release();
}

TQVXLocalCursor* TQVXTable::CreateHandle() {
    CheckTableName();
    // A borrowed cursor is used as it is, without configuring or opening it again, and it stays
    // the property of its lender.
    TQVXLocalCursor* cursor = BorrowedCursor != nullptr ? BorrowedCursor : CreateCursor();
    if (cursor == nullptr) return nullptr;
    try {
        std::string indexName;
        if (indexStringIsFields_ && !indexString_.empty()) {
            // The new cursor answers the index look-up, so no second cursor
            // is opened on a table this one may hold exclusively.
            SetCursor(cursor);
            try {
                // Loading the definitions would otherwise reach DefChanged and set StoreDefs, as
                // though the user had supplied them.
                TScopedFlag loading(loadingDefs_, true);
                LoadIndexDefs();
                indexName = IndexDefs().FindIndexForFields(indexString_).Name();
            } catch (...) {
                // The cursor is attached for the look-up only. It is detached on failure too,
                // since the handler below may delete it and the table must not keep a dangling
                // pointer.
                SetCursor(nullptr);
                throw;
            }
            SetCursor(nullptr);
        } else {
            indexName = indexString_;
        }
        // An empty name selects nothing, so the cursor keeps the index order it was opened with.
        if (!indexName.empty()) cursor->SetIndexName(indexName);
    } catch (...) {
        if (cursor != BorrowedCursor) delete cursor;
        throw;
    }
    return cursor;
}

void TQVXTable::InitFieldDefs() {
    TScopedFlag loading(loadingDefs_, true);
    TQVXDataSet::InitFieldDefs();
}

void TQVXTable::UpdateIndexDefs() {
    // With a cursor already attached there is nothing to open here. Otherwise a temporary cursor
    // is opened, lent to InternalInitFieldDefs and freed.
    if (Cursor() != nullptr) return;
    TScopedFlag loading(loadingDefs_, true);
    // The flag stays set for the whole load and is cleared on both the normal and the failing
    // path.
    SetDBFlag(lrIndexDefs, true);
    try {
        std::unique_ptr<TQVXLocalCursor> cursor(CreateCursor());
        if (cursor) {
            SetCursor(cursor.get());
            try {
                InternalInitFieldDefs();
            } catch (...) {
                SetCursor(nullptr);
                throw;
            }
            // Must come before the end of the block, where the smart pointer frees the cursor.
            SetCursor(nullptr);
        }
    } catch (...) {
        SetDBFlag(lrIndexDefs, false);
        throw;
    }
    SetDBFlag(lrIndexDefs, false);
}

// ---------------------------------------------------------------- index selection

std::string TQVXTable::ResolveIndexName(const std::string& value, bool isFields) {
    if (!isFields || value.empty()) return value;
    // Forces a reload, so that the field list is matched against the table's present indexes and
    // not against an earlier list.
    IndexDefs().Updated = false;
    IndexDefs().Update();
    return IndexDefs().FindIndexForFields(value).Name();
}

void TQVXTable::SetIndex(const std::string& value, bool isFields) {
    if (Active()) CheckBrowseMode();
    if (value == indexString_ && isFields == indexStringIsFields_) return;
    if (Active()) {
        // The switch comes before the properties are stored: if it fails, IndexName and
        // IndexFieldNames still describe the previous index. The master range is then checked
        // again, because master fields are matched to the active index by position.
        SwitchToIndex(ResolveIndexName(value, isFields));
        CheckMasterRange();
    }
    indexString_ = value;
    indexStringIsFields_ = isFields;
    // Done last, so the rows are fetched again under the new index and range.
    if (Active()) Resync({});
}

// ---------------------------------------------------------------- Exists

bool TQVXTable::Exists() {
    // An open table answers without asking the database; a table without a name, temporary or not,
    // answers false when closed.
    if (Active()) return true;
    if (tableName_.empty()) return false;
    TQVXDatabase* database = Database();
    TQVXSession* session = nullptr;
    if (database == nullptr) {
        // session is set only when the database is obtained here, and so it also tells the code
        // below whether to give the database back. A linked database component is left as it was.
        session = &Sessions().GetSession(SessionName());
        database = session->OpenDatabase(DatabaseName(), Owner());
        if (database == nullptr) return false;
    }
    bool exists = false;
    try {
        exists = database->TableExists(tableName_);
    } catch (...) {
        // Balances OpenDatabase before the error continues, so a failed query does not keep the
        // database in use.
        if (session != nullptr) session->CloseDatabase(database);
        throw;
    }
    if (session != nullptr) session->CloseDatabase(database);
    return exists;
}

// ---------------------------------------------------------------- auto-increment values

int64_t TQVXTable::GetLastAutoInc(const std::string& fieldName) {
    return GetLastAutoIncByIndex(FieldByName(fieldName).Index());
}

int64_t TQVXTable::GetLastAutoIncByIndex(int32_t fieldIndex) {
    // Needs an open cursor; without one CheckCursor raises with code 10915.
    return CheckCursor(10915).GetLastAutoIncValue(fieldIndex);
}

void TQVXTable::SetLastAutoInc(int32_t fieldIndex, int64_t value) {
    CheckCursor(10915).SetLastAutoIncValue(fieldIndex, value);
}

void TQVXTable::DoProgress(TQVXTableOperation operation, bool& abort, double progress) {
    if (OnProgress) OnProgress(this, progress, operation, abort);
}

// ---------------------------------------------------------------- provider support

namespace {

// One missing field is enough for false, which keeps callers from offering an index that the
// dataset's fields cannot express.
bool AllFieldsExist(TDataSet& dataSet, const std::string& fields) {
    std::vector<std::string> names;
    SplitFieldList(names, fields);
    for (const std::string& name : names)
        if (dataSet.FindField(name) == nullptr) return false;
    return true;
}

std::unique_ptr<TIndexDef> CopyOfIndexDef(const TIndexDef& source) {
    // Made without a parent collection, so the copy belongs to the caller alone and outlives any
    // reload of IndexDefs.
    auto copy = std::make_unique<TIndexDef>(nullptr);
    copy->Assign(source);
    copy->CaseInsFields = source.CaseInsFields;
    copy->DescFields = source.DescFields;
    return copy;
}

}  // namespace

std::unique_ptr<TIndexDef> TQVXTable::PSGetDefaultOrder() {
    IndexDefs().Update();
    const TIndexDef* chosen = nullptr;
    if (!IndexName().empty()) {
        const int i = IndexDefs().IndexOf(IndexName());
        if (i >= 0) chosen = &IndexDefs()[i];
    } else if (!IndexFieldNames().empty()) {
        chosen = IndexDefs().GetIndexForFields(IndexFieldNames(), false);
    }
    // The selected index is dropped if the dataset lacks one of its fields. An index on A;B with
    // only A present therefore falls through to the search below.
    if (chosen != nullptr && !AllFieldsExist(*this, chosen->Fields)) chosen = nullptr;
    // All primary indexes are tried before the first unique one, whatever their order in the list;
    // once something is chosen the loops do no more work.
    for (const TIndexOption kind : {ixPrimary, ixUnique}) {
        for (int i = 0; chosen == nullptr && i < IndexDefs().Count(); ++i)
            if (IndexDefs()[i].Options.Contains(kind) &&
                AllFieldsExist(*this, IndexDefs()[i].Fields))
                chosen = &IndexDefs()[i];
    }
    return chosen != nullptr ? CopyOfIndexDef(*chosen) : nullptr;
}

std::string TQVXTable::PSGetKeyFields() {
    std::string keys = TQVXDataSet::PSGetKeyFields();
    // Inherited key fields win. Exists is asked only when there are none, and it keeps Update from
    // running for a table that is not there.
    if (!keys.empty() || !Exists()) return keys;
    IndexDefs().Update();
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef& def = IndexDefs()[i];
        if (!def.Options.Contains(ixUnique)) continue;
        // With no fields created there is nothing to check against, so the first unique index is
        // accepted; otherwise it must be fully covered by the dataset's fields.
        if (FieldCount() == 0 || AllFieldsExist(*this, def.Fields)) return def.Fields;
    }
    return std::string();
}

std::unique_ptr<TIndexDefs> TQVXTable::PSGetIndexDefs(TIndexOptions indexTypes) {
    IndexDefs().Update();
    auto result = std::make_unique<TIndexDefs>(nullptr);
    for (int i = 0; i < IndexDefs().Count(); ++i) {
        const TIndexDef& def = IndexDefs()[i];
        // An empty set asks for every index. Otherwise one shared option is enough: a request for
        // ixUnique takes an index that is both primary and unique, but not one that is only
        // descending.
        bool wanted = indexTypes.Empty();
        for (const TIndexOption option :
             {ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained})
            if (indexTypes.Contains(option) && def.Options.Contains(option)) wanted = true;
        if (!wanted) continue;
        TIndexDef& copy = result->AddIndexDef();
        copy.Assign(def);
    }
    return result;
}

void TQVXTable::PSSetParams(TParams& params) {
    if (params.Count() > 0) {
        Open();
        auto assign = [&] {
            for (int i = 0; i < params.Count(); ++i) {
                TParam& param = params[i];
                // An unnamed parameter takes the index field at its own position in the whole
                // list, so an unnamed third parameter goes to index field 2 even if the first two
                // are named.
                TField* field = param.Name.empty() ? GetIndexField(i) : &FieldByName(param.Name);
                field->AssignValue(param.Value());
            }
        };
        // The same values are written to both ends, which makes the range an equality filter: a
        // single parameter of 5 gives 5 to 5. Each assignment must follow its own SetRange call,
        // which chooses the key buffer being filled.
        SetRangeStart();
        assign();
        SetRangeEnd();
        assign();
        ApplyRange();
    } else if (Active()) {
        // No parameters means no restriction, so an open table loses its range; a closed one is
        // not opened for this.
        CancelRange();
    }
    PSReset();
}

void TQVXTable::PSSetCommandText(const std::string& commandText) {
    // The command text of a table is its name. Empty text keeps the present name, and a different
    // one is subject to SetTableName's check that the table is closed.
    if (!commandText.empty()) SetTableName(commandText);
}

}  // namespace qvx
