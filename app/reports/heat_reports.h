// The two reports of heats: "Report: By Championships" and "Report By:
// Event". Both read the window's heats (ResultsMaster), their result rows and
// the result rows' relay teams, linked master to detail, and print a heat
// line, its rows and relay lines.
//
// By championships: a games is required ("You must choose a specific game",
// also for games code 0), a championship is optional; the heats are those of
// the games (and championship), in event order (index key) or date order
// (key_date); by date, the heats without a date come after the dated ones
// of their championship. By event: games, event and category are required,
// checked in that order ("You must choose Games", "You must choose Event",
// "You must choose Category"); the round is optional; the heats come on
// key_event.
// Either says "No record found" when no heat is chosen.
#pragma once

#include "app/reports/report_window_tables.h"
#include "app/reports/results_report_window.h"

namespace qvx::app {

inline constexpr std::string_view kChampionshipsCaption = "Report: By Championships";
inline constexpr std::string_view kEventsCaption = "Report By: Event";
inline constexpr std::string_view kChooseSpecificGameMessage = "You must choose a specific game";
inline constexpr std::string_view kChooseGamesMessage = "You must choose Games";
inline constexpr std::string_view kChooseEventMessage = "You must choose Event";
inline constexpr std::string_view kChooseCategoryMessage = "You must choose Category";

// The window's heat tables: frDBDataSet1 (heats), frDBDataSet2 (result rows),
// frDBDataSet3 (relays).
class THeatReportWindow : public TResultsReportWindow {
  public:
    const THeatReportTables& Tables() const { return tables_; }

  protected:
    THeatReportWindow(TResultsReport report, std::string_view layoutFileName, TDataMDL& module,
                      const TLiveSettings& settings, const TAppPaths& paths, TChoiceChain choices);
    void OpenTables() override;
    void CloseTables() noexcept override;
    TReportRows Rows() const override;

    THeatReportTables tables_;
};

class TChampionshipsReportWindow : public THeatReportWindow {
  public:
    enum Choices : size_t { Games, Championship };
    // The radio group " Order  ".
    enum class TOrder { ByEvent, ByDate };

    TChampionshipsReportWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths);

    TOrder Order = TOrder::ByEvent;
    // Leaving the games combo.
    void LeaveGames() { RestrictChampionships(Choice(Games)); }
    TReportOutcome ShowReport() override;
    void OrderBands(TReportLayout& layout) const override;
};

class TEventsReportWindow : public THeatReportWindow {
  public:
    enum Choices : size_t { Games, Event, Category, Round };

    TEventsReportWindow(TDataMDL& module, const TLiveSettings& settings, const TAppPaths& paths);

    TReportOutcome ShowReport() override;

  protected:
    // The events window never restricts the championships.
    bool ReleasesChampionships() const override { return false; }
};

}  // namespace qvx::app
