// The import's parse of a 10,000-line result file (600 heats, every tenth a
// relay with its member lines) with the look-ups answered from memory, and
// the export's formatting of 10,000 lines. The tables' part of the import
// (the write) and of the export is measured beside SQLite where it is built;
// these figures are the share of the text work in it.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "app/interchange/import_lookups.h"
#include "app/interchange/result_parser.h"
#include "app/interchange/results_export.h"
#include "bench/bench_run.h"
#include "platform/os/datetime.h"

namespace {

using namespace qvx;
using namespace qvx::app;

// Measures the text work of import and export without a database. For the import, generated result
// lines go through TResultParser, which gets its look-ups from the maps here; for the export,
// prepared heats go through TResultsExport into a callback that only adds up line lengths. Input
// is built before each timed loop, so the figures cover parsing or formatting alone.
class MapLookups : public TImportLookups {
  public:
    // std::less<> lets find take a string_view directly, without building a std::string for each
    // look-up.
    std::map<std::string, TStoredEvent, std::less<>> events{{"100", {"100", false}}, {"4X100", {"4X100", true}}};
    std::map<std::string, int32_t, std::less<>> athletes;
    std::map<std::string, int32_t, std::less<>> countries{{"JAM", 1}, {"USA", 2}, {"KEN", 3}};

    std::optional<TStoredEvent> FindEvent(std::string_view code) override {
        const auto it = events.find(code);
        return it == events.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<int32_t> FindAthlete(std::string_view surname, std::string_view first) override {
        // The key is "surname, first", the form in which BM_ParseResultFile fills the map; change
        // both together or no athlete is found.
        const auto it = athletes.find(std::string(surname) + ", " + std::string(first));
        return it == athletes.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<int32_t> FindCountryByAbbreviation(std::string_view abbreviation) override {
        const auto it = countries.find(abbreviation);
        return it == countries.end() ? std::nullopt : std::optional(it->second);
    }
};

// Day and month are not padded: 16 August 2009 gives "16/8/2009". Both the parser and the exporter
// receive this function.
std::string DateText(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(y);
}

const char* const kCountries[] = {"JAM", "USA", "KEN"};

std::vector<std::string> ResultLines() {
    std::vector<std::string> lines;
    // The size is tested only between heats, so the last heat is always complete. A plain heat
    // adds 17 lines and a relay 19, so ten heats make 172; the loop ends after heat 582 with
    // 10,010 lines.
    for (int heat = 1; lines.size() < 10000; ++heat) {
        const bool relay = heat % 10 == 0;
        lines.push_back(std::string("Event: ") + (relay ? "4x100m" : "100m") + " Men");
        lines.push_back("Heat " + std::to_string(heat) + " Wind: +0.3 Date: 16/08/2009");
        for (int rank = 1; rank <= (relay ? 8 : 14); ++rank) {
            // Unique in the file because rank stays below 100: heat 12, rank 3 gives 1203.
            const std::string n = std::to_string(heat * 100 + rank);
            lines.push_back(std::to_string(rank) + ". Surname" + n + " Given" + n + " (" + kCountries[rank % 3] +
                            ") 10." + std::to_string(rank));
            // The member line must directly follow its team's line. "Van" gives the third member a
            // name of more than two words.
            if (relay)
                lines.push_back("Ann A" + n + ", Bea B" + n + ", Cid Van C" + n + ", Dee D" + n);
        }
        lines.push_back("");
    }
    return lines;
}

void BM_ParseResultFile(benchmark::State& state) {
    TImportSettings settings;
    // The codes before " - " are the keys of MapLookups::events, and the second values are the
    // event names that ResultLines writes.
    settings.Events.Rows = {{"100 - 100 Metres", "100m"}, {"4X100 - 4x100 Metres Relay", "4x100m"}};
    settings.Categories.Rows = {{"1 - Men", "Men"}};
    settings.FillDefaultPrefixes();
    MapLookups lookups;
    // Half of the athletes are stored already.
    for (int i = 0; i < 1000; i += 2) lookups.athletes["SURNAME" + std::to_string(i) + ", Given" + std::to_string(i)] = i;
    const std::vector<std::string> format = {"[A]Event: [EVENT] [CATEGORY]",
                                             "[A2]{Heat|Group} [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]",
                                             "[B][RANK]. [ATHLETE:LAST] ([COUNTRY]) [MARK]",
                                             "[B2][ATHLETE1], [ATHLETE2], [ATHLETE3], [ATHLETE4]"};
    const std::vector<std::string> lines = ResultLines();
    // Built once outside the loop, so its set-up is not timed.
    const TResultParser parser(settings, lookups, DateText);
    size_t rows = 0;
    for (auto _ : state) {
        const TParseOutcome outcome = parser.Parse({"1", "1", "1"}, format, lines);
        // Individual and relay rows land in separate grids, so both sizes are needed for the
        // total.
        rows = outcome.Grids.Results.size() + outcome.Grids.Relays.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["grid rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ParseResultFile)->Unit(benchmark::kMillisecond);

void BM_ExportLines(benchmark::State& state) {
    std::vector<TExportHeat> heats;
    // Counts lines from 1 and adds 17 per heat, so the loop stops at 10,014 after 589 heats.
    for (int h = 1, lines = 1; lines < 10000; ++h) {
        TExportHeat heat;
        heat.GamesName = "World Championships";
        heat.ChampionshipName = "Berlin 2009";
        heat.CategoryName = "Men";
        heat.EventName = "100 Metres";
        heat.RoundName = "HEATS";
        heat.HeatGroupNo = h;
        heat.DateEvent = EncodeDate(2009, 8, 16);
        heat.Wind = "+0.3";
        for (int r = 1; r <= 14; ++r) {
            TExportResultRow row;
            row.Position = r;
            row.FirstName = "Given" + std::to_string(r);
            row.LastName = "SURNAME" + std::to_string(h);
            row.Country = r % 3;
            row.CountryName = "Jamaica";
            // The index cycles through the three countries: row 1 gets USA, row 2 KEN and row 3
            // JAM.
            row.CountryAbbrv = kCountries[r % 3];
            row.Score = "10," + std::to_string(r);  // quoted under "Comma (,)"
            heat.Rows.push_back(row);
        }
        lines += 3 + 14;
        heats.push_back(std::move(heat));
    }
    size_t bytes = 0;
    int count = 0;
    for (auto _ : state) {
        bytes = 0;
        // A new exporter in each iteration keeps Count() to one pass. The callback stores nothing,
        // so no file output enters the time; it adds two to the length of each line.
        TResultsExport exporter(TExportDelimiter::Comma, DateText, [&](std::string_view line) { bytes += line.size() + 2; });
        for (const TExportHeat& heat : heats) exporter.WriteHeat(heat);
        count = exporter.Count();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["lines"] = count + 1;
}
BENCHMARK(BM_ExportLines)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the runner's result becomes the exit status.
// Initialize comes first because it reads the benchmark flags, such as the filter, that the run
// depends on.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    return qvx::bench::RunSpecifiedBenchmarksReportingFailure();
}
