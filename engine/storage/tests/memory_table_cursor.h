// A small cursor on tables of the in-memory database "MEMORY" (or of the
// disk database its session is connected to, when the session names a file),
// standing in for the table-access layer's local cursor: it opens and creates tables
// through the database, posts, deletes and reads records through the table
// object's slots, sets filters, ranges and search keys, and saves and loads
// tables through streams as the local cursor would. With it come the services the storage core
// calls in that layer (local cursors for index builds, BLOB streams, the key constraint of an
// index) and MemoryEngine, which installs a fresh MEMORY database with them. No test framework is
// needed: tests and benchmarks both use it.
//
//     MemoryEngine engine;                       // fresh MEMORY database
//     MemoryTableSession session;                // connected: SessionID 0
//     MemoryTableCursor cursor(session, "T");
//     cursor.CreateTable(&fields, &indexes, &constraints);
//     cursor.Open(nullptr, nullptr, nullptr);
//     cursor.BeginInsert(); cursor.SetInt32(0, 7); cursor.PostRecord(true);
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/blob_stream.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data_registry.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory_database_data.h"
#include "engine/storage/memory_table_data.h"
#include "engine/storage/read_step_lock.h"
#include "engine/storage/tests/local_service_doubles.h"
#include "engine/storage/tests/session_test_double.h"
#include "platform/os/little_endian.h"

namespace qvx::testing {

// A session of the MEMORY database; connecting gives it SessionID 0.
class MemoryTableSession : public TestSession {
  public:
    MemoryTableSession() { EngineDatabases().MemoryDatabase()->ConnectSession(*this); }
    ~MemoryTableSession() override {
        if (TQVXDatabaseData* database = EngineDatabases().MemoryDatabase())
            database->DisconnectSession(*this);
    }
};

class MemoryTableCursor : public TQVXCursor {
  public:
    MemoryTableCursor() { MemoryTableAllocBy = TQVXMemoryTableData::kDefaultAllocBy; }
    MemoryTableCursor(TQVXBaseSession& session, std::string tableName) : MemoryTableCursor() {
        Session = &session;
        TableName = std::move(tableName);
        InMemory = session.DatabaseFileName.empty();
    }
    ~MemoryTableCursor() override {
        try {
            Close();
        } catch (...) {
        }
    }

    // The disk database of the session's file when it names one, else MEMORY.
    TQVXDatabaseData& Database() const {
        if (Session && !Session->DatabaseFileName.empty())
            if (TQVXDatabaseData* disk =
                    EngineDatabases().FindDiskDatabase(Session->DatabaseFileName))
                return *disk;
        return *EngineDatabases().MemoryDatabase();
    }
    bool OnMemoryDatabase() const { return &Database() == EngineDatabases().MemoryDatabase(); }

    // ---- Table definition ----
    void CreateTable(TQVXFieldDefs* fieldDefs, TQVXIndexDefs* indexDefs,
                     TQVXConstraintDefs* constraintDefs) override {
        const TQVXIndexDefs noIndexes;
        const TQVXConstraintDefs noConstraints;
        TQVXTableData* table = Database().GetTableData(*this);
        table->CreateTable(this, *fieldDefs, indexDefs ? *indexDefs : noIndexes,
                           constraintDefs ? *constraintDefs : noConstraints);
    }
    void DeleteTable(bool dropForeignKeys) override {
        Close();
        TQVXTableData* table =
            OnMemoryDatabase() ? Database().FindTableData(*this) : Database().GetTableData(*this);
        if (table) table->DeleteTable(Session, dropForeignKeys, false);
    }
    void EmptyTable() override { FoundTable().EmptyTable(this); }
    void RenameTable(std::string_view newName) override {
        FoundTable().RenameTable(this, newName);
        TableName = std::string(newName);
    }
    bool RepairTable(int32_t, TQVXBaseSession*) override { return false; }
    void AddForeignKey(const TQVXConstraintDef&) override {}
    void DropConstraint(std::string_view, bool, int32_t) override {}
    // As the local cursor loads: the table name from the stream, an open table
    // of that name deleted, a new table object loaded; a table object left
    // behind by a failed load is freed.
    void LoadFromStream(TStream& stream) override {
        Close();
        TableName = ReadTableNameFromStream(stream);
        if (Database().TableExists(TableName)) DeleteTable(true);
        TQVXTableData* table = Database().GetTableData(*this);
        if (!table)
            throw EQVXException::CreateFmt(10154, "Table not found, table name = %s", TableName);
        try {
            table->LoadFromStream(*this, stream);
        } catch (...) {
            TQVXDatabaseData& database = Database();
            database.BeginAccess(false);
            const auto& tables = database.TableDataListLocked();
            const bool stillThere = std::find(tables.begin(), tables.end(), table) != tables.end();
            database.EndAccess();
            if (stillThere) {
                try {
                    table->PrepareFree();
                } catch (...) {
                }
                delete table;
            }
            throw;
        }
        TableName = table->TableName();
    }
    // As the local cursor saves: the open table of the cursor's name (10154
    // when none) writes itself, then forgets this cursor.
    void SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                      uint8_t compressionMode, int32_t headerOption,
                      bool ignoreOpenCursors) override {
        TQVXTableData* table = Database().FindTableData(*this);
        if (!table)
            throw EQVXException::CreateFmt(10154, "Table not found, table name = %s", TableName);
        table->SaveToStream(stream, compressionAlgorithm, compressionMode, headerOption,
                            ignoreOpenCursors);
        table->CloseCursor(*this);
    }
    void GetSQLScript(int32_t, std::string&) override {}
    void LoadFieldDefs() override {
        TableFieldDefs.Assign(*Table->GetFieldDefs());
        VisibleFieldDefs.Assign(TableFieldDefs);
        if (TQVXConstraintDefs* constraints = Table->GetConstraintDefs())
            ConstraintDefs.Assign(*constraints);
        Table->GetRecordLayout(*this);
    }

