// TQVXAO: life, running, column values and names. Projection and name
// resolution are in ao_projection.cpp, materialisation in ao_materialize.cpp.
#include "engine/sql/ao_base.h"

#include <algorithm>

#include "engine/access/expr_expression.h"
#include "engine/access/expr_node.h"
#include "engine/access/local_cursor.h"
#include "engine/access/table_component.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_record_comparison.h"
#include "engine/sql/ao_result_writer.h"

namespace qvx {

TQVXAO::TQVXAO(std::unique_ptr<TQVXAO> left, std::unique_ptr<TQVXAO> right)
    : left_(std::move(left)), right_(std::move(right)) {}

TQVXAO::~TQVXAO() {
    // The scan's buffer and the writer belong to the result table's cursor:
    // they go before the table does.
    resultScan_.Detach();
    writer_.reset();
}

// ---------------------------------------------------------------- rows

int64_t TQVXAO::RecordCount() {
    // Counts only the result table this object owns. A materialized object that hands on another
    // data set gives 0 here, while ResultRecordCount reaches that data set through resultDataSet_.
    return materialized_ && resultTable_ ? resultTable_->Cursor()->GetRecordCount() : 0;
}

void TQVXAO::ResultFirst() {
    if (!materialized_) {
        First();
        return;
    }
    // Attaching happens here and not in ResultNext or ResultEof, so on a materialized result
    // ResultFirst has to come before either of them.
    resultScan_.Attach(ResultCursor());
    resultScan_.First();
}

void TQVXAO::ResultNext() {
    if (!materialized_) {
        Next();
        return;
    }
    resultScan_.Next();
}

bool TQVXAO::ResultEof() {
    return materialized_ ? resultScan_.Eof() : Eof();
}

int64_t TQVXAO::ResultRecordCount() {
    if (!materialized_) return RecordCount();
    TQVXLocalCursor* cursor = ResultCursor();
    if (cursor == nullptr) return 0;
    // A leaf that hands on its table counts through the table's filter (a
    // join weighs its sides, and sizes a searched inner side, this way
    // before reading them).
    RunFilterSubQueriesAhead(*cursor);
    return cursor->GetRecordCount();
}

TQVXLocalCursor* TQVXAO::ResultCursor() const {
    return resultDataSet_ != nullptr ? resultDataSet_->Cursor() : nullptr;
}

// ---------------------------------------------------------------- running

void TQVXAO::Execute(bool materialize) {
    materialize_ = materialize;
    orderServedBySource_ = false;
    // Once the column links are saved, a run with parameters is a repeat: it drops the last result
    // and restores the links instead of binding the condition again.
    if (hasParameters_ && fieldLinksSaved_) {
        ResetResult();
    } else {
        if (condition_) condition_->BindToAO(this);
        if (materialize) BeforeOwnRows();
    }
    if (!hasParameters_ && paramNodes_.empty()) {
        GetParamNodes(paramNodes_);
        if (!paramNodes_.empty()) hasParameters_ = true;
    }
    // The children run before Materialize, since this object's rows may be drawn from them. They
    // are not asked to materialize, and a parameter anywhere below marks every ancestor as having
    // parameters.
    for (TQVXAO* child : {left_.get(), right_.get()}) {
        if (child == nullptr) continue;
        child->Execute(false);
        if (child->hasParameters_) hasParameters_ = true;
        // Only the object told to materialize gathers the nodes of its whole subtree, and only
        // until its links are saved, so repeats reuse the list.
        if (materialize && !fieldLinksSaved_) child->CollectParamNodes(paramNodes_);
    }
    Materialize();
    // The sort description is dropped after a run without parameters; with parameters it stays,
    // because a repeat needs it again.
    if (!hasParameters_) {
        orderFields_.clear();
        orderDirections_.clear();
        orderCases_.clear();
        sortColumns_.clear();
    }
}

// Walks the whole subtree and compares node pointers, so a node reachable by several routes is
// listed once.
void TQVXAO::CollectParamNodes(std::vector<TQVXExprNodeConst*>& into) {
    for (TQVXExprNodeConst* node : paramNodes_)
        if (std::find(into.begin(), into.end(), node) == into.end()) into.push_back(node);
    if (left_) left_->CollectParamNodes(into);
    if (right_) right_->CollectParamNodes(into);
}

void TQVXAO::GetParamNodes(std::vector<TQVXExprNodeConst*>& list) {
    // Takes only expressions of columns owned by this object; columns passed up by AddChildColumn
    // carry no expression and are covered by the child's own list.
    for (const TQVXFieldLink& link : columns_)
        if (link.Expression != nullptr && link.Owner == this) link.Expression->GetParamNodes(list);
    if (condition_) condition_->GetParamNodes(list);
}

void TQVXAO::LockTables() {
    if (left_) left_->LockTables();
    if (right_) right_->LockTables();
}

void TQVXAO::UnlockTables() {
    if (left_) left_->UnlockTables();
    if (right_) right_->UnlockTables();
}

void TQVXAO::SetCondition(std::unique_ptr<TQVXExpression> condition) {
    condition_ = std::move(condition);
}

void TQVXAO::SetTop(int64_t start, int64_t count) {
    topCount_ = count;
    // A negative start means the first row: SetTop(-1, 10) stores start 1 and count 10, whereas a
    // start of 0 is kept as given.
    topStart_ = start >= 0 ? start : 1;
}

void TQVXAO::SetIntoTable(bool inMemory, const std::string& table, const std::string& database) {
    intoInMemory_ = inMemory;
    intoTableName_ = table;
    intoDatabaseName_ = database;
}

bool TQVXAO::AcceptRecord() {
    // A missing or empty condition accepts every row.
    return !condition_ || condition_->IsEmpty() || condition_->EvaluateAsBoolean();
}

bool TQVXAO::IsNewRow() {
    // The hash has to be computed for the current row before AddRow is asked; rowComparison_ must
    // exist by then.
    rowComparison_->ComputeRowHash();
    return rowComparison_->AddRow();
}

// Takes the snapshot that ResetResult restores, and by setting the flag switches later runs with
// parameters to the repeat path in Execute.
void TQVXAO::SaveFieldLinks() {
    savedColumns_ = columns_;
    fieldLinksSaved_ = true;
}

void TQVXAO::ResetResult() {
    materialized_ = false;
    // A named leaf keeps its table and data set between runs; only its materialized flag falls.
    if (!namedLeaf_) {
        FreeResultTable();
        resultDataSet_ = nullptr;
    }
    if (fieldLinksSaved_) columns_ = savedColumns_;
}

void TQVXAO::FreeResultTable() noexcept {
    resultScan_.Detach();
    writer_.reset();
    // Compared while the table still exists, so that resultDataSet_ never dangles; a data set that
    // is not this object's own table stays in place.
    if (resultDataSet_ == resultTable_.get()) resultDataSet_ = nullptr;
    resultTable_.reset();
}

// ---------------------------------------------------------------- values

void TQVXAO::CheckColumn(int32_t column, int32_t code) const {
    // Valid columns run from 0 to ColumnCount() - 1, so with three columns 3 already raises. The
    // caller's code tells which accessor was asked.
    if (column < 0 || column >= ColumnCount())
        throw EQVXException::CreateFmt(code, "Invalid field number - FieldNo = %d, FieldCount = %d",
                                       column, ColumnCount());
}

void TQVXAO::GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden) {
    CheckColumn(column, 10307);
    // Null is the answer that remains when the expression yields no result.
    value.SetNull();
    const TQVXFieldLink& link = columns_[static_cast<size_t>(column)];
    if (link.DataSet == nullptr && link.Owner == nullptr)
        throw EQVXException::CreateFmt(10309, "Invalid field link: table name = %s, FieldNo = %d",
                                       link.TableName, link.FieldNo);
    if (link.Hidden && !allowHidden)
        throw EQVXException::CreateFmt(
            10310,
            "Cannot access hidden field: table name = %s, field name = %s, display name = %s, "
            "FieldNo = %d",
            link.TableName, link.FieldName, link.DisplayName, link.FieldNo);
    // The sources are tried in a fixed order: expression, then data set, then owner. A link meant
    // to read from its owner must therefore have the first two empty.
    if (link.Expression != nullptr) {
        TQVXVariant* result = link.Expression->Evaluate(true);
        if (result != nullptr) value.Assign(*result, false);
        return;
    }
    if (link.DataSet != nullptr) {
        ReadDataSetColumn(link, value);
        return;
    }
    // Hidden columns are allowed below this level, as a visible column may rest on one the child
    // hides. A link with Owner left_ and FieldNo 5 reads column 5 of left_, which may pass the
    // request further down.
    link.Owner->GetFieldValue(value, link.FieldNo, true);
}

