// TQVXTable: the table-level schema operations. Each makes a short-lived
// local cursor for the table, hands it the operation and frees it; only the
// index changes also work on an open table.
#include <memory>

#include "engine/access/database_component.h"
#include "engine/access/definition_converters.h"
#include "engine/access/local_cursor.h"
#include "engine/access/local_session.h"
#include "engine/access/table_component.h"
#include "engine/access/table_component_scoped_flag.h"
#include "engine/foundation/exception.h"

namespace qvx {

namespace {

// Carries out schema operations on a table component through local cursors. Most methods follow
// one path: check that the component is inactive, link the database with a scope object, have
// MakeOperationCursor set up an exclusive cursor, and let that cursor do the work. AddIndex and
// DeleteIndex instead pass a callback to ChangeIndex, which picks the open table's own cursor or
// creates one. The link has to come before the cursor, because the cursor takes its session from
// the database, and C++ scope order then frees the cursor before the link.
constexpr const char* kReadOnlyDatabase = "Error - database is in read only mode";

// Translates the option set into the engine's bit mask. For example, ixUnique with ixDescending
// gives kIndexOptionUnique | kIndexOptionDescending, and an empty set gives 0.
uint32_t IndexOptionBits(TIndexOptions options) {
    uint32_t bits = 0;
    if (options.Contains(ixPrimary)) bits |= kIndexOptionPrimary;
    if (options.Contains(ixUnique)) bits |= kIndexOptionUnique;
    if (options.Contains(ixDescending)) bits |= kIndexOptionDescending;
    if (options.Contains(ixCaseInsensitive)) bits |= kIndexOptionCaseInsensitive;
    return bits;
}

// Keeps the database component linked for one operation (also on failure).
class TQVXTableLinkScope {
  public:
    TQVXTableLinkScope(TQVXTable& table, TQVXDBLinkReason reason) : table_(table), reason_(reason) {
        // If this call throws, the object was never built and its destructor does not run, so the
        // flag is not cleared here.
        table.SetDBFlag(reason, true);
    }
    ~TQVXTableLinkScope() {
        try {
            table_.SetDBFlag(reason_, false);
        } catch (...) {
            // Destructors are noexcept by default, so an exception leaving this one would end the
            // process; it goes to the component's handler instead.
            HandleException(&table_);
        }
    }
    TQVXTableLinkScope(const TQVXTableLinkScope&) = delete;
    TQVXTableLinkScope& operator=(const TQVXTableLinkScope&) = delete;

