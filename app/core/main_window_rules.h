// The table work of the main window's menu commands; the windows they open
// are the windows layer's.
#pragma once

namespace qvx::app {

class TDataMDL;

// After the Add New Results window returns: the range it left on
// Championship is removed.
void AfterAddNewResults(TDataMDL& module);

// Before the athlete results report window is shown ("By Athlete"):
// ResultsMaster, ResultsDetails and RelayDetails are closed and opened again
// in that order, and ResultsDetails is left without a range.
void BeforeAthleteReport(TDataMDL& module);

}  // namespace qvx::app
