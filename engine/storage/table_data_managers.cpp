// The table's side of its field, constraint and sequence managers: building
// them from definitions, and the slots and operations that forward to them.
// Search, Locate, GotoKey and the foreign-key work forward to the record-search
// and foreign-key code.
#include <memory>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/foreign_key.h"
#include "engine/storage/foreign_key_actions.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/record_search.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

// One shared empty list, built on first use, so a reference can be returned even while the table
// has no field manager.
const TQVXFieldDefs& NoFields() {
    static const TQVXFieldDefs none;
    return none;
}

const TQVXIndexDefs& NoIndexes() {
    static const TQVXIndexDefs none;
    return none;
}

}  // namespace

// Null until CreateFieldManager has succeeded. The pointer reaches into the manager, so don't keep
// it across another CreateFieldManager call.
TQVXFieldDefs* TQVXTableData::GetFieldDefs() const {
    return FieldManager ? &FieldManager->FieldDefs : nullptr;
}

TQVXConstraintDefs* TQVXTableData::GetConstraintDefs() const {
    return ConstraintManager ? &ConstraintManager->ConstraintDefs : nullptr;
}

// Builds a new manager from a numbered copy, so the caller's definitions keep their own IDs. The
// argument must not be the table's own list: the old manager is dropped before the copy is made.
void TQVXTableData::CreateFieldManager(const TQVXFieldDefs& fieldDefs) {
    FieldManager.reset();
    TQVXFieldDefs numbered;
    numbered.Assign(fieldDefs);
    AssignObjectIDs(numbered);
    // The field manager receives the sequence manager's plain pointer as it stands now, possibly
    // null. CreateSequenceManager therefore belongs before this call, and replacing the sequence
    // manager later would leave the field manager with the old pointer.
    auto manager = std::make_unique<TQVXBaseFieldManager>(this, SequenceManager.get());
    manager->SetFieldDefs(numbered);
    // Cached on the table because FreeRecordBLOBs reads it for each record to skip the field scan.
    HasBLOBFields = manager->HasBLOBFields();
    // Installed last: if numbering or SetFieldDefs throws, the table has no field manager and
    // GetFieldDefs returns null, rather than a half-built one.
    FieldManager = std::move(manager);
}

// As with the fields, the old manager goes first, so the argument must not be the list
// GetConstraintDefs returns.
void TQVXTableData::CreateConstraintManager(const TQVXConstraintDefs& constraintDefs) {
    ConstraintManager.reset();
    TQVXConstraintDefs copy;
    copy.Assign(constraintDefs);
    auto manager = std::make_unique<TQVXBaseConstraintManager>(*this);
    // The reference is taken before the move empties the local pointer. Installing the manager
    // ahead of InitFromDefinitions also means GetConstraintDefs already answers while the
    // definitions are being resolved.
    TQVXBaseConstraintManager& created = *manager;
    // A failed resolve leaves the new manager with what it resolved so far.
    ConstraintManager = std::move(manager);
    created.InitFromDefinitions(copy);
}

void TQVXTableData::CreateSequenceManager() {
    SequenceManager = std::make_unique<TQVXBaseSequenceManager>(databaseData_);
}

// Needs both the sequence manager and the field manager to exist, as the sequences are derived
// from the field definitions; neither pointer is tested here.
void TQVXTableData::CreateAutoIncSequences() {
    SequenceManager->CreateAutoIncSequences(*GetFieldDefs(), tableName_);
}

void TQVXTableData::LoadSequences(TStream& stream) {
    SequenceManager->LoadSequences(stream);
}

// Unlike loading, saving also needs the field manager, because the field definitions are passed
// along with the stream.
void TQVXTableData::SaveSequences(TStream& stream) {
    SequenceManager->SaveSequences(stream, *GetFieldDefs());
}

// ---------------------------------------------------------------- constraint owner

const TQVXFieldDefs& TQVXTableData::ConstraintFieldDefs() const {
    return FieldManager ? FieldManager->FieldDefs : NoFields();
}

