/*
 * Decides whether foreign keys fit the table they point to, whether records satisfy them, and
 * rewrites references after a table changes its name. ValidateForeignKey compares definitions: the
 * key's columns against the other table's primary key, by count, position and type. For data,
 * CheckForeignKeyNulls first reduces a record's null pattern to Check, Skip or Partial, and just
 * Check leads to a search of the referenced table with the condition from ReferencedKeyExpression.
 * ForeignKeyViolatedBy does this for one record and opens the referenced table itself through
 * TQVXForeignTableCursor, while CheckExistingRows walks a whole table on cursors its caller has
 * already opened.
 */
#include "engine/storage/foreign_key.h"

#include <string>

#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/table_data.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

// Compared with upper-cased text in StripTemporaryPrefix, so the constant itself must stay in
// upper case or no name would match it.
constexpr std::string_view kTemporaryPrefix = "QVXFKTNP_";

// Turns a stored object ID into the field's index in the definitions, which is the position
// IsFieldNull expects. The first match wins, and -1 tells the caller that no field has this ID.
int32_t FieldPosition(const TQVXFieldDefs& fieldDefs, int32_t objectID) {
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i)
        if (fieldDefs.GetFieldDef(i)->ObjectID == objectID) return i;
    return -1;
}

// Cuts the prefix off in place and leaves other names untouched. The match ignores case while the
// rest keeps its spelling: "qvxfktnp_Fk1" becomes "Fk1", and "QVXFKTNP" without the underscore is
// too short and stays as it is.
void StripTemporaryPrefix(std::string& name) {
    if (name.size() < kTemporaryPrefix.size() ||
        AnsiUpperCase(std::string_view(name).substr(0, kTemporaryPrefix.size())) !=
            kTemporaryPrefix)
        return;
    // Shorter names have already returned, so this catches a name of exactly the nine prefix
    // characters, which would otherwise become an empty constraint name.
    if (name.size() <= kTemporaryPrefix.size())
        throw EQVXException::CreateFmt(11585, "Invalid foreign key tempoaray name = %s", name);
    name.erase(0, kTemporaryPrefix.size());
}

// The expression matching the referenced table's primary key with the
// referencing record's foreign-key values.
std::unique_ptr<IQVXExpression> ReferencedKeyExpression(TQVXCursor& referencedCursor,
                                                        TQVXCursor& cursor,
                                                        const TQVXConstraintDefForeignKey& key,
                                                        std::string_view tableName) {
    // Looked up through the cursor's index definitions, so the referenced cursor must be open
    // before this is called. The error texts name the referencing table first and the referenced
    // one last.
    const TQVXIndexDef* primary = referencedCursor.GetIndexDefs().GetPrimaryIndexDef();
    if (!primary)
        throw EQVXException::CreateFmt(11424,
                                       "Error checking constraint foreign key '%s' in table '%s' "
                                       "- primary key not found in referenced table '%s'",
                                       key.Name, std::string(tableName), key.TableName);
    // Refuses just a primary key with fewer columns than the foreign key: two against three raises
    // 11425, three against two passes here. ValidateForeignKey is stricter and demands equal
    // counts when the key is defined.
    if (primary->GetColumnCount() < static_cast<int32_t>(key.Columns.size()))
        throw EQVXException::CreateFmt(
            11425,
            "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has "
            "invalid number of columns in referenced table '%s'",
            key.Name, std::string(tableName), primary->Name, key.TableName);
    std::unique_ptr<IQVXExpression> expression = ExpressionServices().CreateExpression();
    expression->BuildReferencedKeyCondition(referencedCursor, cursor, *primary, key);
    return expression;
}

}  // namespace

// The session and the two flags go onto the cursor before Open, which opens it with them. The
// cursor is held by a raw pointer, and a constructor that throws gets no destructor call, so Open
// deletes it itself on failure.
TQVXForeignTableCursor::TQVXForeignTableCursor(TQVXTableData& from, TQVXCursor& source,
                                               std::string_view tableName, bool exclusive,
                                               bool internalFlag)
    : cursor_(LocalCursorServices().CreateLocalCursor()) {
    cursor_->Session = source.Session;
    cursor_->InMemory = source.InMemory;
    cursor_->DesignMode = source.DesignMode;
    Open(from, tableName, exclusive, internalFlag);
}

TQVXForeignTableCursor::TQVXForeignTableCursor(TQVXTableData& from, TQVXBaseSession* session,
                                               bool inMemory, std::string_view tableName,
                                               bool exclusive, bool internalFlag)
    : cursor_(LocalCursorServices().CreateLocalCursor()) {
    cursor_->Session = session;
    cursor_->InMemory = inMemory;
    cursor_->DesignMode = false;
    Open(from, tableName, exclusive, internalFlag);
}