  private:
    TQVXTable& table_;
    TQVXDBLinkReason reason_;
};

}  // namespace

// Needs a linked database, because Database() is used without a null check; callers therefore
// create their link scope first. The code is the caller's own error number, so a failed creation
// can be told apart by operation.
std::unique_ptr<TQVXLocalCursor> TQVXTable::MakeOperationCursor(int32_t code) {
    std::unique_ptr<TQVXLocalCursor> cursor(CreateLocalCursor());
    if (!cursor) throw EQVXException(code, "Error - cannot create cursor");
    cursor->Session = Database()->LocalSession();
    cursor->TableName = tableName_;
    cursor->Temporary = temporary_;
    cursor->InMemory = InMemory();
    cursor->ReadOnly = false;
    // The cursor asks for exclusive use whatever the component's own exclusive_ setting is.
    cursor->Exclusive = true;
    return cursor;
}

void TQVXTable::CheckDatabaseWritable() {
    // A component without a database passes this check.
    if (Database() != nullptr && Database()->ReadOnly()) DatabaseError(kReadOnlyDatabase, this);
}

// ---------------------------------------------------------------- create, delete, empty, rename

void TQVXTable::CreateTable() {
    CheckInactive();
    CheckTableName();
    TQVXTableLinkScope link(*this, lrTableOperation);
    CheckDatabaseWritable();
    std::unique_ptr<TQVXLocalCursor> cursor = MakeOperationCursor(10919);
    cursor->MemoryTableAllocBy = MemoryTableAllocBy;
    AddPersistentFieldsToFieldDefs();
    // The two field lists are brought in line here. The advanced list wins when it has entries;
    // only when it is empty is it filled from FieldDefs.
    if (AdvFieldDefs().GetCount() == 0)
        DataSetFieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
    else
        AdvFieldDefsToDataSetFieldDefs(AdvFieldDefs(), FieldDefs());
    if (IndexDefs().Count() > 0)
        IndexDefsToEngineIndexDefs(IndexDefs(), EngineIndexDefs(), FieldDefs(), AdvFieldDefs());
    // Takes EngineIndexDefs as an argument, so the index definitions have to be converted before
    // this step.
    AdvFieldDefsToFieldDefs(AdvFieldDefs(), EngineFieldDefs(), EngineIndexDefs(), false,
                            ConstraintDefs());
    ForeignKeyDefsToConstraints(ForeignKeyDefs(), ConstraintDefs());
    cursor->ReplacesTable = replacesTable_;
    cursor->CreateTable(&EngineFieldDefs(), &EngineIndexDefs(), &ConstraintDefs());
    if (temporary_) {
        // The cursor's name is read back after the create, so that later operations of this
        // component address the table just made.
        tableName_ = cursor->TableName;
        // The creating cursor leaving must not drop the new temporary table.
        cursor->LoadingFromStream = true;
    }
}

void TQVXTable::DeleteTable(bool cascade) {
    CheckInactive();
    CheckTableName();
    TQVXTableLinkScope link(*this, lrTableOperation);
    CheckDatabaseWritable();
    // The cursor is a temporary that lives to the end of this statement, so it is gone before link
    // releases the database.
    MakeOperationCursor(10920)->DeleteTable(cascade);
}

void TQVXTable::EmptyTable() {
    CheckInactive();
    TQVXTableLinkScope link(*this, lrTableOperation);
    CheckDatabaseWritable();
    MakeOperationCursor(10921)->EmptyTable();
}

void TQVXTable::RenameTable(const std::string& newName) {
    CheckInactive();
    CheckDatabaseWritable();
    {
        TQVXTableLinkScope link(*this, lrTableOperation);
        // Repeats the check now that the link is set, since the one above lets a null database
        // through.
        CheckDatabaseWritable();
        MakeOperationCursor(10922)->RenameTable(newName);
    }
    // Runs after the inner scope has freed the cursor and the link. A failed rename throws before
    // this point, so the component keeps its old name.
    SetTableName(newName);
}

void TQVXTable::ReplaceTable(const std::string& replacedName) {
    CheckInactive();
    TQVXTableLinkScope link(*this, lrTableOperation);
    CheckDatabaseWritable();
    MakeOperationCursor(10920)->ReplaceTable(replacedName);
    // Reached only when the replacement succeeded; from then on the component stands for the table
    // under replacedName.
    tableName_ = replacedName;
}

void TQVXTable::RenameField(const std::string& oldName, const std::string& newName) {
    CheckInactive();
    TQVXTableLinkScope link(*this, lrTableOperation);
    MakeOperationCursor(10959)->RenameField(oldName, newName);
}

// ---------------------------------------------------------------- foreign keys

void TQVXTable::AddForeignKey(const TQVXForeignKeyDef& definition) {
    CheckInactive();
    TQVXTableLinkScope link(*this, lrTableOperation);
    if (!Exists()) DatabaseErrorFmt("Table '%s' does not exist", this, tableName_);
    std::unique_ptr<TQVXLocalCursor> cursor = MakeOperationCursor(11580);
    TQVXConstraintDefForeignKey constraint;
    ForeignKeyDefToConstraint(definition, constraint);
    // The cursor has to be open before its field definitions are loaded and the constraint is
    // added.
    cursor->Open(nullptr, nullptr, nullptr);
    cursor->LoadFieldDefs();
    cursor->AddForeignKey(constraint);
}

void TQVXTable::DropForeignKey(const std::string& name, bool cascade) {
    CheckInactive();
    TQVXTableLinkScope link(*this, lrTableOperation);
    if (!Exists()) DatabaseErrorFmt("Table '%s' does not exist", this, tableName_);
    std::unique_ptr<TQVXLocalCursor> cursor = MakeOperationCursor(11579);
    cursor->Open(nullptr, nullptr, nullptr);
    cursor->DropConstraint(name, cascade, 0);
}

// ---------------------------------------------------------------- indexes

void TQVXTable::ChangeIndex(int32_t notExclusiveCode,
                            const std::function<void(TQVXLocalCursor&)>& operation) {
    FieldDefs().Update();
    // Assigns exclusive_ to itself, so nothing changes yet; the point is the saved value, which
    // comes back on every way out after exclusive_ is set to true below.
    TScopedFlag restoreExclusive(exclusive_, exclusive_);
    TQVXTableLinkScope link(*this, lrIndexDefs);
    if (Active()) {
        CheckBrowseMode();
        CursorPosChanged();
        TQVXLocalCursor& cursor = CheckCursor(10915);
        // An open table must already be exclusive, except in-memory and temporary ones. A disk
        // table opened shared makes AddIndex fail with code 11617 and DeleteIndex with 11618.
        if (!InMemory() && !temporary_ && !cursor.Exclusive)
            throw EQVXException::CreateFmt(
                notExclusiveCode, "Error - table '%s' is not opened in exclusive mode", tableName_);
        operation(cursor);
        // The cursor's index definitions are the table's again; the
        // component's follow them.
        LoadIndexDefs();
        return;
    }
    // Must be set before CreateCursor, so that the component asks for exclusive use while its
    // cursor is created.
    exclusive_ = true;
    std::unique_ptr<TQVXLocalCursor> cursor(CreateCursor());
    if (!cursor) throw EQVXException(10916, "Error - cannot create cursor");
    operation(*cursor);
}

void TQVXTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                         const std::string& descFields, const std::string& caseInsFields) {
    if (name.empty())
        throw EQVXException::CreateFmt(20046, "Invalid index name '%s'", std::string());
    if (fields.empty())
        throw EQVXException::CreateFmt(20047, "Cannot find index field '%s'", std::string());
    ChangeIndex(11617, [&](TQVXLocalCursor& cursor) {
        TQVXIndexDef indexDef;
        // BuildIndexDef takes the case-insensitive fields before the descending ones, the reverse
        // of this method's parameters. Both are strings, so the compiler would not notice a swap.
        BuildIndexDef(indexDef, name, fields, AdvFieldDefs(), FieldDefs(), caseInsFields,
                      descFields, IndexOptionBits(options));
        cursor.AddIndex(indexDef);
    });
}

void TQVXTable::DeleteIndex(const std::string& name) {
    ChangeIndex(11618, [&](TQVXLocalCursor& cursor) { cursor.DeleteIndex(name); });
}

}  // namespace qvx
