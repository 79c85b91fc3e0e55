/*
 * Runs the athlete report in two stages: ShowReport has gathering_ fill the temporary table, then
 * previews the rows through report_, the window's reading component over the same table. Both are
 * opened and closed with the window, and report_ is also closed for the length of each gathering.
 * A refusal text from the gatherer ends the run before the preview.
 */
#include "app/reports/athlete_results_report.h"

#include "app/core/data_module.h"
#include "app/reports/report_own_table.h"
#include "app/reports/report_window_tables.h"
#include "engine/access/table_component.h"

namespace qvx::app {

// The lists follow the order of the Choices enum: a new athlete empties all four other choices, a
// new event only the country. The country has no list and empties nothing.
TAthleteResultsReportWindow::TAthleteResultsReportWindow(TDataMDL& module, const TLiveSettings& settings,
                                                         const TAppPaths& paths)
    : TResultsReportWindow(TResultsReport::AthleteResults, "fr_AthleteResults.frf", module, settings, paths,
                           TChoiceChain(5, {{Games, Championship, Event, Country},
                                            {Championship, Event, Country},
                                            {Event, Country},
                                            {Country}})),
      gathering_(&owner_, module),
      report_(MakeOwnTable(&owner_, std::string(kAthletesResultsTempName), "key")) {
    AddAthleteResultsLookups(*report_, module);
}

void TAthleteResultsReportWindow::OpenTables() {
    gathering_.Open();
    report_->Open();
}

void TAthleteResultsReportWindow::CloseTables() noexcept {
    try {
        report_->Close();
    } catch (...) {
        // A read-only component fails to close only when its database is gone.
    }
    gathering_.Close();
}

void TAthleteResultsReportWindow::TakeLookedUpAthlete() {
    TQVXTable& athletes = module_.Athletes();
    // A closed or empty Athletes table leaves the earlier choice standing.
    if (athletes.Active() && !athletes.IsEmpty()) Choose(Athlete, athletes.FieldByName("Code").AsString());
}

TReportOutcome TAthleteResultsReportWindow::ShowReport() {
    // The scratch table is emptied for itself: the reading component lets go.
    report_->Close();
    std::string refusal;
    try {
        refusal = gathering_.Gather(
            {Choice(Athlete), Choice(Games), Choice(Championship), Choice(Event), Choice(Country)}, OnStatus);
    } catch (...) {
        // Reopened before the exception leaves, so a failed gathering hands back the window with
        // the table open, as OpenTables left it.
        report_->Open();
        throw;
    }
    report_->Open();
    if (!refusal.empty()) return TReportOutcome::Refused(refusal);
    return PreviewUnlessEmpty(*report_);
}

TReportRows TAthleteResultsReportWindow::Rows() const { return {nullptr, report_, nullptr}; }

}  // namespace qvx::app
