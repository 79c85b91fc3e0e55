/*
 * Returns the linked database by reference, so callers need no null check. A null query raises the
 * error with an empty name instead of being dereferenced.
 */
#include "engine/sql/sql_transaction_database.h"

#include "engine/access/database_component.h"
#include "engine/access/query_component.h"
#include "engine/foundation/exception.h"

namespace qvx {

TQVXDatabase& TransactionDatabase(TQVXQuery* query) {
    if (query == nullptr || query->Database() == nullptr)
        throw EQVXException::CreateFmt(11245, "Cannot open database '%s'",
                                       query != nullptr ? query->DatabaseName() : std::string());
    return *query->Database();
}

}  // namespace qvx