// Needs no lookup by name: the caller's table object is used as it is, and its own name is put on
// the cursor. The settings are made inside the try block here, so the same handler that covers the
// opening also deletes the cursor.
TQVXForeignTableCursor::TQVXForeignTableCursor(TQVXCursor& source, TQVXTableData& table)
    : cursor_(LocalCursorServices().CreateLocalCursor()) {
    try {
        cursor_->Session = source.Session;
        cursor_->InMemory = source.InMemory;
        cursor_->DesignMode = source.DesignMode;
        cursor_->TableName = table.TableName();
        cursor_->ReadOnly = true;
        LocalCursorServices().OpenOnTableData(*cursor_, table);
        table_ = &table;
        Ready();
    } catch (...) {
        delete cursor_;
        throw;
    }
}

// Shared last step of the opening paths. A buffer is allocated only if opening left none, so an
// existing one is not overwritten and lost.
void TQVXForeignTableCursor::Ready() {
    cursor_->SetToBegin();
    if (!cursor_->CurrentRecordBuffer) cursor_->CurrentRecordBuffer = cursor_->AllocRecordBuffer();
}

// Chooses between attaching to a table object that is in the middle of a call and a regular open
// by name. Both branches must leave table_ set before Ready runs, because Table() dereferences it
// without a test.
void TQVXForeignTableCursor::Open(TQVXTableData& from, std::string_view tableName, bool exclusive,
                                  bool internalFlag) {
    try {
        cursor_->TableName = std::string(tableName);
        cursor_->Exclusive = exclusive;
        cursor_->CursorFlag4 = internalFlag;
        cursor_->ReadOnly = true;
        TQVXDatabaseData* database = from.DatabaseData();
        // Asked before the cursor is opened, since the answer decides which way of opening may be
        // used. Without a database object there is nothing to ask, and the regular open is tried.
        TQVXTableData* busy = database ? database->FindTableDataByName(tableName) : nullptr;
        if (busy && busy->InsideOwnCall()) {
            LocalCursorServices().OpenOnTableData(*cursor_, *busy);
            table_ = busy;
        } else {
            cursor_->Open(nullptr, nullptr, nullptr);
            cursor_->LoadFieldDefs();
            // Looked up again because the first lookup may have found nothing before the table was
            // opened. If there is still no object, the handler below deletes the cursor and 10154
            // goes to the caller.
            table_ = database ? database->FindTableDataByName(tableName) : nullptr;
            if (!table_)
                throw EQVXException::CreateFmt(10154, "Table not found, table name = %s",
                                               std::string(tableName));
        }
        Ready();
    } catch (...) {
        // The destructor does not run for an object whose constructor failed, so the cursor has to
        // be freed here before the error travels on.
        delete cursor_;
        throw;
    }
}

// The buffer is released while the cursor is still open, then the cursor is closed and deleted. An
// exception leaving a destructor would end the program, so errors stop here, and the delete stands
// outside the try block so that it still runs after one.
TQVXForeignTableCursor::~TQVXForeignTableCursor() {
    try {
        if (cursor_->CurrentRecordBuffer) cursor_->FreeRecordBuffer(cursor_->CurrentRecordBuffer);
        cursor_->Close();
    } catch (...) {
        // The operation's own outcome is what the caller reports.
    }
    delete cursor_;
}

// Takes both sets of definitions from the open cursor and forwards them to the overload that does
// the checks.
void ValidateForeignKey(const TQVXConstraintDefForeignKey& foreignKey, std::string_view tableName,
                        const TQVXFieldDefs& fieldDefs, TQVXCursor& referencedCursor) {
    ValidateForeignKey(foreignKey, tableName, fieldDefs, referencedCursor.GetIndexDefs(),
                       referencedCursor.TableFieldDefs);
}

