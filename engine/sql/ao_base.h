// TQVXAO: the base of every node of a query's operator tree. A node has
// output columns (TQVXFieldLink), its own search condition, TOP, DISTINCT
// and ORDER BY settings, and a result table; it resolves column names,
// builds the projection (what the statement shows), copies its own rows into
// its result table (materialisation) and reads column values. Subclasses
// supply the node's own rows: the table leaf (ao_table.h) and, later, joins,
// set operations and grouping.
//
// Invariants:
// - Columns are numbered 0 .. ColumnCount()-1; the projection lists output
//   column numbers in result order, its first VisibleColumnCount() entries
//   being what the user asked for and the rest hidden ORDER BY columns.
// - A node's result table is a TEMP table (or the statement's INTO target)
//   made by the node and owned by it until the node goes or re-runs.
// - Without parameters a node runs once: after materialising it frees its
//   children and the expressions of its computed columns. With parameters
//   it keeps them, saves its columns, and a re-run (ResetResult) starts
//   again from the kept children.
// - Expressions a node computes or filters with are owned by the node
//   (ownedExpressions_ and Condition); links only point at them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/expr_query_interfaces.h"
#include "engine/sql/ao_cursor_scan.h"
#include "engine/sql/ao_field_link.h"
#include "engine/sql/sql_select_list.h"

namespace qvx {

class TQVXDataSet;
class TQVXExprNodeConst;
class TQVXFieldDef;
class TQVXExpression;
class TQVXLocalCursor;
class TQVXRecordComparison;
class TQVXResultWriter;
class TQVXTable;
class TQVXVariant;

class TQVXAO : public IQVXAlgebraOperator {
  public:
    // Init: no columns, no TOP, nothing hidden or materialised.
    TQVXAO(std::unique_ptr<TQVXAO> left, std::unique_ptr<TQVXAO> right);
    ~TQVXAO() override;
    TQVXAO(const TQVXAO&) = delete;
    TQVXAO& operator=(const TQVXAO&) = delete;

    // ---- The node's own rows ----
    virtual void First() {}
    virtual void Next() {}
    virtual bool Eof() { return false; }
    // The result table's count when materialised, else 0.
    virtual int64_t RecordCount();
    // ---- What a parent reads: the result table once materialised ----
    virtual void ResultFirst();
    virtual void ResultNext();
    virtual bool ResultEof();
    virtual int64_t ResultRecordCount();

    // ---- Running ----
    // Runs the node (and its children) into its result; materialize: the
    // node's result is what the statement keeps.
    virtual void Execute(bool materialize);
    virtual void LockTables();
    virtual void UnlockTables();

    // ---- Building ----
    // The columns the statement shows: every visible column for an empty
    // list (SELECT *), else one per item; 10305 "Cannot find field %s".
    virtual void BuildProjection(TQVXSelectList& list, bool distinct);
    // Resolves a column reference; returns how many columns matched (those
    // not yet in *matches are appended). Matched columns are unhidden when
    // unhide is set and noUnhide is not.
    virtual int32_t FindFields(std::string_view fieldName, std::string_view tableName,
                               bool noUnhide, std::vector<int32_t>* matches, bool unhide);
    // 10307 for a column out of range; 10310 for a hidden column unless
    // allowHidden. A value read from a dataset may point into its row.
    virtual void GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden);
    virtual void GetParamNodes(std::vector<TQVXExprNodeConst*>& list);
    // count unchanged; start unchanged when >= 0, else 1.
    void SetTop(int64_t start, int64_t count);
    void SetIntoTable(bool inMemory, const std::string& table, const std::string& database);
    // 11666 for a column number past the projection, 30195 for a name that
    // matches nothing; sort columns not selected are added as hidden ones.
    void SetOrderBy(const std::vector<TQVXSortSpecification>& specs,
                    const std::string& indexName);
    // Takes the condition over (push-down); the old one is freed.
    void SetCondition(std::unique_ptr<TQVXExpression> condition) override;
    TQVXExpression* GetCondition() override { return condition_.get(); }
    // The session the node's result tables belong to (TEMP tables are a
    // session's own).
    void SetSessionName(const std::string& name) { sessionName_ = name; }

    // ---- Result ----
    // The result: the node's result table, or a leaf's source when not copied.
    TQVXDataSet* ResultDataSet() const { return resultDataSet_; }
    TQVXLocalCursor* ResultCursor() const;
    bool Materialized() const { return materialized_; }
    bool HasParameters() const { return hasParameters_; }
    void SetReExecution(bool value) { reExecution_ = value; }
    // The parameter nodes of the node and its whole subtree, each once.
    void CollectParamNodesInto(std::vector<TQVXExprNodeConst*>& into) { CollectParamNodes(into); }
    int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
    const TQVXFieldLink& Column(int32_t i) const { return columns_.at(static_cast<size_t>(i)); }
    const std::vector<int32_t>& Projection() const { return projection_; }
    int32_t VisibleColumnCount() const { return visibleCount_; }
    // The name a column is shown under (10306 out of range).
    std::string GetFieldName(int32_t column, bool forDisplay) const;
    // Type, size and precision of a column (10376, 10377, 10378 out of range).
    uint8_t GetFieldDataType(int32_t column) const;
    int32_t GetFieldSize(int32_t column) const;
    int32_t GetFieldPrecision(int32_t column) const;

