#include "engine/sql/sql_assign_value.h"

#include <string>
#include <vector>

#include "engine/access/dataset_component.h"
#include "engine/access/table_sql_script.h"
#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant.h"
#include "platform/data/field.h"

namespace qvx {

void AssignValueToField(const TQVXVariant* value, TQVXDataSet& dataSet, int32_t fieldIndex) {
    if (value == nullptr) throw EQVXException(30359, "Value is Null");
    TField* field = dataSet.Fields()[fieldIndex];
    if (value->IsNull()) {
        field->Clear();
        return;
    }
    const uint8_t type = dataSet.AdvFieldDefs().GetItem(fieldIndex)->DataType;
    const uint8_t base = value->BaseType;
    if (IsBytesAdvancedFieldType(type) && (IsBLOBBaseFieldType(base) || base == bftBytes ||
                                           base == bftVarBytes)) {
        // A bytes column takes the bytes of a BLOB literal (TOBLOB, as a table
        // script writes it) or of another bytes value; the cast matrix gives
        // bytes no conversions.
        const std::string bytes = IsBLOBBaseFieldType(base)
                                      ? std::string(static_cast<const char*>(value->Data),
                                                    static_cast<size_t>(value->DataSize))
                                      : BytesValueContent(*value);
        field->SetValue(Variant::OfBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        return;
    }
    dataSet.SetFieldValue(*value, fieldIndex, false);
}

}  // namespace qvx
