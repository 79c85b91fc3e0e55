// COMMIT [NOFLUSH]: commits the transaction of the query's database
// component, flushed to disk unless NOFLUSH follows (any other word after
// COMMIT still flushes). No rows affected, no result.
#pragma once

#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXCommit : public TQVXSQLCommand {
  public:
    using TQVXSQLCommand::TQVXSQLCommand;
    // Takes the one word after COMMIT, if any.
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;

    bool Flush = true;
};

}  // namespace qvx
