/*
 * Implements three reports that share one life cycle: the constructor makes a table component,
 * Activate opens it, ShowReport narrows it where the report has choices and passes it to
 * PreviewUnlessEmpty, and Close closes it. Activate has to come before ShowReport, which works on
 * the open table.
 */
#include "app/reports/athlete_list_reports.h"

#include "app/core/data_module.h"
#include "app/reports/choice_value.h"
#include "app/core/field_selection.h"
#include "app/reports/report_window_tables.h"
#include "engine/access/table_component.h"

namespace qvx::app {

// Leaves table_ null; each derived constructor fills it, since the table needs owner_ to exist
// first. The layout name is kept as a view and the date format as a reference, so both must
// outlive the window, while paths is copied.
TListReportWindow::TListReportWindow(std::string_view layoutFileName, const TAppDateFormat& dates,
                                     const TAppPaths& paths)
    : layoutFileName_(layoutFileName), dates_(dates), paths_(paths), owner_(nullptr) {}

TListReportWindow::~TListReportWindow() = default;

void TListReportWindow::Activate() { table_->Open(); }

void TListReportWindow::Close() noexcept {
    try {
        table_->Close();
    } catch (...) {
        // A read-only component fails to close only when its database is gone.
    }
}

TAthletesAlphaReportWindow::TAthletesAlphaReportWindow(TDataMDL& module, const TAppPaths& paths)
    : TListReportWindow("fr_AthletesAlpha.frf", module.DateFormat(), paths) {
    table_ = MakeAthletesListTable(&owner_, module, false);
}

TReportOutcome TAthletesAlphaReportWindow::ShowReport() {
    const bool openEnd = To.empty() || To == kOpenToText;
    TQVXTable& athletes = *table_;
    // Dropping any earlier range first means that two open bounds show the whole table.
    athletes.CancelRange();
    if (!From.empty() || !openEnd) {
        // A bound left unset is no bound.
        athletes.SetRangeStart();
        if (!From.empty()) athletes.FieldByName("LastFirst").SetAsString(From);
        // From here field assignments set the upper bound instead of the lower. With From "M" and
        // To empty, only the start receives a value.
        athletes.SetRangeEnd();
        if (!openEnd) athletes.FieldByName("LastFirst").SetAsString(To);
        athletes.ApplyRange();
    }
    return PreviewUnlessEmpty(*table_);
}

void TAthletesAlphaReportWindow::AfterPreview() { table_->CancelRange(); }

TAthletesCountryReportWindow::TAthletesCountryReportWindow(TDataMDL& module, const TAppPaths& paths)
    : TListReportWindow("fr_AthletesCountry.frf", module.DateFormat(), paths) {
    table_ = MakeAthletesListTable(&owner_, module, true);
}

TReportOutcome TAthletesCountryReportWindow::ShowReport() {
    // An empty Country yields no code, so the selection below carries an open choice and keeps
    // every athlete.
    const std::optional<int32_t> code = ChoiceCode(Country);
    TFieldSelection({{"Country", code ? std::optional<Variant>(Variant(*code)) : std::nullopt}}).Apply(*table_);
    return PreviewUnlessEmpty(*table_);
}

void TAthletesCountryReportWindow::AfterPreview() { table_->CancelRange(); }

TCountriesReportWindow::TCountriesReportWindow(TDataMDL& module, const TAppPaths& paths)
    : TListReportWindow("fr_Countries.frf", module.DateFormat(), paths) {
    table_ = MakeCountriesTable(&owner_);
}

// Sets no range, so this report needs no AfterPreview.
TReportOutcome TCountriesReportWindow::ShowReport() { return PreviewUnlessEmpty(*table_); }

}  // namespace qvx::app
