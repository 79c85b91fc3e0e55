// The schema statements that need no column grammar:
//   DROP TABLE [MEMORY] name [CASCADE | RESTRICT]
//   CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON [MEMORY] table
//     (column [ASC | DESC] [CASE | NOCASE], ...)
//   DROP INDEX [IF EXISTS] [MEMORY] table.index [PASSWORD 'text']
// Each works through a table component opened exclusively for the
// statement and freed afterwards (so each is refused while another cursor
// has the table open); none reports rows or returns a result. A table that
// does not exist is no error for DROP TABLE; DROP TABLE wraps every failure
// into 30250 with the inner message, the index statements let the table
// component's errors through.
#pragma once

#include <string>

#include "engine/sql/sql_command.h"

namespace qvx {

class TQVXDDLDropTable : public TQVXSQLCommand {
  public:
    using TQVXSQLCommand::TQVXSQLCommand;
    // From TABLE.
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;

    std::string TableName;
    bool Cascade = false;
};

class TQVXDDLCreateIndex : public TQVXSQLCommand {
  public:
    using TQVXSQLCommand::TQVXSQLCommand;
    // From UNIQUE or INDEX.
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;

    bool Unique = false;
    bool IfNotExists = false;
    std::string IndexName;
    std::string TableName;
    std::string Password;
    struct Column {
        std::string Name;
        bool Descending = false;
        bool CaseInsensitive = false;
    };
    std::vector<Column> Columns;

  private:
    void ParseColumns();
};

class TQVXDDLDropIndex : public TQVXSQLCommand {
  public:
    using TQVXSQLCommand::TQVXSQLCommand;
    // From INDEX.
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;

    bool IfExists = false;
    std::string TableName;
    std::string IndexName;
    std::string Password;
};

}  // namespace qvx
