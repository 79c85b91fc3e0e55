// The dataset routines the storage core and the cursor call through the
// table-access seam: a cursor whose table gained or lost an index tells its
// dataset, which reloads its index lists; a cursor a rollback put back tells
// its dataset, which no longer takes the cursor to stand where it left it.
#pragma once

#include "engine/foundation/table_access_services.h"

namespace qvx {

class TQVXDataSetServices : public IQVXDataSetServices {
  public:
    void UpdateIndexDefsFromCursor(TQVXDataSet& dataSet, TQVXCursor& cursor) override;
    void CursorPutBack(TQVXDataSet& dataSet) override;
};

// The one instance the layer registers (RegisterTableAccessServices).
TQVXDataSetServices& DataSetServicesInstance();

}  // namespace qvx