// While no index manager exists, the constraint code sees an empty list instead of having to test
// for null.
const TQVXIndexDefs& TQVXTableData::ConstraintIndexDefs() const {
    return IndexManager ? IndexManager->IndexDefs : NoIndexes();
}

// Constraint IDs are drawn from the database's counter, so they are not numbered separately for
// each table.
int32_t TQVXTableData::NewConstraintObjectID() {
    return databaseData_->GetNextObjectID();
}

// The index checks answer true for "unique", hence the negation. An insert tests the new record
// alone and ignores oldBuffer; an update hands over both records, so oldBuffer matters only there.
bool TQVXTableData::IsDuplicateKey(int32_t sessionID, int32_t indexID, const uint8_t* newBuffer,
                                   const uint8_t* oldBuffer, bool isInsert, const TQVXRecordID&) {
    // An empty table cannot hold a duplicate, so the index is not even looked up.
    if (GetTableRecordCount() == 0) return false;
    TQVXIndex& index = IndexManager->GetIndex(indexID);
    if (isInsert) return !index.CheckUniqueInsert(sessionID, newBuffer);
    return !index.CheckUniqueUpdate(sessionID, oldBuffer, newBuffer);
}

bool TQVXTableData::ForeignKeyViolated(TQVXCursor& cursor,
                                       const TQVXConstraintDefForeignKey& foreignKey) {
    return ForeignKeyViolatedBy(*this, cursor, foreignKey);
}

// Does nothing before the constraint manager exists, so index code can call it at any stage of
// building the table.
void TQVXTableData::AddIndexConstraint(const TQVXIndexDef& indexDef) {
    if (ConstraintManager) ConstraintManager->AddIndexConstraint(indexDef);
}

void TQVXTableData::RemoveIndexConstraint(int32_t indexID) {
    if (ConstraintManager) ConstraintManager->RemoveIndexConstraint(indexID);
}

// ---------------------------------------------------------------- forwarding slots

std::unique_ptr<IQVXLocalBLOBStream> TQVXTableData::OpenBLOB(TQVXCursor& cursor, bool reserved,
                                                             uint8_t openMode, int32_t fieldNo) {
    return FieldManager->OpenBLOB(cursor, reserved, openMode, fieldNo);
}

void TQVXTableData::CloseBLOB(TQVXCursor& cursor, int32_t fieldNo,
                              IQVXLocalBLOBStream& blobStream) {
    FieldManager->CloseBLOB(cursor, fieldNo, blobStream);
}

void TQVXTableData::FreeBLOB(uint8_t*& recordBuffer, int32_t fieldNo) {
    FieldManager->FreeBLOB(recordBuffer, fieldNo);
}

// A table without a constraint manager accepts every record here.
void TQVXTableData::CheckConstraints(TQVXCursor& cursor, int32_t sessionID,
                                     const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                     bool isInsert, const TQVXRecordID& recordID,
                                     bool skipForeignKeys) {
    if (ConstraintManager)
        ConstraintManager->CheckConstraints(cursor, sessionID, newBuffer, oldBuffer, isInsert,
                                            recordID, skipForeignKeys);
}

// The session is dereferenced, so the cursor must have one; the record operations, by contrast,
// also accept a cursor without a session.
void TQVXTableData::SetDefaultValues(TQVXCursor& cursor, uint8_t* recordBuffer, bool withAutoInc) {
    FieldManager->ApplyDefaults(*cursor.Session, recordBuffer, withAutoInc);
}

void TQVXTableData::CancelEdit(TQVXCursor& cursor, bool) {
    FieldManager->FreeEditBLOBs(cursor);
}

