#include "app/reports/athlete_list_reports.h"

#include "app/reports/choice_value.h"
#include "app/core/field_selection.h"
#include "app/reports/report_window_tables.h"
#include "engine/access/table_component.h"

namespace qvx::app {

TListReportWindow::TListReportWindow(std::string_view layoutFileName, const TAppPaths& paths)
    : layoutFileName_(layoutFileName), paths_(paths), owner_(nullptr) {}

TListReportWindow::~TListReportWindow() = default;

void TListReportWindow::Activate() { table_->Open(); }

void TListReportWindow::Close() noexcept {
    try {
        table_->Close();
    } catch (...) {
        // A read-only component fails to close only when its database is gone.
    }
}

TReportOutcome TListReportWindow::PreviewUnlessEmpty() const {
    table_->First();
    return table_->IsEmpty() ? TReportOutcome::Refused(kNoRecordFound) : TReportOutcome::Preview();
}

TAthletesAlphaReportWindow::TAthletesAlphaReportWindow(TDataMDL& module, const TAppPaths& paths)
    : TListReportWindow("fr_AthletesAlpha.frf", paths) {
    table_ = MakeAthletesListTable(&owner_, module, false);
}

TReportOutcome TAthletesAlphaReportWindow::ShowReport() {
    const bool openEnd = To.empty() || To == kOpenToText;
    // g++ 12 finds a copy past the largest object size in the replace this
    // assignment inlines, a false positive of its range analysis (the text
    // is a few characters).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    if (To.empty()) To = kOpenToText;
#pragma GCC diagnostic pop
    TQVXTable& athletes = *table_;
    athletes.CancelRange();
    if (!From.empty() || !openEnd) {
        // A bound left unset is no bound.
        athletes.SetRangeStart();
        if (!From.empty()) athletes.FieldByName("LastFirst").SetAsString(From);
        athletes.SetRangeEnd();
        if (!openEnd) athletes.FieldByName("LastFirst").SetAsString(To);
        athletes.ApplyRange();
    }
    return PreviewUnlessEmpty();
}

void TAthletesAlphaReportWindow::AfterPreview() { table_->CancelRange(); }

TAthletesCountryReportWindow::TAthletesCountryReportWindow(TDataMDL& module, const TAppPaths& paths)
    : TListReportWindow("fr_AthletesCountry.frf", paths) {
    table_ = MakeAthletesListTable(&owner_, module, true);
}

TReportOutcome TAthletesCountryReportWindow::ShowReport() {
    const std::optional<int32_t> code = ChoiceCode(Country);
    TFieldSelection({{"Country", code ? std::optional<Variant>(Variant(*code)) : std::nullopt}}).Apply(*table_);
    return PreviewUnlessEmpty();
}

void TAthletesCountryReportWindow::AfterPreview() { table_->CancelRange(); }

TCountriesReportWindow::TCountriesReportWindow(const TAppPaths& paths)
    : TListReportWindow("fr_Countries.frf", paths) {
    table_ = MakeCountriesTable(&owner_);
}

TReportOutcome TCountriesReportWindow::ShowReport() { return PreviewUnlessEmpty(); }

}  // namespace qvx::app
