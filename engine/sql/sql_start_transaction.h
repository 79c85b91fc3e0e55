// START TRANSACTION: starts a transaction of the query's database component
// (MEMORY and TEMP refuse: transactions are the disk engine's). No rows
// affected, no result.
#pragma once

#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXStartTransaction : public TQVXSQLCommand {
  public:
    using TQVXSQLCommand::TQVXSQLCommand;
    // From START: a token must follow (10845) and be TRANSACTION (10846).
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;
};

}  // namespace qvx
