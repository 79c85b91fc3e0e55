/*
 * Carries the shared life cycle of the report windows with results: Activate opens the derived
 * window's tables and switches the data module's Countries index, and Close reverses this.
 * Replacers are made in between, since the placeholder paths are empty until Activate has run.
 */
#include "app/reports/results_report_window.h"

#include "app/core/data_module.h"
#include "app/reports/choice_value.h"
#include "engine/access/table_component.h"

namespace qvx::app {

// The layout name is kept as a view and the module and settings as references, so all three must
// outlive the window.
TResultsReportWindow::TResultsReportWindow(TResultsReport report, std::string_view layoutFileName,
                                           TDataMDL& module, const TLiveSettings& settings,
                                           const TAppPaths& paths, TChoiceChain choices)
    : report_(report),
      layoutFileName_(layoutFileName),
      module_(module),
      settings_(settings),
      paths_(paths),
      choices_(std::move(choices)),
      owner_(nullptr) {}

TResultsReportWindow::~TResultsReportWindow() = default;

void TResultsReportWindow::Activate() {
    OpenTables();
    emptyLogoPath_ = paths_.ProgramFile(kEmptyLogoFileName);
    emptyFlagPath_ = paths_.ProgramFile(kEmptyFlagFileName);
    module_.Countries().SetIndexName("Key");
    choices_.Clear();
}

void TResultsReportWindow::Close() noexcept {
    CloseTables();
    try {
        module_.Countries().SetIndexName("Key_country");
        // A range is cancelled only on an open table, and only where the derived window allows it.
        if (ReleasesChampionships() && module_.Championship().Active()) module_.Championship().CancelRange();
    } catch (...) {
        // The shared tables are closed or gone; nothing is left to put back.
    }
}

const TAppDateFormat& TResultsReportWindow::Dates() const { return module_.DateFormat(); }

void TResultsReportWindow::OrderBands(TReportLayout&) const {}

std::unique_ptr<TReportReplacer> TResultsReportWindow::MakeReplacer() const {
    return std::make_unique<TReportReplacer>(report_, module_, settings_, Rows(), emptyLogoPath_,
                                             emptyFlagPath_);
}

void TResultsReportWindow::RestrictChampionships(const std::string& games) {
    // Without a code the present range stays. Code 12 becomes both ends of the range, leaving only
    // rows whose leading index field is 12.
    const std::optional<int32_t> code = ChoiceCode(games);
    if (!code) return;
    module_.Championship().SetRange({Variant(*code)}, {Variant(*code)});
}

}  // namespace qvx::app
