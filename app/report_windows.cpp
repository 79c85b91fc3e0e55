// The Reports menu's windows and the countries report, registered with the
// window registry; each window is made at its first opening over the data
// module, the live settings and the program's folder.
#include "app/core/application_core.h"
#include "app/entry/look_up_athletes.h"
#include "app/reports/list_selection_windows.h"
#include "app/reports/results_selection_window.h"
#include "app/window_registry.h"

namespace qvx::app {

namespace {

template <class Window>
TWindowMaker ReportWindowMaker() {
    return [](TWindowContext& context) -> std::unique_ptr<QDialog> {
        TApplicationCore& core = context.Core;
        return std::make_unique<Window>(core.DataMDL(), core.LiveSettings(), core.Paths(), context.MainWindow);
    };
}

template <class Window>
TWindowMaker ReportListWindowMaker() {
    return [](TWindowContext& context) -> std::unique_ptr<QDialog> {
        return std::make_unique<Window>(context.Core.DataMDL(), context.Core.Paths(), context.MainWindow);
    };
}

const bool reportWindowsRegistered =
    RegisterWindow(TWindowId::ReportByChampionship, ReportWindowMaker<TChampionshipsSelectionWindow>()) &&
    RegisterWindow(TWindowId::ReportByEvent, ReportWindowMaker<TEventsSelectionWindow>()) &&
    RegisterWindow(TWindowId::ReportByCountry, ReportWindowMaker<TCountryResultsSelectionWindow>()) &&
    RegisterWindow(TWindowId::ReportByAthlete,
                   [](TWindowContext& context) -> std::unique_ptr<QDialog> {
                       TApplicationCore& core = context.Core;
                       // F1 opens the results entry's Look up Athletes, which
                       // here may not create an athlete.
                       TAthleteLookUp lookUp = [&core](QWidget* parent) {
                           return LookUpAthlete(core, parent, /*allowNewAthlete=*/false);
                       };
                       return std::make_unique<TAthleteResultsSelectionWindow>(
                           core.DataMDL(), core.LiveSettings(), core.Paths(), std::move(lookUp), context.MainWindow);
                   }) &&
    RegisterWindow(TWindowId::ReportAthletesAlphabetically, ReportListWindowMaker<TAthletesAlphaSelectionWindow>()) &&
    RegisterWindow(TWindowId::ReportAthletesByCountry, ReportListWindowMaker<TAthletesCountrySelectionWindow>()) &&
    RegisterCommand(TWindowId::ReportCountries,
                    [](TWindowContext& context) { RunCountriesReport(context.Core.DataMDL(), context.Core.Paths()); });

}  // namespace

}  // namespace qvx::app
