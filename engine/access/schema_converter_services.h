// The converter the storage core calls through the table-access seam: the
// key constraint an index implies (AddKeyConstraintFromIndexDef).
#pragma once

#include "engine/foundation/table_access_services.h"

namespace qvx {

class TQVXSchemaConverterServices : public IQVXSchemaConverterServices {
  public:
    TQVXConstraintDef* AddKeyConstraintFromIndexDef(const TQVXIndexDef& indexDef,
                                                    TQVXConstraintDefs& constraintDefs) override;
};

// The one instance the layer registers (RegisterTableAccessServices).
TQVXSchemaConverterServices& SchemaConverterServicesInstance();

}  // namespace qvx
