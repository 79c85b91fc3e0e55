// TQVXSQLInsert: INSERT INTO [MEMORY] table [PASSWORD 'text'] [(column, ...)]
//   (VALUES (value, ...) | SELECT ... | DEFAULT VALUES)
//
// Rows go to the table through a table component, the query component named
// as the record events' sender. VALUES appends one row; with a column list
// value i goes to column i of the list (the counts must agree), else to the
// table's field i. SELECT appends every row of the block's result: with a
// column list select column i goes to listed column i, else each select
// column goes to the table's column of its name. DEFAULT VALUES appends one
// row of defaults. Any other token where the row source belongs is refused.
//
// Rows affected: 1 for VALUES and DEFAULT VALUES, the rows the target gained
// for SELECT. The target table stays open while the command stays prepared
// (re-runs of a command with parameters), so that a prepared INSERT opens it
// once; it holds the table open, which refuses exclusive access to others
// and takes no lock between executions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXExpression;
class TQVXSQLUnion;
class TQVXTable;

class TQVXSQLInsert : public TQVXSQLCommand {
  public:
    TQVXSQLInsert(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXSQLInsert() override;

    void Parse() override;
    void BindParams(const TQVXSQLParams& params) override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;

    std::string TableName;
    std::string Password;
    std::vector<std::string> ColumnNames;
    std::vector<std::unique_ptr<TQVXExpression>> Values;
    std::unique_ptr<TQVXSQLUnion> Select;
    bool DefaultValues = false;
    // The select names the target table somewhere (see InsertSelected).
    bool SelectNamesTarget = false;

  private:
    void ParseColumnList();
    void ParseValues();
    void OpenTarget(TQVXQuery* query);
    void InsertValues();
    void InsertSelected(TQVXQuery* query, bool& readOnly);
    // The target's field index of a column name; 11590 when it has none.
    int32_t TargetField(const std::string& name) const;

    std::unique_ptr<TQVXTable> target_;
};

}  // namespace qvx
