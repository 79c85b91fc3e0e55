// Opening, closing and the definitions of the local cursor, and the steps its
// other files share: where the table lives and how its object is obtained.
#include "engine/access/local_cursor.h"

#include <cstring>
#include <exception>
#include <utility>

#include "engine/access/local_session.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/database_data.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/table_data.h"
#include "platform/os/checked_arith.h"

namespace qvx {

TQVXLocalCursor::TQVXLocalCursor() {
    MemoryTableAllocBy = kDefaultMemoryTableAllocBy;
}

TQVXLocalCursor::~TQVXLocalCursor() {
    try {
        Close();
    } catch (...) {
        // Destruction never fails; Close has forgotten the table all the same.
    }
    ClearSavedState();
}

// ---------------------------------------------------------------- helpers

TQVXLocalSession* TQVXLocalCursor::LocalSession() const {
    return dynamic_cast<TQVXLocalSession*>(Session);
}

int32_t TQVXLocalCursor::SessionID() const {
    return Session ? Session->SessionID : kNoSessionID;
}

bool TQVXLocalCursor::SessionInTransaction() const {
    return Session && Session->InTransaction();
}

TQVXDatabaseData& TQVXLocalCursor::TakeDatabaseData() {
    if (InMemory)
        DatabaseData = EngineDatabases().MemoryDatabase();
    else if (Temporary)
        DatabaseData = EngineDatabases().TempDatabase();
    else if (TQVXLocalSession* session = LocalSession())
        DatabaseData = session->DatabaseData;
    else
        DatabaseData = nullptr;
    if (!DatabaseData) throw EQVXException(10003, kNilPointerMessage);
    return *DatabaseData;
}

TQVXTableData* TQVXLocalCursor::ObtainTableData(TQVXTableDataAccess access) {
    TQVXDatabaseData& database = TakeDatabaseData();
    switch (access) {
        case TQVXTableDataAccess::Find:
            return database.FindTableData(*this);
        case TQVXTableDataAccess::Get:
            return database.GetTableData(*this);
        case TQVXTableDataAccess::Create:
            break;
    }
    database.BeginAccess(true);
    try {
        TQVXTableData* made = database.CreateTableData(*this);
        database.EndAccess();
        return made;
    } catch (...) {
        database.EndAccess();
        throw;
    }
}

void TQVXLocalCursor::ReleaseTableData(TQVXTableData*& tableData,
                                       TQVXTableDataAccess access) noexcept {
    if (tableData && TableData == tableData) TableData = nullptr;
    if (access == TQVXTableDataAccess::Create) DiscardNewTableData(tableData);
    tableData = nullptr;
}

void TQVXLocalCursor::DiscardNewTableData(TQVXTableData* tableData) noexcept {
    if (!tableData) return;
    try {
        tableData->PrepareFree();
    } catch (...) {
        // The object goes all the same; what it held is the engine's to report.
    }
    delete tableData;
}

TQVXTableData& TQVXLocalCursor::OpenTableData(int32_t code) {
    if (!TableData) throw EQVXException(code, kNilPointerMessage);
    return *TableData;
}

// ---------------------------------------------------------------- open

void TQVXLocalCursor::StartOpen() {
    SetToBegin();
    BLOBStreams.clear();
    RecordBitmap = std::make_unique<TQVXRecordBitmap>(TableData);
    Opened = true;
}

void TQVXLocalCursor::Open(TQVXFieldDefs* fieldDefs, TQVXIndexDefs* indexDefs,
                           TQVXConstraintDefs* constraintDefs) {
    ClearSavedState();
    if (Opened) return;
    const bool inMemoryOrTemporary = InMemory || Temporary;
    TQVXTableData* table =
        ObtainTableData(inMemoryOrTemporary ? TQVXTableDataAccess::Find : TQVXTableDataAccess::Get);
    bool made = false;
    // Another session may create the same in-memory table meanwhile: only an
    // object without definitions is this cursor's to create.
    if (!table && InMemory) table = ObtainTableData(TQVXTableDataAccess::Get);
    if (table && InMemory && !table->GetFieldDefs()) {
        made = true;
        try {
            const TQVXFieldDefs noFields;
            const TQVXIndexDefs noIndexes;
            const TQVXConstraintDefs noConstraints;
            table->CreateTable(this, fieldDefs ? *fieldDefs : noFields,
                               indexDefs ? *indexDefs : noIndexes,
                               constraintDefs ? *constraintDefs : noConstraints);
        } catch (...) {
            DiscardNewTableData(table);
            throw;
        }
    }
    if (!table)
        throw EQVXException::CreateFmt(10028, "Table not found, table name = %s", TableName);
    TableData = table;
    try {
        table->OpenCursor(*this);
    } catch (...) {
        // The cursor stays closed and unknown to the table.
        try {
            if (Opened) table->CloseCursor(*this);
        } catch (...) {
        }
        Opened = false;
        TableData = nullptr;
        if (made) DiscardNewTableData(table);
        throw;
    }
    StartOpen();
    OnTableData = false;
}

TQVXLocalCursor& TQVXLocalCursor::OpenOnTableData(TQVXTableData& tableData) {
    ClearSavedState();
    TableData = &tableData;
    DatabaseData = tableData.DatabaseData();
    try {
        if (tableData.IndexManager)
            IndexDefs.Assign(tableData.IndexManager->IndexDefs);
        else
            IndexDefs.Clear();
        LoadFieldDefs();
    } catch (...) {
        TableData = nullptr;
        throw;
    }
    StartOpen();
    OnTableData = true;
    return *this;
}

// ---------------------------------------------------------------- definitions

void TQVXLocalCursor::LoadFieldDefs() {
    TQVXTableData& table = OpenTableData();
    const TQVXFieldDefs* tableFields = table.GetFieldDefs();
    if (!tableFields) throw EQVXException(10003, kNilPointerMessage);
    // The sizes are checked before the cursor takes anything over: the
    // record's size as the layout of the copy below gives it.
    const int32_t fieldCount = tableFields->GetCount();
    int32_t recordSize = NullBitmapSize(fieldCount);
    for (int32_t i = 0; i < fieldCount; ++i)
        recordSize = CheckedAdd(recordSize, tableFields->GetFieldDef(i)->MemoryDataSize);
    SetRecordLayout(fieldCount > 0 ? recordSize : 0, NullBitmapSize(fieldCount));
    TableFieldDefs.Assign(*tableFields);
    TableFieldDefs.CalcRecordLayout();
    if (!KeepVisibleFieldDefs) {
        VisibleFieldDefs.Assign(TableFieldDefs);
        VisibleFieldDefs.CalcRecordLayout();
        for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i)
            VisibleFieldDefs.GetFieldDef(i)->TableFieldNo = i;
    }
    if (const TQVXConstraintDefs* constraints = table.GetConstraintDefs())
        ConstraintDefs.Assign(*constraints);
    else
        ConstraintDefs.Clear();
}