    // ---- Open and close ----
    // Opens the table of TableName (created first by CreateTable) and enters
    // the cursor in its cursor list. A disk table reads its definitions when
    // its first cursor opens it.
    void Open(TQVXFieldDefs*, TQVXIndexDefs*, TQVXConstraintDefs*) override {
        TQVXTableData* table = Database().GetTableData(*this);
        if (!OnMemoryDatabase()) {
            table->OpenCursor(*this);
            try {
                Attach(*table);
            } catch (...) {
                table->CloseCursor(*this);
                throw;
            }
            Opened = true;
            return;
        }
        if (!table->GetFieldDefs())
            throw std::logic_error("MemoryTableCursor: table " + TableName + " was not created");
        Attach(*table);
        table->OpenCursor(*this);
        Opened = true;
    }
    // Ties the cursor to the table without entering it in the cursor list.
    void AttachOnTableData(TQVXTableData& table) {
        Attach(table);
        OnTableData = true;
        Opened = true;
    }
    // As the dataset closes a record still being edited: the BLOB blocks
    // written for it are freed first.
    void Close() override {
        BLOBStreams.clear();
        if (Table && Table->FieldManager && CurrentRecordBuffer)
            Table->FieldManager->FreeEditBLOBs(*this);
        if (Table && Opened && !OnTableData) Table->CloseCursor(*this);
        if (CurrentRecordBuffer) FreeRecordBuffer(CurrentRecordBuffer);
        if (OldRecordBuffer) FreeRecordBuffer(OldRecordBuffer);
        Table = nullptr;
        Opened = false;
        OnTableData = false;
    }

    void InitRecord(uint8_t* recordBuffer, bool withDefaults) override {
        std::memset(recordBuffer, 0, static_cast<size_t>(RecordDataSize));
        SetAllFieldsNull(recordBuffer, TableFieldDefs.GetCount());
        if (withDefaults && Table) Table->SetDefaultValues(*this, recordBuffer, true);
    }

    // ---- Indexes ----
    void AddIndex(const TQVXIndexDef& indexDef) override {
        TQVXIndexDef copy;
        copy.Assign(indexDef);
        Table->AddIndex(copy, *this);
    }
    void DeleteIndex(std::string_view name) override {
        const TQVXMetaObjectDef* def = Table->IndexManager->IndexDefs.FindByName(name);
        if (!def) throw std::logic_error("MemoryTableCursor: no index " + std::string(name));
        Table->DeleteIndex(def->ObjectID, this);
    }
    void DeleteAllIndexes() override { Table->DeleteAllIndexes(this); }
    bool FindIndexByColumns(const std::vector<std::string>&, const std::vector<std::string>&,
                            const std::vector<std::string>&, std::string&) override {
        return false;
    }
    void UnsupportedOperation1(int32_t, int32_t) override {}
    bool IsTemporaryTable() override { return false; }
    bool IsInMemoryTable() override { return Table ? Table->IsInMemory : InMemory; }

