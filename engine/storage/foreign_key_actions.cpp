/*
 * Keeps both halves of a foreign key in step and carries out what a change to a referenced record
 * demands. The key lives in the referencing table and its action constraint in the referenced one,
 * and each names the other's table and constraint; the add, create, drop and rename functions
 * maintain that pair across two tables or within one. At run time ApplyTableForeignKeyActions goes
 * through a table's action constraints, FindReferencingRows collects the rows that hold the
 * record's key, and those rows are refused, deleted or given new key values. Such changes can come
 * back to a record already being worked on, so the thread-local rowsInChange remembers the records
 * in progress and FindReferencingRows consults it.
 */
#include "engine/storage/foreign_key_actions.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/exception.h"
#include "engine/foundation/table_access_services.h"
#include "engine/storage/cursor.h"
#include "engine/storage/foreign_key.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"
#include "platform/text/collation.h"

namespace qvx {
namespace {

// True for both halves of a relation. The functions below rely on it before they read a
// constraint's TableName and ConstraintName through the action type.
bool IsReference(const TQVXConstraintDef& def) {
    return def.ConstraintType == kConstraintForeignKey ||
           def.ConstraintType == kConstraintForeignKeyAction;
}

// Table names are compared without regard to case. Callers use this to recognise a self-reference,
// where no second cursor is opened on the table.
bool NamesTable(const TQVXTableData& table, std::string_view name) {
    return AnsiUpperCase(name) == AnsiUpperCase(table.TableName());
}

// ---------------------------------------------------------------- rows in change

// A record whose delete or update actions are running on this thread. A
// cascade that reaches such a record again would otherwise start its actions
// once more, and so on without end.
struct TRowInChange {
    // Identifies the table by object address, so a match needs the very same table object and not
    // just an equal name.
    const TQVXTableData* Table;
    TQVXRecordID RecordID;
    bool IsUpdate;
};

// Used as a stack, with the innermost change last. Being thread-local, it needs no lock, and
// changes made by other threads do not show up in it.
thread_local std::vector<TRowInChange> rowsInChange;

// Ties an entry to a block, so it is removed on a normal return and on an exception alike. The
// destructor pops whatever is last, which is right because nested scopes end in reverse order;
// copying is forbidden since a copy would pop a second time.
class TRowChangeScope {
  public:
    TRowChangeScope(const TQVXTableData& table, const TQVXRecordID& recordID, bool isUpdate) {
        rowsInChange.push_back({&table, recordID, isUpdate});
    }
    ~TRowChangeScope() { rowsInChange.pop_back(); }
    TRowChangeScope(const TRowChangeScope&) = delete;
    TRowChangeScope& operator=(const TRowChangeScope&) = delete;
};

// ---------------------------------------------------------------- actions

const TQVXIndexDef* PrimaryIndexOf(const TQVXTableData& table) {
    // Returns null both for a table without an index manager and for one without a primary key, so
    // callers must test the result.
    return table.IndexManager ? table.IndexManager->IndexDefs.GetPrimaryIndexDef() : nullptr;
}

// The caller passes the code, which tells the steps apart: 11457 while searching for rows, 11460
// while applying new values. The partner describes the referencing side, so its names fill the
// first two places of the message and the table's own name the last.
[[noreturn]] void RaisePrimaryKeyNotFound(int32_t code, const TQVXTableData& table,
                                          const TQVXConstraintDefForeignKeyAction& partner) {
    throw EQVXException::CreateFmt(code,
                                   "Error checking constraint foreign key '%s' in table '%s' - "
                                   "primary key not found in referenced table '%s'",
                                   partner.ConstraintName, partner.TableName, table.TableName());
}

// Raised with 11456 before an action starts and with 11462 while column values are being built.
// The action is widened to an integer so that it prints as a number.
[[noreturn]] void RaiseInvalidAction(int32_t code, uint8_t action, const TQVXTableData& table,
                                     const TQVXConstraintDefForeignKeyAction& partner) {
    throw EQVXException::CreateFmt(code,
                                   "Error - invalid foreign key action (%d) in table '%s' "
                                   "referencing foreign key '%s' in table '%s'",
                                   static_cast<int32_t>(action), table.TableName(),
                                   partner.ConstraintName, partner.TableName);
}

// The referencing cursor's filter for one action; taken off the cursor
// before the expression goes.
struct TReferencingFilter {
    TQVXCursor& Cursor;
    std::unique_ptr<IQVXExpression> Expression;
    // The body runs before the members are destroyed, so the cursor lets go of the filter while
    // the expression still exists. A filter that someone else has put on the cursor in the
    // meantime is left alone.
    ~TReferencingFilter() {
        if (Cursor.EngineFilter == Expression.get()) Cursor.EngineFilter = nullptr;
    }
};

// Fills the referencing cursor's record bitmap with the rows whose key
// columns hold the referenced record's key (the old key for an update) and
// answers whether there are any. Rows whose own delete is in progress higher
// up are taken out of the set: that delete removes them. A row whose own
// update is in progress cannot be changed under it (11459); RESTRICT, which
// changes nothing, refuses it as it refuses any referencing row.
bool FindReferencingRows(TQVXTableData& referencingTable, TQVXCursor& referencingCursor,
                         TQVXTableData& table, TQVXCursor& cursor,
                         const TQVXConstraintDefForeignKeyAction& partner, bool isUpdate,
                         uint8_t action, TReferencingFilter& filter) {
    // The primary key is that of the table being changed, and partner is the action constraint
    // stored there, whose columns belong to the referencing table.
    const TQVXIndexDef* primary = PrimaryIndexOf(table);
    if (!primary) RaisePrimaryKeyNotFound(11457, table, partner);
    if (primary->GetColumnCount() < static_cast<int32_t>(partner.Columns.size()))
        throw EQVXException::CreateFmt(
            11458,
            "Error checking constraint foreign key '%s' in table '%s' - primary key '%s' has "
            "invalid number of columns in referenced table '%s'",
            partner.ConstraintName, partner.TableName, primary->Name, table.TableName());
    // Owned by the caller's filter object and not by this function, because the cursor keeps
    // pointing to the expression while the caller deletes or updates the rows.
    filter.Expression = ExpressionServices().CreateExpression();
    {
        // The old record stands in for the current one while the key is read.
        struct Swap {
            TQVXCursor& cursor;
            uint8_t* current;
            // Puts the new record back even if building the condition throws. The inner block ends
            // before the rows are collected, and ApplyForeignKeyAction later needs the new record
            // to read the new key.
            ~Swap() { cursor.CurrentRecordBuffer = current; }
        } swap{cursor, cursor.CurrentRecordBuffer};
        // Referencing rows still hold the key from before the update. If a key changes from 5 to
        // 9, the search must look for 5; looking for 9 would miss them.
        if (isUpdate) cursor.CurrentRecordBuffer = cursor.OldRecordBuffer;
        filter.Expression->BuildReferencingRowsCondition(referencingCursor, cursor, *primary,
                                                         partner);
    }
    // Set before the bitmap is filled, so that the set is built under this filter.
    referencingCursor.EngineFilter = filter.Expression.get();
    // For tables that are not in memory the record count is requested first, and the bitmap is
    // then filled only if it is still not valid.
    if (!referencingTable.IsInMemory) referencingTable.GetRecordCount(referencingCursor, false);
    if (!referencingCursor.RecordBitmap->IsValid())
        referencingTable.FillRecordBitmap(referencingCursor);
    TQVXRecordBitmap& rows = *referencingCursor.RecordBitmap;
    // Compares the set with the records in progress on this thread, including the one
    // ApplyTableForeignKeyActions has just registered. A record that references itself is
    // therefore met here too.
    for (const TRowInChange& row : rowsInChange) {
        // A negative record number means the row is not in the set, so there is nothing to take
        // out or refuse.
        if (row.Table != &referencingTable || rows.GetRecNo(row.RecordID) < 0) continue;
        if (!row.IsUpdate) {
            // This is what ends a cycle of deletes. Say row 1 references row 2 and row 2
            // references row 1: deleting 1 finds 2, deleting 2 finds 1, which is already in
            // progress and is dropped, leaving an empty set and nothing more to do. It happens
            // before the RESTRICT test, so a row referencing itself does not block its own delete.
            rows.DeleteRecord(row.RecordID);  // its own delete removes it
            continue;
        }
        // The row stays in the set, so the count below is above zero and the caller refuses the
        // change with its usual RESTRICT error.
        if (action == raRestrict) continue;
        throw EQVXException::CreateFmt(11459,
                                       "Error - cyclic foreign key action in table '%s' "
                                       "referencing foreign key '%s' in table '%s'",
                                       table.TableName(), partner.ConstraintName,
                                       partner.TableName);
    }
    return rows.GetRecordCount() > 0;
}

// Gives every referencing row its new key values: null (SET NULL), the
// field's default (SET DEFAULT) or the referenced record's new key (CASCADE,
// whose rows are not checked against their foreign keys again).
void ApplyForeignKeyAction(TQVXTableData& referencingTable, TQVXCursor& referencingCursor,
                           TQVXTableData& table, TQVXCursor& cursor,
                           const TQVXConstraintDefForeignKeyAction& partner, uint8_t action) {
    // Needed for CASCADE alone, since the other two actions do not look at the referenced record.
    const TQVXIndexDef* primary = nullptr;
    if (action == raCascade) {
        primary = PrimaryIndexOf(table);
        if (!primary) RaisePrimaryKeyNotFound(11460, table, partner);
    }
    // Two parallel lists: the name at an index goes with the value at the same index, as
    // UpdateRecords receives them. They are completed for the whole key before a row is touched,
    // so a missing column stops the action with nothing updated.
    std::vector<std::string> names;
    std::vector<std::unique_ptr<TQVXVariant>> values;
    for (size_t i = 0; i < partner.Columns.size(); ++i) {
        const std::string& name = partner.Columns[i].Name;
        const TQVXFieldDef* field = referencingCursor.TableFieldDefs.FindFieldDef(name);
        if (!field)
            throw EQVXException::CreateFmt(
                11458,
                "Invalid foreign key '%s' definition in table '%s' - field '%s' does not exist",
                partner.ConstraintName, partner.TableName, name);
        // Takes the spelling from the field definition and not the one stored in the constraint.
        names.push_back(field->Name);
        // Created with the referencing field's type, because that is where the value will be
        // stored.
        auto value = std::make_unique<TQVXVariant>(field->BaseFieldType);
        switch (action) {
            case raSetNull:
                value->SetNull(field->BaseFieldType);
                break;
            case raSetDefault:
                value->Assign(field->DefaultValue, true);
                break;
            case raCascade: {
                // The i-th column of the foreign key takes its value from the i-th column of the
                // primary key, the same pairing ValidateForeignKey checks.
                const std::string& keyName = primary->GetColumn(static_cast<int32_t>(i)).FieldName;
                const int32_t keyField = cursor.TableFieldDefs.IndexOfName(keyName);
                if (keyField < 0)
                    throw EQVXException::CreateFmt(11461,
                                                   "Invalid foreign key '%s' definition in table "
                                                   "'%s' - field '%s' does not exist",
                                                   partner.ConstraintName, partner.TableName,
                                                   keyName);
                // Reads the record as it is after the update. CASCADE arrives here for updates
                // only, since a cascading delete goes to DeleteRecords instead.
                cursor.GetFieldValue(*value, keyField, true, true);
                break;
            }
            default:
                RaiseInvalidAction(11462, action, table, partner);
        }
        values.push_back(std::move(value));
    }
    // Plain pointers for the call, while the values list keeps ownership and stays alive until
    // UpdateRecords has returned.
    std::vector<TQVXVariant*> pointers;
    for (const auto& value : values) pointers.push_back(value.get());
    // The last argument is true for CASCADE alone. SET NULL and SET DEFAULT pass false, so their
    // rows remain subject to the foreign-key check: a default value need not exist in the
    // referenced table.
    referencingTable.UpdateRecords(referencingCursor, names, pointers, action == raCascade);
}

// ---------------------------------------------------------------- helpers of the schema work

// The cursor to reach another table with: a new one from the caller's cursor
// when there is one, else from the table's own in-memory setting and no session.
std::unique_ptr<TQVXForeignTableCursor> OpenOtherTable(TQVXTableData& table, TQVXCursor* cursor,
                                                       std::string_view name, bool exclusive) {
    // With a cursor at hand, the new one takes over its session, in-memory flag and design mode.
    // The caller decides whether the table is opened exclusively: dropping a partner asks for
    // that, renaming does not.
    if (cursor)
        return std::make_unique<TQVXForeignTableCursor>(table, *cursor, name, exclusive, false);
    return std::make_unique<TQVXForeignTableCursor>(table, nullptr, table.IsInMemory, name,
                                                    exclusive, false);
}

// The definition checks of a key of `table`. A key to the table itself is
// checked against the table's own definitions: the caller's cursor may not
// hold them (a table being created has no open cursor yet).
void ValidateReferencedKey(const TQVXConstraintDefForeignKey& key, TQVXTableData& table,
                           TQVXTableData& referencedTable, TQVXCursor& referencedCursor) {
    // Compares object addresses, which is how a self-reference shows once both tables are
    // resolved. Without an index manager there are no own index definitions to use, so the
    // cursor's are taken.
    if (&referencedTable == &table && table.IndexManager)
        ValidateForeignKey(key, table.TableName(), *table.GetFieldDefs(),
                           table.IndexManager->IndexDefs, *table.GetFieldDefs());
    else
        ValidateForeignKey(key, table.TableName(), *table.GetFieldDefs(), referencedCursor);
}

// For functions that cannot work without constraint definitions. ApplyTableForeignKeyActions and
// DropTablePartnerConstraints instead treat their absence as nothing to do.
TQVXConstraintDefs& ConstraintsOf(TQVXTableData& table) {
    TQVXConstraintDefs* defs = table.GetConstraintDefs();
    if (!defs) throw std::logic_error("table without a constraint manager");
    return *defs;
}

}  // namespace

// Runs its own checks first, of the name, the columns, the fit with the primary key and the
// existing rows, and only then creates the two halves. An error in a check thus leaves the
// definitions of both tables as they were.
void AddForeignKeyToTable(TQVXTableData& table, TQVXCursor& cursor,
                          const TQVXConstraintDefForeignKey& foreignKey) {
    // Holds the other table's cursor until the function returns, because the two pointers below
    // refer into it. It stays empty for a self-reference, where they point to the caller's own
    // table and cursor.
    std::unique_ptr<TQVXForeignTableCursor> other;
    TQVXTableData* referencedTable = &table;
    TQVXCursor* referencedCursor = &cursor;
    if (!NamesTable(table, foreignKey.TableName)) {
        other = std::make_unique<TQVXForeignTableCursor>(table, cursor, foreignKey.TableName, true,
                                                         false);
        referencedTable = &other->Table();
        referencedCursor = &other->Cursor();
    }
    TQVXConstraintDefs& constraints = ConstraintsOf(table);
    // Tested here because the key is added near the end, when its partner has already been created
    // in the referenced table.
    if (constraints.IndexOfName(foreignKey.Name) >= 0)
        throw EQVXException::CreateFmt(11588,
                                       "Cannot create foreign key '%s' in table '%s' - constraint "
                                       "with such name already exists",
                                       foreignKey.Name, table.TableName());
    // Works on a copy, so the field IDs and the partner's name and ID are filled in without
    // changing the caller's definition.
    TQVXConstraintDefForeignKey key;
    key.Assign(foreignKey);
    const TQVXFieldDefs& fields = *table.GetFieldDefs();
    for (TQVXConstraintColumn& column : key.Columns) {
        const TQVXFieldDef* field = fields.FindFieldDef(column.Name);
        if (!field)
            throw EQVXException::CreateFmt(
                11587, "Cannot create foreign key '%s' - column '%s' does not exist in table '%s'",
                key.Name, column.Name, table.TableName());
        // Must be set before CheckExistingRows, which finds the key's fields by this ID; an unset
        // one would raise 11422 or hit the wrong field.
        column.FieldID = field->ObjectID;
    }
    ValidateReferencedKey(key, table, *referencedTable, *referencedCursor);
    // Comes after the definition check, which makes sure that the columns and the primary key
    // exist, and before the first change to either table.
    CheckExistingRows(table, cursor, *referencedTable, *referencedCursor, key);
    // Creates the other half in the referenced table. Its name and ID are copied into the key
    // straight away, before the key is added to the definitions, which for a self-reference are
    // the ones that hold the action.
    const TQVXConstraintDefForeignKeyAction& action =
        referencedTable->ConstraintManager->CreateActionConstraint(key, table.TableName(), -1);
    key.ConstraintName = action.Name;
    key.ConstraintID = action.ObjectID;
    // Saves the referenced table alone, under the session of the cursor opened here. For a
    // self-reference there is no second table, and saving this table's own metadata is left to the
    // caller.
    if (other) referencedTable->SaveMetadata(SessionIDOfCursor(other->Cursor()));
    // Looked up again: for a self-reference the action was just added to these definitions.
    ConstraintsOf(table).AddForeignKey()->Assign(key);
    table.ConstraintManager->NoConstraints = false;
}

// Gives the keys already in the table's definitions their partners in the referenced tables.
// Unlike AddForeignKeyToTable it adds no key and does not walk existing rows; it validates each
// key and writes the partner's name and ID into it.
void CreateForeignKeyActionsOfTable(TQVXTableData& table, TQVXCursor& cursor) {
    TQVXConstraintDefs& constraints = ConstraintsOf(table);
    // One cursor per referenced table, by upper-cased name; none for this table.
    std::map<std::string, std::unique_ptr<TQVXForeignTableCursor>> others;
    // For a self-reference the new action joins the list being walked. The count is read again on
    // each pass, and the type test skips the added action.
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        if (constraints.GetConstraintDef(i)->ConstraintType != kConstraintForeignKey) continue;
        auto& key = static_cast<TQVXConstraintDefForeignKey&>(*constraints.GetConstraintDef(i));
        TQVXTableData* referencedTable = &table;
        TQVXCursor* referencedCursor = &cursor;
        if (!NamesTable(table, key.TableName)) {
            // The first key to a table leaves an empty pointer here, which is filled below; later
            // keys find the open cursor. Keys naming "Orders" and "ORDERS" share one exclusive
            // cursor instead of opening the table twice.
            std::unique_ptr<TQVXForeignTableCursor>& other = others[AnsiUpperCase(key.TableName)];
            if (!other)
                other = std::make_unique<TQVXForeignTableCursor>(table, cursor, key.TableName, true,
                                                                 false);
            referencedTable = &other->Table();
            referencedCursor = &other->Cursor();
        }
        ValidateReferencedKey(key, table, *referencedTable, *referencedCursor);
        const TQVXConstraintDefForeignKeyAction& action =
            referencedTable->ConstraintManager->CreateActionConstraint(key, table.TableName(), -1);
        key.ConstraintName = action.Name;
        key.ConstraintID = action.ObjectID;
    }
    // Saved after the loop, once per referenced table even if several keys point to it. If a later
    // key fails validation, no referenced table has been saved yet by this function.
    for (const auto& [name, other] : others)
        other->Table().SaveMetadata(SessionIDOfCursor(other->Cursor()));
}