// DeleteCursorRecord calls this for the current record. Without a field manager there is nothing
// to interpret the buffer with, so it returns at once.
void TQVXTableData::FreeRecordBLOBs(uint8_t*& recordBuffer) {
    if (!FieldManager) return;
    // For an in-memory table the field manager can release the whole record in one call.
    if (IsInMemory) {
        FieldManager->FreeRecordBLOBs(recordBuffer);
        return;
    }
    // A stored record of a file-backed table holds references to its pages,
    // not blocks: the table's FreeBLOB tells the two apart.
    if (!HasBLOBFields || !recordBuffer) return;
    const TQVXFieldDefs& fields = FieldManager->FieldDefs;
    // Goes through the table's FreeBLOB one field at a time: with an integer field 0 and a BLOB
    // field 1, only field 1 is released.
    for (int32_t i = 0; i < fields.GetCount(); ++i)
        if (IsBLOBBaseFieldType(fields.GetFieldDef(i)->BaseFieldType)) FreeBLOB(recordBuffer, i);
}

void TQVXTableData::ClearBLOBMarkers(bool value, TQVXCursor& cursor) {
    if (FieldManager) FieldManager->ClearBLOBMarkers(value, cursor);
}

bool TQVXTableData::IsBLOBInMemory(const uint8_t* recordBuffer,
                                   const TQVXFieldDef& fieldDef) const {
    // The qualifier is essential: the plain name would find this member, which takes the same
    // arguments, and call itself without end.
    return qvx::IsBLOBInMemory(recordBuffer, fieldDef);
}

void TQVXTableData::SetBLOBInMemory(bool value, uint8_t* recordBuffer,
                                    const TQVXFieldDef& fieldDef) {
    // Qualified for the same reason as in IsBLOBInMemory.
    qvx::SetBLOBInMemory(value, recordBuffer, fieldDef);
}

// ---------------------------------------------------------------- foreign keys and search

void TQVXTableData::CreateForeignKeyActions(TQVXCursor& cursor) {
    CreateForeignKeyActionsOfTable(*this, cursor);
}

bool TQVXTableData::Locate(TQVXCursor& cursor, IQVXExpression& expression) {
    return LocateRecord(*this, cursor, &expression);
}

bool TQVXTableData::GotoKey(TQVXCursor& cursor, uint8_t conditionKind, uint8_t* foundRecord) {
    return GotoCursorKey(*this, cursor, conditionKind, foundRecord);
}

void TQVXTableData::AddForeignKey(TQVXCursor& cursor,
                                  const TQVXConstraintDefForeignKey& foreignKey) {
    AddForeignKeyToTable(*this, cursor, foreignKey);
}

void TQVXTableData::DropConstraint(TQVXCursor* cursor, std::string_view name, bool force,
                                   bool partnerDropped) {
    DropTableConstraint(*this, cursor, name, force, partnerDropped);
}

// Changes only the definitions held in memory and so needs no cursor; a table without a constraint
// manager has no reference to rename.
void TQVXTableData::RenameReferencedTable(TQVXCursor*, std::string_view oldName,
                                          std::string_view newName) {
    if (TQVXConstraintDefs* defs = GetConstraintDefs())
        RenameReferencedTableInDefs(*defs, oldName, newName);
}

// The base takes no lock of its own: engines that lock wrap this unless alreadyLocked.
bool TQVXTableData::SearchRecords(TQVXCursor& cursor, IQVXExpression* expression,
                                  TQVXScanSearchCondition* condition, bool fromEnd, bool forward,
                                  TQVXRecordID* foundRecordID, TQVXRecordBitmap* bitmap,
                                  bool /*alreadyLocked*/, bool stopAtFirstMatch) {
    return SearchTableRecords(*this, cursor, expression, condition, fromEnd, forward, foundRecordID,
                              bitmap, stopAtFirstMatch);
}

// DeleteCursorRecord passes false and UpdateCursorRecord true. Both call it under the write lock
// and before they touch the keys or the stored record.
void TQVXTableData::ApplyForeignKeyActions(TQVXCursor& cursor, bool isUpdate) {
    ApplyTableForeignKeyActions(*this, cursor, isUpdate);
}

void TQVXTableData::DropPartnerConstraints(TQVXBaseSession& session) {
    DropTablePartnerConstraints(*this, session);
}

void TQVXTableData::RenameReferences(TQVXCursor* cursor, std::string_view oldName,
                                     std::string_view newName) {
    RenameTableReferences(*this, cursor, oldName, newName);
}

}  // namespace qvx
