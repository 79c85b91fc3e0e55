// TQVXAOTable: the leaf of the operator tree for one table of the FROM list.
// It opens the table as a TQVXTable (its source) and hands the table's rows
// on, copying them into a result table only when the statement needs it
// (NeedsCopy); otherwise the source itself, filtered by the leaf's
// condition and projected onto the selected columns, is the result, so that
// with RequestLive edits through the query reach the table.
//
// A FROM sub-query's leaf opens the nested statement as a TQVXQuery (whose
// result is always a copy of its own) and always copies its rows, testing
// its condition row by row. Every run of the statement reads the sub-query
// again: a re-run reopens it with the parameters' values of that run, and
// the parameters its text names count as the leaf's, so that the nodes
// above it run again too.
//
// Invariants:
// - Output columns: one per field of the table, in field order, hidden
//   until the statement names them; each reads the source's current row.
// - The shared table lock ("S") is held from LockTables until UnlockTables
//   or until the source's rows have been copied.
// - The condition the source cursor filters with is owned by the leaf (the
//   own condition, or the conjuncts extracted from it for a copy) and is
//   detached from the cursor before either goes.
// - Without parameters a copied source is freed right after the copy; with
//   parameters it stays for the next run, which restores the cursor's
//   filter and resets its record bitmap, so the filter is evaluated anew.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/ao_base.h"

namespace qvx {

class TQVXDataSet;
class TQVXSQLParams;
class TParams;

struct TQVXAOTableSource {
    std::string DatabaseName;
    std::string SessionName;
    std::string TableName;
    std::string Alias;
    bool InMemory = false;
    bool RequestLive = false;
    std::string Password;  // not used to open the table
    // A FROM sub-query: its text, and the statement's parameters it takes
    // its values from (by name).
    std::string SubQuerySQL;
    const TQVXSQLParams* Params = nullptr;
};

class TQVXAOTable : public TQVXAO {
  public:
    // Opens the table: 11505 "Table '%s' does not exist" for a missing
    // in-memory table; any failure to open becomes 10303 with the details
    // and the original message. A sub-query without alias raises 11655.
    explicit TQVXAOTable(const TQVXAOTableSource& source);
    ~TQVXAOTable() override;

    void First() override;
    void Next() override;
    bool Eof() override;
    int64_t RecordCount() override;
    void LockTables() override;
    void UnlockTables() override;
    void GetParamNodes(std::vector<TQVXExprNodeConst*>& list) override;
    bool TableHasField(std::string_view fieldName) override;
    TQVXCursor* TableCursor() override;

    // The table while the leaf keeps it (nullptr once released).
    TQVXDataSet* Source() const { return source_.get(); }
    // Whether the result is the source itself (not a copy).
    bool SourceKept() const { return sourceKept_; }

  protected:
    void Materialize() override;
    void CreateResultTable() override;
    void SaveFieldLinks() override;
    void ResetResult() override;
    void ReadDataSetColumn(const TQVXFieldLink& link, TQVXVariant& value) override;
    const uint8_t* DirectColumnSource(const TQVXFieldLink& link, const TQVXFieldDef*& def,
                                      int32_t& fieldNo) override;
    bool NeedsCopy();

  private:
    void HandConditionToSource();
    void ServeOrderFromSourceIndex();
    void KeepSourceAsResult();
    void ReleaseSource();
    void DetachFilters() noexcept;
    bool IsSubQuery() const { return !subQuerySQL_.empty(); }
    // Opens the nested statement with the current parameter values; 10303
    // around any failure.
    void OpenSubQuery();

    std::unique_ptr<TQVXDataSet> source_;
    bool sourceLocked_ = false;
    bool sourceKept_ = false;
    bool requestLive_ = false;
    bool copied_ = false;
    // The conjuncts of the own condition that the source cursor filters
    // with while the rows are copied.
    std::unique_ptr<TQVXExpression> sourceFilter_;
    // The cursor's filter when the links were saved; given back on a re-run.
    TQVXExpression* savedSourceFilter_ = nullptr;
    TQVXCursorScan scan_;
    std::string subQuerySQL_;
    std::string databaseName_;
    std::string sessionName_;
    bool inMemory_ = false;
    const TQVXSQLParams* params_ = nullptr;
    // The nested statement's parameters, reported as the leaf's.
    std::vector<std::unique_ptr<TQVXExprNodeConst>> subQueryParamNodes_;
};

}  // namespace qvx
