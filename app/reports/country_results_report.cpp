/*
 * Turns the window's choices into one field selection and applies it to the window's own result
 * table, partly as a key range and partly as a record filter. ShowReport checks the required
 * choices first, builds the selection, installs the filter, sets the range and then previews. The
 * table stays open between runs, so each run replaces the filter of the one before.
 */
#include "app/reports/country_results_report.h"

#include "app/reports/choice_value.h"
#include "app/core/field_selection.h"
#include "app/reports/heat_reports.h"
#include "app/reports/report_window_tables.h"
#include "engine/access/table_component.h"

namespace qvx::app {

TCountryResultsReportWindow::TCountryResultsReportWindow(TDataMDL& module, const TLiveSettings& settings,
                                                         const TAppPaths& paths)
    : TResultsReportWindow(TResultsReport::CountryResults, "fr_CountryResults.frf", module, settings, paths,
                           TChoiceChain(5, {{Games, Championship, Event, Category},
                                            {Championship, Event},
                                            {Event}})),
      results_(MakeCountryResultsTable(&owner_, module)) {}

void TCountryResultsReportWindow::OpenTables() { results_->Open(); }

void TCountryResultsReportWindow::CloseTables() noexcept {
    try {
        results_->Close();
    } catch (...) {
        // A read-only component fails to close only when its database is gone.
    }
}

TReportOutcome TCountryResultsReportWindow::ShowReport() {
    if (!Chosen(Country)) return TReportOutcome::Refused(kChooseCountryMessage);
    if (!Chosen(Games)) return TReportOutcome::Refused(kChooseGamesMessage);
    const bool withEvent = Chosen(Event);
    // The category is checked only beside an event; without one, a category still chosen is passed
    // on as nullopt below and does not narrow the rows.
    if (withEvent && !Chosen(Category)) return TReportOutcome::Refused(kChooseCategoryMessage);

    const auto code = [&](size_t choice) -> std::optional<Variant> {
        const std::optional<int32_t> value = ChoiceCode(Choice(choice));
        return value ? std::optional<Variant>(Variant(*value)) : std::nullopt;
    };
    // The filter handler stays on the table after this method returns, so it shares ownership of
    // the selection instead of referring to a local.
    const auto selection = std::make_shared<TFieldSelection>(std::vector<TFieldChoice>{
        {"Country", code(Country)},
        {"Games", code(Games)},
        {"Championship", code(Championship)},
        {"Category", withEvent ? code(Category) : std::nullopt},
        {"Event", withEvent ? std::optional<Variant>(Variant(Choice(Event))) : std::nullopt}});
    TQVXTable& results = *results_;
    // Off while the handler is exchanged, so the previous run's filter is not in force during the
    // change.
    results.SetFiltered(false);
    results.SetOnFilterRecord([selection](TDataSet& row, bool& accept) { accept = selection->Matches(row); });
    // A gap in the key needs the filter: with country, games and event chosen but no championship,
    // the range cannot reach the event.
    results.SetFiltered(!selection->RangeDecides());
    selection->Apply(results);
    return PreviewUnlessEmpty(results);
}

TReportRows TCountryResultsReportWindow::Rows() const { return {nullptr, results_, nullptr}; }

}  // namespace qvx::app
