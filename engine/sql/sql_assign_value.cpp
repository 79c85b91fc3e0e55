#include "engine/sql/sql_assign_value.h"

#include "engine/access/dataset_component.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/variant.h"
#include "platform/data/field.h"

namespace qvx {

void AssignValueToField(const TQVXVariant* value, TQVXDataSet& dataSet, int32_t fieldIndex) {
    if (value == nullptr) throw EQVXException(30359, "Value is Null");
    if (value->IsNull()) {
        dataSet.Fields()[fieldIndex]->Clear();
        return;
    }
    dataSet.SetFieldValue(*value, fieldIndex, false);
}

}  // namespace qvx
