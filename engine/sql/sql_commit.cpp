/*
 * Parsing settles whether the commit is flushed, and execution passes that choice to the
 * transaction database.
 */
#include "engine/sql/sql_commit.h"

#include "engine/access/database_component.h"
#include "engine/foundation/constants.h"
#include "engine/sql/sql_transaction_database.h"

namespace qvx {

void TQVXCommit::Parse() {
    static const int kNoFlush = FindSQLReservedWord("NOFLUSH");
    Flush = true;
    if (!NextToken()) return;
    Flush = !IsWord(kNoFlush);
    // Steps past the word, so that CheckEndOfCommand refuses a second one.
    NextToken();
}

void TQVXCommit::Execute(TQVXQuery* query, bool, bool, bool&) {
    RowsAffected = 0;
    TransactionDatabase(query).Commit(Flush);
}

}  // namespace qvx
