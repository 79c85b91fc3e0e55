// TQVXAOGroupBy: group columns, the projection's checks and the group rows.
#include "engine/sql/ao_group_by.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>

#include "engine/access/expr_expression.h"
#include "engine/foundation/exception.h"
#include "engine/sql/ao_table.h"

namespace qvx {

TQVXAOGroupBy::TQVXAOGroupBy(std::unique_ptr<TQVXAO> input, const TQVXFields& groupFields)
    : TQVXAO(std::move(input), nullptr) {
    // The base owns the input; this is a plain pointer to it, typed as a node again.
    input_ = static_cast<TQVXAO*>(LeftChild());
    ReserveColumns(static_cast<size_t>(input_->ColumnCount()));
    // Each input column gets a column here whose FieldNo is its number in the input, so the code
    // below goes from a group column to the input through Column(column).FieldNo.
    for (int32_t c = 0; c < input_->ColumnCount(); ++c) AddChildColumn(input_, c);
    // A join input copies only its visible columns: group columns unhide
    // theirs as they resolve, aggregates and HAVING as they are bound.
    for (int32_t i = 0; i < groupFields.Count(); ++i) {
        std::vector<int32_t> matches;
        const int32_t count =
            FindFields(groupFields[i].FieldName, groupFields[i].TableName, false, &matches, true);
        // Both an unknown name (0 matches) and an ambiguous one (2 or more) are refused.
        if (count != 1)
            throw EQVXException::CreateFmt(10343,
                                           "Invalid field for join operation. Table name = '%s', "
                                           "FieldName = '%s', i = %d, FieldExists = %d",
                                           groupFields[i].TableName, groupFields[i].FieldName, i,
                                           count);
        groupColumns_.push_back(matches.front());
    }
}

TQVXAOGroupBy::~TQVXAOGroupBy() {
    // The index order must stop here, while the base still holds the input; the base frees it only
    // after this body has run.
    StopIndexOrder();
}

void TQVXAOGroupBy::StopIndexOrder() noexcept {
    // An input freed after materialising took its table along.
    if (LeftChild() != nullptr) indexOrder_.Stop();
    runs_ = false;
}

// Builds the key of the input's current row in the caller's string, so runKey_ and rowKey_ are
// reused from row to row. Without group columns the key stays empty, which makes all rows equal
// and the whole input one run.
const std::string& TQVXAOGroupBy::InputGroupKey(std::string& key) {
    key.clear();
    TQVXVariant value;
    for (int32_t column : groupColumns_) {
        input_->GetFieldValue(value, Column(column).FieldNo, true);
        AppendLookupKey(key, value, true);
    }
    return key;
}

// Expects the input to stand on the first row of the next run, where FeedRun leaves it, or at its
// end.
void TQVXAOGroupBy::NextRun() {
    eof_ = input_->ResultEof();
    if (eof_)
        StopIndexOrder();
    else
        FeedRun();
}

// Folds one run into the aggregates and stops on the first row with another key. With keys 1, 1, 2
// the first call accumulates twice and leaves the input on the 2. The caller must have checked
// that the input is not at its end, since the loop takes its first row untested.
void TQVXAOGroupBy::FeedRun() {
    const std::vector<TQVXExpression*> aggregates = AggregateExpressions();
    for (TQVXExpression* e : aggregates) e->ResetAggregates();
    InputGroupKey(runKey_);
    TQVXVariant value;
    do {
        // Only the columns read above the input are held; a held buffer of
        // the same size is reused.
        for (int32_t c : heldColumns_) {
            // The value may point into the input's row, which ResultNext replaces, while the held
            // row is still read after the run has ended.
            input_->GetFieldValue(value, c, true);
            TQVXVariant& held = heldRow_[static_cast<size_t>(c)];
            if (value.IsNull()) {
                held.SetNull();
                held.BaseType = value.BaseType;
            } else if (value.IsBLOB()) {
                held.Assign(value, true);
            } else {
                held.SetData(value.Data, value.DataSize, value.BaseType, true, true);
            }
        }
        // Marks the held row as readable: with -1 GetFieldValue would give the aggregates NULL for
        // input columns. It must follow the holding and precede the accumulating.
        currentRow_ = 0;
        for (TQVXExpression* e : aggregates) e->AccumulateAggregates(1);
        input_->ResultNext();
    } while (!input_->ResultEof() && InputGroupKey(rowKey_) == runKey_);
}

// Checks the plain columns before the base builds the projection: each must exist, and everything
// it matches must be a group column. The look-up unhides nothing. Expressions and * items pass
// unchecked here.
void TQVXAOGroupBy::BuildProjection(TQVXSelectList& list, bool distinct) {
    for (const TQVXSelectListItem& item : list.Items) {
        if (item.IsExpression || item.AllColumns) continue;
        std::vector<int32_t> matches;
        if (FindFields(item.FieldName, item.TableName, true, &matches, false) == 0)
            throw EQVXException::CreateFmt(10341, "Cannot find field %s in table %s",
                                           item.FieldName, item.TableName);
        for (int32_t column : matches) {
            bool grouped = false;
            for (int32_t g : groupColumns_) grouped = grouped || g == column;
            if (!grouped)
                throw EQVXException::CreateFmt(
                    10342,
                    "Field is not included in GROUP BY list. Table name = '%s', Field name = "
                    "'%s', FieldNo = %d, Found field name = '%s'",
                    item.TableName, item.FieldName, column, Column(column).Name);
        }
    }
    // Stays true only if there are no group columns and every item is an expression for which
    // IsCountAll holds; First can then work from a row count.
    countOnly_ = groupColumns_.empty() && !list.Items.empty();
    for (size_t i = 0; i < list.Items.size(); ++i)
        countOnly_ = countOnly_ && list.Items[i].IsExpression && list.Expressions[i] &&
                     list.Expressions[i]->IsCountAll();
    // DISTINCT applies to the group rows (SELECT DISTINCT b ... GROUP BY a, b).
    TQVXAO::BuildProjection(list, distinct);
}

std::vector<TQVXExpression*> TQVXAOGroupBy::AggregateExpressions() {
    std::vector<TQVXExpression*> list;
    for (int32_t c = 0; c < ColumnCount(); ++c) {
        const TQVXFieldLink& link = Column(c);
        // Columns copied from the input have the input as Owner and are left out; only what this
        // node computes is accumulated here, together with its condition.
        if (link.Owner == this && link.Expression != nullptr && link.HasAggregates)
            list.push_back(link.Expression);
    }
    if (Condition() && Condition()->HasAggregates()) list.push_back(Condition().get());
    return list;
}

// Loads the whole input and collects row numbers per key, for input that does not arrive in group
// order. Groups are numbered by first appearance: keys 5, 7, 5 give groups_ {0, 2} and {1}.
void TQVXAOGroupBy::GatherGroups() {
    rows_.Load(*input_);
    groups_.clear();
    std::unordered_map<std::string, size_t> byKey;
    std::string key;
    TQVXVariant value;
    for (int32_t row = 0; row < rows_.Count(); ++row) {
        key.clear();
        for (int32_t column : groupColumns_) {
            rows_.Read(row, Column(column).FieldNo, value);
            AppendLookupKey(key, value, true);
        }
        auto found = byKey.find(key);
        if (found == byKey.end()) {
            found = byKey.emplace(key, groups_.size()).first;
            groups_.emplace_back();
        }
        groups_[found->second].push_back(row);
    }
}

// Leaves currentRow_ on the group's last row, from which the group columns are then read.
void TQVXAOGroupBy::FeedGroup() {
    const std::vector<TQVXExpression*> aggregates = AggregateExpressions();
    for (TQVXExpression* e : aggregates) e->ResetAggregates();
    currentRow_ = -1;
    for (int32_t row : groups_[group_]) {
        currentRow_ = row;
        for (TQVXExpression* e : aggregates) e->AccumulateAggregates(1);
    }
}

void TQVXAOGroupBy::First() {
    // One call with the table's row count replaces a call per row: 1000 rows are accumulated as
    // 1000 at once. A condition rules this out, as it may need more than the count.
    if (countOnly_ && !Condition() && dynamic_cast<TQVXAOTable*>(input_) != nullptr) {
        const std::vector<TQVXExpression*> aggregates = AggregateExpressions();
        for (TQVXExpression* e : aggregates) e->ResetAggregates();
        const int64_t count = input_->ResultRecordCount();
        for (TQVXExpression* e : aggregates)
            e->AccumulateAggregates(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
        currentRow_ = -1;
        // A single group without rows makes Next end after this one result row.
        groups_.assign(1, {});
        group_ = 0;
        eof_ = false;
        return;
    }
    StopIndexOrder();
    std::vector<int32_t> inputColumns;
    for (int32_t column : groupColumns_) inputColumns.push_back(Column(column).FieldNo);
    // FeedRun needs rows of equal key next to each other. If Start cannot provide that,
    // GatherGroups does the grouping instead.
    runs_ = indexOrder_.Start(*input_, inputColumns);
    // Without GROUP BY the whole input is one run, in any order: its rows are
    // folded into the aggregates as they are read, none of them held.
    const bool whole = groupColumns_.empty();
    if (runs_ || whole) {
        runs_ = true;
        // Sized for all input columns so that it can be indexed by input column number, though
        // only the visible ones are filled.
        heldRow_ = std::vector<TQVXVariant>(static_cast<size_t>(input_->ColumnCount()));
        heldColumns_.clear();
        for (int32_t c = 0; c < input_->ColumnCount(); ++c)
            if (!input_->Column(c).Hidden) heldColumns_.push_back(c);
        input_->ResultFirst();
        // Without this branch NextRun would report the end at once and an ungrouped aggregate over
        // no rows would give no row. The following Next finds the input at its end and stops. With
        // GROUP BY, an empty input gives no groups.
        if (whole && input_->ResultEof()) {
            // The one group of an empty input.
            for (TQVXExpression* e : AggregateExpressions()) e->ResetAggregates();
            currentRow_ = -1;
            eof_ = false;
            return;
        }
        NextRun();
        return;
    }
    GatherGroups();
    group_ = 0;
    eof_ = groups_.empty();
    if (!eof_) FeedGroup();
}

void TQVXAOGroupBy::Next() {
    if (eof_) return;
    if (runs_) {
        NextRun();
        return;
    }
    ++group_;
    eof_ = group_ >= groups_.size();
    if (!eof_) FeedGroup();
}

bool TQVXAOGroupBy::Eof() { return eof_; }

int64_t TQVXAOGroupBy::RecordCount() {
    // Before materialising, the number of groups is not known, so the input's row count is
    // returned instead.
    return Materialized() ? TQVXAO::RecordCount() : input_->ResultRecordCount();
}

void TQVXAOGroupBy::ResetResult() {
    StopIndexOrder();
    TQVXAO::ResetResult();
    rows_.Clear();
    groups_.clear();
}

// Until the node is materialised, input columns are answered from the current group: NULL when it
// has no row, the held row for runs, else the loaded row. In a run currentRow_ is just a flag; for
// gathered groups it is a row number in rows_. Computed columns and out-of-range numbers go to the
// base.
void TQVXAOGroupBy::GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden) {
    if (!Materialized() && column >= 0 && column < ColumnCount() && Column(column).Owner == input_ &&
        input_ != nullptr) {
        if (currentRow_ < 0)
            value.SetNull();
        else if (runs_)
            value.Assign(heldRow_[static_cast<size_t>(Column(column).FieldNo)], false);
        else
            rows_.Read(currentRow_, Column(column).FieldNo, value);
        return;
    }
    TQVXAO::GetFieldValue(value, column, allowHidden);
}

}  // namespace qvx
