/*
 * Parses the two words of START TRANSACTION and, on execution, hands the work to the database
 * component found for the query.
 */
#include "engine/sql/sql_start_transaction.h"

#include "engine/access/database_component.h"
#include "engine/foundation/constants.h"
#include "engine/foundation/exception.h"
#include "engine/sql/sql_transaction_database.h"

namespace qvx {

void TQVXStartTransaction::Parse() {
    // NextToken replaces Token, so this copy keeps the position of START for the error.
    const TToken start = Token;
    if (!NextToken())
        throw EQVXException::CreateFmt(10845,
                                       kSqlUnexpectedEnd,
                                       start.Line, start.Column);
    static const int kTransaction = FindSQLReservedWord("TRANSACTION");
    if (!IsWord(kTransaction))
        RaiseAtToken(10846, "SQL token expected, but '%s' found at line %d, column %d");
    // The result is ignored because the statement may end here.
    NextToken();
}

void TQVXStartTransaction::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    TransactionDatabase(query).StartTransaction();
}

}  // namespace qvx