// Handles three cases: a plain constraint is just deleted, a foreign key or action takes its
// partner with it, and a primary key also takes its index and, if forced, the actions that depend
// on it. partnerDropped says that the other half is already being dealt with, which keeps the two
// halves from dropping each other in turn.
void DropTableConstraint(TQVXTableData& table, TQVXCursor* cursor, std::string_view name,
                         bool force, bool partnerDropped) {
    TQVXConstraintDefs& constraints = ConstraintsOf(table);
    const int32_t position = constraints.IndexOfName(name);
    if (position < 0)
        throw EQVXException::CreateFmt(11482,
                                       "Error - constraint '%s' does not exist in table '%s'",
                                       std::string(name), table.TableName());
    TQVXConstraintDef& def = *constraints.GetConstraintDef(position);
    if (def.ConstraintType != kConstraintPrimary) {
        // Copied because the recursion below changes the list, and the name is needed afterwards
        // to find this constraint again.
        const std::string ownName = def.Name;
        if (IsReference(def) && !partnerDropped) {
            const auto& reference = static_cast<const TQVXConstraintDefForeignKeyAction&>(def);
            // Copied so that the name does not depend on the definition while the other half is
            // being dropped.
            const std::string partnerName = reference.ConstraintName;
            if (NamesTable(table, reference.TableName)) {
                // A self-reference: the partner is in this table.
                DropTableConstraint(table, cursor, partnerName, false, true);
            } else {
                // The partner goes first: if its table cannot be opened or the drop fails, the
                // error leaves this function with its own definition still in place. The cursor is
                // closed at the end of this block.
                auto other = OpenOtherTable(table, cursor, reference.TableName, true);
                other->Cursor().DropConstraint(partnerName, false, 1);
            }
        }
        // Looked up again, since dropping a partner in the same table shifts positions. With the
        // partner at 1 and this constraint at 3, it is at 2 by now, and the old position would hit
        // its neighbour.
        constraints.Delete(constraints.IndexOfName(ownName));
        table.ConstraintManager->NoConstraints = constraints.GetCount() == 0;
        return;
    }
    const auto& primary = static_cast<const TQVXConstraintDefPrimary&>(def);
    // The name and index ID are copied first, because the steps below can remove the definition
    // they come from.
    const std::string primaryName = primary.Name;
    const int32_t indexID = primary.TargetID;
    // Foreign keys elsewhere depend on this primary key, so removing it needs force. With force,
    // each action is dropped together with its foreign key before the index goes.
    if (constraints.HasForeignKeyActions) {
        if (!force)
            throw EQVXException::CreateFmt(11483,
                                           "Cannot delete constraint primary key '%s' in table "
                                           "'%s' - foreign key(s) referencing this table exists",
                                           primaryName, table.TableName());
        // Names are gathered before the first drop, because dropping alters the list and would
        // upset a loop that goes by position.
        std::vector<std::string> actions;
        for (int32_t i = 0; i < constraints.GetCount(); ++i)
            if (constraints.GetConstraintDef(i)->ConstraintType == kConstraintForeignKeyAction)
                actions.push_back(constraints.GetConstraintDef(i)->Name);
        for (const std::string& action : actions)
            if (constraints.IndexOfName(action) >= 0)
                DropTableConstraint(table, cursor, action, true, false);
    }
    table.DeleteIndex(indexID, cursor);
    // Without a cursor the index goes alone: the constraint must go all the same.
    const int32_t left = constraints.IndexOfName(primaryName);
    if (left >= 0) {
        constraints.Delete(left);
        table.ConstraintManager->NoConstraints = constraints.GetCount() == 0;
    }
}

