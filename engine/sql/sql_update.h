// TQVXSQLUpdate: UPDATE [MEMORY] table [PASSWORD 'text'] SET column = value
//   [, column = value]... [WHERE condition]
//
// The view (see sql_view_command.h) is changed under the table's IRW lock,
// released also after a failure. Batch path: every value a constant (a
// BLOB column only NULL) and no update record handler on the database
// component: the values are evaluated once and one engine call changes the
// whole view. Record path otherwise: every SET value is evaluated on the row
// as it was before any of them is assigned (SET a = b, b = a swaps), then the
// row is posted; a row the change moves out of the view makes the next one
// current by itself, so every matching row changes exactly once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_view_command.h"

namespace qvx {

class TQVXExpression;

class TQVXSQLUpdate : public TQVXSQLViewCommand {
  public:
    TQVXSQLUpdate(TQVXLexer* lexer, TQVXQuery* query, const TQVXSQLParams* params);
    ~TQVXSQLUpdate() override;

    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;

    std::string TableName;
    std::string Password;
    std::vector<std::string> ColumnNames;
    std::vector<std::unique_ptr<TQVXExpression>> Values;

  private:
    bool CanBatch(TQVXDataSet& view);
    void UpdateByRecord(TQVXDataSet& view);
};

}  // namespace qvx