void TQVXAO::ReadDataSetColumn(const TQVXFieldLink& link, TQVXVariant& value) {
    // While the scan is attached, columns of the result are read at the scan's position; other
    // data sets answer for themselves.
    if (link.DataSet == resultDataSet_ && resultScan_.Attached()) {
        resultScan_.Read(value, link.FieldNo);
        return;
    }
    link.DataSet->GetFieldValue(value, link.FieldNo, false, true);
}

void TQVXAO::GetFieldValue(int32_t columnNo, TQVXVariant& value) {
    GetFieldValue(value, columnNo, true);
}

int32_t TQVXAO::FindFields(std::string_view tableName, std::string_view fieldName,
                           int32_t& columnNo) {
    std::vector<int32_t> matches;
    const int32_t count = FindFields(fieldName, tableName, true, &matches, false);
    columnNo = matches.empty() ? -1 : matches.front();
    // Only a unique match is kept visible below; an ambiguous or unknown name changes no Hidden
    // flag. columnNo is the first match, or -1 without one.
    if (count == 1) KeepInChildren(columnNo);
    return count;
}

// Follows a column down through the children and clears Hidden at each level. If it links to
// column 3 of left_, that column is unhidden and its own link followed next. The walk ends at a
// link that is not to a direct child, at a materialized child, or at a field number out of range.
void TQVXAO::KeepInChildren(int32_t column) {
    const TQVXFieldLink& link = columns_[static_cast<size_t>(column)];
    TQVXAO* child = link.Owner;
    if (child == nullptr || (child != left_.get() && child != right_.get()) || child->materialized_ ||
        link.FieldNo < 0 || link.FieldNo >= child->ColumnCount())
        return;
    child->columns_[static_cast<size_t>(link.FieldNo)].Hidden = false;
    child->KeepInChildren(link.FieldNo);
}