// Runs the actions for the cursor's current record. For an update the cursor must hold the new
// record as current and the previous one in OldRecordBuffer; for a delete, the current record is
// the one being removed.
void ApplyTableForeignKeyActions(TQVXTableData& table, TQVXCursor& cursor, bool isUpdate) {
    TQVXConstraintDefs* constraints = table.GetConstraintDefs();
    if (!constraints) return;
    // Registered before the first search and kept until the function ends, so that a nested call
    // on the same thread finds this record in rowsInChange.
    const TRowChangeScope inChange(table, cursor.CurrentRecordID, isUpdate);
    // Stays true for a delete, which takes the key away in any case.
    bool keyChanged = true;
    if (isUpdate) {
        const TQVXIndexDef* primary = PrimaryIndexOf(table);
        if (primary && !cursor.OldRecordBuffer)
            throw std::logic_error("record update without the old record buffer");
        // An update matters to referencing rows only if it changes the primary key. Changing
        // another column compares as 0, and the loop then skips each action without opening a
        // table. A table without a primary key is treated as unchanged as well.
        keyChanged = primary && table.IndexManager->CompareRecordKeys(
                                    primary->ObjectID, cursor.CurrentRecordBuffer,
                                    cursor.OldRecordBuffer, 0) != 0;
    }
    for (int32_t i = 0; i < constraints->GetCount(); ++i) {
        if (constraints->GetConstraintDef(i)->ConstraintType != kConstraintForeignKeyAction)
            continue;
        const auto& partner = static_cast<const TQVXConstraintDefForeignKeyAction&>(
            *constraints->GetConstraintDef(i));
        const uint8_t action = isUpdate ? partner.UpdateAction : partner.DeleteAction;
        if (action == raNoAction || !keyChanged) continue;
        // Opened for this one constraint and closed at the end of the pass. It is not exclusive,
        // unlike the cursors used for adding and dropping constraints.
        TQVXForeignTableCursor referencing(table, cursor, partner.TableName, false, false);
        // Declared after the cursor and so destroyed before it, because its destructor still reads
        // and writes the cursor's EngineFilter.
        TReferencingFilter filter{referencing.Cursor(), nullptr};
        if (!FindReferencingRows(referencing.Table(), referencing.Cursor(), table, cursor, partner,
                                 isUpdate, action, filter))
            continue;
        // Reached only with at least one referencing row left, so RESTRICT lets a change through
        // when nobody refers to the record.
        if (action == raRestrict)
            throw EQVXException::CreateFmt(
                isUpdate ? 11454 : 11455,
                isUpdate ? "Cannot update record(s) in table '%s' - constraint foreign key '%s' in "
                           "table '%s' violated"
                         : "Cannot delete record(s) in table '%s' - constraint foreign key '%s' in "
                           "table '%s' violated",
                table.TableName(), partner.ConstraintName, partner.TableName);
        // Stops an unknown action before it touches rows. Without it, a delete with such a value
        // would go to ApplyForeignKeyAction and fail there only once a column is processed.
        if (action > raSetDefault) RaiseInvalidAction(11456, action, table, partner);
        // A cascading delete removes the collected rows. The other cases, SET NULL and SET DEFAULT
        // for both kinds of change and CASCADE for an update, give those rows new key values.
        if (!isUpdate && action == raCascade)
            referencing.Table().DeleteRecords(referencing.Cursor());
        else
            ApplyForeignKeyAction(referencing.Table(), referencing.Cursor(), table, cursor, partner,
                                  action);
    }
}

