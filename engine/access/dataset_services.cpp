#include "engine/access/dataset_services.h"

#include "engine/access/dataset_component.h"

namespace qvx {

void TQVXDataSetServices::UpdateIndexDefsFromCursor(TQVXDataSet& dataSet, TQVXCursor&) {
    // The dataset reads its own cursor, which is the one that called.
    dataSet.LoadIndexDefs();
}

void TQVXDataSetServices::CursorPutBack(TQVXDataSet& dataSet) {
    dataSet.CursorPosChanged();
}

TQVXDataSetServices& DataSetServicesInstance() {
    static TQVXDataSetServices instance;
    return instance;
}

}  // namespace qvx
