#include "engine/access/expr_special_functions.h"

#include <algorithm>
#include <stdexcept>

#include "engine/access/sql_processor_factory.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/memory_manager.h"
#include "platform/data/db_error.h"

namespace qvx {

// ---- CAST ----

TQVXExprNodeCast::TQVXExprNodeCast(uint8_t targetType, TQVXExprNodePtr argument)
    : TQVXExprNode(ekCast), targetType_(targetType) {
    AddChild(std::move(argument));
}

TQVXVariant& TQVXExprNodeCast::Evaluate() {
    Result.Assign(Child(0)->Evaluate(), true);
    Result.CastTo(AdvancedToBaseFieldType(targetType_));
    return Result;
}

// ---- ISNULL ----

TQVXVariant& TQVXExprNodeIsNullFunction::Evaluate() {
    TQVXVariant& first = Child(0)->Evaluate();
    if (ChildCount() == 1) {
        Result.SetAsBoolean(first.IsNull());
        return Result;
    }
    if (!first.IsNull()) {
        Result.Assign(first, false);
        return Result;
    }
    if (type1_ == 0) {
        type1_ = Child(0)->GetDataType();
        type2_ = Child(1)->GetDataType();
    }
    if (type1_ != type2_ &&
        !(IsScalarAdvancedFieldType(type1_) && IsScalarAdvancedFieldType(type2_)))
        throw EQVXException::CreateFmt(11600, "Types mismatches in SQL function %s: %d, %d",
                                       "ISNULL", type1_, type2_);
    Result.Assign(Child(1)->Evaluate(), true);
    Result.CastTo(AdvancedToBaseFieldType(type1_));
    return Result;
}

uint8_t TQVXExprNodeIsNullFunction::GetDataType() {
    if (ChildCount() == 1) return 23;  // Boolean
    return CommonChildType();
}

int32_t TQVXExprNodeIsNullFunction::GetDataSize() {
    if (ChildCount() == 1) return 0;
    return std::max(Child(0)->GetDataSize(), Child(1)->GetDataSize());
}

// ---- TOBLOB ----

TQVXExprNodeBLOBFunction::TQVXExprNodeBLOBFunction(const std::string& text, uint8_t format)
    : TQVXExprNode(ekToBlob) {
    int32_t size = 0;
    void* block = nullptr;
    try {
        block = format == 1 ? DecodeHEXToBuffer(text, size) : DecodeMIME64ToBuffer(text, size);
    } catch (const std::exception&) {
        throw EQVXException::CreateFmt(11344, "Error - cannot convert BLOB value \"%s\", format = %d",
                                       text, static_cast<int32_t>(format));
    }
    if (block)
        Result.SetData(block, size, bftBlob, false, true);
    else
        Result.Clear(bftBlob);
}

TQVXVariant& TQVXExprNodeBLOBFunction::Evaluate() {
    if (Kind != ekToBlob) RaiseUnknownOperator(11343, Kind);
    return Result;
}

// ---- LASTAUTOINC ----

TQVXExprNodeSystem::TQVXExprNodeSystem(const std::string& databaseName,
                                       const std::string& sessionName,
                                       const std::string& tableName, const std::string& fieldName,
                                       bool inMemory)
    : TQVXExprNode(ekLastAutoInc), fieldName_(fieldName) {
    IQVXExpressionQueryServices* services = GetExpressionQueryServices();
    // The table is read through the SQL layer; a program built without it
    // has no LASTAUTOINC.
    if (!services) DatabaseError(kSQLProcessorSwitchedOff);
    table_ = services->OpenAutoIncTable(databaseName, sessionName, tableName, inMemory);
    fieldType_ = table_->FieldType(fieldName);
    if (fieldType_ == 0) throw EQVXException::CreateFmt(30337, "Field '%s' not found", fieldName);
}

TQVXVariant& TQVXExprNodeSystem::Evaluate() {
    if (Kind != ekLastAutoInc) RaiseUnknownOperator(30338, Kind);
    Result.SetAsLargeInt(table_->GetLastAutoInc(fieldName_));
    return Result;
}

// ---- Query services ----

namespace {
IQVXExpressionQueryServices* g_queryServices = nullptr;
}

void SetExpressionQueryServices(IQVXExpressionQueryServices* services) {
    g_queryServices = services;
}

IQVXExpressionQueryServices* GetExpressionQueryServices() {
    return g_queryServices;
}

}  // namespace qvx