    // ---- IQVXAlgebraOperator: what expressions see of the node ----
    int32_t FindFields(std::string_view tableName, std::string_view fieldName,
                       int32_t& columnNo) override;
    void GetFieldValue(int32_t columnNo, TQVXVariant& value) override;
    uint8_t GetColumnDataType(int32_t columnNo) override { return GetFieldDataType(columnNo); }
    int32_t GetColumnDataSize(int32_t columnNo) override { return GetFieldSize(columnNo); }
    int32_t GetColumnPrecision(int32_t columnNo) override { return GetFieldPrecision(columnNo); }
    bool TableHasField(std::string_view) override { return false; }
    TQVXJoinKind JoinKind() override { return TQVXJoinKind::NotAJoin; }
    IQVXAlgebraOperator* LeftChild() override { return left_.get(); }
    IQVXAlgebraOperator* RightChild() override { return right_.get(); }
    TQVXCursor* TableCursor() override { return nullptr; }

  protected:
    // ---- Materialisation steps ----
    virtual void CreateResultTable();
    virtual bool AcceptRecord();
    bool HasTopLimit() const { return topCount_ >= 0 || topStart_ >= 0; }
    virtual void PrepareRowBuffers();
    virtual void Materialize();
    virtual void FreeRowBuffers() noexcept;
    virtual void BeforeOwnRows() {}
    bool UsesRowComparison() const { return comparisonMode_ == 3; }
    void SetDistinctMode() { comparisonMode_ = 3; }
    // Hashes the current row's visible values; true when not seen before.
    bool IsNewRow();
    virtual void SaveFieldLinks();
    virtual void ResetResult();
    void FillResultTable();
    // Appends the current row to the result table (DISTINCT and TOP start
    // checked); true when it was appended.
    bool InsertResultRow(int64_t& candidates);
    void FinishResult();
    void CopyToFinalTable();
    // Frees what the node no longer needs after materialising (children,
    // computed columns' expressions) unless it has parameters; with relink
    // the visible columns then read the result table.
    void ReleaseChildren(bool relink, bool destroying);

    // ---- Helpers for subclasses ----
    // A value read from a dataset column (link.DataSet).
    virtual void ReadDataSetColumn(const TQVXFieldLink& link, TQVXVariant& value);
    // For a column read straight from a record buffer the node scans: the
    // buffer (the same for every row of this fill), the field's definition
    // and number in it; nullptr otherwise.
    virtual const uint8_t* DirectColumnSource(const TQVXFieldLink& link, const TQVXFieldDef*& def,
                                              int32_t& fieldNo) {
        (void)link, (void)def, (void)fieldNo;
        return nullptr;
    }
    // Appends a column and returns its number.
    int32_t AddColumn(TQVXFieldLink link);
    // Room for count more columns, so that adding them moves none.
    void ReserveColumns(size_t count) { columns_.reserve(columns_.size() + count); }
    // Appends a copy of a child's column, read from the child at its
    // position (the value is the child's, never an expression of this node).
    int32_t AddChildColumn(TQVXAO* child, int32_t column);
    TQVXFieldLink& MutableColumn(int32_t i) { return columns_.at(static_cast<size_t>(i)); }
    // Copies the link of a column already projected, so that a column
    // selected twice gives two result columns.
    void AddProjectedColumn(int32_t column, const std::string& alias, bool starItem,
                            const std::string& writtenName);
    void CollectParamNodes(std::vector<TQVXExprNodeConst*>& into);
    bool HasOrderBy() const { return !orderFields_.empty(); }
    // Drops the ORDER BY for this run (the source's index gives the order).
    void UseSourceOrder() { orderServedBySource_ = true; }
    bool OrderServedBySource() const { return orderServedBySource_; }
    // The order asked for, as index look-ups take it: names of the sort
    // columns' source fields, "ASC"/"DESC", "CASE"/"NO_CASE".
    const std::vector<std::string>& OrderFields() const { return orderFields_; }
    const std::vector<std::string>& OrderDirections() const { return orderDirections_; }
    const std::vector<std::string>& OrderCases() const { return orderCases_; }
    const std::string& OrderIndexName() const { return orderIndexName_; }
    // The result table the node made (nullptr when none).
    TQVXTable* ResultTable() const { return resultTable_.get(); }
    // Frees the result table the node made (the scan and writer on it first).
    void FreeResultTable() noexcept;
    void SetResultDataSet(TQVXDataSet* dataSet) { resultDataSet_ = dataSet; }
    bool MaterializeFlag() const { return materialize_; }
    bool ReExecution() const { return reExecution_; }
    bool DistinctRequested() const { return distinctRequested_; }
    void RequestDistinct() { distinctRequested_ = true; }
    // Every column not hidden becomes a result column, in column order.
    void ProjectVisibleColumns() {
        projection_.clear();
        for (int32_t c = 0; c < ColumnCount(); ++c)
            if (!columns_[static_cast<size_t>(c)].Hidden) projection_.push_back(c);
    }
    bool HasIntoTable() const { return !intoTableName_.empty(); }
    bool HasComputedColumns() const { return hasComputedColumns_; }
    int64_t TopCount() const { return topCount_; }
    bool FieldLinksSaved() const { return fieldLinksSaved_; }
    void SetMaterialized(bool value) { materialized_ = value; }
    std::unique_ptr<TQVXExpression>& Condition() { return condition_; }
    const std::string& SessionName() const { return sessionName_; }
    // The node is a named leaf (own table name and alias).
    bool namedLeaf_ = false;
    std::string tableName_;
    std::string alias_;

