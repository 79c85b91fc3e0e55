/*
 * Resets the data module's shared tables around two menu commands, by dropping ranges and
 * reopening.
 */
#include "app/core/main_window_rules.h"

#include "app/core/data_module.h"
#include "engine/access/table_component.h"

namespace qvx::app {

void AfterAddNewResults(TDataMDL& module) { module.Championship().CancelRange(); }

void BeforeAthleteReport(TDataMDL& module) {
    TQVXTable* tables[] = {&module.ResultsMaster(), &module.ResultsDetails(),
                           &module.RelayDetails()};
    // All three are closed before the first one opens again.
    for (TQVXTable* table : tables) table->Close();
    for (TQVXTable* table : tables) table->Open();
    module.ResultsDetails().CancelRange();
}

}  // namespace qvx::app
