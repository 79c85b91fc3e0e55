/*
 * Hands ROLLBACK to the query's transaction database; an error raised there reaches the caller
 * unchanged.
 */
#include "engine/sql/sql_rollback.h"

#include "engine/access/database_component.h"
#include "engine/sql/sql_transaction_database.h"

namespace qvx {

void TQVXRollback::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    TransactionDatabase(query).Rollback();
}

}  // namespace qvx