std::string TQVXAO::GetFieldName(int32_t column, bool forDisplay) const {
    CheckColumn(column, 10306);
    const TQVXFieldLink& link = columns_[static_cast<size_t>(column)];
    // A data set link decides the name even when a display name is asked for. Columns of the own
    // result table go by Name, others by the source's field name if there is one.
    if (link.DataSet != nullptr) {
        if (link.DataSet == resultDataSet_ && resultTable_) return link.Name;
        return link.FieldName.empty() ? link.Name : link.FieldName;
    }
    if (forDisplay) return link.DisplayName.empty() ? link.Name : link.DisplayName;
    // Descends to the name at the source, ignoring display names on the way. A column owned by
    // this object stops here, since asking itself again might never end.
    if (link.Owner != nullptr && link.Owner != this)
        return link.Owner->GetFieldName(link.FieldNo, false);
    return link.Name;
}

uint8_t TQVXAO::GetFieldDataType(int32_t column) const {
    CheckColumn(column, 10376);
    return columns_[static_cast<size_t>(column)].DataType;
}

int32_t TQVXAO::GetFieldSize(int32_t column) const {
    CheckColumn(column, 10377);
    return columns_[static_cast<size_t>(column)].Size;
}

int32_t TQVXAO::GetFieldPrecision(int32_t column) const {
    CheckColumn(column, 10378);
    return columns_[static_cast<size_t>(column)].Precision;
}

int32_t TQVXAO::AddColumn(TQVXFieldLink link) {
    columns_.push_back(std::move(link));
    return ColumnCount() - 1;
}

// Copies the child's column description, then redirects it so that GetFieldValue reaches the
// child: data set and expression are cleared because they would be tried before the owner. The
// expression stays with the child, which evaluates it.
int32_t TQVXAO::AddChildColumn(TQVXAO* child, int32_t column) {
    TQVXFieldLink link = child->Column(column);
    link.Owner = child;
    link.DataSet = nullptr;
    link.FieldNo = column;
    link.Expression = nullptr;
    link.OwnsExpression = false;
    return AddColumn(std::move(link));
}

}  // namespace qvx
