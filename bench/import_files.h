// The import benchmarks' result files and the format and lists that read
// them: heats of 100 metres (and relays) and archives of heats of eight rows
// over four events, in the category Men, with the countries NOR, SWE and FIN.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "app/interchange/import_settings.h"

namespace qvx::bench {

inline const char* const kImportCountries[] = {"NOR", "SWE", "FIN"};

// The format of every result file here.
inline const std::vector<std::string> kImportFormat = {
    "[A]Event: [EVENT] [CATEGORY]", "[A2]{Heat|Group} [HGNO] Wind: [WIND] Date: [DATE:DD/MM/YY]",
    "[B][RANK]. [ATHLETE] ([COUNTRY]) [MARK]", "[B2][ATHLETE1], [ATHLETE2], [ATHLETE3], [ATHLETE4]"};

// The translation lists of the files' events and category, with the default
// prefixes.
inline app::TImportSettings ImportSettings() {
    app::TImportSettings settings;
    settings.Events.Rows = {{"100M - 100 Metres", "100m"},
                            {"200M - 200 Metres", "200m"},
                            {"400M - 400 Metres", "400m"},
                            {"800M - 800 Metres", "800m"},
                            {"4X100 - 4 x 100 Metres Relay", "4x100m"}};
    settings.Categories.Rows = {{"1 - Men", "Men"}};
    settings.FillDefaultPrefixes();
    return settings;
}

// The events of an archive's heats, as its file writes them.
inline const char* const kArchiveEvents[] = {"100m", "200m", "400m", "800m"};
inline constexpr int kArchiveAthletes = 1000;

// The result file of archive run r: heats of eight rows, a heat line each and
// an event line where an event begins; its 1,000 athletes are new to the
// database (their names hold r).
inline std::vector<std::string> ArchiveLines(int heats, int run) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(heats) * 10 + std::size(kArchiveEvents));
    const int perEvent = (heats + static_cast<int>(std::size(kArchiveEvents)) - 1) /
                         static_cast<int>(std::size(kArchiveEvents));
    int athlete = 0;
    for (int heat = 0; heat < heats; ++heat) {
        if (heat % perEvent == 0)
            lines.push_back(std::string("Event: ") + kArchiveEvents[heat / perEvent] + " Men");
        lines.push_back("Heat " + std::to_string(heat % perEvent + 1) + " Wind: +0.3 Date: 16/08/2009");
        for (int rank = 1; rank <= 8; ++rank) {
            const std::string n = "a" + std::to_string(run) + "x" + std::to_string(athlete++ % kArchiveAthletes);
            lines.push_back(std::to_string(rank) + ". Given" + n + " SURNAME" + n + " (" + kImportCountries[rank % 3] +
                            ") 10." + std::to_string(10 + rank));
        }
        lines.push_back("");
    }
    return lines;
}

}  // namespace qvx::bench