// Removes the halves that live in other tables and leaves this table's own constraint definitions
// where they are; just their two flags are cleared.
void DropTablePartnerConstraints(TQVXTableData& table, TQVXBaseSession& session) {
    TQVXConstraintDefs* constraints = table.GetConstraintDefs();
    if (!constraints) return;
    // Clears the flags on return and also when a partner cannot be dropped. With
    // HasForeignKeyActions off, DropTableConstraint no longer refuses to drop this table's primary
    // key without force.
    struct ClearFlags {
        TQVXConstraintDefs& defs;
        ~ClearFlags() { defs.HasForeignKeys = defs.HasForeignKeyActions = false; }
    } clearFlags{*constraints};
    // Names are copied out first, so the drops below do not depend on this table's definitions
    // staying unchanged.
    std::vector<std::pair<std::string, std::string>> partners;  // other table, partner name
    for (int32_t i = 0; i < constraints->GetCount(); ++i) {
        const TQVXConstraintDef& def = *constraints->GetConstraintDef(i);
        if (!IsReference(def)) continue;
        const auto& reference = static_cast<const TQVXConstraintDefForeignKeyAction&>(def);
        // A self-reference has both halves in this table, so there is no other table to clear.
        if (!NamesTable(table, reference.TableName))
            partners.emplace_back(reference.TableName, reference.ConstraintName);
    }
    for (const auto& [otherName, partnerName] : partners) {
        // Opened and closed once per constraint. If two constraints lead to the same table, the
        // first exclusive cursor is gone before the second is opened.
        TQVXForeignTableCursor other(table, &session, table.IsInMemory, otherName, true, false);
        other.Cursor().DropConstraint(partnerName, false, 1);
    }
}