void TQVXLocalCursor::RefreshDefs() {
    if (!Opened || !TableData) return;
    if (TableData->IndexManager)
        IndexDefs.Assign(TableData->IndexManager->IndexDefs);
    else
        IndexDefs.Clear();
    // The constraint definitions come with the field definitions.
    LoadFieldDefs();
}

TQVXIndexDefs& TQVXLocalCursor::GetIndexDefs() {
    if (TableData && TableData->IndexManager) IndexDefs.Assign(TableData->IndexManager->IndexDefs);
    return IndexDefs;
}

void TQVXLocalCursor::InitRecord(uint8_t* recordBuffer, bool withDefaults) {
    if (!recordBuffer) throw EQVXException(10003, kNilPointerMessage);
    SetAllFieldsNull(recordBuffer, TableFieldDefs.GetCount());
    if (withDefaults && TableData && !TableData->IsTemporaryTable())
        TableData->SetDefaultValues(*this, recordBuffer, true);
}

bool TQVXLocalCursor::IsTemporaryTable() {
    return TableData && TableData->IsTemporaryTable();
}

bool TQVXLocalCursor::IsInMemoryTable() {
    return TableData && TableData->IsInMemoryTable();
}

// ---------------------------------------------------------------- close

void TQVXLocalCursor::Close() {
    ClearSavedState();
    FreeAndNillMemQuietly(WorkRecordBuffer);
    std::exception_ptr failure;
    // The BLOB streams and the record bitmap go before the table, which may
    // go with its last cursor; with the table out of reach nothing a stream
    // holds is stored.
    TQVXTableData* const table = std::exchange(TableData, nullptr);
    if (!BLOBStreams.empty()) {
        try {
            CloseAllBLOBs(false);
        } catch (...) {
            failure = std::current_exception();
        }
        BLOBStreams.clear();
    }
    RecordBitmap.reset();
    TableData = table;
    try {
        CloseTable();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // The cursor lets go of everything whatever the table answered.
    TableData = nullptr;
    FilterExpression.reset();
    EngineFilter = nullptr;
    TableFieldDefs.Clear();
    if (!KeepVisibleFieldDefs) VisibleFieldDefs.Clear();
    IndexDefs.Clear();
    ConstraintDefs.Clear();
    if (failure) std::rethrow_exception(failure);
}

void TQVXLocalCursor::CloseTable() {
    TQVXTableData* table = TableData;
    if (!table) return;
    if (!OnTableData) table->CloseCursor(*this);
    // A table made while components are designed goes with its last cursor.
    if (DesignMode && table->IsInMemoryTable()) {
        table->EnterCursorSection();
        const bool unused = table->Cursors.empty();
        table->LeaveCursorSection();
        TableData = nullptr;
        if (unused) table->DeleteTable(Session, true, false);
    }
}

// ---------------------------------------------------------------- saved state

void TQVXLocalCursor::SaveState() {
    ClearSavedState();
    if (CurrentRecordBuffer) {
        SavedRecordBuffer = MemoryManager().GetMemAs<uint8_t>(RecordBufferSize);
        std::memcpy(SavedRecordBuffer, CurrentRecordBuffer, static_cast<size_t>(RecordBufferSize));
    }
    SavedPosition = SavePosition();
}

void TQVXLocalCursor::RestoreState() {
    if (!SavedPosition) return;
    RestorePosition(*SavedPosition);
    TQVXDataSet* const dataSet = OnRecordFilter.Owner;
    if (!SavedRecordBuffer) {
        CurrentRecordBuffer = nullptr;
    } else if (CurrentRecordBuffer && !dataSet) {
        std::memcpy(CurrentRecordBuffer, SavedRecordBuffer, static_cast<size_t>(RecordBufferSize));
    } else if (CurrentRecordBuffer && ReadRecordID(CurrentRecordBuffer + RecordIDOffset) ==
                                          ReadRecordID(SavedRecordBuffer + RecordIDOffset)) {
        // A dataset's buffer holds the record the dataset put there: only
        // that record's own values go back; its bookmark flag and calculated
        // fields are the dataset's.
        std::memcpy(CurrentRecordBuffer, SavedRecordBuffer, static_cast<size_t>(RecordIDOffset));
    }
    if (dataSet) DataSetServices().CursorPutBack(*dataSet);
    ClearSavedState();
}

void TQVXLocalCursor::ClearSavedState() {
    if (!SavedPosition) return;
    SavedPosition.reset();
    FreeAndNillMemQuietly(SavedRecordBuffer);
}

}  // namespace qvx
