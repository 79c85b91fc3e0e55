/*
 * Sets the two hooks through which the engine reaches the SQL code, and clears them to null in the
 * reverse order of setting.
 */
#include "engine/sql/sql_install.h"

#include "engine/access/expr_query_interfaces.h"
#include "engine/access/sql_processor_factory.h"
#include "engine/sql/sql_local_processor.h"
#include "engine/sql/sql_query_services.h"

namespace qvx {

void InstallSQLProcessor() {
    SetSQLProcessorFactory(&NewLocalSQLProcessor);
    SetExpressionQueryServices(&SQLQueryServicesInstance());
}

void UninstallSQLProcessor() noexcept {
    SetExpressionQueryServices(nullptr);
    SetSQLProcessorFactory(nullptr);
}

}  // namespace qvx
