#include "app/interchange/results_export_run.h"

#include <array>

#include "app/core/data_module.h"
#include "app/interchange/interchange_text.h"
#include "app/interchange/own_table.h"
#include "app/interchange/text_file.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app {
namespace {

std::string Text(TDataSet& table, const char* field) {
    return Utf8OfEngineText(table.FieldByName(field).AsString());
}

int32_t Number(TDataSet& table, const char* field) {
    const TField& value = table.FieldByName(field);
    return value.IsNull() ? 0 : value.AsInteger();
}

TExportRelayMember Member(TDataSet& relays, int n) {
    const std::string i = std::to_string(n);
    TExportRelayMember member;
    member.FirstName = Text(relays, ("Athlete" + i + "First").c_str());
    member.LastName = Text(relays, ("Athlete" + i + "Last").c_str());
    member.Country = Number(relays, ("Country" + i).c_str());
    member.CountryAbbrv = Text(relays, ("Country" + i + "Abbrv").c_str());
    return member;
}

}  // namespace

std::string_view ExportRefusal(const TExportChoice& choice) {
    if (!choice.Games) return kExportNoGamesMessage;
    if (!choice.Championship) return kExportNoChampionshipMessage;
    return {};
}

int ExportResults(TDataMDL& module, const TExportChoice& choice, const std::string& path,
                  const TExportStatus& status) {
    const auto show = [&](std::string_view text) {
        if (status) status(text);
    };
    show(kExportBeginsStatus);
    TTextFileWriter file(path);
    const TAppDateFormat& dates = module.DateFormat();
    std::string shown;
    TResultsExport exporter(
        choice.Delimiter, [&dates](TDateTime date) { return dates.Format(date); },
        [&file](std::string_view line) { file.WriteLine(line); },
        [&](int count) {
            shown = std::string(kWrittenLineStatus) + std::to_string(count);
            show(shown);
        });

    TComponent owner(nullptr);
    TQVXTable* events = &OpenOwnTable(owner, "Events", "key");

    TQVXTable& heats = module.ResultsMaster();
    TQVXTable& results = module.ResultsDetails();
    TQVXTable& relays = module.RelayDetails();
    heats.SetIndexName("key");
    heats.SetRange({*choice.Games, *choice.Championship}, {*choice.Games, *choice.Championship});
    TExportHeat heat;
    for (heats.First(); !heats.Eof(); heats.Next()) {
        heat.GamesName = Text(heats, "GamesName");
        heat.ChampionshipName = Text(heats, "ChampionshipName");
        heat.CategoryName = Text(heats, "CategoryName");
        heat.EventName = Text(heats, "EventName");
        heat.RoundName = Text(heats, "RoundName");
        heat.HeatGroupNo = Number(heats, "HeatGroupNo");
        const TField& date = heats.FieldByName("DateEvent");
        heat.DateEvent = date.IsNull() ? 0 : date.AsDateTime();
        heat.Wind = Text(heats, "Wind");
        heat.IsRelay = events->FindKey({heats.FieldByName("Event").Value()}) &&
                       events->FieldByName("IsRelay").AsBoolean();
        heat.Rows.clear();
        for (results.First(); !results.Eof(); results.Next()) {
            TExportResultRow row;
            row.Position = Number(results, "Position");
            row.FirstName = Text(results, "FirstName");
            row.LastName = Text(results, "LastName");
            row.Country = Number(results, "Country");
            row.CountryName = Text(results, "CountryName");
            row.CountryAbbrv = Text(results, "CountryAbbrv");
            row.Score = Text(results, "Score");
            row.Comments = Text(results, "Comments");
            if (heat.IsRelay) {
                relays.First();
                if (!relays.Eof())
                    row.Relay = std::array<TExportRelayMember, 4>{
                        Member(relays, 1), Member(relays, 2), Member(relays, 3), Member(relays, 4)};
            }
            heat.Rows.push_back(std::move(row));
        }
        exporter.WriteHeat(heat);
    }
    file.Commit();
    show(std::string(kExportEndsStatus) + std::to_string(exporter.Count()));
    return exporter.Count();
}

}  // namespace qvx::app
