// TQVXSQLDelete: DELETE FROM [MEMORY] table [WHERE condition].
//
// The view (see sql_view_command.h) is emptied: in one engine call
// (BatchDelete) when the database component has no delete record handler,
// else record by record under the table's IRW lock, so that the handlers
// fire for each row with the query component as sender. Rows affected: the
// rows deleted.
#pragma once

#include "engine/sql/sql_view_command.h"

namespace qvx {

class TQVXSQLDelete : public TQVXSQLViewCommand {
  public:
    using TQVXSQLViewCommand::TQVXSQLViewCommand;
    void Parse() override;
    void Execute(TQVXQuery* query, bool materialize, bool requestLive, bool& readOnly) override;
};

}  // namespace qvx