void ValidateForeignKey(const TQVXConstraintDefForeignKey& foreignKey, std::string_view tableName,
                        const TQVXFieldDefs& fieldDefs, const TQVXIndexDefs& referencedIndexDefs,
                        const TQVXFieldDefs& referencedFieldDefs) {
    const std::string table(tableName);
    const std::string& referenced = foreignKey.TableName;
    // The order of checks matters: the primary key must exist before its columns are counted, and
    // the counts must agree before the loop pairs columns by index.
    const TQVXIndexDef* primary = referencedIndexDefs.GetPrimaryIndexDef();
    if (!primary)
        throw EQVXException::CreateFmt(11442,
                                       "Invalid foreign key '%s' definition in table '%s' - "
                                       "referenced table '%s' has no primary key",
                                       foreignKey.Name, table, referenced);
    if (primary->GetColumnCount() != static_cast<int32_t>(foreignKey.Columns.size()))
        throw EQVXException::CreateFmt(
            11443,
            "Invalid foreign key '%s' definition in table '%s' - referenced table '%s' has "
            "primary key that does not correspond foreign key by number of fields",
            foreignKey.Name, table, referenced);
    // Columns pair by position, not by name: the foreign key's first column stands for the primary
    // key's first column, and so on. A key listing the same columns in another order is therefore
    // compared with different partners.
    for (size_t i = 0; i < foreignKey.Columns.size(); ++i) {
        const std::string& name = foreignKey.Columns[i].Name;
        // Fields are found by name here, whereas CheckForeignKeyNulls goes by the column's
        // FieldID. Passing this check says nothing about whether FieldID is filled in.
        const TQVXFieldDef* field = fieldDefs.FindFieldDef(name);
        if (!field)
            throw EQVXException::CreateFmt(
                11444,
                "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist",
                foreignKey.Name, table, name);
        const std::string& primaryName = primary->GetColumn(static_cast<int32_t>(i)).FieldName;
        const TQVXFieldDef* primaryField = referencedFieldDefs.FindFieldDef(primaryName);
        if (!primaryField)
            throw EQVXException::CreateFmt(
                11445,
                "Invalid foreign key '%s' definition in table '%s' - primary key field '%s' does "
                "not exist in referenced table '%s'",
                foreignKey.Name, table, primaryName, referenced);
        // A result of 0 means the two base types share no common type. Differing types are
        // accepted as long as they have one, but both fields must also be scalar.
        if (GetCommonBaseType(field->BaseFieldType, primaryField->BaseFieldType) == 0 ||
            !IsScalarAdvancedFieldType(field->AdvancedFieldType) ||
            !IsScalarAdvancedFieldType(primaryField->AdvancedFieldType))
            throw EQVXException::CreateFmt(
                11446,
                "Invalid foreign key '%s' definition in table '%s' - types of foreign key field "
                "'%s' and primary key field '%s' of the referenced table '%s' mismatches",
                foreignKey.Name, table, name, primaryName, referenced);
    }
}

void CheckExistingRows(TQVXTableData& table, TQVXCursor& cursor, TQVXTableData& referencedTable,
                       TQVXCursor& referencedCursor,
                       const TQVXConstraintDefForeignKey& foreignKey) {
    // Remembers the caller's buffer and position before the walk changes them. The destructor
    // frees the scan's buffer first, then puts the caller's back, then restores the position, and
    // it also runs when a violation is thrown from inside the loop.
    struct Restore {
        TQVXCursor& cursor;
        uint8_t* buffer;
        TQVXCursorPosition position;
        ~Restore() {
            if (cursor.CurrentRecordBuffer) cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
            cursor.CurrentRecordBuffer = buffer;
            cursor.RestorePosition(position);
        }
    } restore{cursor, cursor.CurrentRecordBuffer, cursor.SavePosition()};
    // The walk reads into a buffer of its own, so the record the caller had loaded is not
    // overwritten.
    cursor.CurrentRecordBuffer = cursor.AllocRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetRecord(kCursorGetNext) == kCursorRecordFound) {
        const TQVXForeignKeyNulls nulls = CheckForeignKeyNulls(
            *table.GetFieldDefs(), cursor.CurrentRecordBuffer, foreignKey, table.TableName());
        // Partial is a violation by itself and needs no search, and Skip leaves the flag false.
        // Check alone goes on to the referenced table.
        bool violated = nulls == TQVXForeignKeyNulls::Partial;
        if (nulls == TQVXForeignKeyNulls::Check) {
            // Built anew for each record that needs a lookup, because the condition stands for
            // that record's key values.
            std::unique_ptr<IQVXExpression> expression =
                ReferencedKeyExpression(referencedCursor, cursor, foreignKey, table.TableName());
            violated = !referencedTable.SearchRecords(referencedCursor, expression.get(), nullptr,
                                                      true, true, nullptr, nullptr, false, true);
        }
        if (violated)
            throw EQVXException::CreateFmt(11586,
                                           "Constraint foreign key '%s' violated in table '%s'",
                                           foreignKey.Name, table.TableName());
    }
}

