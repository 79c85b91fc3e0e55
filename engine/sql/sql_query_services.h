// What the SQL layer gives the expression engine (expr_query_interfaces.h):
// the nested query of a sub-query node (sql_subquery.h) and the table a
// LASTAUTOINC node reads, opened as a read-only TQVXTable.
#pragma once

#include "engine/access/expr_query_interfaces.h"

namespace qvx {

class TQVXSQLQueryServices : public IQVXExpressionQueryServices {
  public:
    std::unique_ptr<IQVXSubQuery> PrepareSubQuery(const std::string& sql,
                                                  const std::string& databaseName,
                                                  const std::string& sessionName, bool inMemory,
                                                  const TQVXSQLParams* params) override;
    // Errors of opening the table (unknown table, locks) pass through.
    std::unique_ptr<IQVXAutoIncTable> OpenAutoIncTable(const std::string& databaseName,
                                                       const std::string& sessionName,
                                                       const std::string& tableName,
                                                       bool inMemory) override;
};

TQVXSQLQueryServices& SQLQueryServicesInstance();

}  // namespace qvx
