// TQVXDataSet: life, properties, the database link, opening and closing, and
// the definitions loaded from the cursor.
#include "engine/access/dataset_component.h"

#include <cstring>

#include "engine/access/database_component.h"
#include "engine/access/definition_converters.h"
#include "engine/access/engine_start.h"
#include "engine/access/local_cursor.h"
#include "engine/access/session_component.h"
#include "engine/access/session_list.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"

namespace qvx {

namespace {
constexpr const char* kMemoryDatabaseName = "MEMORY";
}

TQVXDataSet::TQVXDataSet(TComponent* owner)
    : TDataSet(owner), indexDefs_(this), restructureIndexDefs_(this) {
    if (owner != nullptr && owner->InState(csDesigning)) DesignTimeMode = true;
    if (EngineStarted()) EngineDataSets().Add(this);
}

TQVXDataSet::~TQVXDataSet() {
    ReleaseOldRecordBlock();
    CloseBeforeDestroy();
    // Reasons other than the open cursor (a table operation that failed
    // half-way, a provider transaction) must not keep a link to a dataset
    // that is gone.
    try {
        ReleaseDatabase();
    } catch (...) {
        HandleException(this);
    }
    FreeKeyBuffers();
    FreeValueArrays();
    if (EngineStarted()) {
        try {
            EngineDataSets().Remove(this);
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------- properties

std::string TQVXDataSet::CurrentVersion() const {
    return CurrentVersionText();
}

void TQVXDataSet::SetDatabaseName(const std::string& value) {
    if (!InState(csReading) && !InState(csLoading)) {
        if (database_ != nullptr)
            DatabaseError("Cannot perform this operation on an open database", this);
        CheckInactive();
    }
    databaseName_ = value;
    inMemory_ = SameDefinitionName(value, kMemoryDatabaseName);
}

void TQVXDataSet::SetSessionName(const std::string& value) {
    CheckInactive();
    sessionName_ = value;
}

void TQVXDataSet::SetInMemory(bool value) {
    CheckInactive();
    inMemory_ = value;
    if (value) databaseName_ = kMemoryDatabaseName;
}

void TQVXDataSet::Disconnect() {
    Close();
    // The database component goes away or disconnects: no other reason may
    // keep this dataset pointing at it.
    ReleaseDatabase();
}

// ---------------------------------------------------------------- database link

bool TQVXDataSet::OwnerBeingCreated() const {
    return Owner() != nullptr && Owner()->InState(csLoading);
}

void TQVXDataSet::SetDBFlag(TQVXDBLinkReason reason, bool value) {
    if (value) {
        if (dbLinkReasons_.Contains(reason)) return;
        if (dbLinkReasons_.Empty()) {
            TQVXSessionList& sessions = Sessions();
            // A database component that names this dataset's session but
            // still sits in the default session moves to its own one first.
            TQVXSession* named = sessions.FindSession(sessionName_);
            TQVXSession* defaultSession = sessions.DefaultSession();
            if (named != nullptr && named != defaultSession &&
                named->FindDatabase(databaseName_) == nullptr && defaultSession != nullptr) {
                TQVXDatabase* moving = defaultSession->FindDatabase(databaseName_);
                if (moving != nullptr && SameDefinitionName(moving->SessionName(), sessionName_))
                    moving->SetSessionLink(false);
            }
            TQVXDatabase* database =
                sessions.GetSession(sessionName_).OpenDatabase(databaseName_, Owner());
            if (database == nullptr) {
                if (OwnerBeingCreated()) return;
                throw EQVXException::CreateFmt(11245, "Cannot open database '%s'", databaseName_);
            }
            database_ = database;
            database_->AddDataSet(this);
        }
        dbLinkReasons_.Include(reason);
        return;
    }
    if (!dbLinkReasons_.Contains(reason)) return;
    dbLinkReasons_.Exclude(reason);
    if (dbLinkReasons_.Empty()) ReleaseDatabase();
}

void TQVXDataSet::ReleaseDatabase() {
    dbLinkReasons_ = {};
    if (database_ == nullptr) return;
    TQVXDatabase* database = database_;
    database_ = nullptr;
    database->RemoveDataSet(this);
    if (TQVXSession* session = database->Session()) session->CloseDatabase(database);
}

// ---------------------------------------------------------------- open and close

void TQVXDataSet::SetActive(bool value) {
    if (!value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
    TDataSet::SetActive(value);
}

void TQVXDataSet::OpenCursor(bool infoQuery) {
    SkipPositionSync = false;
    SetDBFlag(lrCursorOpen, true);
    if (database_ == nullptr) return;  // the owner is still being created
    if (database_->ReadOnly()) readOnly_ = true;
    if (cursor_ == nullptr) cursor_ = BorrowedCursor != nullptr ? BorrowedCursor : CreateHandle();
    if (cursor_ != nullptr) {
        cursor_->RepairMode = RepairMode;
        TDataSet::OpenCursor(infoQuery);
        return;
    }
    if (!OwnerBeingCreated()) throw EQVXException(20001, "Error creating table handle");
}

void TQVXDataSet::InternalOpen() {
    directFields_.clear();
    shownBLOBs_.Clear();
    if (cursor_ == nullptr) return;
    SetBookmarkSize(kRecordIDSize + 1);
    FieldDefs().Updated = false;
    try {
        FieldDefs().Update();
        ReadIndexFieldMap();
        ReleaseOldRecordBlock();
        fieldsDeferred_ = DefaultFields() && InternalUse;
        if (DefaultFields() && !fieldsDeferred_) CreateFields();
        BindFields(true);
        cursor_->OnRecordFilter.Owner = this;
    } catch (...) {
        DestroyHandle();
        throw;
    }
    // Every buffer allocated from now on carries the calculated-field area.
    // Set rather than added to, so that a cursor that comes back for a
    // reopen (projection) does not grow twice.
    cursor_->RecordBufferSize = BookmarkOffset() + kRecordBufferTrailerSize + CalcFieldsSize();
    MapDirectFields();
    if (Filtered())
        ApplyFilter();
    else
        ClearFilter();
    AllocKeyBuffers();
    ResetCursorRange();
    PrepareCursor();
    JustPosted = false;
    cursor_->BOF = true;
    cursor_->EOF_ = false;
}

void TQVXDataSet::MakeDeferredFields() {
    if (!fieldsDeferred_ || cursor_ == nullptr) return;
    fieldsDeferred_ = false;
    FieldDefsToDataSetFieldDefs(cursor_->VisibleFieldDefs, cursor_->ConstraintDefs, FieldDefs());
    AllocValueArrays();
    // Fields join a dataset only while it is closed: the open one is shown
    // closed while they are made.
    const TDataSetState saved = SetTempState(dsInactive);
    try {
        CreateFields();
        BindFields(true);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    MapDirectFields();
}

void TQVXDataSet::CloseCursor() {
    SkipPositionSync = false;
    TDataSet::CloseCursor();
    DestroyHandle();
    SetDBFlag(lrCursorOpen, false);
    advFieldDefs_.Clear();
    engineIndexDefs_.Clear();
}

void TQVXDataSet::InternalClose() {
    directFields_.clear();
    shownBLOBs_.Clear();
    fieldsDeferred_ = false;
    FreeValueArrays();
    ReleaseOldRecordBlock();
    FreeKeyBuffers();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    indexFieldCount_ = 0;
    indexFieldMap_.clear();
}

void TQVXDataSet::DestroyHandle() {
    if (cursor_ != nullptr && cursor_ != BorrowedCursor) {
        cursor_->KeepVisibleFieldDefs = false;
        delete cursor_;
    }
    cursor_ = nullptr;
}

void TQVXDataSet::InternalHandleException() {
    HandleException(this);
}

void TQVXDataSet::RaiseNoCursor(int32_t code) {
    throw EQVXException(code, "Nil pointer occured");
}

int32_t TQVXDataSet::BookmarkOffset() const {
    return cursor_ != nullptr ? cursor_->RecordIDOffset : 0;
}

// ---------------------------------------------------------------- definitions

void TQVXDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    if (cursor_ == nullptr) return;
    LoadDefsFromCursor();
    // A table the SQL processor opens for itself gets its value arrays with
    // its field objects.
    if (!InternalUse) AllocValueArrays();
}

void TQVXDataSet::LoadDefsFromCursor() {
    TQVXLocalCursor& cursor = *cursor_;
    // The engine's lists serve a later open of the table: a table the SQL
    // processor opens for itself reads the cursor's own.
    if (!InternalUse) {
        engineFieldDefs_.Assign(cursor.VisibleFieldDefs);
        FieldDefsToDataSetFieldDefs(cursor.VisibleFieldDefs, cursor.ConstraintDefs, FieldDefs());
    }
    FieldDefsToAdvFieldDefs(cursor.VisibleFieldDefs, cursor.TableFieldDefs, cursor.ConstraintDefs,
                            advFieldDefs_);
    LoadIndexDefs();
    if (!InternalUse) {
        // The SQL processor reads constraints and foreign keys through the
        // cursor (and a result table's come from its own CreateTable): the
        // dataset's copies serve a later create, restructure or open.
        ConstraintsToForeignKeyDefs(cursor.ConstraintDefs, foreignKeyDefs_);
        constraintDefs_.Assign(cursor.ConstraintDefs);
        restructureFieldDefs_.Assign(advFieldDefs_);
        restructureForeignKeyDefs_.Assign(foreignKeyDefs_);
    }
    FieldDefs().Updated = true;
    indexDefs_.Updated = true;
}

void TQVXDataSet::LoadIndexDefs() {
    if (cursor_ == nullptr) return;
    if (InternalUse) {
        EngineIndexDefsToIndexDefs(cursor_->IndexDefs, indexDefs_);
    } else {
        engineIndexDefs_.Assign(cursor_->IndexDefs);
        EngineIndexDefsToIndexDefs(engineIndexDefs_, indexDefs_);
        CopyIndexDefs(indexDefs_, restructureIndexDefs_);
    }
    indexDefs_.Updated = true;
}

void TQVXDataSet::CopyIndexDefs(const TIndexDefs& source, TIndexDefs& dest) {
    dest.Assign(source);
    for (int i = 0; i < source.Count() && i < dest.Count(); ++i) {
        dest[i].CaseInsFields = source[i].CaseInsFields;
        dest[i].DescFields = source[i].DescFields;
    }
}

void TQVXDataSet::ReadIndexFieldMap() {
    indexFieldCount_ = 0;
    indexFieldMap_.clear();
    if (cursor_ == nullptr || cursor_->IndexName.empty()) return;
    const TQVXIndexDef* index = cursor_->IndexDefs.FindIndexDef(cursor_->IndexName);
    if (index == nullptr)
        throw EQVXException::CreateFmt(10325, "Cannot find index %s", cursor_->IndexName);
    indexFieldCount_ = index->GetColumnCount();
    for (int32_t i = 0; i < indexFieldCount_; ++i)
        indexFieldMap_.push_back(static_cast<uint16_t>(
            1 + cursor_->TableFieldDefs.IndexOfName(index->GetColumn(i).FieldName)));
}

bool TQVXDataSet::GetIsIndexField(TField* field) {
    if (field->FieldNo() <= 0) return false;
    for (uint16_t n : indexFieldMap_)
        if (n == field->FieldNo()) return true;
    return false;
}

bool TQVXDataSet::HasIndex() {
    return CheckCursor(10381).HasIndex();
}

void TQVXDataSet::SwitchToIndex(const std::string& indexName) {
    ResetCursorRange();
    UpdateCursorPos();
    if (cursor_->RecordBitmap) cursor_->RecordBitmap->SetValid(false);
    cursor_->SetIndexName(indexName);
    ReadIndexFieldMap();
}

// ---------------------------------------------------------------- value arrays

void TQVXDataSet::AllocValueArrays() {
    FreeValueArrays();
    for (int32_t i = 0; i < advFieldDefs_.GetCount(); ++i) {
        OldValues.push_back(std::make_unique<TQVXVariant>());
        NewValues.push_back(std::make_unique<TQVXVariant>());
    }
}

void TQVXDataSet::FreeValueArrays() noexcept {
    OldValues.clear();
    NewValues.clear();
}

void TQVXDataSet::CaptureFieldValues(TQVXArrayOfTQVXVariant& values) {
    ValuesModified = false;
    for (size_t i = 0; i < values.size(); ++i)
        GetFieldValue(*values[i], static_cast<int32_t>(i), true, false);
}

void TQVXDataSet::ClearFieldValues(TQVXArrayOfTQVXVariant& values) noexcept {
    for (auto& v : values) {
        try {
            v->SetNull();
        } catch (...) {
        }
    }
}

void TQVXDataSet::FreeOldRecord() noexcept {
    oldRecord_ = nullptr;
}

void TQVXDataSet::ReleaseOldRecordBlock() noexcept {
    oldRecord_ = nullptr;
    oldRecordBlockSize_ = 0;
    if (oldRecordBlock_ == nullptr) return;
    try {
        MemoryManager().FreeAndNillMem(oldRecordBlock_);
    } catch (...) {
        oldRecordBlock_ = nullptr;
    }
}

// ---------------------------------------------------------------- key buffers

void TQVXDataSet::AllocKeyBuffers() {
    TQVXLocalCursor& cursor = CheckCursor(10281);
    // The key buffers share one block (an open allocates once for all of
    // them), each at a 16-byte boundary as a block of its own would be.
    const int64_t slice = (static_cast<int64_t>(cursor.KeyBufferSize) + 15) / 16 * 16;
    try {
        uint8_t* block = MemoryManager().GetMemAs<uint8_t>(slice * kKeyBufferCount);
        for (int i = 0; i < kKeyBufferCount; ++i) keyBuffers_[i] = block + slice * i;
        for (uint8_t* key : keyBuffers_) InitKeyBuffer(key);
    } catch (...) {
        FreeKeyBuffers();
        throw;
    }
}

void TQVXDataSet::FreeKeyBuffers() noexcept {
    // The first buffer starts the block all of them share.
    if (keyBuffers_[0] != nullptr) {
        try {
            MemoryManager().FreeAndNillMem(keyBuffers_[0]);
        } catch (...) {
            // The buffers are forgotten all the same.
        }
    }
    for (uint8_t*& key : keyBuffers_) key = nullptr;
    KeyBuffer = nullptr;
}

void TQVXDataSet::InitKeyBuffer(uint8_t* buffer) {
    CheckCursor(10280).InitKeyBuffer(buffer);
}

bool TQVXDataSet::KeyModified(const uint8_t* keyBuffer) const {
    return keyBuffer[BookmarkOffset()] != 0;
}

void TQVXDataSet::SetKeyModified(uint8_t* keyBuffer, bool value) const {
    keyBuffer[BookmarkOffset()] = value ? 1 : 0;
}

int32_t TQVXDataSet::KeyFieldCount(const uint8_t* keyBuffer) const {
    int32_t count;
    std::memcpy(&count, keyBuffer + BookmarkOffset() + 2, sizeof count);
    return count;
}

void TQVXDataSet::SetKeyFieldCount(uint8_t* keyBuffer, int32_t count) const {
    std::memcpy(keyBuffer + BookmarkOffset() + 2, &count, sizeof count);
}

bool TQVXDataSet::ResetCursorRange() {
    TQVXLocalCursor& cursor = CheckCursor(10287);
    if (cursor.EngineFilter != nullptr) return false;
    bool reset = false;
    uint8_t* start = keyBuffers_[kiCurRangeStart];
    uint8_t* end = keyBuffers_[kiCurRangeEnd];
    if ((start != nullptr && KeyModified(start)) || (end != nullptr && KeyModified(end))) {
        InitKeyBuffer(start);
        InitKeyBuffer(end);
        reset = true;
    }
    cursor.CancelRange();
    return reset;
}

}  // namespace qvx
