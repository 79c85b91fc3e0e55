// The table component a changing statement works through: made with the
// query component's session and database (the TEMP database's tables are
// found as temporary ones), in memory when the statement said MEMORY or the
// query is in memory, the query named as the record events' sender. Not
// opened.
#pragma once

#include <memory>
#include <string>

namespace qvx {

class TQVXQuery;
class TQVXTable;

std::unique_ptr<TQVXTable> NewStatementTable(TQVXQuery* query, const std::string& tableName,
                                             bool memory);

}  // namespace qvx
