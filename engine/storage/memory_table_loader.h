// Loading a saved in-memory table into the MEMORY database so that a failure
// costs nothing: the image is loaded into a new table object that only the
// loader holds, and that object joins the database, replacing an open table
// of the stored name, once the whole image has loaded.
#pragma once

namespace qvx {

class TQVXCursor;
class TQVXDatabaseData;
class TQVXMemoryTableData;
class TStream;

// Loads the image at the stream's position; the new table grows by the
// cursor's in-memory allocation step and the cursor takes its name. An open
// table of that name is deleted (through DeleteTable with the cursor's
// session) only after the load succeeded. A table in foreign keys is
// replaced by an image with the same keys and actions (else 11481): the
// partners in other tables stay and now serve the loaded table. The loaded
// rows must keep every key (11586 at the first row that does not): its own
// rows find their referenced rows, the referencing tables' rows find theirs
// among the loaded ones. When anything is refused (open cursors, keys), the
// loaded table is freed and the open one stays as it was.
TQVXMemoryTableData& LoadMemoryTableFromStream(TQVXDatabaseData& database, TQVXCursor& cursor,
                                               TStream& stream);

}  // namespace qvx
