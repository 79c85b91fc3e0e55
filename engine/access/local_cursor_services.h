// The local cursor's operations that the storage core calls through the
// table-access seam: new cursors for its own scans, cursors opened directly
// on a table object, the state a transaction keeps, and the stream form of
// in-memory tables.
#pragma once

#include "engine/foundation/table_access_services.h"

namespace qvx {

class TQVXLocalCursorServices : public IQVXLocalCursorServices {
  public:
    TQVXCursor* CreateLocalCursor() override;
    // The cursors handed in are local cursors (made by CreateLocalCursor or by
    // the components); any other cursor is refused with 10003, except by
    // SaveState and RestoreState, which leave it alone.
    void OpenOnTableData(TQVXCursor& cursor, TQVXTableData& tableData) override;
    void SaveState(TQVXCursor& cursor) override;
    void RestoreState(TQVXCursor& cursor) override;
    void LoadFromStream(TQVXCursor& cursor, TStream& stream) override;
    void SaveToStream(TQVXCursor& cursor, TStream& stream,
                      TCompressionAlgorithm compressionAlgorithm, uint8_t compressionMode,
                      int32_t headerOption, bool ignoreOpenCursors) override;
};

// The one instance the layer registers (RegisterTableAccessServices).
TQVXLocalCursorServices& LocalCursorServicesInstance();

}  // namespace qvx