// Carries a table's new name into the tables it is related to, in both directions, since foreign
// keys and actions are both followed.
void RenameTableReferences(TQVXTableData& table, TQVXCursor* cursor, std::string_view oldName,
                           std::string_view newName) {
    TQVXConstraintDefs& constraints = ConstraintsOf(table);
    const std::string oldUpper = AnsiUpperCase(oldName);
    // Keyed by upper-cased name, so a table linked through several constraints is opened and
    // renamed in once.
    std::map<std::string, std::unique_ptr<TQVXForeignTableCursor>> others;
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        const TQVXConstraintDef& def = *constraints.GetConstraintDef(i);
        if (!IsReference(def)) continue;
        const std::string& otherName =
            static_cast<const TQVXConstraintDefForeignKeyAction&>(def).TableName;
        const std::string upper = AnsiUpperCase(otherName);
        // A reference under the old name is one to the table itself; the last call of the function
        // covers it, and no cursor is opened for it.
        if (upper == oldUpper || others.count(upper)) continue;
        // The related tables are opened before the first reference is rewritten, so one that
        // cannot be opened stops the rename with no definitions changed here.
        others[upper] = OpenOtherTable(table, cursor, otherName, false);
    }
    for (const auto& [name, other] : others)
        other->Table().RenameReferencedTable(&other->Cursor(), oldName, newName);
    // The table's own definitions come last, which updates its self-references. The caller's
    // cursor is passed on as it is and may be null.
    table.RenameReferencedTable(cursor, oldName, newName);
}

}  // namespace qvx
