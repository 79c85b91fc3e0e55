// The table's side of its field, constraint and sequence managers: building
// them from definitions, and the slots and operations that forward to them.
// The slots whose work lives with the foreign-key and search code raise
// EQVXAbstractSlot until that code is linked in.
#include <memory>

#include "engine/foundation/exception.h"
#include "engine/storage/blob_field.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/table_data.h"

namespace qvx {

namespace {

const TQVXFieldDefs& NoFields() {
    static const TQVXFieldDefs none;
    return none;
}

const TQVXIndexDefs& NoIndexes() {
    static const TQVXIndexDefs none;
    return none;
}

}  // namespace

TQVXFieldDefs* TQVXTableData::GetFieldDefs() const {
    return FieldManager ? &FieldManager->FieldDefs : nullptr;
}

TQVXConstraintDefs* TQVXTableData::GetConstraintDefs() const {
    return ConstraintManager ? &ConstraintManager->ConstraintDefs : nullptr;
}

void TQVXTableData::CreateFieldManager(const TQVXFieldDefs& fieldDefs) {
    FieldManager.reset();
    TQVXFieldDefs numbered;
    numbered.Assign(fieldDefs);
    AssignObjectIDs(numbered);
    auto manager = std::make_unique<TQVXBaseFieldManager>(this, SequenceManager.get());
    manager->SetFieldDefs(numbered);
    HasBLOBFields = manager->HasBLOBFields();
    FieldManager = std::move(manager);
}

void TQVXTableData::CreateConstraintManager(const TQVXConstraintDefs& constraintDefs) {
    ConstraintManager.reset();
    TQVXConstraintDefs copy;
    copy.Assign(constraintDefs);
    auto manager = std::make_unique<TQVXBaseConstraintManager>(*this);
    TQVXBaseConstraintManager& created = *manager;
    // A failed resolve leaves the new manager with what it resolved so far.
    ConstraintManager = std::move(manager);
    created.InitFromDefinitions(copy);
}

void TQVXTableData::CreateSequenceManager() {
    SequenceManager = std::make_unique<TQVXBaseSequenceManager>(databaseData_);
}

void TQVXTableData::CreateAutoIncSequences() {
    SequenceManager->CreateAutoIncSequences(*GetFieldDefs(), tableName_);
}

void TQVXTableData::LoadSequences(TStream& stream) {
    SequenceManager->LoadSequences(stream);
}

void TQVXTableData::SaveSequences(TStream& stream) {
    SequenceManager->SaveSequences(stream, *GetFieldDefs());
}

// ---------------------------------------------------------------- constraint owner

const TQVXFieldDefs& TQVXTableData::ConstraintFieldDefs() const {
    return FieldManager ? FieldManager->FieldDefs : NoFields();
}

const TQVXIndexDefs& TQVXTableData::ConstraintIndexDefs() const {
    return IndexManager ? IndexManager->IndexDefs : NoIndexes();
}

int32_t TQVXTableData::NewConstraintObjectID() {
    return databaseData_->GetNextObjectID();
}

bool TQVXTableData::IsDuplicateKey(int32_t sessionID, int32_t indexID, const uint8_t* newBuffer,
                                   const uint8_t* oldBuffer, bool isInsert, const TQVXRecordID&) {
    if (GetTableRecordCount() == 0) return false;
    TQVXIndex& index = IndexManager->GetIndex(indexID);
    if (isInsert) return !index.CheckUniqueInsert(sessionID, newBuffer);
    return !index.CheckUniqueUpdate(sessionID, oldBuffer, newBuffer);
}

bool TQVXTableData::ForeignKeyViolated(TQVXCursor&, const TQVXConstraintDefForeignKey&) {
    throw EQVXAbstractSlot("ForeignKeyViolated");
}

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

void TQVXTableData::CheckConstraints(TQVXCursor& cursor, int32_t sessionID,
                                     const uint8_t* newBuffer, const uint8_t* oldBuffer,
                                     bool isInsert, const TQVXRecordID& recordID,
                                     bool skipForeignKeys) {
    if (ConstraintManager)
        ConstraintManager->CheckConstraints(cursor, sessionID, newBuffer, oldBuffer, isInsert,
                                            recordID, skipForeignKeys);
}

void TQVXTableData::SetDefaultValues(TQVXCursor& cursor, uint8_t* recordBuffer, bool withAutoInc) {
    FieldManager->ApplyDefaults(*cursor.Session, recordBuffer, withAutoInc);
}

void TQVXTableData::CancelEdit(TQVXCursor& cursor, bool) {
    FieldManager->FreeEditBLOBs(cursor);
}

void TQVXTableData::FreeRecordBLOBs(uint8_t*& recordBuffer) {
    if (FieldManager) FieldManager->FreeRecordBLOBs(recordBuffer);
}

void TQVXTableData::ClearBLOBMarkers(bool value, TQVXCursor& cursor) {
    if (FieldManager) FieldManager->ClearBLOBMarkers(value, cursor);
}

bool TQVXTableData::IsBLOBInMemory(const uint8_t* recordBuffer,
                                   const TQVXFieldDef& fieldDef) const {
    return qvx::IsBLOBInMemory(recordBuffer, fieldDef);
}

void TQVXTableData::SetBLOBInMemory(bool value, uint8_t* recordBuffer,
                                    const TQVXFieldDef& fieldDef) {
    qvx::SetBLOBInMemory(value, recordBuffer, fieldDef);
}

// ---------------------------------------------------------------- foreign keys and search

void TQVXTableData::CreateForeignKeyActions(TQVXCursor&) {
    throw EQVXAbstractSlot("CreateForeignKeyActions");
}

bool TQVXTableData::Locate(TQVXCursor&, IQVXExpression&) {
    throw EQVXAbstractSlot("Locate");
}

bool TQVXTableData::GotoKey(TQVXCursor&, uint8_t) {
    throw EQVXAbstractSlot("GotoKey");
}

void TQVXTableData::AddForeignKey(TQVXCursor&, const TQVXConstraintDefForeignKey&) {
    throw EQVXAbstractSlot("AddForeignKey");
}

void TQVXTableData::DropConstraint(TQVXCursor*, std::string_view, bool, bool) {
    throw EQVXAbstractSlot("DropConstraint");
}

void TQVXTableData::RenameReferencedTable(TQVXCursor*, std::string_view, std::string_view) {
    throw EQVXAbstractSlot("RenameReferencedTable");
}

bool TQVXTableData::SearchRecords(TQVXCursor&, IQVXExpression*, TQVXScanSearchCondition*, bool,
                                  bool, TQVXRecordID*, TQVXRecordBitmap*, bool, bool) {
    throw EQVXAbstractSlot("SearchRecords");
}

void TQVXTableData::ApplyForeignKeyActions(TQVXCursor&, bool) {
    throw EQVXAbstractSlot("ApplyForeignKeyActions");
}

void TQVXTableData::DropPartnerConstraints(TQVXBaseSession&) {
    throw EQVXAbstractSlot("DropPartnerConstraints");
}

void TQVXTableData::RenameReferences(TQVXCursor*, std::string_view, std::string_view) {
    throw EQVXAbstractSlot("RenameReferences");
}

}  // namespace qvx
