// Expression nodes: the base with its nineteen virtual operations, constants
// and field references. A node keeps the value of its last evaluation in
// Result; parents share a child's buffer rather than copy it, and a field
// reference's value points into the record buffer it was read from, valid
// only while that record stays there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/expr_kinds.h"
#include "engine/access/expr_query_interfaces.h"
#include "engine/foundation/schema_field_defs.h"
#include "engine/foundation/variant.h"

namespace qvx {

class TQVXCursor;
class TQVXExprNodeConst;

class TQVXExprNode {
  public:
    explicit TQVXExprNode(uint8_t kind, bool caseInsensitive = true, bool partialCompare = false);
    TQVXExprNode(const TQVXExprNode&) = delete;
    TQVXExprNode& operator=(const TQVXExprNode&) = delete;
    virtual ~TQVXExprNode();

    // ---- Virtual operations, in slot order ----
    virtual void Prepare();
    virtual bool RefersOnlyTo(IQVXAlgebraOperator* op);
    virtual bool RefersTo(IQVXAlgebraOperator* op);
    virtual TQVXVariant& Evaluate() = 0;
    virtual bool HasAggregates();
    virtual bool HasCountAll();
    virtual void ResetAggregates();
    virtual void Accumulate(int32_t rowCount);
    virtual void BindToAO(IQVXAlgebraOperator* op);
    virtual void BindToCursor(TQVXCursor* cursor);
    virtual void SetRecordBuffer(uint8_t* buffer);
    // Advanced field type of the result (30283 when none can be found).
    virtual uint8_t GetDataType();
    // Bytes of a text result; 0 for other types.
    virtual int32_t GetDataSize();
    virtual int32_t GetPrecision() { return 0; }
    virtual bool CanBindTo(IQVXAlgebraOperator* op);
    virtual bool IsJoinCondition(IQVXAlgebraOperator* left, IQVXAlgebraOperator* right) {
        return false;
    }
    virtual void ResolveAliases(const TQVXSelectListItem* items, int32_t count);
    virtual void AddFieldNames(std::vector<std::string>& names);
    virtual void GetParamNodes(std::vector<TQVXExprNodeConst*>& list);
    // Runs the sub-queries of this tree for the statement's current run, so
    // that none is first run while a cursor of the statement holds its
    // table's lock (a nested query over the same table could not open then).
    virtual void RunSubQueriesAhead();

    // ---- Tree ----
    TQVXExprNode* AddChild(std::unique_ptr<TQVXExprNode> child);
    int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
    TQVXExprNode* Child(int32_t i) const { return Children[static_cast<size_t>(i)].get(); }
    // Takes child i out of the list and hands it over.
    std::unique_ptr<TQVXExprNode> DetachChild(int32_t i);
    int32_t IndexOfChild(const TQVXExprNode* child) const;

    // The common advanced type of the children (30283 when none).
    uint8_t CommonChildType();

    std::vector<std::unique_ptr<TQVXExprNode>> Children;
    uint8_t Kind;
    TQVXVariant Result;
    bool CaseInsensitive;
    bool PartialCompare;
    bool IsParameter = false;
    uint32_t ParamNameHash = 0;
    // The parameter's name as written (without ":"), for binding by name.
    std::string ParamName;
};

using TQVXExprNodePtr = std::unique_ptr<TQVXExprNode>;

class TQVXExprNodeConst : public TQVXExprNode {
  public:
    TQVXExprNodeConst() : TQVXExprNode(ekValue) {}
    TQVXVariant& Evaluate() override { return Result; }
    uint8_t GetDataType() override;
    int32_t GetDataSize() override;
    bool CanBindTo(IQVXAlgebraOperator*) override { return true; }
    void GetParamNodes(std::vector<TQVXExprNodeConst*>& list) override;
    // Copies the value in (new parameter values without a new parse).
    void SetValue(const TQVXVariant& value) { Result.Assign(value, true); }
};

class TQVXExprNodeField : public TQVXExprNode {
  public:
    // Binds at once when the cursor is given.
    TQVXExprNodeField(TQVXCursor* cursor, std::string tableName, std::string fieldName);

    bool RefersOnlyTo(IQVXAlgebraOperator* op) override;
    bool RefersTo(IQVXAlgebraOperator* op) override { return CanBindTo(op); }
    TQVXVariant& Evaluate() override;
    void BindToAO(IQVXAlgebraOperator* op) override;
    void BindToCursor(TQVXCursor* cursor) override;
    void SetRecordBuffer(uint8_t* buffer) override { recordBuffer_ = buffer; }
    uint8_t GetDataType() override;
    int32_t GetDataSize() override { return size_; }
    int32_t GetPrecision() override { return precision_; }
    bool CanBindTo(IQVXAlgebraOperator* op) override;
    void ResolveAliases(const TQVXSelectListItem* items, int32_t count) override;
    void AddFieldNames(std::vector<std::string>& names) override { names.push_back(fieldName_); }

    const std::string& TableName() const { return tableName_; }
    const std::string& FieldName() const { return fieldName_; }
    TQVXCursor* Cursor() const { return cursor_; }
    int32_t FieldNo() const { return fieldNo_; }
    uint8_t BaseType() const { return baseType_; }
    // The record buffer the field reads (nullptr: none).
    const uint8_t* RecordBuffer() const { return cursor_ ? recordBuffer_ : nullptr; }
    // The bytes of the value where the field reads a record buffer for a
    // cursor (nullptr otherwise), their size, and whether the field is null
    // there.
    const uint8_t* StoredBytes(int32_t& size, bool& null) const {
        if (!recordBuffer_ || !cursor_) return nullptr;
        size = memorySize_;
        null = IsFieldNull(recordBuffer_, fieldNo_);
        return recordBuffer_ + memoryOffset_;
    }

  private:
    TQVXCursor* cursor_ = nullptr;
    IQVXAlgebraOperator* operator_ = nullptr;
    uint8_t* recordBuffer_ = nullptr;
    std::string tableName_;
    std::string fieldName_;
    int32_t fieldNo_ = -1;
    uint8_t dataType_ = 0;
    uint8_t baseType_ = 0;
    int32_t size_ = 0;
    int32_t precision_ = 0;
    // The field's place in the record (table numbering), cached at binding.
    int32_t memoryOffset_ = 0;
    int32_t memorySize_ = 0;
};

// Small constructors for the builders and the parser.
TQVXExprNodePtr MakeConst(const TQVXVariant& value);
TQVXExprNodePtr MakeNullConst();

}  // namespace qvx