    // ---- Navigation ----
    bool RecordExists() override { return Table->RecordExists(*this); }
    int64_t GetRecordCount() override { return Table->GetRecordCount(*this, false); }
    uint8_t GetRecord(uint8_t mode) override { return Table->GetRecord(*this, mode); }
    void SetRecNo(int64_t recNo) override {
        Table->SetRecNo(*this, recNo);
        GetRecord(kCursorGetCurrent);
    }
    int64_t GetRecNo() override { return Table->GetRecNo(*this); }

    // ---- Editing: failures go to ErrorCode and ErrorMessage ----
    void BeginInsert() override { InitRecord(CurrentRecordBuffer, true); }
    void BeginEdit() override {
        std::memcpy(OldRecordBuffer, CurrentRecordBuffer, static_cast<size_t>(RecordBufferSize));
        Table->BeginEdit(*this);
    }
    void CancelEdit(bool flag) override { Table->CancelEdit(*this, flag); }
    void PostRecord(bool isInsert) override {
        ClearError();
        const int32_t sessionID = Session ? Session->SessionID : kNoSessionID;
        try {
            Table->CheckConstraints(*this, sessionID, CurrentRecordBuffer,
                                    isInsert ? nullptr : OldRecordBuffer, isInsert, CurrentRecordID,
                                    false);
        } catch (const EQVXException& e) {
            LastNativeError = e.NativeError;
            SetError(kCursorConstraintCheckFailed, e.Message());
            return;
        }
        TQVXCursor* self = this;
        const bool done = isInsert ? Table->InsertRecord(self) : Table->UpdateRecord(*this);
        if (!done) SetError(isInsert ? kCursorInsertFailed : kCursorUpdateFailed, "not stored");
    }
    void DeleteRecord() override {
        ClearError();
        if (!Table->DeleteRecord(*this)) SetError(kCursorDeleteFailed, "not deleted");
    }
    bool DeleteRecords() override {
        Table->DeleteRecords(*this);
        return true;
    }
    void UpdateRecords(const std::vector<std::string>& fieldNames,
                       std::span<TQVXVariant* const> values) override {
        Table->UpdateRecords(*this, fieldNames, values, false);
    }
    void ResetRecordBitmap() override {
        if (RecordBitmap) RecordBitmap->SetValid(false);
    }
    void UnsupportedOperation2(int32_t, int32_t) override {}

    // ---- Filters, ranges and search ----
    void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void SetFilter(std::string_view, bool, bool) override {}
    void ClearFilter() override { SetFilterExpression(nullptr); }
    bool Locate(const std::vector<std::string>&, std::span<TQVXVariant* const>, bool,
                bool) override {
        return false;
    }
    // Locate through an expression the caller built.
    bool LocateBy(IQVXExpression& expression) { return Table->Locate(*this, expression); }
    // GotoKeyBuffer holds the key (SetGotoKeyInt32); mode 1 exact, 3 or 5 nearest.
    // The search and the fetch as one read step (on memory alone when the
    // table offers a cached read).
    bool GotoKey(uint8_t mode) override {
        return RunReadStep(*Table, *this, Session ? Session->SessionID : kNoSessionID, [&] {
            if (!Table->GotoKey(*this, mode)) return false;
            return GetRecord(kCursorGetCurrent) == kCursorRecordFound;
        });
    }
    void CancelRange() override {
        if (RangeStartKey) MemoryManager().FreeAndNillMem(RangeStartKey);
        if (RangeEndKey) MemoryManager().FreeAndNillMem(RangeEndKey);
        RangeStartFieldCount = RangeEndFieldCount = 0;
        ResetRecordBitmap();
        SetToBegin();
    }
    // The keys are copied; nullptr leaves that end open.
    void SetRange(uint8_t* startKey, uint8_t* endKey, int32_t startFieldCount,
                  int32_t endFieldCount, bool startExclusive, bool endExclusive) override {
        CancelRange();
        if (startKey) RangeStartKey = CopyKey(startKey);
        if (endKey) RangeEndKey = CopyKey(endKey);
        RangeStartFieldCount = startFieldCount;
        RangeEndFieldCount = endFieldCount;
        RangeStartExclusive = startExclusive;
        RangeEndExclusive = endExclusive;
    }
    void SetFilterExpression(IQVXExpression* expression) override {
        EngineFilter = expression;
        ResetRecordBitmap();
        SetToBegin();
    }

