// Compiled into every program and test that links the SQL layer (an
// interface source of qvx_sql), so that the engine's start installs the SQL
// processor without the layers below linking to it: this object registers
// the extension before main.
#include "engine/access/engine_start.h"
#include "engine/sql/sql_install.h"

namespace {

const bool kSQLProcessorRegistered = [] {
    qvx::RegisterEngineExtension({&qvx::InstallSQLProcessor, &qvx::UninstallSQLProcessor});
    return true;
}();

}  // namespace
