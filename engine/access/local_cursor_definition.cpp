// Changes of a table as a whole through the local cursor: create, delete,
// empty and rename a table, rename a field, indexes, foreign keys and
// constraints, and the stream form of in-memory tables. The cursor checks
// what it can check itself (transaction, exclusive use, index names) and
// hands the work to the table object. Repair is in local_cursor_repair.cpp.
#include <algorithm>
#include <memory>

#include "engine/access/local_cursor.h"
#include "engine/foundation/exception.h"
#include "engine/storage/database_data.h"
#include "engine/storage/memory_table_data.h"
#include "engine/storage/memory_table_loader.h"
#include "engine/storage/memory_table_stream_header.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

constexpr const char* kTableNotFound = "Table not found, table name = %s";
constexpr const char* kInTransaction = "Cannot perform this operation inside a transaction";
constexpr const char* kNotExclusive = "Error - table '%s' is not opened in exclusive mode";

// Sets a flag for as long as the guard lives; it takes its earlier value back
// also on failure.
class TFlagGuard {
  public:
    explicit TFlagGuard(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~TFlagGuard() { flag_ = before_; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

  private:
    bool& flag_;
    bool before_;
};

// The table object of a table-level operation on a closed cursor: MEMORY and
// TEMP tables are found, disk tables get an object of their own (refused
// inside a transaction when refusedInTransaction is not 0); notFound is the
// code raised when there is no such table.
class TTableLevelOperation {
  public:
    TTableLevelOperation(TQVXLocalCursor& cursor, int32_t notFound, int32_t refusedInTransaction,
                         TQVXTableDataAccess diskAccess)
        : cursor_(cursor) {
        cursor.Close();
        const bool memoryOrTemporary = cursor.InMemory || cursor.Temporary;
        if (!memoryOrTemporary && refusedInTransaction != 0 && cursor.SessionInTransaction())
            throw EQVXException(refusedInTransaction, kInTransaction);
        access_ = memoryOrTemporary ? TQVXTableDataAccess::Find : diskAccess;
        if (access_ == TQVXTableDataAccess::Get) {
            // An object another session shares stays; one made for this
            // operation goes with it.
            table_ = cursor.ObtainTableData(TQVXTableDataAccess::Find);
            if (table_)
                access_ = TQVXTableDataAccess::Find;
            else
                access_ = TQVXTableDataAccess::Create;
        }
        if (!table_) table_ = cursor.ObtainTableData(access_);
        if (!table_) throw EQVXException::CreateFmt(notFound, kTableNotFound, cursor.TableName);
    }
    ~TTableLevelOperation() { cursor_.ReleaseTableData(table_, access_); }
    TTableLevelOperation(const TTableLevelOperation&) = delete;
    TTableLevelOperation& operator=(const TTableLevelOperation&) = delete;

    TQVXTableData& Table() { return *table_; }
    // The operation freed the object itself (a deleted in-memory table).
    void Forget() { table_ = nullptr; }

  private:
    TQVXLocalCursor& cursor_;
    TQVXTableData* table_ = nullptr;
    TQVXTableDataAccess access_ = TQVXTableDataAccess::Find;
};

// After an index or constraint change: the cursor's copies of the index and
// constraint definitions from the table (an index may carry a primary or
// unique constraint). The field layout stays as the owner made it.
void ReloadIndexAndConstraintDefs(TQVXLocalCursor& cursor, TQVXTableData& table) {
    cursor.GetIndexDefs();
    if (const TQVXConstraintDefs* constraints = table.GetConstraintDefs())
        cursor.ConstraintDefs.Assign(*constraints);
    else
        cursor.ConstraintDefs.Clear();
}

}  // namespace

// ---------------------------------------------------------------- create, delete, empty, rename

void TQVXLocalCursor::CreateTable(TQVXFieldDefs* fieldDefs, TQVXIndexDefs* indexDefs,
                                  TQVXConstraintDefs* constraintDefs) {
    Close();
    if ((InMemory || Temporary) && TakeDatabaseData().TableExists(TableName)) DeleteTable(false);
    // An object made here that the table refuses to become is not left in
    // the database, where it would answer to the name half-made; one that
    // was open before belongs to others.
    const bool made = ObtainTableData(TQVXTableDataAccess::Find) == nullptr;
    TQVXTableData* table = ObtainTableData(TQVXTableDataAccess::Get);
    if (!table) throw EQVXException(10523, kNilPointerMessage);
    const TQVXFieldDefs noFields;
    TQVXIndexDefs noIndexes;
    const TQVXConstraintDefs noConstraints;
    TQVXIndexDefs& indexes = indexDefs ? *indexDefs : noIndexes;
    for (int32_t i = 0; i < indexes.GetCount(); ++i) indexes.GetIndexDef(i)->RootPageNo = -1;
    try {
        table->CreateTable(this, fieldDefs ? *fieldDefs : noFields, indexes,
                           constraintDefs ? *constraintDefs : noConstraints);
    } catch (...) {
        if (made) ReleaseTableData(table, TQVXTableDataAccess::Create);
        throw;
    }
    TableData = table;
}

void TQVXLocalCursor::DeleteTable(bool dropForeignKeys) {
    TTableLevelOperation operation(*this, 10027, 10838, TQVXTableDataAccess::Create);
    const bool freesItself = InMemory || Temporary;
    operation.Table().DeleteTable(Session, dropForeignKeys, false);
    if (freesItself) operation.Forget();
}

void TQVXLocalCursor::EmptyTable() {
    TTableLevelOperation operation(*this, 10073, 0, TQVXTableDataAccess::Get);
    operation.Table().EmptyTable(this);
}

void TQVXLocalCursor::RenameTable(std::string_view newName) {
    TTableLevelOperation operation(*this, 10151, 10839, TQVXTableDataAccess::Create);
    operation.Table().RenameTable(this, newName);
    TableName = std::string(newName);
}

void TQVXLocalCursor::ReplaceTable(std::string_view replacedName) {
    {
        TTableLevelOperation operation(*this, 10151, 10838, TQVXTableDataAccess::Create);
        if (operation.Table().ReplaceTable(this, replacedName)) {
            TableName = std::string(replacedName);
            return;
        }
    }
    // A table that cannot do it in one step: the replaced table goes, then
    // this one takes its name.
    TQVXLocalCursor replaced;
    replaced.Session = Session;
    replaced.TableName = std::string(replacedName);
    replaced.InMemory = InMemory;
    replaced.Temporary = Temporary;
    replaced.Exclusive = true;
    replaced.DeleteTable(true);
    RenameTable(replacedName);
}

void TQVXLocalCursor::RenameField(std::string_view oldName, std::string_view newName) {
    TTableLevelOperation operation(*this, 11166, 11165, TQVXTableDataAccess::Create);
    TQVXTableData& table = operation.Table();
    // Registered for the rename only; a temporary table must not go when
    // this passing registration ends.
    TFlagGuard keepTemporary(LoadingFromStream);
    table.OpenCursor(*this);
    try {
        table.RenameField(this, oldName, newName);
    } catch (...) {
        try {
            table.CloseCursor(*this);
        } catch (...) {
        }
        throw;
    }
    table.CloseCursor(*this);
}

// ---------------------------------------------------------------- indexes

void TQVXLocalCursor::AddIndex(const TQVXIndexDef& indexDef) {
    TQVXTableData& table = OpenTableData();
    if (GetIndexDefs().FindIndexDef(indexDef.Name))
        throw EQVXException::CreateFmt(20022, "Cannot create index '%s'. Index already exists",
                                       indexDef.Name);
    TQVXIndexDef added;
    added.Assign(indexDef);
    table.AddIndex(added, *this);
    ReloadIndexAndConstraintDefs(*this, table);
}

void TQVXLocalCursor::DeleteIndex(std::string_view name) {
    TQVXTableData& table = OpenTableData();
    const TQVXIndexDef* def = GetIndexDefs().FindIndexDef(name);
    if (!def)
        throw EQVXException::CreateFmt(20021, "Cannot delete index '%s'. Index not found",
                                       std::string(name));
    table.DeleteIndex(def->ObjectID, this);
    ReloadIndexAndConstraintDefs(*this, table);
}

void TQVXLocalCursor::DeleteAllIndexes() {
    TQVXTableData& table = OpenTableData();
    table.DeleteAllIndexes(this);
    ReloadIndexAndConstraintDefs(*this, table);
}

// ---------------------------------------------------------------- foreign keys and constraints

void TQVXLocalCursor::AddForeignKey(const TQVXConstraintDef& constraintDef) {
    if (!TableData) throw EQVXException::CreateFmt(11582, kTableNotFound, TableName);
    if (!Exclusive) throw EQVXException::CreateFmt(11583, kNotExclusive, TableName);
    const auto* foreignKey = dynamic_cast<const TQVXConstraintDefForeignKey*>(&constraintDef);
    if (!foreignKey) throw EQVXException(11582, kNilPointerMessage);
    TableData->AddForeignKey(*this, *foreignKey);
    ReloadIndexAndConstraintDefs(*this, *TableData);
}

void TQVXLocalCursor::DropConstraint(std::string_view name, bool force, int32_t option) {
    if (!TableData) throw EQVXException::CreateFmt(11484, kTableNotFound, TableName);
    if (!Exclusive) throw EQVXException::CreateFmt(11486, kNotExclusive, TableName);
    TableData->DropConstraint(this, name, force, option != 0);
    ReloadIndexAndConstraintDefs(*this, *TableData);
}

// ---------------------------------------------------------------- stream form

void TQVXLocalCursor::LoadFromStream(TStream& stream) {
    TFlagGuard creating(LoadingFromStream);
    TQVXDatabaseData& database = TakeDatabaseData();
    if (InMemory) {
        // The image loads into a table object of its own, which replaces an
        // open table of the stored name only once the whole image is in: a
        // failed load costs the open table nothing.
        LoadMemoryTableFromStream(database, *this, stream);
        return;
    }
    TableName = ReadTableNameFromStream(stream);
    if (database.TableExists(TableName)) DeleteTable(true);
    TQVXTableData* table = ObtainTableData(TQVXTableDataAccess::Get);
    if (!table) throw EQVXException::CreateFmt(10154, kTableNotFound, TableName);
    try {
        table->LoadFromStream(*this, stream);
    } catch (...) {
        ReleaseTableData(table, TQVXTableDataAccess::Create);
        throw;
    }
    TableName = table->TableName();
    ReleaseTableData(table, TQVXTableDataAccess::Find);
}

void TQVXLocalCursor::SaveToStream(TStream& stream, TCompressionAlgorithm compressionAlgorithm,
                                   uint8_t compressionMode, int32_t headerOption,
                                   bool ignoreOpenCursors) {
    TQVXTableData* table = ObtainTableData(TQVXTableDataAccess::Find);
    if (!table) throw EQVXException::CreateFmt(10154, kTableNotFound, TableName);
    table->SaveToStream(stream, compressionAlgorithm, compressionMode, headerOption,
                        ignoreOpenCursors);
    // A cursor that saved through its own registration gives it up; the
    // table is never asked to forget a cursor it does not list (a temporary
    // table would take that for its last cursor leaving).
    table->EnterCursorSection();
    const bool registered =
        std::find(table->Cursors.begin(), table->Cursors.end(), this) != table->Cursors.end();
    table->LeaveCursorSection();
    if (!registered) return;
    table->CloseCursor(*this);
    if (TableData == table) TableData = nullptr;
}

}  // namespace qvx
