// TQVXAOGroupBy: one row per group of its input's rows. The input is read
// once into memory and its rows gathered by their group values (nulls form
// one group); for each group the aggregates of the node's computed columns
// and of its own condition (HAVING) are reset and fed the group's rows, and
// the group row shows the group's last row for plain columns. A table input
// with an index led by the (non-text) group columns is read in that index's
// order instead, each group a run of rows, holding only the current row
// (ao_group_by_ordered.h).
//
// Invariants:
// - Output columns are copies of the input's, read from the buffered
//   current row (null when there is none: the one row of an empty input
//   without GROUP BY).
// - Without GROUP BY the node gives exactly one row; with GROUP BY an
//   empty input gives none.
// - SELECT COUNT(*) [, COUNT(*)] FROM table [WHERE ...] without HAVING reads
//   no row: the table's filtered record count is fed to the aggregates.
// - A select item naming a column must name a group column (10342); with
//   DISTINCT the group rows are made distinct.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ao_base.h"
#include "engine/sql/ao_group_by_ordered.h"
#include "engine/foundation/variant.h"
#include "engine/sql/ao_row_buffer.h"

namespace qvx {

class TQVXAOGroupBy : public TQVXAO {
  public:
    // 10343 for a GROUP BY field that does not resolve to one column.
    TQVXAOGroupBy(std::unique_ptr<TQVXAO> input, const TQVXFields& groupFields);
    ~TQVXAOGroupBy() override;

    void First() override;
    void Next() override;
    bool Eof() override;
    int64_t RecordCount() override;
    // 10341 for a name item that matches nothing, 10342 for one that is not
    // a group column.
    void BuildProjection(TQVXSelectList& list, bool distinct) override;
    void GetFieldValue(TQVXVariant& value, int32_t column, bool allowHidden) override;
    using TQVXAO::GetFieldValue;

  protected:
    void ResetResult() override;

  private:
    void GatherGroups();
    void FeedGroup();
    // Index order: feeds the run of rows from the input's current row on.
    void FeedRun();
    // The next run, or the end (the table's index given back).
    void NextRun();
    // The group key of the input's current row, built into key.
    const std::string& InputGroupKey(std::string& key);
    void StopIndexOrder() noexcept;
    std::vector<TQVXExpression*> AggregateExpressions();

    TQVXAO* input_;
    std::vector<int32_t> groupColumns_;
    TQVXRowBuffer rows_;
    // Row numbers of each group, groups in order of their first row.
    std::vector<std::vector<int32_t>> groups_;
    size_t group_ = 0;
    int32_t currentRow_ = -1;
    bool eof_ = true;
    // Every select item is COUNT(*) and there is no GROUP BY: a table
    // input's (filtered) record count is the answer, no row is read.
    bool countOnly_ = false;
    // Reading groups as runs in index order; the current input row's values.
    TQVXGroupIndexOrder indexOrder_;
    bool runs_ = false;
    std::vector<TQVXVariant> heldRow_;
    std::vector<int32_t> heldColumns_;  // the input columns read above it
    std::string runKey_;
    std::string rowKey_;
};

}  // namespace qvx
