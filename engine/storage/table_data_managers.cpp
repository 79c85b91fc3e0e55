// The table's field and constraint definitions and the slots whose work lives
// with the field, BLOB, constraint, foreign-key and search code.
//
// Until that code is linked in, the table keeps the definitions itself and the
// slots below either do the plain part of their work (nothing to do for a
// table without BLOB fields, constraints or foreign-key actions) or raise
// EQVXAbstractSlot. This file is the one place that changes when the managers
// take the definitions over.
#include <memory>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/storage/cursor.h"
#include "engine/storage/database_data.h"
#include "engine/storage/table_data.h"

namespace qvx {

TQVXFieldDefs* TQVXTableData::GetFieldDefs() const { return fieldDefs_.get(); }

TQVXConstraintDefs* TQVXTableData::GetConstraintDefs() const { return constraintDefs_.get(); }

void TQVXTableData::CreateFieldManager(const TQVXFieldDefs& fieldDefs) {
    auto defs = std::make_unique<TQVXFieldDefs>();
    defs->Assign(fieldDefs);
    AssignObjectIDs(*defs);
    defs->CalcRecordLayout();
    HasBLOBFields = false;
    for (int32_t i = 0; i < defs->GetCount(); ++i) {
        const uint8_t type = defs->GetFieldDef(i)->BaseFieldType;
        if (type >= bftBlob && type <= bftWideClob) HasBLOBFields = true;
    }
    fieldDefs_ = std::move(defs);
}

void TQVXTableData::CreateConstraintManager(const TQVXConstraintDefs& constraintDefs) {
    auto defs = std::make_unique<TQVXConstraintDefs>();
    defs->Assign(constraintDefs);
    AssignObjectIDs(*defs);
    constraintDefs_ = std::move(defs);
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

IQVXLocalBLOBStream* TQVXTableData::OpenBLOB(TQVXCursor&, bool, uint8_t, int32_t) {
    throw EQVXAbstractSlot("OpenBLOB");
}

void TQVXTableData::CloseBLOB(TQVXCursor&, int32_t, IQVXLocalBLOBStream*) {
    throw EQVXAbstractSlot("CloseBLOB");
}

void TQVXTableData::FreeBLOB(uint8_t*&, int32_t) { throw EQVXAbstractSlot("FreeBLOB"); }

void TQVXTableData::CheckConstraints(TQVXCursor&, int32_t, uint8_t*, uint8_t*, bool,
                                     const TQVXRecordID&, bool) {
    const TQVXConstraintDefs* defs = GetConstraintDefs();
    if (!defs || defs->GetCount() == 0) return;
    throw EQVXAbstractSlot("CheckConstraints");
}

void TQVXTableData::SetDefaultValues(TQVXCursor&, uint8_t*, bool) {
    throw EQVXAbstractSlot("SetDefaultValues");
}

void TQVXTableData::CancelEdit(TQVXCursor&, bool) {
    if (HasBLOBFields) throw EQVXAbstractSlot("CancelEdit");
}

void TQVXTableData::FreeRecordBLOBs(uint8_t*&) {
    if (HasBLOBFields) throw EQVXAbstractSlot("FreeRecordBLOBs");
}

void TQVXTableData::ClearBLOBMarkers(bool, TQVXCursor&) {
    if (HasBLOBFields) throw EQVXAbstractSlot("ClearBLOBMarkers");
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

void TQVXTableData::AddIndexConstraint(const TQVXIndexDef& indexDef) {
    if (!constraintDefs_) constraintDefs_ = std::make_unique<TQVXConstraintDefs>();
    TQVXConstraintDef* added =
        SchemaConverterServices().AddKeyConstraintFromIndexDef(indexDef, *constraintDefs_);
    if (added) added->ObjectID = DatabaseData()->GetNextObjectID();
}

void TQVXTableData::RemoveIndexConstraint(int32_t indexID) {
    if (!constraintDefs_) return;
    for (int32_t i = 0; i < constraintDefs_->GetCount(); ++i) {
        TQVXConstraintDef* def = constraintDefs_->GetConstraintDef(i);
        if (def->ConstraintType != kConstraintPrimary && def->ConstraintType != kConstraintUnique)
            continue;
        if (static_cast<TQVXConstraintDefUnique*>(def)->TargetID == indexID) {
            constraintDefs_->Delete(i);
            return;
        }
    }
}

}  // namespace qvx