  private:
    struct TSortColumn {
        int32_t Position;  // in the projection
        bool Descending;
        bool CaseInsensitive;
    };
    void AddResultFieldDef(TQVXTable& table, const TQVXFieldLink& link);
    void AddOrderByIndex(TQVXTable& table);
    std::string SortFieldName(int32_t column) const;
    // A new temporary table for this session, not yet created.
    std::unique_ptr<TQVXTable> NewTemporaryTable() const;
    void CheckColumn(int32_t column, int32_t code) const;
    // The child a column comes from keeps it in its result (and so on down):
    // an expression bound to this node reads it while the node makes its rows.
    void KeepInChildren(int32_t column);
    bool TopAppliedWhileScanning() const { return topSet_ && topWhileScanning_; }
    // ORDER BY with TOP: only the first rows in sort order are kept while
    // scanning (ao_top_rows.cpp); false when the node's rows cannot go that way.
    bool CanKeepTopRowsOnly() const;
    void FillTopRows();
    // Which projected columns a plain fill copies by their bytes from the
    // node's scan (DirectColumnSource), found at the first row of the fill.
    void PlanDirectCopies();
    // Every projected column of the current row into values (one per column).
    void ReadProjectedValues(std::vector<std::unique_ptr<TQVXVariant>>& values, TQVXVariant& value);
    // The table a TOP or INTO copy goes to (the INTO target when a second
    // pass is needed, else a new TEMP table), created and open, with the
    // first fieldCount fields of the current result table.
    std::unique_ptr<TQVXTable> NewFinalTable(int32_t fieldCount);

    std::unique_ptr<TQVXAO> left_;
    std::unique_ptr<TQVXAO> right_;
    std::vector<TQVXFieldLink> columns_;
    std::vector<TQVXFieldLink> savedColumns_;
    std::vector<int32_t> projection_;
    int32_t visibleCount_ = 0;
    std::unique_ptr<TQVXExpression> condition_;
    std::vector<std::unique_ptr<TQVXExpression>> ownedExpressions_;
    int64_t topCount_ = -1;
    int64_t topStart_ = -1;
    bool materialize_ = false;
    bool materialized_ = false;
    bool hasParameters_ = false;
    std::vector<TQVXExprNodeConst*> paramNodes_;
    bool reExecution_ = false;
    bool fieldLinksSaved_ = false;
    bool intoInMemory_ = false;
    std::string intoTableName_;
    std::string intoDatabaseName_;
    std::string sessionName_;
    TQVXDataSet* resultDataSet_ = nullptr;
    std::unique_ptr<TQVXTable> resultTable_;
    TQVXCursorScan resultScan_;
    bool distinctRequested_ = false;
    uint8_t comparisonMode_ = 0;
    std::unique_ptr<TQVXRecordComparison> rowComparison_;
    std::vector<std::unique_ptr<TQVXVariant>> rowValues_;
    struct TDirectCopy {
        const uint8_t* Record = nullptr;  // nullptr: through a value
        const TQVXFieldDef* Def = nullptr;
        int32_t FieldNo = 0;
    };
    std::vector<TDirectCopy> directCopies_;  // per projected column, or empty
    std::unique_ptr<TQVXResultWriter> writer_;
    std::vector<std::string> orderFields_;
    std::vector<std::string> orderDirections_;
    std::vector<std::string> orderCases_;
    std::vector<TSortColumn> sortColumns_;
    std::string orderIndexName_;
    bool orderBySet_ = false;
    bool orderServedBySource_ = false;
    bool hasComputedColumns_ = false;
    bool hasAggregates_ = false;
    bool secondPassNeeded_ = false;
    bool topSet_ = false;
    bool topWhileScanning_ = false;
    // FillTopRows wrote the final rows in their order: nothing left to sort or copy.
    bool finalRowsWritten_ = false;
};

}  // namespace qvx
