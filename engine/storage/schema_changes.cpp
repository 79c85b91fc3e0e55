// The table-level schema operations common to every engine: the checks of a
// new table's definitions, renaming a field, adding, deleting and emptying
// indexes, and the checks before a table is deleted, emptied or renamed. The
// engines add their storage work and locks around these bodies.
//
// Names are compared upper-cased; duplicate messages report the upper-cased name.
#include <algorithm>
#include <string>

#include "engine/foundation/exception.h"
#include "engine/foundation/schema_stream.h"
#include "engine/storage/cursor.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"
#include "platform/text/collation.h"

namespace qvx {

namespace {

// The upper-cased name of the item at i when another item carries it too.
bool HasDuplicateName(const TQVXMetaObjectDefs& defs, int32_t i, std::string& upperName) {
    upperName = AnsiUpperCase(defs.GetDef(i)->Name);
    // The scan covers the whole list rather than starting after i, so the earlier item of a pair
    // is already reported: with "Id", "Name", "ID" the call for i = 0 sets upperName to "ID" and
    // matches at j = 2. upperName is filled even when the result is false, so callers may use it
    // only after true.
    for (int32_t j = 0; j < defs.GetCount(); ++j)
        if (j != i && AnsiUpperCase(defs.GetDef(j)->Name) == upperName) return true;
    return false;
}

}  // namespace

// Throws at the first fault found, walking the fields in order. The empty-name test comes before
// the duplicate test, so two unnamed fields are reported as 11432 and not as a duplicate of an
// empty name.
void TQVXTableData::ValidateFieldDefs(const TQVXFieldDefs& fieldDefs) const {
    if (fieldDefs.GetCount() == 0)
        throw EQVXException::CreateFmt(11429, "Cannot create table '%s'. No fields were defined",
                                       tableName_);
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        if (fieldDefs.GetDef(i)->Name.empty())
            throw EQVXException::CreateFmt(
                11432, "Cannot create table '%s'. Unnamed fields are not allowed", tableName_);
        std::string upperName;
        if (HasDuplicateName(fieldDefs, i, upperName))
            throw EQVXException::CreateFmt(11430,
                                           "Cannot create table '%s'. Duplicate field name '%s'",
                                           tableName_, upperName);
    }
}

// Unlike the field check, an empty list passes: a table needs no index. Each index must have a
// name, at least one column and a name no other index has when upper-cased.
void TQVXTableData::ValidateIndexDefs(const TQVXIndexDefs& indexDefs) const {
    int32_t primaryCount = 0;
    for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        const TQVXIndexDef* def = indexDefs.GetIndexDef(i);
        if (def->Name.empty())
            throw EQVXException::CreateFmt(
                11433, "Cannot create table '%s'. Unnamed indexes are not allowed", tableName_);
        if (def->GetColumnCount() == 0)
            throw EQVXException::CreateFmt(
                11434, "Cannot create table '%s'. No fields defined in index '%s'", tableName_,
                def->Name);
        std::string upperName;
        if (HasDuplicateName(indexDefs, i, upperName))
            throw EQVXException::CreateFmt(11428,
                                           "Cannot create table '%s'. Duplicate index name '%s'",
                                           tableName_, upperName);
        if (def->Primary) ++primaryCount;
    }
    // Tested after the loop, so a naming or column fault in any index is reported ahead of 11427.
    // No primary index at all is accepted.
    if (primaryCount > 1)
        throw EQVXException::CreateFmt(11427,
                                       "Cannot create table '%s'. Error in indexes definition - "
                                       "multiple primary indexes are not allowed",
                                       tableName_);
}

void TQVXTableData::ValidateConstraintDefs(const TQVXConstraintDefs& constraintDefs) const {
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        // Constraints may be unnamed, and any number of them may be. Without this skip,
        // HasDuplicateName would find two empty names equal and refuse the table.
        if (constraintDefs.GetDef(i)->Name.empty()) continue;
        std::string upperName;
        if (HasDuplicateName(constraintDefs, i, upperName))
            throw EQVXException::CreateFmt(
                11431, "Cannot create table '%s'. Duplicate constraint name '%s'", tableName_,
                upperName);
    }
}

