// ROLLBACK: rolls the transaction of the query's database component back.
// No rows affected, no result.
#pragma once

#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXRollback : public TQVXSQLCommand {
  public:
    using TQVXSQLCommand::TQVXSQLCommand;
    void Parse() override { NextToken(); }
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;
};

}  // namespace qvx
