// What the four report windows with results share, without widgets: their
// own table components (opened on activation, closed on close), the two
// placeholder pictures' paths (built at each activation), the data module's
// Countries on its code index while the window is open, and the games'
// restriction of the shared Championship table, which the championship combo
// lists. Closing puts the shared tables back: Countries on key_country and,
// except in the events window, Championship without its range; positions are
// not put back.
//
// A window keeps one instance for the program's run; it reads its combos
// into Choose and shows what ShowReport returns, with the layout file named
// by LayoutFile and the replacement handler made by MakeReplacer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/core/app_paths.h"
#include "app/reports/choice_chain.h"
#include "app/reports/report_outcome.h"
#include "app/reports/report_replacement.h"
#include "platform/data/component.h"

namespace qvx {
struct TReportLayout;
}

namespace qvx::app {

class TAppDateFormat;
class TDataMDL;
class TLiveSettings;

// The names under which a layout reads the window's tables (and a list
// report's one table, the first).
inline constexpr std::string_view kDataSet1 = "frDBDataSet1";
inline constexpr std::string_view kDataSet2 = "frDBDataSet2";
inline constexpr std::string_view kDataSet3 = "frDBDataSet3";

inline constexpr std::string_view kEmptyLogoFileName = "emptyLogo.bmp";
inline constexpr std::string_view kEmptyFlagFileName = "emptyFlag.bmp";

class TResultsReportWindow {
  public:
    TResultsReportWindow(TResultsReport report, std::string_view layoutFileName, TDataMDL& module,
                         const TLiveSettings& settings, const TAppPaths& paths, TChoiceChain choices);
    virtual ~TResultsReportWindow();
    TResultsReportWindow(const TResultsReportWindow&) = delete;
    TResultsReportWindow& operator=(const TResultsReportWindow&) = delete;

    // Opens the window's tables, builds the placeholder paths, sets the shared
    // Countries on its code index and empties every choice.
    void Activate();
    // Closes the window's tables and puts the shared tables back; never throws.
    void Close() noexcept;

    const std::string& Choice(size_t choice) const { return choices_.Value(choice); }
    bool Chosen(size_t choice) const { return choices_.Chosen(choice); }
    // A combo's change: the choice and those it empties.
    void Choose(size_t choice, const std::string& value) { choices_.Change(choice, value); }

    // Checks the choices and positions the window's tables (the athlete
    // report gathers its rows first); "No record found" when the report's
    // main rows are none.
    virtual TReportOutcome ShowReport() = 0;

    // The layout file beside the program.
    std::string LayoutFile() const { return paths_.ProgramFile(layoutFileName_); }
    // The program's date format, in which the report prints its dates.
    const TAppDateFormat& Dates() const;
    // The handler for the engine's objects, over the window's tables as
    // positioned; valid while the window lives.
    std::unique_ptr<TReportReplacer> MakeReplacer() const;
    // Adds to the order of the layout's bands what the window's choices ask
    // beyond the layout's own; nothing by default.
    virtual void OrderBands(TReportLayout& layout) const;
    // The window's tables as the layout reads them: Heat as kDataSet1,
    // Result as kDataSet2, Relay as kDataSet3 (those it has).
    TReportRows ReportRows() const { return Rows(); }
    const std::string& EmptyLogoPath() const { return emptyLogoPath_; }
    const std::string& EmptyFlagPath() const { return emptyFlagPath_; }

  protected:
    virtual void OpenTables() = 0;
    virtual void CloseTables() noexcept = 0;
    virtual TReportRows Rows() const = 0;
    // Whether closing removes the shared Championship's range.
    virtual bool ReleasesChampionships() const { return true; }
    // Leaving the games combo with a games chosen: the shared Championship
    // table shows only that games' championships.
    void RestrictChampionships(const std::string& games);

    TResultsReport report_;
    std::string_view layoutFileName_;
    TDataMDL& module_;
    const TLiveSettings& settings_;
    TAppPaths paths_;
    TChoiceChain choices_;
    TComponent owner_;
    std::string emptyLogoPath_, emptyFlagPath_;
};

}  // namespace qvx::app
