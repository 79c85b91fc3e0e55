// "Report: Results by Athlete": the athlete is required ("You must choose
// Athlete"); games, championship, event and country are optional. Show
// Report gathers the rows into the scratch table (athlete_results_gathering.h)
// and the report prints it in key order through the window's reading
// component with its lookup fields (frDBDataSet2).
//
// The athlete combo's F1 opens the athlete look-up window; when it closes,
// the athlete choice takes the code of the data module's current Athletes
// row (TakeLookedUpAthlete).
#pragma once

#include "app/reports/athlete_results_gathering.h"
#include "app/reports/results_report_window.h"

namespace qvx::app {

inline constexpr std::string_view kAthleteResultsCaption = "Report: Results by Athlete";

class TAthleteResultsReportWindow : public TResultsReportWindow {
  public:
    enum Choices : size_t { Athlete, Games, Championship, Event, Country };

    TAthleteResultsReportWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths);

    // The status bar's texts while the rows are gathered.
    TAthleteResultsGathering::TStatusSink OnStatus;

    void LeaveGames() { RestrictChampionships(Choice(Games)); }
    // After the look-up window closes: the athlete it left current.
    void TakeLookedUpAthlete();
    TReportOutcome ShowReport() override;
    // The scratch table with the report's lookup fields, in key order.
    TQVXTable& Report() const { return *report_; }

  protected:
    void OpenTables() override;
    void CloseTables() noexcept override;
    TReportRows Rows() const override;

  private:
    TAthleteResultsGathering gathering_;
    TQVXTable* report_;
};

}  // namespace qvx::app
