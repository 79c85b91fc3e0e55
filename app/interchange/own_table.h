// A table component of the import's or export's own over the results
// database, so that what it searches or walks never depends on the index,
// range or master link another window left on the data module's shared
// component of the same table.
#pragma once

namespace qvx {
class TComponent;
class TQVXTable;
}  // namespace qvx

namespace qvx::app {

// A new component owned by owner, on the index (by name), opened.
TQVXTable& OpenOwnTable(TComponent& owner, const char* tableName, const char* indexName);

}  // namespace qvx::app