// Changes only the name in the field definition, and only as its last step. Every check throws
// before that, so a refused rename leaves the definitions as they were. A table without field
// definitions reports the field as not found.
void TQVXTableData::RenameField(TQVXCursor*, std::string_view oldName, std::string_view newName) {
    TQVXFieldDefs* fields = GetFieldDefs();
    TQVXFieldDef* field = fields ? fields->FindFieldDef(oldName) : nullptr;
    if (!field) throw EQVXException::CreateFmt(30343, "Field '%s' not found", oldName);
    if (fields->FindFieldDef(newName))
        throw EQVXException::CreateFmt(30344, "Cannot rename field '%s'. Field '%s' already exists",
                                       oldName, newName);
    // Index columns refer to their field by name, so a rename would leave them naming a field that
    // no longer exists. The names are compared upper-cased, so an index on "PRICE" blocks renaming
    // "Price".
    const std::string upperOld = AnsiUpperCase(oldName);
    if (IndexManager) {
        const TQVXIndexDefs& indexes = IndexManager->IndexDefs;
        for (int32_t i = 0; i < indexes.GetCount(); ++i) {
            const TQVXIndexDef* index = indexes.GetIndexDef(i);
            for (int32_t c = 0; c < index->GetColumnCount(); ++c)
                if (AnsiUpperCase(index->GetColumn(c).FieldName) == upperOld)
                    throw EQVXException::CreateFmt(
                        11489,
                        "Cannot rename field '%s' in table '%s' - index '%s' includes this field",
                        oldName, tableName_, index->Name);
        }
    }
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    // The flag decides whether the constraints are looked at: while HasForeignKeys is false, the
    // loop is skipped whatever the list holds.
    if (constraints && constraints->HasForeignKeys) {
        for (int32_t i = 0; i < constraints->GetCount(); ++i) {
            const TQVXConstraintDef* def = constraints->GetConstraintDef(i);
            if (def->ConstraintType != kConstraintForeignKey &&
                def->ConstraintType != kConstraintForeignKeyAction)
                continue;
            // The kind test above must stay ahead of this cast, since static_cast does not check
            // what the object really is.
            const auto* foreignKey = static_cast<const TQVXConstraintDefForeignKeyAction*>(def);
            // Foreign key columns hold the field's object ID, so they are matched by ID here and
            // not by name as the index columns are.
            for (const TQVXConstraintColumn& column : foreignKey->Columns)
                if (column.FieldID == field->ObjectID)
                    throw EQVXException::CreateFmt(11488,
                                                   "Cannot rename field '%s' in table '%s' - "
                                                   "foreign key '%s' includes this field",
                                                   oldName, tableName_, def->Name);
        }
    }
    field->Name = std::string(newName.substr(0, schema_stream::kMaxNameLength));
}

// Takes CursorSection before AccessLock, the same order as DeleteIndex; taking them in opposite
// orders could deadlock two threads. Both are held until the cursors have the new index list.
void TQVXTableData::AddIndex(TQVXIndexDef& indexDef, TQVXCursor& cursor) {
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    // CreateIndex works with the caller's cursor, so its position is saved first and put back on
    // the normal and on the failing path; the error itself is passed on.
    const TQVXCursorPosition saved = cursor.SavePosition();
    try {
        IndexManager->CreateIndex(cursor, indexDef);
        // A constraint is recorded only when neither the index nor the cursor is temporary, and
        // only once CreateIndex has succeeded. DeleteIndex applies the same rule in reverse.
        if (!indexDef.Temporary && !cursor.Temporary) AddIndexConstraint(indexDef);
        RefreshCursorIndexDefs();
    } catch (...) {
        cursor.RestorePosition(saved);
        throw;
    }
    cursor.RestorePosition(saved);
}

// The cursor may be nullptr; the constraint step is then skipped, and the session ID is whatever
// SessionIDOfCursor gives for no cursor. The cursors are refreshed last, after the drop and the
// page commit have gone through.
void TQVXTableData::DeleteIndex(int32_t indexID, TQVXCursor* cursor) {
    TQVXLockGuard section(CursorSection, true);
    TQVXLockGuard access(AccessLock, true);
    const int32_t sessionID = SessionIDOfCursor(cursor);
    if (cursor) {
        // Looked up before DropIndex, while the definition can still tell whether the index is
        // temporary. An ID without a definition counts as not temporary.
        const auto* def =
            static_cast<const TQVXIndexDef*>(IndexManager->IndexDefs.FindByID(indexID));
        if (!(def && def->Temporary) && !cursor->Temporary) RemoveIndexConstraint(indexID);
    }
    IndexManager->DropIndex(sessionID, indexID);
    GetPageManager().CommitPages(sessionID);
    RefreshCursorIndexDefs();
}

