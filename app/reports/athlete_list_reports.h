// The reports without results: "Report: Athletes Alphabetically", "Report:
// Athletes By Country" and the countries list run from the main menu. Each
// reads one table component of its own (frDBDataSet1), opened on activation
// and closed on close; an empty selection shows "No record found" and no
// preview. After the preview of an athletes list closes, its range goes.
//
// Alphabetically: the athletes whose LastFirst lies between the "From" and
// "To" texts, both included, in the collation of the index; an empty "From"
// has no lower bound and an empty "To" no upper bound (the box then shows
// the character 255, as it always has). By country: the athletes of the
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

class TDataMDL;

inline constexpr std::string_view kAthletesAlphaCaption = "Report: Athletes Alphabetically";
inline constexpr std::string_view kAthletesCountryCaption = "Report: Athletes By Country";
inline constexpr std::string_view kCountriesCaption = "Report: Countries";
// What an empty "To" box shows after Show Report: the character 255.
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

  protected:
    TListReportWindow(std::string_view layoutFileName, const TAppPaths& paths);
    // "No record found" when the positioned table has no row.
    TReportOutcome PreviewUnlessEmpty() const;

    std::string_view layoutFileName_;
    TAppPaths paths_;
    TComponent owner_;
    TQVXTable* table_ = nullptr;
};

class TAthletesAlphaReportWindow : public TListReportWindow {
  public:
    TAthletesAlphaReportWindow(TDataMDL& module, const TAppPaths& paths);

    // The two boxes, Windows-1252 text.
    std::string From, To;
    // Ranges the athletes; an empty To becomes the character 255 in the box.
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
    explicit TCountriesReportWindow(const TAppPaths& paths);

    // From the main menu or the window's own button: the whole table.
    TReportOutcome ShowReport();
};

}  // namespace qvx::app
