/*
 * Reads one championship from the tables and turns it into the lines of a results export. The
 * heats loop fills a TExportHeat from the heat record, its result rows and their relay teams,
 * resolving codes to names through the TNames caches, and hands it to TResultsExport. That object
 * calls back with each finished line, which goes to the file writer, and with each new count,
 * which goes to the status receiver. ExportRefusal has to pass the choice first, and the file is
 * committed only after the last heat, so an exception on the way leaves before the commit.
 */
#include "app/interchange/results_export_run.h"

#include <array>
#include <map>
#include <vector>

#include "app/core/data_module.h"
#include "app/interchange/interchange_text.h"
#include "app/core/own_table.h"
#include "app/interchange/text_file.h"
#include "engine/access/table_component.h"
#include "platform/data/field.h"

namespace qvx::app {
namespace {

// Null becomes 0, which the export structures take as no number or no country.
int32_t Number(TDataSet& table, const char* field) {
    const TField& value = table.FieldByName(field);
    return value.IsNull() ? 0 : value.AsInteger();
}

// The names a row's codes stand for, read once per code from the table's
// primary key (empty for a code the table lacks, as a lookup field gives).
class TNames {
  public:
    TNames(TComponent& owner, const char* table, std::vector<const char*> fields)
        : table_(OpenOwnTable(owner, table, "key")), fields_(std::move(fields)) {}

    // The result holds one text per entry of fields_, in that order. A code not found is cached
    // too, as empty texts, so it is searched for only once. The reference stays valid while later
    // codes are added, since a std::map does not move its entries; the export loop relies on this
    // when it holds a row's names across further lookups.
    const std::vector<std::string>& Of(const Variant& code) {
        // The leading byte 1 keeps the null entry apart from a text code "null"; an integer code
        // 12 is stored under "12".
        const std::string key = code.IsNull() ? std::string("\x01null")
                                : code.IsText() ? code.Ansi
                                                : std::to_string(code.Integer);
        auto at = names_.find(key);
        if (at != names_.end()) return at->second;
        std::vector<std::string> names(fields_.size());
        if (!code.IsNull() && table_.FindKey({code}))
            for (size_t i = 0; i < fields_.size(); ++i) {
                const TField& field = table_.FieldByName(fields_[i]);
                // A flag is "1" when set, else empty.
                names[i] = field.DataType() == ftBoolean ? (field.AsBoolean() ? "1" : "")
                                                         : Utf8OfEngineText(field.AsString());
            }
        return names_.emplace(key, std::move(names)).first->second;
    }
    TQVXTable& Table() { return table_; }

  private:
    TQVXTable& table_;
    // Pointers, not copies: the names passed in must outlive this object, as string literals do.
    std::vector<const char*> fields_;
    std::map<std::string, std::vector<std::string>> names_;
};

std::string Text(TDataSet& table, const char* field) {
    return Utf8OfEngineText(table.FieldByName(field).AsString());
}

}  // namespace

// Games is checked first, so with neither chosen the message asks for games.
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
    // Kept outside the callback so that the view given to the status receiver lasts until the next
    // count; a receiver that keeps the text longer must copy it.
    std::string shown;
    TResultsExport exporter(
        choice.Delimiter, [&dates](TDateTime date) { return dates.Format(date); },
        [&file](std::string_view line) { file.WriteLine(line); },
        [&](int count) {
            shown = std::string(kWrittenLineStatus) + std::to_string(count);
            show(shown);
        });