void TQVXTableData::EmptyIndex(int32_t indexID, int32_t sessionID) {
    IndexManager->EmptyIndex(sessionID, indexID);
}

void TQVXTableData::DeleteAllIndexes(TQVXCursor* cursor) {
    if (!IndexManager) return;
    // Takes item 0 each time because the list shrinks with every deletion; the loop ends only
    // because DeleteIndex removes the definition. Each pass takes and releases the locks on its
    // own, and an exception leaves the remaining indexes in place.
    while (IndexManager->IndexDefs.GetCount() > 0)
        DeleteIndex(IndexManager->IndexDefs.GetIndexDef(0)->ObjectID, cursor);
}

void TQVXTableData::EmptyAllIndexes(int32_t sessionID) {
    if (IndexManager) IndexManager->EmptyAllIndexes(sessionID);
}

// Finding no matching index is a normal result, told by an empty indexName. Error 11384 is for a
// different case: the manager returned an ID that its own definitions do not contain.
void TQVXTableData::FindIndexByFields(TQVXCursor*, const std::vector<std::string>& fieldNames,
                                      const std::vector<std::string>& directions,
                                      const std::vector<std::string>& caseFlags,
                                      std::string& indexName) {
    const int32_t indexID = IndexManager->FindIndexByColumns(fieldNames, directions, caseFlags);
    if (indexID == -1) {
        indexName.clear();
        return;
    }
    const TQVXMetaObjectDef* def = IndexManager->IndexDefs.FindByID(indexID);
    if (!def) throw EQVXException::CreateFmt(11384, "Cannot find index by ID = %d", indexID);
    indexName = def->Name;
}

void TQVXTableData::RefreshCursorIndexDefs() {
    // Each cursor gets the new list before it is notified, so whatever reacts to the notification
    // finds the current indexes. AddIndex and DeleteIndex call this with CursorSection held.
    for (TQVXCursor* cursor : Cursors) {
        cursor->GetIndexDefs().Assign(IndexManager->IndexDefs);
        cursor->NotifyIndexDefsChanged();
    }
}

// The two switches are independent: force skips only the open-cursor test, and dropForeignKeys
// only the foreign key test. With force true and dropForeignKeys false, a table that has foreign
// keys is still refused with 11481.
void TQVXTableData::DeleteTable(TQVXBaseSession* session, bool dropForeignKeys, bool force) {
    if (!force && !Cursors.empty())
        throw EQVXException::CreateFmt(
            20017, "Cannot delete table '%s'. Table is open by another dataset", tableName_);
    TQVXConstraintDefs* constraints = GetConstraintDefs();
    if (!constraints) return;
    // Read before the flags are cleared below, because it also decides whether the partner tables'
    // constraints are dropped. That step needs a session; with nullptr only this table's flags
    // change.
    const bool linked = constraints->HasForeignKeys || constraints->HasForeignKeyActions;
    if (!dropForeignKeys && linked)
        throw EQVXException::CreateFmt(
            11481, "Cannot delete table '%s' - foreign key constraint(s) violated", tableName_);
    if (session && linked) DropPartnerConstraints(*session);
    constraints->HasForeignKeys = false;
    constraints->HasForeignKeyActions = false;
}

// Any cursor in Cursors blocks the call, including the one passed in if it is listed there. The
// parameter only supplies the session ID, and only the indexes are emptied here.
void TQVXTableData::EmptyTable(TQVXCursor* cursor) {
    if (!Cursors.empty())
        throw EQVXException::CreateFmt(
            10072, "Cannot delete table '%s'. Table is open by another dataset", tableName_);
    EmptyAllIndexes(SessionIDOfCursor(cursor));
}

void TQVXTableData::RenameTable(TQVXCursor* cursor, std::string_view newName) {
    if (!Cursors.empty())
        throw EQVXException::CreateFmt(
            10150, "Cannot rename table '%s'. Table is open by another dataset", tableName_);
    const TQVXConstraintDefs* constraints = GetConstraintDefs();
    // The references are renamed while tableName_ still holds the old name, which the call needs
    // as its search value. SetTableName comes last, so an exception here leaves the table under
    // its old name.
    if (constraints && (constraints->HasForeignKeys || constraints->HasForeignKeyActions))
        RenameReferences(cursor, tableName_, newName);
    SetTableName(newName);
}

}  // namespace qvx
