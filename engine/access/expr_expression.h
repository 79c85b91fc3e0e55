// TQVXExpression: the engine's one representation of a condition or a value.
// It owns a tree of nodes, filled by parsing filter text or the SQL
// processor's tokens, or built for Locate, Lookup and the two foreign-key
// checks; bound to a cursor or a query operator node, then evaluated per row.
// It is the storage core's IQVXExpression as well.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/expr_node.h"
#include "engine/foundation/sql_lexer.h"
#include "engine/foundation/sql_params.h"
#include "engine/foundation/table_access_services.h"

namespace qvx {

class TQVXExprNodeComparison;

class TQVXExpression : public IQVXExpression {
  public:
    TQVXExpression() = default;
    explicit TQVXExpression(TQVXExprNodePtr root) : Root(std::move(root)) {}
    ~TQVXExpression() override = default;

    void Clear() { Root.reset(); }
    // Copies the lexer reference, the three compare flags and the parameter
    // values (into a collection of its own; none when the source has none).
    void AssignOptions(const TQVXExpression& source);

    // ---- Filling the tree ----
    // Filter text of a cursor: the whole text must be one condition (a token
    // left after it raises); text without a command raises 30119.
    void ParseFilter(TQVXCursor* cursor, std::string_view text, bool caseInsensitive,
                     bool partialCompare);
    // From the lexer's current token; tokens after the condition are left
    // for the caller. Prepares the tree when Cursor is set.
    void ParseSearchCondition(TQVXLexer& lexer);
    // A value expression; Root stays nil when none parses.
    void ParseValueExpression(TQVXLexer& lexer);
    // Key equality for Locate and Lookup: names split at ";", one value per
    // name (30112 when the counts differ); null equals null.
    void BuildLocateCondition(TQVXCursor* cursor, std::string_view keyFields,
                              std::span<TQVXVariant* const> keyValues, bool caseInsensitive,
                              bool partialKey);

    // ---- IQVXExpression ----
    void BuildReferencedKeyCondition(TQVXCursor& referencedCursor, TQVXCursor& referencingCursor,
                                     const TQVXIndexDef& primaryIndexDef,
                                     const TQVXConstraintDefForeignKey& foreignKey) override;
    void BuildReferencingRowsCondition(TQVXCursor& referencingCursor,
                                       TQVXCursor& referencedCursor,
                                       const TQVXIndexDef& primaryIndexDef,
                                       const TQVXConstraintDefForeignKeyAction& action) override;
    bool EvaluateAsBoolean() override;
    void SetRecordBuffer(uint8_t* recordBuffer) override;
    bool IsEmpty() const override { return !Root; }
    bool HasOverlongStringEquality() const override;
    // Every field node's number; false for a field node not bound to a
    // field of the cursor's record.
    bool AddReadFieldNumbers(std::vector<int32_t>& fields) const override;
    bool ComparedField(const uint8_t* recordBuffer, int32_t& fieldNo,
                       int32_t& size) const override;
    int32_t HoldsForFieldBytes(const uint8_t* bytes, int32_t size, bool null) override;
    // The root when it is a comparison node, else nullptr.
    const TQVXExprNodeComparison* RootComparison() const;
    void ExtractIndexScanConditions(const TQVXIndexDefs& indexDefs,
                                    TQVXScanSearchConditionArray& conditions,
                                    TQVXExtractedConditions& extracted) override;
    void AddCondition(TQVXExprNode* comparison) override;

    // ---- Using the tree ----
    // The root's value (owned by the node), nullptr when empty; a null
    // result reads as false unless keepNull.
    TQVXVariant* Evaluate(bool keepNull);
    void RunSubQueriesAhead() {
        if (Root) Root->RunSubQueriesAhead();
    }
    bool HasAggregates() const { return Root && Root->HasAggregates(); }
    bool HasCountAll() const { return Root && Root->HasCountAll(); }
    bool IsCountAll() const { return Root && Root->Kind == ekCountAll; }
    void ResetAggregates() {
        if (Root) Root->ResetAggregates();
    }
    void AccumulateAggregates(int32_t rowCount) {
        if (Root) Root->Accumulate(rowCount);
    }
    void BindToAO(IQVXAlgebraOperator* op);
    void BindToCursor(TQVXCursor* cursor);
    uint8_t GetDataType() const { return Root ? Root->GetDataType() : 0; }
    int32_t GetDataSize() const { return Root ? Root->GetDataSize() : 0; }
    int32_t GetPrecision() const { return 0; }
    bool IsConstant() const;
    bool IsNullConstant() const;
    bool IsFieldReference() const;
    // 30198 when the root is no field reference.
    void GetFieldReference(std::string& tableName, std::string& fieldName) const;
    void GetParamNodes(std::vector<TQVXExprNodeConst*>& list) const {
        if (Root) Root->GetParamNodes(list);
    }
    // An AND root takes the operands of its AND operands, until none is left.
    void FlattenConjunctions();
    void Prepare() {
        if (Root) Root->Prepare();
    }

    // ---- Optimiser operations of the query planner ----
    void PushDownConditions(IQVXAlgebraOperator* op, bool noRecursion);
    void ResolveColumnAliases(const TQVXSelectListItem* items, int32_t count);
    int32_t ExtractJoinFields(IQVXAlgebraOperator* left, IQVXAlgebraOperator* right,
                              TQVXFields& leftFields, TQVXFields& rightFields);
    std::unique_ptr<TQVXExpression> ExtractTableCondition(IQVXAlgebraOperator* tableOperator);

    TQVXLexer* Lexer = nullptr;
    TQVXCursor* Cursor = nullptr;
    TQVXExprNodePtr Root;
    bool CaseInsensitive = false;
    bool PartialCompare = false;
    bool StrictNulls = true;
    bool InMemory = false;
    std::string DatabaseName;
    std::string SessionName;
    // The SQL processor's collection (not owned), or ownParams_.
    const TQVXSQLParams* Params = nullptr;

  private:
    // The conjuncts: the operands of an AND root, else the root alone.
    std::vector<TQVXExprNode*> Conjuncts() const;
    // Takes the conjunct out of the tree and hands it over; an AND root left
    // empty is freed.
    TQVXExprNodePtr TakeConjunct(TQVXExprNode* conjunct);

    std::unique_ptr<TQVXSQLParams> ownParams_;
};

}  // namespace qvx