    // Every table is read through components of the export's own, names
    // through per-code caches: the lines are those the shared tables'
    // master-detail links and lookup fields give, and no shared component
    // is moved or left ranged.
    TComponent owner(nullptr);
    TNames games(owner, "Games", {"Game"});
    TNames championships(owner, "Championship", {"Title"});
    TNames categories(owner, "Categories", {"Category"});
    TNames events(owner, "Events", {"Title", "IsRelay"});
    TNames rounds(owner, "Rounds", {"Round"});
    TNames athletes(owner, "Athletes", {"FirstName", "LastName"});
    TNames countries(owner, "Countries", {"Country", "Abbrv"});
    TQVXTable& heats = OpenOwnTable(owner, "ResultsMaster", "key");
    TQVXTable& results = OpenOwnTable(owner, "ResultsDetails", "key");
    TQVXTable& relays = OpenOwnTable(owner, "RelayDetails", "key");
    // Equal lower and upper bounds keep just the heats of this pair. Both optionals are
    // dereferenced unchecked, hence the precondition on the choice.
    heats.SetRange({*choice.Games, *choice.Championship}, {*choice.Games, *choice.Championship});
    TExportHeat heat;
    // The order matters: the values are matched by position against the key of the detail tables.
    static constexpr const char* kHeatKey[] = {"Games", "Championship", "Category", "Event", "Round",
                                               "HeatGroupNo"};
    for (heats.First(); !heats.Eof(); heats.Next()) {
        heat.GamesName = games.Of(heats.FieldByName("Games").Value())[0];
        heat.ChampionshipName = championships.Of(heats.FieldByName("Championship").Value())[0];
        heat.CategoryName = categories.Of(heats.FieldByName("Category").Value())[0];
        const std::vector<std::string>& event = events.Of(heats.FieldByName("Event").Value());
        heat.EventName = event[0];
        heat.IsRelay = !event[1].empty();
        heat.RoundName = rounds.Of(heats.FieldByName("Round").Value())[0];
        heat.HeatGroupNo = Number(heats, "HeatGroupNo");
        const TField& date = heats.FieldByName("DateEvent");
        heat.DateEvent = date.IsNull() ? 0 : date.AsDateTime();
        heat.Wind = Text(heats, "Wind");
        // The same heat object serves every pass, so the rows of the heat before must go.
        heat.Rows.clear();
        std::vector<Variant> key;
        for (const char* field : kHeatKey) key.push_back(heats.FieldByName(field).Value());
        results.SetRange(key, key);
        for (results.First(); !results.Eof(); results.Next()) {
            TExportResultRow row;
            // Number would turn a missing position into 0, so null is tested here and leaves the
            // optional empty.
            if (const TField& position = results.FieldByName("Position"); !position.IsNull())
                row.Position = position.AsInteger();
            const std::vector<std::string>& athlete = athletes.Of(results.FieldByName("Athlete").Value());
            row.FirstName = athlete[0];
            row.LastName = athlete[1];
            row.Country = Number(results, "Country");
            const std::vector<std::string>& country = countries.Of(results.FieldByName("Country").Value());
            row.CountryName = country[0];
            row.CountryAbbrv = country[1];
            row.Score = Text(results, "Score");
            row.Comments = Text(results, "Comments");
            if (heat.IsRelay) {
                // A copy, so that key keeps its six values for the next row; Cnt as the seventh
                // narrows the range to this row's team.
                std::vector<Variant> rowKey = key;
                rowKey.push_back(results.FieldByName("Cnt").Value());
                relays.SetRange(rowKey, rowKey);
                relays.First();
                if (!relays.Eof()) {
                    std::array<TExportRelayMember, 4> members;
                    for (int m = 0; m < 4; ++m) {
                        // Members count from 0 but the columns from 1: m = 0 reads Athlete1 and
                        // Country1, m = 3 reads Athlete4 and Country4.
                        const std::string n = std::to_string(m + 1);
                        const std::vector<std::string>& member =
                            athletes.Of(relays.FieldByName("Athlete" + n).Value());
                        members[m].FirstName = member[0];
                        members[m].LastName = member[1];
                        members[m].Country = Number(relays, ("Country" + n).c_str());
                        members[m].CountryAbbrv =
                            countries.Of(relays.FieldByName("Country" + n).Value())[1];
                    }
                    row.Relay = members;
                }
            }
            heat.Rows.push_back(std::move(row));
        }
        exporter.WriteHeat(heat);
    }
    file.Commit();
    // Shown after the commit, so the closing status appears only once that has returned. One heat
    // of 8 rows without relay gives 3 + 8 = 11, while the file holds 12 lines with the last
    // separator.
    show(std::string(kExportEndsStatus) + std::to_string(exporter.Count()));
    return exporter.Count();
}

}  // namespace qvx::app
