// The dataset routine the storage core calls through the table-access seam:
// a cursor whose table gained or lost an index tells its dataset, which
// reloads its index lists.
#pragma once

#include "engine/foundation/table_access_services.h"

namespace qvx {

class TQVXDataSetServices : public IQVXDataSetServices {
  public:
    void UpdateIndexDefsFromCursor(TQVXDataSet& dataSet, TQVXCursor& cursor) override;
};

// The one instance the layer registers (RegisterTableAccessServices).
TQVXDataSetServices& DataSetServicesInstance();

}  // namespace qvx
