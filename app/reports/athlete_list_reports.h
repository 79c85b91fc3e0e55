// The reports without results: "Report: Athletes Alphabetically", "Report:
// Athletes By Country" and the countries list run from the main menu. Each
// reads one table component of its own (frDBDataSet1), opened on activation
// and closed on close; an empty selection shows "No record found" and no
// preview. After the preview of an athletes list closes, its range goes.
//
// Alphabetically: the athletes whose LastFirst lies between the "From" and
// "To" texts, both included, in the collation of the index; an empty "From"
// has no lower bound and an empty "To" no upper bound (the box stays empty;
// a "To" of the single character 255, the old top of the range, is no upper
// bound either). By country: the athletes of the
// chosen country, or every athlete when none is chosen, by country and last
// name.
#pragma once

#include <string>
#include <string_view>

#include "app/core/app_paths.h"
#include "app/reports/report_outcome.h"
#include "platform/data/component.h"

namespace qvx {
class TQVXTable;
}

namespace qvx::app {

class TAppDateFormat;
class TDataMDL;

inline constexpr std::string_view kAthletesAlphaCaption = "Report: Athletes Alphabetically";
inline constexpr std::string_view kAthletesCountryCaption = "Report: Athletes By Country";
inline constexpr std::string_view kCountriesCaption = "Report: Countries";
// A "To" that stands for no upper bound, like an empty one: the character 255.
inline constexpr std::string_view kOpenToText = "\xFF";

// One table read whole or in part, and its layout.
class TListReportWindow {
  public:
    virtual ~TListReportWindow();
    TListReportWindow(const TListReportWindow&) = delete;
    TListReportWindow& operator=(const TListReportWindow&) = delete;

    void Activate();
    void Close() noexcept;
    TQVXTable& Table() const { return *table_; }
    std::string LayoutFile() const { return paths_.ProgramFile(layoutFileName_); }
    // The program's date format, in which the report prints its dates.
    const TAppDateFormat& Dates() const { return dates_; }

  protected:
    TListReportWindow(std::string_view layoutFileName, const TAppDateFormat& dates, const TAppPaths& paths);

    std::string_view layoutFileName_;
    const TAppDateFormat& dates_;
    TAppPaths paths_;
    TComponent owner_;
    TQVXTable* table_ = nullptr;
};

class TAthletesAlphaReportWindow : public TListReportWindow {
  public:
    TAthletesAlphaReportWindow(TDataMDL& module, const TAppPaths& paths);

    // The two boxes, Windows-1252 text.
    std::string From, To;
    // Ranges the athletes; From and To stay as typed.
    TReportOutcome ShowReport();
    // After the preview closes: the range goes.
    void AfterPreview();
};

class TAthletesCountryReportWindow : public TListReportWindow {
  public:
    TAthletesCountryReportWindow(TDataMDL& module, const TAppPaths& paths);

    // The combo's value: a country code as text, empty for all.
    std::string Country;
    TReportOutcome ShowReport();
    void AfterPreview();
};

class TCountriesReportWindow : public TListReportWindow {
  public:
    TCountriesReportWindow(TDataMDL& module, const TAppPaths& paths);

    // From the main menu or the window's own button: the whole table.
    TReportOutcome ShowReport();
};

}  // namespace qvx::app