    // ---- BLOBs (field numbers count the table's fields) ----
    IQVXLocalBLOBStream* OpenBLOB(bool flag, int32_t fieldNo, uint8_t openMode) override {
        BLOBStreams.push_back(Table->OpenBLOB(*this, flag, openMode, fieldNo));
        return BLOBStreams.back().get();
    }
    void CloseBLOB(int32_t fieldNo) override {
        for (auto it = BLOBStreams.begin(); it != BLOBStreams.end(); ++it)
            if ((*it)->FieldNo() == fieldNo) {
                std::unique_ptr<IQVXLocalBLOBStream> stream = std::move(*it);
                BLOBStreams.erase(it);
                Table->CloseBLOB(*this, fieldNo, *stream);
                return;
            }
    }
    void CloseAllBLOBs(bool) override { BLOBStreams.clear(); }

    int64_t GetLastAutoIncValue(int32_t fieldNo) override {
        return Table->GetLastAutoIncValue(fieldNo, Session);
    }
    void SetLastAutoIncValue(int32_t fieldNo, int64_t value) override {
        Table->SetLastAutoIncValue(fieldNo, *this, value);
    }

    bool LockTable() override { return true; }
    bool UnlockTable() override { return true; }
    void LockTableInSMode(int32_t) override {}
    void UnlockTableInSMode(int32_t) override {}
    void LockTableInIRWMode(int32_t) override {}
    void UnlockTableInIRWMode(int32_t) override {}
    void LockTableInRWMode(int32_t) override {}
    void UnlockTableInRWMode(int32_t) override {}
    bool TryLockTableInSMode() override { return true; }
    bool TryUnlockTableInSMode() override { return true; }
    bool TryLockTableInIRWMode() override { return true; }
    bool TryUnlockTableInIRWMode() override { return true; }
    bool TryLockTableInRWMode() override { return true; }
    bool TryUnlockTableInRWMode() override { return true; }

    // ---- Field helpers on a record or key buffer (CurrentRecordBuffer by default) ----
    const TQVXFieldDef& Field(int32_t fieldNo) const {
        return *TableFieldDefs.GetFieldDef(fieldNo);
    }
    void SetInt32(int32_t fieldNo, int32_t value, uint8_t* buffer = nullptr) {
        buffer = buffer ? buffer : CurrentRecordBuffer;
        le::PutI32(buffer + Field(fieldNo).MemoryOffset, value);
        SetFieldNull(buffer, fieldNo, false);
    }
    int32_t GetInt32(int32_t fieldNo, const uint8_t* buffer = nullptr) const {
        return le::GetI32((buffer ? buffer : CurrentRecordBuffer) + Field(fieldNo).MemoryOffset);
    }
    // A fixed or variable 8-bit text field: the bytes, zero-padded.
    void SetText(int32_t fieldNo, std::string_view text, uint8_t* buffer = nullptr) {
        buffer = buffer ? buffer : CurrentRecordBuffer;
        uint8_t* at = buffer + Field(fieldNo).MemoryOffset;
        const size_t room = static_cast<size_t>(Field(fieldNo).MemoryDataSize);
        std::memset(at, 0, room);
        std::memcpy(at, text.data(), std::min(room, text.size()));
        SetFieldNull(buffer, fieldNo, text.empty());
    }
    std::string GetText(int32_t fieldNo) const {
        const auto* at =
            reinterpret_cast<const char*>(CurrentRecordBuffer + Field(fieldNo).MemoryOffset);
        return std::string(at, strnlen(at, static_cast<size_t>(Field(fieldNo).MemoryDataSize)));
    }
    bool IsNull(int32_t fieldNo) const { return IsFieldNull(CurrentRecordBuffer, fieldNo); }
    void WriteBLOB(int32_t fieldNo, const std::string& bytes) {
        IQVXLocalBLOBStream* stream = OpenBLOB(false, fieldNo, bomWrite);
        if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream->Modified = true;
        CloseBLOB(fieldNo);
    }
    std::string ReadBLOB(int32_t fieldNo) {
        if (IsNull(fieldNo)) return std::string();
        IQVXLocalBLOBStream* stream = OpenBLOB(false, fieldNo, bomRead);
        std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
        if (!bytes.empty()) stream->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        CloseBLOB(fieldNo);
        return bytes;
    }
    // A key buffer with every field null, for SetRange and the search key.
    uint8_t* NewKey() {
        uint8_t* key = AllocKeyBuffer();
        InitKeyBuffer(key);
        return key;
    }
    // Prepares GotoKeyBuffer for GotoKey: the first fieldCount columns of the
    // cursor's index, filled by the caller through the field helpers.
    uint8_t* PrepareGotoKey(int32_t fieldCount) {
        if (!GotoKeyBuffer) GotoKeyBuffer = AllocKeyBuffer();
        InitKeyBuffer(GotoKeyBuffer);
        GotoKeyFieldCount = fieldCount;
        return GotoKeyBuffer;
    }

