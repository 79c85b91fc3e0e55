// Installs the SQL processor into the engine: the query component's
// processor factory and the expression engine's query services. The engine
// runs these from StartEngine and StopEngine (install/ registers them).
#pragma once

namespace qvx {

void InstallSQLProcessor();
void UninstallSQLProcessor() noexcept;

}  // namespace qvx
