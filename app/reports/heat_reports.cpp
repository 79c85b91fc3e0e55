#include "app/reports/heat_reports.h"

#include "app/reports/choice_value.h"
#include "app/core/field_selection.h"
#include "engine/access/table_component.h"
#include "platform/ui/report_layout.h"

namespace qvx::app {

namespace {

std::optional<Variant> CodeChoice(const std::string& text) {
    const std::optional<int32_t> code = ChoiceCode(text);
    return code ? std::optional<Variant>(Variant(*code)) : std::nullopt;
}

std::optional<Variant> TextChoice(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<Variant>(Variant(text));
}

}  // namespace

THeatReportWindow::THeatReportWindow(TResultsReport report, std::string_view layoutFileName,
                                     TDataMDL& module, const TLiveSettings& settings,
                                     const TAppPaths& paths, TChoiceChain choices)
    : TResultsReportWindow(report, layoutFileName, module, settings, paths, std::move(choices)),
      tables_(MakeHeatReportTables(&owner_, module)) {}

void THeatReportWindow::OpenTables() {
    tables_.Heats->Open();
    tables_.Results->Open();
    tables_.Relays->Open();
}

void THeatReportWindow::CloseTables() noexcept {
    for (TQVXTable* table : {tables_.Relays, tables_.Results, tables_.Heats}) {
        try {
            table->Close();
        } catch (...) {
            // A read-only component fails to close only when its database is gone.
        }
    }
}

TChampionshipsReportWindow::TChampionshipsReportWindow(TDataMDL& module, const TLiveSettings& settings,
                                                       const TAppPaths& paths)
    : THeatReportWindow(TResultsReport::Championships, "fr_championships.frf", module, settings, paths,
                        TChoiceChain(2, {{Championship}})) {}

TReportOutcome TChampionshipsReportWindow::ShowReport() {
    const std::optional<int32_t> games = ChoiceCode(Choice(Games));
    if (!games || *games == 0) return TReportOutcome::Refused(kChooseSpecificGameMessage);
    TQVXTable& heats = *tables_.Heats;
    heats.CancelRange();
    heats.SetIndexName(Order == TOrder::ByEvent ? "key" : "key_date");
    TFieldSelection({{"Games", Variant(*games)}, {"Championship", CodeChoice(Choice(Championship))}})
        .Apply(heats);
    return PreviewUnlessEmpty(heats);
}

// key_date puts the heats without a date first. The layout orders the heats
// band by championship, heats of one championship in the index's order; the
// heat's date as a further field puts those without one last (the engine
// orders null last) and keeps the heats of one date in the index's order:
// category, event, round, number, as by event.
void TChampionshipsReportWindow::OrderBands(TReportLayout& layout) const {
    if (Order != TOrder::ByDate) return;
    for (TReportBand& band : layout.Bands)
        if (band.Kind == TBandKind::MasterData && band.DataSet == kDataSet1)
            band.OrderBy.push_back("DateEvent");
}

TEventsReportWindow::TEventsReportWindow(TDataMDL& module, const TLiveSettings& settings,
                                         const TAppPaths& paths)
    : THeatReportWindow(TResultsReport::Events, "fr_Events.frf", module, settings, paths,
                        TChoiceChain(4, {{Event, Category, Round}, {Category, Round}, {Round}})) {}

TReportOutcome TEventsReportWindow::ShowReport() {
    if (!Chosen(Games)) return TReportOutcome::Refused(kChooseGamesMessage);
    if (!Chosen(Event)) return TReportOutcome::Refused(kChooseEventMessage);
    if (!Chosen(Category)) return TReportOutcome::Refused(kChooseCategoryMessage);
    TQVXTable& heats = *tables_.Heats;
    heats.CancelRange();
    heats.SetIndexName("key_event");
    TFieldSelection({{"Games", CodeChoice(Choice(Games))},
                     {"Event", TextChoice(Choice(Event))},
                     {"Category", CodeChoice(Choice(Category))},
                     {"Round", CodeChoice(Choice(Round))}})
        .Apply(heats);
    return PreviewUnlessEmpty(heats);
}

TReportRows THeatReportWindow::Rows() const { return {tables_.Heats, tables_.Results, tables_.Relays}; }

}  // namespace qvx::app