    // The table as a MEMORY table; only for cursors on the MEMORY database.
    TQVXMemoryTableData* MemoryTable() const { return static_cast<TQVXMemoryTableData*>(Table); }

    TQVXTableData* Table = nullptr;
    bool OnTableData = false;
    int32_t LastNativeError = 0;

  private:
    TQVXTableData& FoundTable() {
        TQVXTableData* table = Table                ? Table
                               : OnMemoryDatabase() ? Database().FindTableData(*this)
                                                    : Database().GetTableData(*this);
        if (!table)
            throw EQVXException::CreateFmt(10154, "Table not found, table name = %s", TableName);
        return *table;
    }
    void Attach(TQVXTableData& table) {
        Table = &table;
        LoadFieldDefs();
        IndexDefs.Assign(table.IndexManager->IndexDefs);
        RecordBitmap = std::make_unique<TQVXRecordBitmap>(&table);
        if (!CurrentRecordBuffer) CurrentRecordBuffer = AllocRecordBuffer();
        if (!OldRecordBuffer) OldRecordBuffer = AllocRecordBuffer();
        std::memset(CurrentRecordBuffer, 0, static_cast<size_t>(RecordBufferSize));
        SetToBegin();
    }
    uint8_t* CopyKey(const uint8_t* key) {
        uint8_t* copy = AllocKeyBuffer();
        std::memcpy(copy, key, static_cast<size_t>(KeyBufferSize));
        return copy;
    }
};

// The table-access services of the storage core, for MEMORY tables.
class MemoryTableAccessServices : public IQVXLocalCursorServices,
                                  public IQVXLocalBLOBStreamServices,
                                  public IQVXSchemaConverterServices {
  public:
    TQVXCursor* CreateLocalCursor() override { return new MemoryTableCursor(); }
    void OpenOnTableData(TQVXCursor& cursor, TQVXTableData& table) override {
        static_cast<MemoryTableCursor&>(cursor).AttachOnTableData(table);
        // The caller gives the cursor its own current record buffer.
        if (cursor.CurrentRecordBuffer) cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
    }
    void SaveState(TQVXCursor&) override {}
    void RestoreState(TQVXCursor&) override {}
    void LoadFromStream(TQVXCursor&, TStream&) override {}
    void SaveToStream(TQVXCursor&, TStream&, TCompressionAlgorithm, uint8_t, int32_t,
                      bool) override {}

    std::unique_ptr<IQVXLocalBLOBStream> CreateLocalBLOBStream(
        std::unique_ptr<TQVXCompressedBLOBStream> compressedStream,
        std::unique_ptr<TStream> storageStream, int32_t fieldNo, uint8_t openMode,
        TQVXCursor& cursor) override {
        return std::make_unique<TestLocalBLOBStream>(
            std::move(compressedStream), std::move(storageStream), fieldNo, openMode, cursor);
    }

    TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& index,
                                                    TQVXConstraintDefs& defs) override {
        return AddKeyConstraintOfIndex(index, defs);
    }
};

// A fresh engine with a MEMORY database and the services above, for as long
// as the object lives; the engine is reset again afterwards.
class MemoryEngine {
  public:
    MemoryEngine() {
        ResetEngine();
        RegisterTableAccessServices({&Services, &Services, nullptr, nullptr, &Services});
        Database = &InstallMemoryDatabase();
    }
    ~MemoryEngine() {
        ResetEngine();
        RegisterTableAccessServices({});
    }
    MemoryEngine(const MemoryEngine&) = delete;
    MemoryEngine& operator=(const MemoryEngine&) = delete;

    MemoryTableAccessServices Services;
    TQVXMemoryDatabaseData* Database = nullptr;
};

}  // namespace qvx::testing