bool ForeignKeyViolatedBy(TQVXTableData& table, TQVXCursor& cursor,
                          const TQVXConstraintDefForeignKey& foreignKey) {
    // The null rule comes first, so a record that is skipped or already in violation is decided
    // without opening the referenced table.
    switch (CheckForeignKeyNulls(*table.GetFieldDefs(), cursor.CurrentRecordBuffer, foreignKey,
                                 table.TableName())) {
        case TQVXForeignKeyNulls::Partial:
            return true;
        case TQVXForeignKeyNulls::Skip:
            return false;
        case TQVXForeignKeyNulls::Check:
            break;
    }
    // Just the opening is wrapped, so that its failure is reported with the key and table it
    // concerns. Errors from building the condition or from the search keep their own codes.
    std::unique_ptr<TQVXForeignTableCursor> referenced;
    try {
        referenced = std::make_unique<TQVXForeignTableCursor>(table, cursor, foreignKey.TableName,
                                                              false, true);
    } catch (const EQVXException& e) {
        throw EQVXException::CreateFmt(11423,
                                       "Error checking constraint foreign key '%s' in table '%s' "
                                       "- cannot open referenced table due to error: %s",
                                       foreignKey.Name, table.TableName(), e.Message());
    }
    TQVXTableData* referencedTable = &referenced->Table();
    // Declared after the cursor holder and so destroyed before it: the expression is built on that
    // cursor and must not outlive it.
    std::unique_ptr<IQVXExpression> expression =
        ReferencedKeyExpression(referenced->Cursor(), cursor, foreignKey, table.TableName());
    // The record breaks the key when the search finds no match, hence the negation.
    return !referencedTable->SearchRecords(referenced->Cursor(), expression.get(), nullptr, true,
                                           true, nullptr, nullptr, false, true);
}

TQVXForeignKeyNulls CheckForeignKeyNulls(const TQVXFieldDefs& fieldDefs,
                                         const uint8_t* recordBuffer,
                                         const TQVXConstraintDefForeignKey& foreignKey,
                                         std::string_view tableName) {
    // Counting both kinds lets the switch tell "some null" from "all null". For a three-column key
    // holding (5, null, 7), nulls is 1 and values is 2: mtSimple gives Skip, mtFull gives Partial
    // and mtPartial gives Check. With three nulls the result is Skip for all three kinds, and with
    // none it is Check.
    int32_t nulls = 0;
    int32_t values = 0;
    const int32_t count = static_cast<int32_t>(foreignKey.Columns.size());
    for (int32_t i = 0; i < count; ++i) {
        const TQVXConstraintColumn& column = foreignKey.Columns[static_cast<size_t>(i)];
        // Found by object ID, so the column's name plays no part. FieldID must have been set
        // beforehand, as AddForeignKeyToTable does before it calls CheckExistingRows.
        const int32_t position = FieldPosition(fieldDefs, column.FieldID);
        if (position < 0)
            throw EQVXException::CreateFmt(
                11422,
                "Error checking constraint foreign key '%s' in table '%s' - invalid column "
                "specification, column index = %d, column object id = %d",
                foreignKey.Name, std::string(tableName), i, column.FieldID);
        if (IsFieldNull(recordBuffer, position))
            ++nulls;
        else
            ++values;
    }
    switch (foreignKey.MatchType) {
        case mtSimple:
            return nulls > 0 ? TQVXForeignKeyNulls::Skip : TQVXForeignKeyNulls::Check;
        case mtFull:
            if (values == 0) return TQVXForeignKeyNulls::Skip;
            return nulls == 0 ? TQVXForeignKeyNulls::Check : TQVXForeignKeyNulls::Partial;
        case mtPartial:
            return values == 0 ? TQVXForeignKeyNulls::Skip : TQVXForeignKeyNulls::Check;
        default:
            throw EQVXException::CreateFmt(11421,
                                           "Error checking constraint foreign key '%s' in table "
                                           "'%s' - invalid match type = %d",
                                           foreignKey.Name, std::string(tableName),
                                           static_cast<int32_t>(foreignKey.MatchType));
    }
}

void RenameReferencedTableInDefs(TQVXConstraintDefs& constraintDefs, std::string_view oldName,
                                 std::string_view newName) {
    // Upper-cased once before the loop, since the same old name is compared with each reference.
    const std::string oldUpper = AnsiUpperCase(oldName);
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        TQVXConstraintDef* def = constraintDefs.GetConstraintDef(i);
        // Both halves of a relation name another table, so both kinds are rewritten. Other
        // constraints have no such field and must not reach the cast below.
        if (def->ConstraintType != kConstraintForeignKey &&
            def->ConstraintType != kConstraintForeignKeyAction)
            continue;
        auto& reference = static_cast<TQVXConstraintDefForeignKeyAction&>(*def);
        if (AnsiUpperCase(reference.TableName) == oldUpper)
            reference.TableName = std::string(newName.substr(0, 255));
        // Stands outside the name test, so references to tables other than oldName lose the prefix
        // too. Both names are treated because the two halves find each other by name: stripping
        // one alone would break the link.
        StripTemporaryPrefix(reference.Name);
        StripTemporaryPrefix(reference.ConstraintName);
    }
}

}  // namespace qvx
