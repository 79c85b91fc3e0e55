// The expression service the storage core calls through the table-access
// seam: new empty expressions for its searches and foreign-key checks.
#pragma once

#include "engine/foundation/table_access_services.h"

namespace qvx {

class TQVXExpressionServices : public IQVXExpressionServices {
  public:
    std::unique_ptr<IQVXExpression> CreateExpression() override;
};

// The one instance the layer registers (RegisterTableAccessServices).
TQVXExpressionServices& ExpressionServicesInstance();

}  // namespace qvx
