// The database component a transaction statement forwards to: the one the
// query component is linked to while it runs (its link reasons keep it).
#pragma once

namespace qvx {

class TQVXDatabase;
class TQVXQuery;

// 11245 "Cannot open database '%s'" when the query has none.
TQVXDatabase& TransactionDatabase(TQVXQuery* query);

}  // namespace qvx
