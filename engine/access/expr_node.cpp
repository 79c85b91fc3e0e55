/*
 * Supplies the default tree behaviour of expression nodes, plus the constant and field leaves. The
 * defaults pass an operation down to the children and skip empty slots, so a node type overrides
 * only what it does differently. A field must be bound before it is evaluated: a cursor binding
 * makes it read a record buffer, an operator binding makes it ask that operator for a column, and
 * a later successful binding replaces the earlier one. Aliases are resolved by name, so that step
 * belongs before binding.
 */
#include "engine/access/expr_node.h"

#include <algorithm>

#include "engine/access/expr_types.h"
#include "engine/foundation/exception.h"
#include "engine/storage/cursor.h"
#include "platform/text/collation.h"

namespace qvx {

TQVXExprNode::TQVXExprNode(uint8_t kind, bool caseInsensitive, bool partialCompare)
    : Kind(kind), CaseInsensitive(caseInsensitive), PartialCompare(partialCompare) {}

TQVXExprNode::~TQVXExprNode() = default;

void TQVXExprNode::Prepare() {
    for (auto& c : Children)
        if (c) c->Prepare();
}

// A node without children answers true, so a constant never stops an expression from counting as
// belonging to one operator.
bool TQVXExprNode::RefersOnlyTo(IQVXAlgebraOperator* op) {
    for (auto& c : Children)
        if (c && !c->RefersOnlyTo(op)) return false;
    return true;
}

bool TQVXExprNode::RefersTo(IQVXAlgebraOperator* op) {
    for (auto& c : Children)
        if (c && c->RefersTo(op)) return true;
    return false;
}

bool TQVXExprNode::HasAggregates() {
    for (auto& c : Children)
        if (c && c->HasAggregates()) return true;
    return false;
}

bool TQVXExprNode::HasCountAll() {
    for (auto& c : Children)
        if (c && c->HasCountAll()) return true;
    return false;
}

void TQVXExprNode::ResetAggregates() {
    for (auto& c : Children)
        if (c) c->ResetAggregates();
}

void TQVXExprNode::Accumulate(int32_t rowCount) {
    for (auto& c : Children)
        if (c) c->Accumulate(rowCount);
}

void TQVXExprNode::BindToAO(IQVXAlgebraOperator* op) {
    for (auto& c : Children)
        if (c) c->BindToAO(op);
}

void TQVXExprNode::BindToCursor(TQVXCursor* cursor) {
    for (auto& c : Children)
        if (c) c->BindToCursor(cursor);
}

void TQVXExprNode::SetRecordBuffer(uint8_t* buffer) {
    for (auto& c : Children)
        if (c) c->SetRecordBuffer(buffer);
}

// Folds the children's types pairwise from left to right. A child that itself reports 0 does not
// end the search, since a later child may still supply a type.
uint8_t TQVXExprNode::CommonChildType() {
    uint8_t type = 0;
    bool first = true;
    for (auto& c : Children) {
        if (!c) continue;
        const uint8_t t = c->GetDataType();
        type = first ? t : CommonAdvancedType(type, t);
        first = false;
        // Two sides with no common type end the loop here; going on could let a later child hide
        // the mismatch.
        if (type == 0 && t != 0) break;
    }
    if (type == 0) throw EQVXException(30283, "Cannot determine expression type");
    return type;
}

uint8_t TQVXExprNode::GetDataType() {
    return CommonChildType();
}

// Adds up the children's sizes for the listed kinds. Two fixed-length text children of 10 and 20
// bytes give 30; if the node's own type is variable-length, each child counts as 1024 and the
// result is 2048. A child of unknown size (0 or less) also counts as 1024.
int32_t TQVXExprNode::GetDataSize() {
    const uint8_t base = AdvancedToBaseFieldType(GetDataType());
    if (!IsTextBaseFieldType(base)) return 0;
    if (Kind != ekAdd && Kind != ekMin && Kind != ekMax && Kind != ekCast) return 0;
    int32_t total = 0;
    for (auto& c : Children) {
        if (!c) continue;
        const int32_t size = c->GetDataSize();
        total += (IsVarStringBaseFieldType(base) || size <= 0) ? 1024 : size;
    }
    return total;
}

bool TQVXExprNode::CanBindTo(IQVXAlgebraOperator* op) {
    for (auto& c : Children)
        if (c && !c->CanBindTo(op)) return false;
    return true;
}

void TQVXExprNode::ResolveAliases(const TQVXSelectListItem* items, int32_t count) {
    for (auto& c : Children)
        if (c) c->ResolveAliases(items, count);
}

void TQVXExprNode::AddFieldNames(std::vector<std::string>& names) {
    for (auto& c : Children)
        if (c) c->AddFieldNames(names);
}

void TQVXExprNode::GetParamNodes(std::vector<TQVXExprNodeConst*>& list) {
    for (auto& c : Children)
        if (c) c->GetParamNodes(list);
}

void TQVXExprNode::RunSubQueriesAhead() {
    for (auto& c : Children)
        if (c) c->RunSubQueriesAhead();
}

// The returned pointer is borrowed: it stays good when the list grows, but not once the child is
// destroyed.
TQVXExprNode* TQVXExprNode::AddChild(std::unique_ptr<TQVXExprNode> child) {
    Children.push_back(std::move(child));
    return Children.back().get();
}

// The index must be in range, as nothing checks it. Later children move down by one, so indexes
// held by a caller shift.
std::unique_ptr<TQVXExprNode> TQVXExprNode::DetachChild(int32_t i) {
    auto it = Children.begin() + i;
    std::unique_ptr<TQVXExprNode> child = std::move(*it);
    Children.erase(it);
    return child;
}

// Compares node addresses among direct children only; a deeper descendant gives -1.
int32_t TQVXExprNode::IndexOfChild(const TQVXExprNode* child) const {
    for (size_t i = 0; i < Children.size(); ++i)
        if (Children[i].get() == child) return static_cast<int32_t>(i);
    return -1;
}

// ---- Constants ----

uint8_t TQVXExprNodeConst::GetDataType() {
    return BaseToAdvancedFieldType(Result.BaseType);
}

// A length of 5 gives 10 bytes for a wide string and 5 otherwise.
int32_t TQVXExprNodeConst::GetDataSize() {
    if (Result.IsNull() || !Result.IsString()) return 0;
    return std::max<int32_t>(0, Result.GetLength()) * (Result.IsWideString() ? 2 : 1);
}

void TQVXExprNodeConst::GetParamNodes(std::vector<TQVXExprNodeConst*>& list) {
    if (IsParameter) list.push_back(this);
}

TQVXExprNodePtr MakeConst(const TQVXVariant& value) {
    auto node = std::make_unique<TQVXExprNodeConst>();
    node->Result.Assign(value, true);
    return node;
}

TQVXExprNodePtr MakeNullConst() {
    return std::make_unique<TQVXExprNodeConst>();
}

// ---- Field references ----

TQVXExprNodeField::TQVXExprNodeField(TQVXCursor* cursor, std::string tableName,
                                     std::string fieldName)
    : TQVXExprNode(ekValue), tableName_(std::move(tableName)), fieldName_(std::move(fieldName)) {
    if (cursor) BindToCursor(cursor);
}

// Looks the name up among the table's fields first, then among the visible ones.
void TQVXExprNodeField::BindToCursor(TQVXCursor* cursor) {
    if (!cursor) throw EQVXException(30202, "Value is Null");
    operator_ = nullptr;
    int32_t no = cursor->TableFieldDefs.IndexOfName(fieldName_);
    if (no < 0) {
        const int32_t visible = cursor->VisibleFieldDefs.IndexOfName(fieldName_);
        // The visible position is turned into the table's numbering, which the null test and the
        // record offsets use.
        if (visible >= 0) no = cursor->VisibleFieldDefs.GetFieldDef(visible)->TableFieldNo;
    }
    if (no < 0 || no >= cursor->TableFieldDefs.GetCount())
        throw EQVXException::CreateFmt(30115, "Field '%s' not found", fieldName_);
    const TQVXFieldDef& def = *cursor->TableFieldDefs.GetFieldDef(no);
    cursor_ = cursor;
    fieldNo_ = no;
    dataType_ = def.AdvancedFieldType;
    baseType_ = def.BaseFieldType;
    size_ = def.Size;
    precision_ = 0;
    memoryOffset_ = def.MemoryOffset;
    memorySize_ = def.MemoryDataSize;
    // This is the buffer of the moment; if the cursor moves to another one, SetRecordBuffer has to
    // follow.
    recordBuffer_ = cursor->CurrentRecordBuffer;
}

// The cursor and buffer are dropped first because Evaluate prefers a record buffer over the
// operator. After a failed binding the field is left unbound, and Evaluate raises 30196.
void TQVXExprNodeField::BindToAO(IQVXAlgebraOperator* op) {
    cursor_ = nullptr;
    recordBuffer_ = nullptr;
    operator_ = nullptr;
    int32_t column = -1;
    if (!op || op->FindFields(tableName_, fieldName_, column) != 1)
        throw EQVXException::CreateFmt(30197, "Field '%s' not found",
                                       tableName_ + "." + fieldName_);
    operator_ = op;
    fieldNo_ = column;
    dataType_ = op->GetColumnDataType(column);
    baseType_ = AdvancedToBaseFieldType(dataType_);
    size_ = op->GetColumnDataSize(column);
    precision_ = op->GetColumnPrecision(column);
}

TQVXVariant& TQVXExprNodeField::Evaluate() {
    if (recordBuffer_) {
        // Reached when SetRecordBuffer gives a buffer to a field that has no cursor, for example
        // after BindToAO.
        if (!cursor_) throw EQVXException(11300, "Nil pointer occured");
        if (IsFieldNull(recordBuffer_, fieldNo_)) {
            Result.Clear(baseType_);
            return Result;
        }
        if (!IsBLOBBaseFieldType(baseType_)) {
            // The value points into the record buffer, as the cursor's
            // GetFieldValue gives it.
            Result.SetData(recordBuffer_ + memoryOffset_, memorySize_, baseType_, false, false);
            return Result;
        }
        // The cursor reads BLOBs through its own current buffer, so this field's buffer is swapped
        // in for the call and the old one put back on both the normal and the exception path.
        uint8_t* saved = cursor_->CurrentRecordBuffer;
        cursor_->CurrentRecordBuffer = recordBuffer_;
        try {
            cursor_->GetFieldValue(Result, fieldNo_, false, true);
        } catch (...) {
            cursor_->CurrentRecordBuffer = saved;
            throw;
        }
        cursor_->CurrentRecordBuffer = saved;
        return Result;
    }
    if (!operator_) throw EQVXException(30196, "Dataset and AO not assigned");
    Result.Clear(baseType_);
    operator_->GetFieldValue(fieldNo_, Result);
    return Result;
}

uint8_t TQVXExprNodeField::GetDataType() {
    if (dataType_ == 0) throw EQVXException(30284, "Cannot determine expression type");
    return dataType_;
}

bool TQVXExprNodeField::CanBindTo(IQVXAlgebraOperator* op) {
    if (!op) return false;
    int32_t column = -1;
    return op->FindFields(tableName_, fieldName_, column) == 1;
}

// Needs an actual binding to this operator, unlike RefersTo, which only looks the name up.
bool TQVXExprNodeField::RefersOnlyTo(IQVXAlgebraOperator* op) {
    return op && operator_ == op && op->TableHasField(fieldName_);
}

// Only unqualified names are replaced, and the first matching item that is a plain column wins.
// With Price selected as P, a reference to P becomes Price with that item's table name.
void TQVXExprNodeField::ResolveAliases(const TQVXSelectListItem* items, int32_t count) {
    if (!tableName_.empty()) return;
    for (int32_t i = 0; i < count; ++i) {
        const TQVXSelectListItem& item = items[i];
        if (item.IsExpression) continue;
        if (CollateAnsi(item.Alias, fieldName_, true) != 0) continue;
        tableName_ = item.TableName;
        fieldName_ = item.FieldName;
        return;
    }
}

}  // namespace qvx
