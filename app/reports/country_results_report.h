// "Report: Results By Country": the result rows of one country at one games,
// optionally of one championship and of one event and category, read from
// the window's own ResultsDetails on key_country (Country, Games,
// Championship, Category, Event, Round, HeatGroupNo), the report's main
// dataset frDBDataSet2.
//
// Country and games are required ("You must choose Country", "You must
// choose Games"); the category is demanded ("You must choose Category") and
// counts only when an event is chosen. Rows are selected field by field: the
// table is ranged on the leading chosen key fields and filtered on the other
// chosen ones, so an open championship keeps every championship and nothing
// of another event or category slips in.
#pragma once

#include "app/reports/results_report_window.h"

namespace qvx {
class TQVXTable;
}

namespace qvx::app {

inline constexpr std::string_view kCountryResultsCaption = "Report: Results By Country";
inline constexpr std::string_view kChooseCountryMessage = "You must choose Country";

class TCountryResultsReportWindow : public TResultsReportWindow {
  public:
    enum Choices : size_t { Country, Games, Championship, Event, Category };

    TCountryResultsReportWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths);

    void LeaveGames() { RestrictChampionships(Choice(Games)); }
    TReportOutcome ShowReport() override;
    TQVXTable& Results() const { return *results_; }

  protected:
    void OpenTables() override;
    void CloseTables() noexcept override;
    TReportRows Rows() const override;

  private:
    TQVXTable* results_;
};

}  // namespace qvx::app
