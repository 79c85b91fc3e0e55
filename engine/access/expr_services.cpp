#include "engine/access/expr_services.h"

#include "engine/access/expr_expression.h"

namespace qvx {

std::unique_ptr<IQVXExpression> TQVXExpressionServices::CreateExpression() {
    return std::make_unique<TQVXExpression>();
}

TQVXExpressionServices& ExpressionServicesInstance() {
    static TQVXExpressionServices services;
    return services;
}

}  // namespace qvx
